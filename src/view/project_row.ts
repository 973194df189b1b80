import type { Project } from '../lib/bridge';
import { element } from './dom';
import { projectLabel, projectRow, rowActions } from './rows';

/** The three ways to open a project folder. */
export type OpenWay = 'terminal' | 'editor' | 'folder';

/** What a project row's buttons do. */
export interface ProjectRowActions {
  open(way: OpenWay, project: Project): void;
  /** Pins the project, or unpins it when `pinned` is false. */
  pin(project: Project, pinned: boolean): void;
}

const kEditorIcon = '\u270E';
const kFolderIcon = '\u{1F4C1}';
const kPinIcon = '\u{1F4CC}';
export const kEditorTitle = 'Open in Editor';
export const kFolderTitle = 'Open in File Manager';
export const kPinTitle = 'Pin';
export const kUnpinTitle = 'Unpin';

/**
 * The row of one project: the ordinary project row (name, "Open in Terminal"; a click opens the
 * terminal), its git branch in a chip after the name, its path below its projects folder when that
 * is not just its name, and three small buttons (pin, editor, file manager) at its end that show
 * while the row is hovered or holds the focus.
 */
export class ProjectRow {
  readonly root: HTMLButtonElement;
  private readonly pinButton: HTMLButtonElement;
  private isPinned = false;

  constructor(
    readonly project: Project,
    actions: ProjectRowActions,
  ) {
    this.root = projectRow(project.name, () => actions.open('terminal', project));
    this.root.setAttribute('aria-label', projectLabel(project));
    const info = this.root.querySelector('.command-info') ?? this.root;
    if (project.branch !== undefined) {
      const chip = element('span', 'branch-chip', project.branch);
      chip.title = `Branch ${project.branch}`;
      info.append(chip);
    }
    if (project.relative !== project.name) info.append(element('span', 'command-desc project-relative', project.relative));
    const actionsNode = rowActions([
      [kPinIcon, kPinTitle, () => actions.pin(project, !this.isPinned)],
      [kEditorIcon, kEditorTitle, () => actions.open('editor', project)],
      [kFolderIcon, kFolderTitle, () => actions.open('folder', project)],
    ]);
    this.pinButton = actionsNode.firstElementChild as HTMLButtonElement;
    this.root.append(actionsNode);
  }

  showPinned(pinned: boolean): void {
    if (pinned === this.isPinned) return;
    this.isPinned = pinned;
    this.pinButton.title = pinned ? kUnpinTitle : kPinTitle;
    this.pinButton.classList.toggle('pinned', pinned);
  }
}

/**
 * Rows of projects by path, each built when first asked for. A project found again with another
 * branch gets a new row, so that a row never shows an old branch.
 */
export class ProjectRows {
  private rows = new Map<string, ProjectRow>();

  constructor(private readonly actions: ProjectRowActions) {}

  row(project: Project, pinned: boolean): HTMLButtonElement {
    let row = this.rows.get(project.path);
    if (row === undefined || !sameProject(row.project, project)) {
      row = new ProjectRow(project, this.actions);
      this.rows.set(project.path, row);
    }
    row.showPinned(pinned);
    return row.root;
  }

  /** Forgets the rows of projects that are gone. */
  keepOnly(projects: readonly Project[]): void {
    const kept = new Set(projects.map((project) => project.path));
    for (const path of this.rows.keys()) if (!kept.has(path)) this.rows.delete(path);
  }
}

function sameProject(a: Project, b: Project): boolean {
  return a.name === b.name && a.relative === b.relative && a.branch === b.branch;
}
