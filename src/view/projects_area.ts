import './projects.css';
import * as bridge from '../lib/bridge';
import type { Project, ProjectsAreaState } from '../lib/bridge';
import type { ListModel, ListSource } from '../model/list_model';
import { projectSources } from '../model/projects_source';
import { element } from './dom';
import { FolderNotice } from './folder_notice';
import { ConfigErrorLine, popupNotice, reportLaunch } from './notice';
import type { OpenWay } from './project_row';
import { tellApart } from './projects';
import type { SectionView } from './section';

const kFolderIcon = '\u{1F4C2}';

/** What the projects area needs from the view around it. */
export interface ProjectsHost {
  /** The list, which the area's sources belong to; told when they change. */
  readonly model: ListModel;
  /** A project is about to open (any way), just as it is asked for. */
  launching?(): void;
  /** The project `project` was opened (any way): a use to keep. */
  opened?(project: Project): void;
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
 * The projects part of the popup: it owns the project state and gives it to the list as two row
 * sources (`sources`: Pinned and Recent, then Projects), and it keeps what is not a row: the
 * gear on the Projects header (or, while no projects folder is set, the button that chooses
 * one), and the lines that say what went wrong. The native side sends all of the state in one
 * answer (`projects_area`), at start, on every show, after the folder changes and after a project
 * opens. Each project is known by its path, which is what opens it.
 */
export class ProjectsArea {
  private state: ProjectsAreaState = { root: null, rootExists: true, projects: [], recent: [], pinned: [], note: null, configErrors: [], projectsVersion: null };
  private requested = 0;
  private applied = 0;
  private reloading = false;

  /** The row sources of the area, in their order in the list. */
  readonly sources: readonly ListSource[];
  /** The button on the Projects header that changes the projects folder. */
  readonly gear = element('button', 'gear-btn', '\u2699');
  private readonly setFolderSection = element('div', 'category');
  private readonly folderNotice = new FolderNotice();
  private readonly configErrors = new ConfigErrorLine();

  constructor(private readonly host: ProjectsHost) {
    const sources = projectSources(() => ({ ...this.state, shown: this.shown }));
    this.sources = [sources.shortlists, sources.projects];
    this.gear.title = 'Change projects folder';
    this.gear.setAttribute('aria-label', this.gear.title);
    this.gear.addEventListener('click', (event) => {
      // The gear sits inside the header button; the section must not toggle with it.
      event.stopPropagation();
      this.pickFolder();
    });

    const setFolder = element('div', 'set-projects');
    const setFolderButton = element('button', 'set-projects-btn', `${kFolderIcon} Set Projects Folder`);
    // Named without its icon, which a screen reader would read out first.
    setFolderButton.setAttribute('aria-label', 'Set Projects Folder');
    setFolderButton.addEventListener('click', () => this.pickFolder());
    setFolder.append(setFolderButton);
    this.setFolderSection.append(setFolder);
    // As a show's listing: a show that comes before this answer has it in a moment, and asking
    // again would have the native side send the whole list twice.
    this.reload();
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
    // A show sends both a visibility change and a focus event: one listing serves both, as the
    // listing at start serves a show that comes first.
    if (this.reloading) return;
    this.reloading = true;
    this.load().finally(() => {
      this.reloading = false;
    });
  }

  /** What shows after the Projects section without a search: the button that chooses a folder while none is set. */
  extras(): Node[] {
    return isFolderSet(this.state.root) ? [] : [this.setFolderSection];
  }

  /** Draws the lines of the Projects section (`view`, once made): its note, the config errors, and why the folder did not change. */
  decorate(view: SectionView | undefined): void {
    const root = this.state.root;
    if (view !== undefined) {
      const missing = isFolderSet(root) && !this.state.rootExists;
      view.showNote(missing ? 'Folder not found' : this.state.note);
      this.placeConfigError(view.header);
    }
    const anchor = isFolderSet(root) ? view?.header : this.setFolderSection.firstElementChild;
    if (anchor != null) this.folderNotice.placeAfter(anchor);
  }

  /** Whether the Projects section shows: a projects folder is set, or the config's folders hold projects. */
  private get shown(): boolean {
    return isFolderSet(this.state.root) || this.state.projects.length > 0;
  }

  /** The area's state changed: the list reads its sources again. */
  private changed(): void {
    this.host.model.changed();
  }

  /**
   * Asks for the whole area. Answers can cross (a show's listing and one after a new folder), so
   * only the answer to the latest request counts; a failed one leaves everything as it was. The
   * list of projects comes only when it is not the one held: each show asks, and handing the page
   * thousands of projects takes WebKit tens of milliseconds of the program's main thread.
   */
  private async load(): Promise<void> {
    const request = ++this.requested;
    const { projects, projectsVersion } = this.state;
    let state: ProjectsAreaState;
    try {
      state = await bridge.projectsArea(projectsVersion === null ? undefined : { version: projectsVersion, projects });
    } catch {
      return;
    }
    if (request < this.applied) return;
    this.applied = request;
    this.apply(state);
  }

  private apply(state: ProjectsAreaState): void {
    // An unchanged list keeps its identity, so that nothing is searched or built again; an
    // unchanged area (a show's listing, mostly) changes nothing at all, the highlight included.
    const told = state.projects === this.state.projects ? state.projects : tellApart(state.projects);
    const projects = sameProjects(told, this.state.projects) ? this.state.projects : told;
    const next = { ...state, projects };
    const rest = (area: ProjectsAreaState) => JSON.stringify({ ...area, projects: null });
    if (projects === this.state.projects && rest(next) === rest(this.state)) return;
    this.state = next;
    this.changed();
  }

  /**
   * Opens `project` the chosen way and, once it has started, reads the area again, so that it
   * moves to the top of Recent. A program that did not start says why in the notice line, as does
   * a terminal opened in place of one that failed.
   */
  open(way: OpenWay, project: Project): void {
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

  /** Pins `project`, or unpins it when it is pinned. */
  togglePin(project: Project): void {
    bridge.pinProject(project.path, !this.state.pinned.includes(project.path)).then(
      (paths) => {
        this.state = { ...this.state, pinned: paths };
        this.changed();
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
      this.changed();
      await bridge.setProjectsRoot(path);
    } catch (error) {
      this.state = { ...this.state, root: previous.root, rootExists: previous.rootExists };
      this.folderNotice.show(error);
      this.changed();
      throw error;
    }
    this.folderNotice.clear();
    return true;
  }
}
