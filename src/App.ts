import './App.css';
import * as bridge from './lib/bridge';
import { categories, type Category } from './lib/commands';
import { isTab } from './lib/keys';
import { commandUsageKey, projectUsageKey } from './lib/search';
import { catalogSource } from './model/catalog_source';
import { HistorySource } from './model/history_source';
import { ListModel, type ListRow, type RowVerb } from './model/list_model';
import { kProjectsKey } from './model/projects_source';
import { Usage } from './model/usage';
import { element } from './view/dom';
import { ListView } from './view/list_view';
import { LiveRegion } from './view/live_region';
import { ProjectChooser } from './view/project_chooser';
import { ProjectsArea } from './view/projects_area';
import { kRunTitle } from './view/rows';
import { resultCount } from './view/search_result';
import { SnippetsArea } from './view/snippets';

/**
 * The popup: wiring from the search field to the list model to the list view, the show
 * lifecycle, and the acts of the rows. The row sources register with `model` in their order
 * (the projects area's, the user's snippets, the catalog, the shell history); `list` draws what
 * the model keeps for the search text, inserting every text as text, and is drawn again after
 * each change. The projects area and the snippets area own their state and what shows besides
 * their rows; the project chooser and the snippets' forms show in place of the list.
 *
 * The popup is driven from the keyboard: the search field keeps the focus, and the list's keys
 * move the model's highlight through the rows shown and act on the highlighted row's verbs.
 */
export class App {
  private searchQuery = '';
  /** The rows of the registered sources, the highlight, the expanded sections and the copied mark. */
  readonly model = new ListModel();
  private readonly list: ListView;
  private readonly input = element('input', 'search-input');
  private readonly searchBar = element('div', 'search-container');
  private readonly noMatches = element('div', 'no-matches', 'No matches');
  private readonly main = document.createElement('main');
  private readonly projects: ProjectsArea;
  private readonly snippets: SnippetsArea;
  private readonly usage = new Usage();
  // Set while Enter acts on a row: a copy or a launch then hides the popup, as a launcher does.
  private actingFromKeyboard = false;
  private readonly live = new LiveRegion();
  // The project chooser while it shows, in place of the list.
  private chooser: ProjectChooser | null = null;

  constructor(target: Element, catalog: readonly Category[] = categories) {
    this.list = new ListView(this.model, this.main, () => this.searchBar.offsetHeight, {
      act: (row, verb) => this.act(row, verb),
      toggled: () => this.render(),
      headerExtra: (key) => (key === kProjectsKey ? this.projects.gear : undefined),
      decorate: (section) => this.projects.decorate(section(kProjectsKey)),
    });
    const sectionsHost = this.list.root;

    this.input.type = 'text';
    this.input.placeholder = 'Search commands...';
    // The search field and the list are a combobox and its listbox: the field keeps the focus and
    // points assistive technology at the highlighted row.
    sectionsHost.id = 'results';
    sectionsHost.setAttribute('role', 'listbox');
    sectionsHost.setAttribute('aria-label', 'Commands and projects');
    this.input.setAttribute('role', 'combobox');
    this.input.setAttribute('aria-label', 'Search commands and projects');
    this.input.setAttribute('aria-controls', sectionsHost.id);
    this.input.setAttribute('aria-expanded', 'true');
    this.input.setAttribute('aria-autocomplete', 'list');
    this.list.keys.onHighlight = (row) => {
      if (row === null) this.input.removeAttribute('aria-activedescendant');
      else this.input.setAttribute('aria-activedescendant', row.id);
    };
    this.input.addEventListener('input', () => {
      this.searchQuery = this.input.value;
      this.usage.take();
      this.list.keys.reset();
      // A new result is read from its top.
      this.main.scrollTop = 0;
      this.render();
      if (this.searching) this.live.announceResults(resultCount(this.list.searchResult(this.searchQuery, this.usage.scores)));
    });
    this.snippets = new SnippetsArea({ model: this.model, showForm: (form) => this.showForm(form) });
    this.searchBar.append(this.input, this.snippets.addButton);

    this.projects = new ProjectsArea({
      model: this.model,
      launching: () => {
        // The launch has been asked for; from the keyboard the popup then gets out of the way.
        if (this.actingFromKeyboard) this.run(() => bridge.hidePopup());
      },
      opened: (project) => {
        this.recordUse(projectUsageKey(project.path));
        this.live.announce(`Opened ${project.name}`);
      },
    });

    // The sections in their order: the projects, the own snippets, the catalog, and (while searching) the shell history.
    for (const source of this.projects.sources) this.model.register(source);
    this.model.register(this.snippets.source);
    this.model.register(catalogSource(catalog));
    this.model.register(new HistorySource(() => this.model.changed()));
    this.list.placeAfter(this.projects.sources[1], () => this.projects.extras().map((node) => ({ nodes: [node], sources: [], rank: 0 })));
    this.list.placeAfter(this.snippets.source, () => this.snippets.footer().map((part) => ({ nodes: [part.node], sources: [part.source], rank: 0 })));

    this.main.append(this.searchBar, sectionsHost);
    target.replaceChildren(this.main, this.live.root);
    this.listenForKeysAndShows();
    this.model.onChanged = () => this.render();
    this.render();
    this.loadUsage();
  }

  /** Says `text` to a screen reader, politely: for launches and their failures, copies and results. */
  announce(text: string): void {
    this.live.announce(text);
  }

  private listenForKeysAndShows(): void {
    document.addEventListener('keydown', (event) => this.onKey(event));
    // The list holds only the rows in view; they follow the scroll (whose event comes at most
    // once a frame, before the frame is drawn).
    this.main.addEventListener('scroll', () => this.list.window.fill());
    // A click on a button would take the focus from the search field; the click itself still
    // happens, and typing carries on in the search.
    this.main.addEventListener('mousedown', (event) => {
      if (event.target instanceof Element && event.target.closest('button') !== null) event.preventDefault();
    });
    // The page is never reloaded; it learns that the popup was shown again from the document
    // becoming visible or the window gaining the focus (either may come first, or alone).
    // Whichever comes second belongs to the same show and is ignored: on a busy desktop it
    // can come after the first keys were typed, and selecting them would let the next key
    // replace them.
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') this.onShown();
      else this.awaySinceShown = true;
    });
    window.addEventListener('focus', () => this.onShown());
    window.addEventListener('blur', () => {
      this.awaySinceShown = true;
    });
  }

  /** Whether the popup was hidden, or lost the focus, since the last show was handled. */
  private awaySinceShown = true;

  /** Each show starts from the search field with its text selected, and lists the projects again. */
  private onShown(): void {
    if (!this.awaySinceShown) return;
    this.awaySinceShown = false;
    if (this.chooser !== null) {
      this.chooser.focus();
    } else if (this.snippets.formOpen) {
      this.snippets.focusForm();
    } else {
      this.input.focus();
      this.input.select();
      this.list.keys.reset();
    }
    this.loadUsage();
    // After the frame that shows the popup: a long list crosses the bridge in tens of
    // milliseconds, which the show must not wait for.
    requestAnimationFrame(() => setTimeout(() => this.projects.reload(), 0));
  }

  private onKey(event: KeyboardEvent): void {
    // Tab goes round the search and the buttons beside the list; the list itself is reached with
    // the arrows from the search (the forms handle their own fields).
    if (isTab(event) && !this.formOpen && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      this.tabTo(event.shiftKey ? -1 : 1);
      return;
    }
    // A button that holds the focus takes its own Enter and space.
    if ((event.key === 'Enter' || event.key === ' ') && document.activeElement !== this.input && document.activeElement?.closest('main button') != null) {
      return;
    }
    // The keys that act on a row's other verbs (Ctrl+Enter, Shift+Enter, Alt+Enter, Ctrl+P, Ctrl+S).
    // The browser's own meaning of any of them (Ctrl+P prints) never applies in the popup.
    if (!event.isComposing && !this.formOpen && this.list.keys.handleVerbKey(event)) {
      event.preventDefault();
      return;
    }
    if (event.isComposing || event.altKey || event.ctrlKey || event.metaKey) return;
    // Typing always goes to the search, wherever the focus was left.
    if (event.key.length === 1) {
      if (document.activeElement !== this.input) this.input.focus();
      return;
    }
    if (event.shiftKey) return;
    if (event.key === 'Escape') {
      event.preventDefault();
      if (this.searchQuery !== '') {
        this.input.value = '';
        this.searchQuery = '';
        this.list.keys.reset();
        this.render();
      } else {
        this.run(() => bridge.hidePopup());
      }
      return;
    }
    if (this.formOpen) return;
    this.actingFromKeyboard = event.key === 'Enter';
    try {
      if (this.list.keys.handleKey(event.key)) event.preventDefault();
    } finally {
      this.actingFromKeyboard = false;
    }
  }

  /** Moves the focus `step` places round the search field and the buttons beside the list: "+", ⚙, "Set Projects Folder", "Open snippets folder". */
  private tabTo(step: number): void {
    const stops: HTMLElement[] = [this.input];
    for (const node of this.main.querySelectorAll<HTMLElement>('.add-snippet-btn, .gear-btn, .set-projects-btn, .snippets-folder-link')) {
      if (!node.hidden) stops.push(node);
    }
    const at = stops.indexOf(document.activeElement as HTMLElement);
    stops[(Math.max(at, 0) + step + stops.length) % stops.length].focus();
  }

  /** Whether a form (the user's snippets' or the project chooser) shows in place of the list. */
  private get formOpen(): boolean {
    return this.snippets.formOpen || this.chooser !== null;
  }

  private get searching(): boolean {
    return this.searchQuery !== '';
  }

  private render(): void {
    const anything = this.list.render(this.searching ? this.searchQuery : '', this.usage.scores);
    const nothing = !anything && !this.formOpen;
    if (nothing !== this.noMatches.isConnected) {
      if (nothing) this.main.append(this.noMatches);
      else this.noMatches.remove();
    }
    this.input.setAttribute('aria-expanded', String(!nothing));
  }

  /**
   * Runs one operation of the view. A failed native call ends the operation that made it and
   * nothing more: the view shows what the state holds at that point and no message.
   */
  private run(operation: () => Promise<void>): void {
    operation().catch(() => {});
  }

  /** Reads how often and how lately each entry was used, for the next search. */
  private loadUsage(): void {
    this.run(() => this.usage.load(() => this.searching));
  }

  /** Records one use of the entry kept under `key`; it ranks the next search. */
  private recordUse(key: string): void {
    this.run(() => this.usage.record(key));
  }

  /**
   * Copies `cmd`; the row kept under `mark` (the row copied from) carries the mark, and the use is
   * kept under `useKey` (the command's, by default). Enter hides the popup once the text is on the
   * clipboard.
   */
  private copyCommand(cmd: string, mark: string = cmd, useKey: string = commandUsageKey(mark)): void {
    const hide = this.actingFromKeyboard;
    this.run(async () => {
      await bridge.writeClipboardText(cmd);
      this.recordUse(useKey);
      this.live.announce(`Copied ${cmd.trim()}`);
      if (hide) await bridge.hidePopup();
      this.model.markCopied(mark);
    });
  }

  /**
   * Asks which project to run `command` in, in place of the list; the choice opens a terminal
   * there running it. The uses are kept under the project and under `mark` (the row's command).
   */
  private chooseProjectToRun(command: string, mark: string): void {
    const chooser = new ProjectChooser(
      command,
      this.projects.projects,
      this.projects.firstPaths,
      this.usage.scores,
      this.main,
      () => this.searchBar.offsetHeight,
      (project, fromKeyboard) => {
        this.closeChooser(chooser);
        this.actingFromKeyboard = fromKeyboard;
        try {
          void this.projects.runIn(project, command).then((started) => {
            if (!started) return;
            this.recordUse(commandUsageKey(mark));
            this.recordUse(projectUsageKey(project.path));
            this.live.announce(`Running ${command.trim()} in ${project.name}`);
          });
        } finally {
          this.actingFromKeyboard = false;
        }
      },
      () => this.closeChooser(chooser),
    );
    this.chooser = chooser;
    this.showForm(chooser.root);
    chooser.focus();
  }

  private closeChooser(chooser: ProjectChooser): void {
    if (this.chooser !== chooser) return;
    this.chooser = null;
    this.showForm(null);
  }

  /** Shows a form of the user's snippets in place of the list, or the list again. */
  private showForm(form: HTMLElement | null): void {
    if (form === null) {
      this.main.querySelector(':scope > .snippet-form')?.replaceWith(this.list.root);
      this.input.focus();
    } else {
      (this.main.querySelector(':scope > .snippet-form') ?? this.list.root).replaceWith(form);
    }
    this.render();
  }

  /**
   * Carries out verb `verb` of `row`: a project's opens it (in a terminal, the editor or the file
   * manager) or pins it; any other row's copies its text or runs it in a project, once the
   * placeholders of a snippet that has them are filled in.
   */
  private act(row: ListRow, verb: RowVerb): void {
    const project = row.verbs.project;
    if (project !== undefined) {
      if (verb === 'pin') this.projects.togglePin(project);
      else if (verb === 'editor' || verb === 'folder') this.projects.open(verb, project);
      else if (verb === 'primary') this.projects.open('terminal', project);
      return;
    }
    if (verb === 'save') {
      if (row.verbs.save !== undefined) this.snippets.openNewSnippetForm(row.verbs.save);
      return;
    }
    const text = verb === 'primary' ? row.verbs.copy : verb === 'runIn' ? row.verbs.runIn : undefined;
    if (text === undefined) return;
    const done = verb === 'runIn' ? (filled: string) => this.chooseProjectToRun(filled, row.key) : (filled: string) => this.copyCommand(filled, row.key, row.useKey);
    const fill = row.verbs.fill;
    if (fill === undefined) done(text);
    else this.snippets.fill(fill, verb === 'runIn' ? kRunTitle : 'Copy', done);
  }
}
