import './App.css';
import * as bridge from './lib/bridge';
import type { Project } from './lib/bridge';
import { categories, type Category } from './lib/commands';
import { RowKeys } from './lib/keys';
import { substringMatcher, wordsMatcher, type Matcher } from './lib/search';
import { CategorySection } from './view/catalog';
import { element, reconcile } from './view/dom';
import { ProjectsArea } from './view/projects_area';
import { SnippetsArea, type OwnMatch } from './view/snippets';

const kCopiedMarkMs = 1500;

/** A catalog category as the search leaves it: its place in the catalog and the places of its entries that match. */
interface CategoryMatch {
  readonly category: number;
  readonly commands: readonly number[];
}

/** What the search keeps of the projects and of the catalog, for one search text and one project list. */
interface SearchResult {
  readonly query: string;
  readonly projectsFor: readonly Project[];
  readonly snippetsVersion: number;
  readonly projects: readonly number[];
  readonly categories: readonly CategoryMatch[];
  readonly snippets: readonly OwnMatch[];
}

/**
 * The popup view: a search field, the projects area (its own state, see `ProjectsArea`), the
 * user's snippets (`SnippetsArea`) and one collapsible section per catalog category, whose rows
 * copy their command text. The view holds the search and what it keeps, renders with the
 * document interface, inserting every text as text, and re-renders after each change.
 *
 * The view is driven from the keyboard: the search field keeps the focus, and `keys` moves a
 * highlight through whatever rows the sections show. A section offers its rows with
 * `keys.addSource(source)`; a `SectionView` is such a source for the rows it is given.
 */
export class App {
  private searchQuery = '';
  private expandedCategory: string | null = null;
  private copiedCmd: string | null = null;

  readonly keys: RowKeys;
  private readonly input = element('input', 'search-input');
  private readonly searchBar = element('div', 'search-container');
  private readonly sectionsHost = element('div', 'categories');
  private readonly noMatches = element('div', 'no-matches', 'No matches');
  private readonly main = document.createElement('main');
  private readonly projects: ProjectsArea;
  private readonly categorySections: CategorySection[];
  private readonly snippets: SnippetsArea;
  private snippetsVersion = 0;
  private readonly unfiltered: readonly CategoryMatch[];
  private result: SearchResult | null = null;

  constructor(target: Element, catalog: readonly Category[] = categories) {
    this.keys = new RowKeys(this.sectionsHost, this.main, () => this.searchBar.offsetHeight);
    this.unfiltered = catalog.map((category, index) => ({
      category: index,
      commands: category.commands.map((_, position) => position),
    }));

    this.input.type = 'text';
    this.input.placeholder = 'Search commands...';
    this.input.addEventListener('input', () => {
      this.searchQuery = this.input.value;
      this.keys.reset();
      // A new result is read from its top.
      this.main.scrollTop = 0;
      this.render();
    });
    this.snippets = new SnippetsArea({
      keys: this.keys,
      scroller: this.main,
      copy: (text, mark) => this.copyCommand(text, mark),
      toggle: (key) => this.toggleCategory(key),
      showForm: (form) => this.showForm(form),
      changed: () => {
        ++this.snippetsVersion;
        this.render();
      },
    });
    this.searchBar.append(this.input, this.snippets.addButton);

    this.projects = new ProjectsArea({ keys: this.keys, scroller: this.main, changed: () => this.render() });

    const copy = (cmd: string) => this.copyCommand(cmd);
    this.categorySections = catalog.map(
      (category) => new CategorySection(category, () => this.toggleCategory(category.name), copy, this.main),
    );
    for (const section of this.categorySections) this.keys.addSource(section.view);

    this.main.append(this.searchBar, this.sectionsHost);
    target.replaceChildren(this.main);
    this.listenForKeysAndShows();
    this.render();
  }

  private listenForKeysAndShows(): void {
    document.addEventListener('keydown', (event) => this.onKey(event));
    document.addEventListener('keydown', (event) => this.projects.handleKey(event, this.sectionsHost, this.keys.highlighted));
    // Long lists hold only the rows in view; they follow the scroll once per frame.
    let scrollFrame = 0;
    this.main.addEventListener('scroll', () => {
      if (scrollFrame !== 0) return;
      scrollFrame = requestAnimationFrame(() => {
        scrollFrame = 0;
        this.projects.onScroll();
        for (const section of this.categorySections) section.view.onScroll();
        this.snippets.onScroll();
      });
    });
    // A click on a button would take the focus from the search field; the click itself still
    // happens, and typing carries on in the search.
    this.main.addEventListener('mousedown', (event) => {
      if (event.target instanceof Element && event.target.closest('button') !== null) event.preventDefault();
    });
    // The page is never reloaded; it learns that the popup was shown again from the document
    // becoming visible or the window gaining the focus (either may come first, or alone).
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') this.onShown();
    });
    window.addEventListener('focus', () => this.onShown());
  }

  /** Each show starts from the search field with its text selected, and lists the projects again. */
  private onShown(): void {
    if (this.snippets.formOpen) {
      this.snippets.focusForm();
    } else {
      this.input.focus();
      this.input.select();
      this.keys.reset();
    }
    // After the frame that shows the popup: a long list crosses the bridge in tens of
    // milliseconds, which the show must not wait for.
    requestAnimationFrame(() => setTimeout(() => this.projects.reload(), 0));
  }

  private onKey(event: KeyboardEvent): void {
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
        this.keys.reset();
        this.render();
      } else {
        this.run(() => bridge.hidePopup());
      }
      return;
    }
    if (this.keys.handleKey(event.key)) event.preventDefault();
  }

  private get searching(): boolean {
    return this.searchQuery !== '';
  }

  /**
   * What the search keeps. The text is tried whole first; only when that finds nothing at all
   * are its words tried. Recomputed in full whenever the search text or the project list changes.
   */
  private get searchResult(): SearchResult {
    const projects = this.projects.projects;
    if (this.result?.query === this.searchQuery && this.result.projectsFor === projects && this.result.snippetsVersion === this.snippetsVersion) {
      return this.result;
    }
    if (!this.searching) {
      this.result = {
        query: this.searchQuery,
        projectsFor: projects,
        snippetsVersion: this.snippetsVersion,
        projects: this.projects.matching(null),
        categories: this.unfiltered,
        snippets: this.snippets.matching(null),
      };
      return this.result;
    }
    let result = this.filter(substringMatcher(this.searchQuery));
    if (result.projects.length === 0 && result.categories.length === 0 && result.snippets.length === 0) {
      const words = wordsMatcher(this.searchQuery);
      if (words !== null) result = this.filter(words);
    }
    this.result = result;
    return result;
  }

  private filter(matches: Matcher): SearchResult {
    const kept: CategoryMatch[] = [];
    this.categorySections.forEach((section, index) => {
      const positions = section.matching(matches);
      if (positions.length > 0) kept.push({ category: index, commands: positions });
    });
    const projects = this.projects.matching(matches);
    const snippets = this.snippets.matching(matches);
    return { query: this.searchQuery, projectsFor: this.projects.projects, snippetsVersion: this.snippetsVersion, projects, categories: kept, snippets };
  }

  private render(): void {
    const searching = this.searching;
    const result = this.searchResult;
    const shown: Node[] = [];

    shown.push(...this.projects.nodes(result.projects, searching));
    shown.push(...this.snippets.nodes(result.snippets, searching, this.expandedCategory, this.copiedCmd));

    for (const match of result.categories) {
      const section = this.categorySections[match.category];
      const expanded = searching || this.expandedCategory === section.category.name;
      section.view.update(expanded, match.commands.length, () => section.rows(match.commands, this.copiedCmd));
      shown.push(section.view.root);
    }
    reconcile(this.sectionsHost, shown);
    this.projects.settle();
    for (const section of this.categorySections) section.view.settle();
    this.snippets.settle();

    const nothing = shown.length === 0 && !this.snippets.formOpen;
    if (nothing !== this.noMatches.isConnected) {
      if (nothing) this.main.append(this.noMatches);
      else this.noMatches.remove();
    }
    this.keys.sync();
  }

  /**
   * Runs one operation of the view. A failed native call ends the operation that made it and
   * nothing more: the view shows what the state holds at that point and no message.
   */
  private run(operation: () => Promise<void>): void {
    operation().catch(() => {});
  }

  /** Copies `cmd`; the row whose command is `mark` (the row copied from) carries the mark. */
  private copyCommand(cmd: string, mark: string = cmd): void {
    this.run(async () => {
      await bridge.writeClipboardText(cmd);
      this.copiedCmd = mark;
      this.render();
      // Each copy starts its own timer, and each timer clears whatever mark shows when it fires.
      setTimeout(() => {
        this.copiedCmd = null;
        this.render();
      }, kCopiedMarkMs);
    });
  }

  /** Shows a form of the user's snippets in place of the list, or the list again. */
  private showForm(form: HTMLElement | null): void {
    if (form === null) {
      this.main.querySelector(':scope > .snippet-form')?.replaceWith(this.sectionsHost);
      this.input.focus();
    } else {
      (this.main.querySelector(':scope > .snippet-form') ?? this.sectionsHost).replaceWith(form);
    }
    this.render();
  }

  private toggleCategory(name: string): void {
    this.expandedCategory = this.expandedCategory === name ? null : name;
    this.render();
  }
}
