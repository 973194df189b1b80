import { element } from './dom';
import { projectRow } from './rows';

/** The three ways to open a project folder. */
export type OpenWay = 'terminal' | 'editor' | 'folder';

export type OpenProject = (way: OpenWay, name: string) => void;

const kEditorIcon = '\u270E';
const kFolderIcon = '\u{1F4C1}';
export const kEditorTitle = 'Open in Editor';
export const kFolderTitle = 'Open in File Manager';

// Which project a row shows, for the keys that act on a row; rows of the Recent section and of the
// Projects section alike.
const projectOfRowNode = new WeakMap<Element, string>();

/** The project that `node` is the row of, if it is a project row. */
export function projectOfRow(node: Element): string | undefined {
  return projectOfRowNode.get(node);
}

/**
 * The row of one project: the ordinary project row (name, "Open in Terminal"; a click opens the
 * terminal), its git branch in a chip after the name once known, and two small buttons (editor,
 * file manager) at its end that show while the row is hovered or holds the focus.
 */
export class ProjectRow {
  readonly root: HTMLButtonElement;
  private readonly info: Element;
  private chip: HTMLSpanElement | null = null;

  constructor(
    readonly name: string,
    open: OpenProject,
  ) {
    this.root = projectRow(name, () => open('terminal', name));
    this.info = this.root.querySelector('.command-info') ?? this.root;
    const actions = element('span', 'project-actions');
    const button = (way: OpenWay, icon: string, title: string) => {
      const node = element('button', 'project-action', icon);
      node.title = title;
      node.setAttribute('aria-label', title);
      node.addEventListener('click', (event) => {
        // The buttons sit inside the row's button; the row must not open a terminal too.
        event.stopPropagation();
        open(way, name);
      });
      return node;
    };
    actions.append(button('editor', kEditorIcon, kEditorTitle), button('folder', kFolderIcon, kFolderTitle));
    this.root.append(actions);
    projectOfRowNode.set(this.root, name);
  }

  showBranch(branch: string | undefined): void {
    if ((this.chip?.textContent ?? undefined) === branch) return;
    if (branch === undefined) {
      this.chip?.remove();
      this.chip = null;
      return;
    }
    this.chip ??= element('span', 'branch-chip');
    this.chip.textContent = branch;
    this.chip.title = `Branch ${branch}`;
    this.info.append(this.chip);
  }
}

/** Rows of projects by name, each built when first asked for and showing the branches it is given. */
export class ProjectRows {
  private rows = new Map<string, ProjectRow>();

  constructor(private readonly open: OpenProject) {}

  row(name: string, branches: ReadonlyMap<string, string>): HTMLButtonElement {
    let row = this.rows.get(name);
    if (row === undefined) {
      row = new ProjectRow(name, this.open);
      this.rows.set(name, row);
    }
    row.showBranch(branches.get(name));
    return row.root;
  }

  /** Shows `branches` on every row built so far, and forgets the rows of projects that are gone. */
  update(projects: readonly string[], branches: ReadonlyMap<string, string>): void {
    const kept = new Set(projects);
    for (const [name, row] of this.rows) {
      if (kept.has(name)) row.showBranch(branches.get(name));
      else this.rows.delete(name);
    }
  }
}
