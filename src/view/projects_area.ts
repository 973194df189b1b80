import './projects.css';
import * as bridge from '../lib/bridge';
import type { Project, ProjectsAreaState } from '../lib/bridge';
import type { RowKeys, RowSource } from '../lib/keys';
import type { ListModel } from '../model/list_model';
import type { Hit, Query } from '../lib/search';
import { element } from './dom';
import { FolderNotice } from './folder_notice';
import type { ListWindow } from './list_window';
import { ConfigErrorLine, popupNotice, reportLaunch } from './notice';
import { ProjectRows, type OpenWay, type ProjectRowActions } from './project_row';
import { kProjectsKey, ProjectsSection, tellApart } from './projects';
import type { RowList } from './section';
import { ShortlistSection, kPinnedIcon, kPinnedKey, kRecentIcon, kRecentKey, kRecentShown, projectsAt } from './recent';

const kFolderIcon = '\u{1F4C2}';

/** What the projects area needs from the view around it. */
export interface ProjectsHost {
  readonly keys: RowKeys;
  /** Holds which of the area's sections are expanded. */
  readonly model: ListModel;
  /** The part of the list in the document. */
  readonly window: ListWindow;
  /** The projects changed: search and render again. */
  changed(): void;
  /** A project is about to open (any way), just as it is asked for. */
  launching?(): void;
  /** The project `project` was opened (any way): a use to keep. */
  opened?(project: Project): void;
}

/** A part of the area as the view places it: its nodes, the sections the keys move through there, and the rank of its best row while searching. */
export interface PlacedPart {
  readonly nodes: readonly Node[];
  readonly sources: readonly RowSource[];
  readonly rank: number;
}

const kOpen: Record<OpenWay, (path: string) => Promise<string | null>> = {
  terminal: bridge.openTerminalAt,
  editor: bridge.openEditorAt,
  folder: bridge.openFolderAt,
};

function isFolderSet(root: string | null): root is string {
  return root !== null && root !== '';
}

function sameProjects(a: readonly Project[], b: readonly Project[]): boolean {
  return (
    a.length === b.length &&
    a.every((project, i) => project.path === b[i].path && project.name === b[i].name && project.relative === b[i].relative && project.branch === b[i].branch)
  );
}

/**
 * The projects part of the popup: the Pinned and Recent sections, the Projects section with its
 * gear (or, while no projects folder is set, the button that chooses one), and the lines that say
 * what went wrong. It owns the project state; the native side sends all of it in one answer
 * (`projects_area`), at start, on every show, after the folder changes and after a project opens.
 * Each project is known by its path, which is what opens it.
 */
export class ProjectsArea {
  private state: ProjectsAreaState = { root: null, rootExists: true, projects: [], recent: [], pinned: [], note: null, configErrors: [] };
  private byPath: ReadonlyMap<string, Project> = new Map();
  private requested = 0;
  private applied = 0;
  private reloading = false;

  private readonly section: ProjectsSection;
  private readonly pinnedSection: ShortlistSection;
  private readonly recentSection: ShortlistSection;
  private readonly rows: ProjectRows;
  private readonly pinnedRows: ProjectRows;
  private readonly recentRows: ProjectRows;
  private readonly setFolderSection = element('div', 'category');
  private readonly folderNotice = new FolderNotice();
  private readonly configErrors = new ConfigErrorLine();

  constructor(private readonly host: ProjectsHost) {
    const actions: ProjectRowActions = {
      open: (way, project) => this.open(way, project),
      pin: (project, pinned) => this.pin(project, pinned),
    };
    this.rows = new ProjectRows(actions);
    this.pinnedRows = new ProjectRows(actions);
    this.recentRows = new ProjectRows(actions);
    const isPinned = (project: Project) => this.state.pinned.includes(project.path);
    this.section = new ProjectsSection(
      () => {
        host.model.toggle(kProjectsKey, 'alone-folded');
        host.changed();
      },
      () => this.pickFolder(),
      (project) => this.open('terminal', project),
      host.window,
      (project) => this.rows.row(project, isPinned(project)),
    );
    this.pinnedSection = new ShortlistSection(kPinnedKey, kPinnedIcon, 'Pinned', host.model, host.window, () => host.changed());
    this.recentSection = new ShortlistSection(kRecentKey, kRecentIcon, 'Recent', host.model, host.window, () => host.changed());

    const setFolder = element('div', 'set-projects');
    const setFolderButton = element('button', 'set-projects-btn', `${kFolderIcon} Set Projects Folder`);
    setFolderButton.addEventListener('click', () => this.pickFolder());
    setFolder.append(setFolderButton);
    this.setFolderSection.append(setFolder);
    this.load();
  }

  /** The projects as the native side last listed them; the list keeps its identity until it changes. */
  get projects(): readonly Project[] {
    return this.state.projects;
  }

  /** The paths of the projects that a chooser offers first: the recently opened ones, then the pinned ones. */
  get firstPaths(): readonly string[] {
    return [...this.state.recent, ...this.state.pinned];
  }

  /**
   * Runs `command` in a terminal opened in `project`, which then moves to the top of Recent, as
   * any opened project does. A terminal that did not start says why in the notice line. Resolves
   * with whether it started.
   */
  runIn(project: Project, command: string): Promise<boolean> {
    return this.launch(bridge.runInProject(project.path, command));
  }

  /** Lists the projects again for a new show; the view shows the old list until the new one arrives. */
  reload(): void {
    // A show sends both a visibility change and a focus event: one listing serves both.
    if (this.reloading) return;
    this.reloading = true;
    this.load().finally(() => {
      this.reloading = false;
    });
  }

  /** The projects that `query` keeps, best first (all of them, in order, for an empty one). */
  matching(query: Query): Hit[] {
    if (!query.empty && !this.shown) return [];
    return this.section.matching(this.state.projects, query);
  }

  /** The rows of the projects that `hits` found, with their marks: rows shown among the best matches. */
  rowsOf(hits: readonly Hit[]): RowList {
    return this.section.rows(this.state.projects, hits.map((hit) => hit.position), hits);
  }

  /**
   * The nodes to show: while not searching, Pinned and Recent (when they have rows) above
   * Projects; while searching, Projects with the matches `hits` alone (marked), or nothing.
   */
  nodes(hits: readonly Hit[], searching: boolean): PlacedPart[] {
    const shown: PlacedPart[] = [];
    const positions = hits.map((hit) => hit.position);
    const root = this.state.root;
    if (this.shown && (!searching || positions.length > 0)) {
      if (!searching) {
        const pinned = projectsAt(this.state.pinned, this.byPath);
        if (pinned.length > 0) {
          this.pinnedSection.update(pinned, (project) => this.pinnedRows.row(project, true), (project) => this.open('terminal', project));
          shown.push({ nodes: [this.pinnedSection.view.root], sources: [this.pinnedSection.view], rank: 0 });
        }
        const skip = new Set(pinned.map((project) => project.path));
        const recent = projectsAt(this.state.recent, this.byPath, skip, kRecentShown);
        if (recent.length > 0) {
          this.recentSection.update(recent, (project) => this.recentRows.row(project, false), (project) => this.open('terminal', project));
          shown.push({ nodes: [this.recentSection.view.root], sources: [this.recentSection.view], rank: 0 });
        }
      }
      const view = this.section.view;
      view.update(this.host.model.isExpanded(kProjectsKey, searching, 'alone-folded'), positions.length, () => this.section.rows(this.state.projects, positions, searching ? hits : null));
      const missing = isFolderSet(root) && !this.state.rootExists;
      view.showNote(missing ? 'Folder not found' : this.state.note);
      this.placeConfigError(view.header);
      shown.push({ nodes: [view.root], sources: [view], rank: hits[0]?.rank ?? 0 });
    }
    if (!isFolderSet(root) && !searching) shown.push({ nodes: [this.setFolderSection], sources: [], rank: 0 });
    this.folderNotice.placeAfter(isFolderSet(root) ? this.section.view.header : this.setFolderSection.firstElementChild!);
    return shown;
  }

  /**
   * Ctrl+Enter opens the editor and Shift+Enter the file manager, on the highlighted project row
   * or, while no row is highlighted, the first project row shown; Ctrl+P pins or unpins the
   * highlighted project. Returns whether it did.
   */
  handleKey(event: KeyboardEvent): boolean {
    if (event.isComposing || event.altKey || event.metaKey) return false;
    const keys = this.host.keys;
    if (event.ctrlKey && !event.shiftKey && (event.key === 'p' || event.key === 'P')) {
      // The browser's own Ctrl+P (print) never applies in the popup.
      event.preventDefault();
      const project = keys.place === null ? undefined : keys.actionsFor((actions) => actions.project !== undefined)?.project;
      if (project === undefined) return false;
      this.pin(project, !this.state.pinned.includes(project.path));
      return true;
    }
    if (event.key !== 'Enter' || event.ctrlKey === event.shiftKey) return false;
    const project = keys.actionsFor((actions) => actions.project !== undefined)?.project;
    if (project === undefined) return false;
    event.preventDefault();
    this.open(event.ctrlKey ? 'editor' : 'folder', project);
    return true;
  }

  /** Whether the Projects section shows: a projects folder is set, or the config's folders hold projects. */
  private get shown(): boolean {
    return isFolderSet(this.state.root) || this.state.projects.length > 0;
  }

  /**
   * Asks for the whole area. Answers can cross (a show's listing and one after a new folder), so
   * only the answer to the latest request counts; a failed one leaves everything as it was.
   */
  private async load(): Promise<void> {
    const request = ++this.requested;
    let state: ProjectsAreaState;
    try {
      state = await bridge.projectsArea();
    } catch {
      return;
    }
    if (request < this.applied) return;
    this.applied = request;
    this.apply(state);
  }

  private apply(state: ProjectsAreaState): void {
    // An unchanged list keeps its identity, so that nothing is searched or built again.
    const told = tellApart(state.projects);
    const projects = sameProjects(told, this.state.projects) ? this.state.projects : told;
    if (projects !== this.state.projects) {
      this.byPath = new Map(projects.map((project) => [project.path, project]));
      for (const rows of [this.rows, this.pinnedRows, this.recentRows]) rows.keepOnly(projects);
    }
    this.state = { ...state, projects };
    this.host.changed();
  }

  /**
   * Opens `project` the chosen way and, once it has started, reads the area again, so that it
   * moves to the top of Recent. A program that did not start says why in the notice line, as does
   * a terminal opened in place of one that failed.
   */
  private open(way: OpenWay, project: Project): void {
    void this.launch(kOpen[way](project.path)).then((started) => {
      if (started) this.host.opened?.(project);
    });
  }

  private launch(launch: Promise<string | null>): Promise<boolean> {
    this.host.launching?.();
    return reportLaunch(launch).then((started) => {
      if (started) void this.load();
      return started;
    });
  }

  private pin(project: Project, pinned: boolean): void {
    bridge.pinProject(project.path, pinned).then(
      (paths) => {
        this.state = { ...this.state, pinned: paths };
        this.host.changed();
      },
      (error: unknown) => popupNotice().show(error instanceof Error ? error.message : String(error)),
    );
  }

  /** Puts the config error line right under the Projects header, or takes it away. */
  private placeConfigError(header: Element): void {
    const errors = this.state.configErrors;
    const line = this.configErrors.root;
    if (errors.length === 0) {
      line.remove();
      return;
    }
    this.configErrors.show(errors);
    if (header.nextSibling !== line) header.after(line);
  }

  private pickFolder(): void {
    (async () => {
      // While the flag is set the native side keeps the popup open when the picker takes the focus.
      await bridge.setDialogOpen(true);
      try {
        // The native side lists the folder that it has stored, so this must follow the store.
        if (await this.chooseAndStoreFolder()) await this.load();
      } finally {
        await bridge.setDialogOpen(false);
      }
    })().catch(() => {});
  }

  /** Whether a new folder was chosen and stored. When not stored, the earlier folder and its list stay, with the reason shown. */
  private async chooseAndStoreFolder(): Promise<boolean> {
    const previous = this.state;
    try {
      const path = await bridge.pickFolder();
      if (path === null || path === '') return false;
      this.state = { ...this.state, root: path, rootExists: true };
      this.host.changed();
      await bridge.setProjectsRoot(path);
    } catch (error) {
      this.state = { ...this.state, root: previous.root, rootExists: previous.rootExists };
      this.folderNotice.show(error);
      this.host.changed();
      throw error;
    }
    this.folderNotice.clear();
    return true;
  }
}
