import type { Project } from '../lib/bridge';
import { showMarked, type FieldMarks } from '../lib/search';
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
  private readonly nameNode: Element;
  private isPinned = false;
  private shownMarks: FieldMarks = [];

  constructor(
    readonly project: Project,
    actions: ProjectRowActions,
  ) {
    this.root = projectRow(project.name, () => actions.open('terminal', project));
    this.root.setAttribute('aria-label', projectLabel(project));
    const info = this.root.querySelector('.command-info') ?? this.root;
    this.nameNode = info.querySelector('.command-name') ?? info;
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

  /** Marks the characters of the name that the search matched; none for no marks. */
  showMarks(marks: FieldMarks): void {
    if (marks === this.shownMarks) return;
    this.shownMarks = marks;
    showMarked(this.nameNode, this.project.name, marks[0] ?? []);
  }

  showPinned(pinned: boolean): void {
    if (pinned === this.isPinned) return;
    this.isPinned = pinned;
    this.pinButton.title = pinned ? kUnpinTitle : kPinTitle;
    this.pinButton.classList.toggle('pinned', pinned);
  }
}
