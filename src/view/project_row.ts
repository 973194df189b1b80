import type { Project } from '../lib/bridge';
import { showMarked, type FieldMarks } from '../lib/search';
import { element } from './dom';
import { offerFullText, projectLabel, rowActions } from './rows';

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
 * The row of one project: its name, its git branch in a chip after the name, its path below its
 * projects folder when that is not just its name, "Open in Terminal" (a click opens the
 * terminal), and three small buttons (pin, editor, file manager) at its end that show while the
 * row is hovered or holds the focus. A row element serves one project after another as the list
 * scrolls (`bind`).
 */
export class ProjectRow {
  readonly root = element('button', 'row');
  private readonly info = element('div', 'command-info');
  private readonly nameNode = element('span', 'command-name');
  private readonly chip = element('span', 'branch-chip');
  private readonly relativeNode = element('span', 'command-desc project-relative');
  private readonly pinButton: HTMLButtonElement;
  private isPinned = false;
  private shownMarks: FieldMarks | null = null;
  private shown: Project;
  private actions: ProjectRowActions;

  constructor(project: Project, actions: ProjectRowActions) {
    this.shown = project;
    this.actions = actions;
    this.root.append(this.info, element('code', 'command-code terminal-hint', 'Open in Terminal'));
    this.root.addEventListener('click', () => this.actions.open('terminal', this.shown));
    offerFullText(this.root, () => this.shown.name);
    const actionsNode = rowActions([
      [kPinIcon, kPinTitle, () => this.actions.pin(this.shown, !this.isPinned)],
      [kEditorIcon, kEditorTitle, () => this.actions.open('editor', this.shown)],
      [kFolderIcon, kFolderTitle, () => this.actions.open('folder', this.shown)],
    ]);
    this.pinButton = actionsNode.firstElementChild as HTMLButtonElement;
    this.root.append(actionsNode);
    this.bind(project, actions);
  }

  /** The project the row shows. */
  get project(): Project {
    return this.shown;
  }

  /** Shows `project` in the row, whose click and buttons then do what `actions` says; without marks. */
  bind(project: Project, actions: ProjectRowActions): void {
    this.shown = project;
    this.actions = actions;
    this.nameNode.textContent = project.name;
    this.shownMarks = null;
    const parts: HTMLElement[] = [this.nameNode];
    if (project.branch !== undefined) {
      this.chip.textContent = project.branch;
      this.chip.title = `Branch ${project.branch}`;
      parts.push(this.chip);
    }
    if (project.relative !== project.name) {
      this.relativeNode.textContent = project.relative;
      parts.push(this.relativeNode);
    }
    this.info.replaceChildren(...parts);
    this.root.setAttribute('aria-label', projectLabel(project));
    this.root.removeAttribute('title');
  }

  /**
   * Marks the characters that the search matched in the name, the branch and the path (the row's
   * fields in that order), so that a project found by its branch or its path shows why; none for
   * no marks.
   */
  showMarks(marks: FieldMarks): void {
    if (marks === this.shownMarks) return;
    this.shownMarks = marks;
    showMarked(this.nameNode, this.shown.name, marks[0] ?? []);
    if (this.shown.branch !== undefined) showMarked(this.chip, this.shown.branch, marks[1] ?? []);
    if (this.relativeNode.parentNode === this.info) showMarked(this.relativeNode, this.shown.relative, marks[2] ?? []);
  }

  showPinned(pinned: boolean): void {
    if (pinned === this.isPinned) return;
    this.isPinned = pinned;
    this.pinButton.title = pinned ? kUnpinTitle : kPinTitle;
    this.pinButton.classList.toggle('pinned', pinned);
  }
}
