import './projects.css';
import * as bridge from '../lib/bridge';
import { element } from './dom';
import { reportLaunch } from './notice';
import { ProjectRows, projectOfRow, type OpenWay } from './project_row';
import { RecentSection, recentNames } from './recent';

/** What the project actions need from the view. */
export interface ProjectHost {
  /** The projects folder as the view knows it, or null. */
  projectsRoot(): string | null;
  /** The project names as `list_projects` answered them. */
  projects(): readonly string[];
  /** Shows the state again after a change. */
  render(): void;
  /** The folder `path` was opened (any way): a use to keep. */
  opened?(path: string): void;
}

const kOpen: Record<OpenWay, (path: string) => Promise<string | null>> = {
  terminal: bridge.openTerminalAt,
  editor: bridge.openEditorAt,
  folder: bridge.openFolderAt,
};

/**
 * What the projects offer beside the terminal: the editor and the file manager, the branch chips,
 * the Recent section and the error line of the user's config file. The branches and the recent
 * list arrive after the project list, which is shown without waiting for them.
 */
export class ProjectActions {
  readonly recentSection: RecentSection;
  private readonly rows: ProjectRows;
  private readonly recentRows: ProjectRows;
  private branches: ReadonlyMap<string, string> = new Map();
  private recentPaths: readonly string[] = [];
  private configErrors: readonly string[] = [];
  private readonly configErrorNode = element('div', 'config-error');

  /** `main` scrolls the list. */
  constructor(
    private readonly host: ProjectHost,
    main: HTMLElement,
  ) {
    const open = (way: OpenWay, name: string) => this.open(way, name);
    this.rows = new ProjectRows(open);
    this.recentRows = new ProjectRows(open);
    this.recentSection = new RecentSection(main, () => host.render());
    this.configErrorNode.setAttribute('role', 'status');
  }

  /** Asks for the branches and the recent list of the projects just listed. */
  load(): void {
    bridge.projectBranches().then(
      (branches) => {
        this.branches = branches;
        const projects = this.host.projects();
        this.rows.update(projects, branches);
        this.recentRows.update(projects, branches);
        this.host.render();
      },
      () => {},
    );
    this.loadRecent();
  }

  private loadRecent(): void {
    bridge.recentProjects().then(
      (recent) => {
        this.recentPaths = recent.paths;
        this.configErrors = recent.configErrors;
        this.host.render();
      },
      () => {},
    );
  }

  /** The git branch of each project that has one, by name; a new map whenever the branches are read again. */
  get branchMap(): ReadonlyMap<string, string> {
    return this.branches;
  }

  /** The row of the project `name` in the Projects section. */
  projectRow(name: string): HTMLButtonElement {
    return this.rows.row(name, this.branches);
  }

  /** The Recent section, brought up to date, or null when it has nothing to show. */
  recent(): HTMLElement | null {
    const root = this.host.projectsRoot();
    if (root === null || root === '') return null;
    const names = recentNames(this.recentPaths, root, this.host.projects());
    if (names.length === 0) return null;
    this.recentSection.update(names, (name) => this.recentRows.row(name, this.branches), (name) => this.open('terminal', name));
    return this.recentSection.view.root;
  }

  /**
   * Puts the config error line right under the Projects header, or takes it away: the first
   * error, "+N more" when there are others, and all of them in its tooltip.
   */
  placeConfigError(header: Element): void {
    if (this.configErrors.length === 0) {
      this.configErrorNode.remove();
      return;
    }
    const more = this.configErrors.length - 1;
    const text = more > 0 ? `${this.configErrors[0]} (+${more} more)` : this.configErrors[0];
    if (this.configErrorNode.textContent !== text) {
      this.configErrorNode.textContent = text;
      this.configErrorNode.title = this.configErrors.join('\n');
    }
    if (header.nextSibling !== this.configErrorNode) header.after(this.configErrorNode);
  }

  /**
   * Opens the project `name` the chosen way and, once it has started, reads the recent list again.
   * A program that did not start says why in the notice line, as does a terminal opened in place
   * of one that failed.
   */
  open(way: OpenWay, name: string): void {
    const root = this.host.projectsRoot();
    if (root === null || root === '') return;
    const path = `${root}/${name}`;
    void reportLaunch(kOpen[way](path)).then((started) => {
      if (!started) return;
      this.loadRecent();
      this.host.opened?.(path);
    });
  }

  /**
   * Ctrl+Enter opens the editor and Shift+Enter the file manager, on the highlighted project row
   * or, while no row is highlighted, the first project row shown in `list`. Returns whether it did.
   */
  handleKey(event: KeyboardEvent, list: Element, highlighted: Element | null): boolean {
    if (event.key !== 'Enter' || event.isComposing || event.altKey || event.metaKey || event.ctrlKey === event.shiftKey) return false;
    let name: string | undefined;
    if (highlighted !== null) {
      name = projectOfRow(highlighted);
    } else {
      for (const row of list.querySelectorAll('.command')) {
        name = projectOfRow(row);
        if (name !== undefined) break;
      }
    }
    if (name === undefined) return false;
    event.preventDefault();
    this.open(event.ctrlKey ? 'editor' : 'folder', name);
    return true;
  }
}
