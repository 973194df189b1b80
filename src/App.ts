import './App.css';
import * as bridge from './lib/bridge';
import { categories, type Category, type Command } from './lib/commands';

const kCopiedMarkMs = 1500;
const kArrowExpanded = '\u25BC';
const kArrowCollapsed = '\u25B6';
const kFolderIcon = '\u{1F4C2}';

function isFolderSet(root: string | null): root is string {
  return root !== null && root !== '';
}

/**
 * The searchable texts of one catalog entry, lower-cased once; the catalog never changes.
 * Matching is by the default Unicode lower-case mapping, which `toLowerCase` is (unlike
 * `toLocaleLowerCase`, it does not depend on the locale).
 */
interface LoweredEntry {
  readonly name: string;
  readonly cmd: string;
  readonly description: string | null;
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/**
 * Makes the children of `container` exactly `nodes`, in order, touching only what changed.
 * The children before the cursor are always the nodes already placed, so a node that is still
 * a child lies at or after the cursor, and whatever lies between the cursor and it has left the
 * list. Every list this view shows keeps one order (search results keep the catalog's order),
 * so in practice nodes are only dropped or inserted, never moved.
 */
function reconcile(container: Element, nodes: readonly Node[]): void {
  if (nodes.length === 0) {
    if (container.firstChild !== null) container.replaceChildren();
    return;
  }
  if (container.firstChild === null) {
    const fragment = document.createDocumentFragment();
    for (const node of nodes) fragment.appendChild(node);
    container.appendChild(fragment);
    return;
  }
  let cursor: ChildNode | null = container.firstChild;
  for (const node of nodes) {
    if (node === cursor) {
      cursor = cursor.nextSibling;
      continue;
    }
    if (node.parentNode === container) {
      while (cursor !== null && cursor !== node) {
        const next: ChildNode | null = cursor.nextSibling;
        cursor.remove();
        cursor = next;
      }
      cursor = node.nextSibling;
      continue;
    }
    container.insertBefore(node, cursor);
  }
  while (cursor !== null) {
    const next: ChildNode | null = cursor.nextSibling;
    cursor.remove();
    cursor = next;
  }
}

/**
 * One collapsible section: a header button with icon, title, count and arrow, and the list of
 * rows that is in the document only while the section is expanded. It remembers what it shows
 * so that an update touches the document only where something changed.
 */
class SectionView {
  readonly root = element('div', 'category');
  readonly header = element('button', 'category-header');
  private readonly countNode = element('span', 'category-count');
  private readonly arrowNode = element('span', 'expand-icon', kArrowCollapsed);
  private readonly list = element('div', 'commands');
  private shownCount = -1;
  private isExpanded = false;

  constructor(icon: string, name: string, onToggle: () => void, extra?: HTMLElement) {
    this.header.append(element('span', 'category-icon', icon), element('span', 'category-name', name), this.countNode);
    if (extra !== undefined) this.header.append(extra);
    this.header.append(this.arrowNode);
    this.header.addEventListener('click', onToggle);
    this.root.append(this.header);
  }

  update(expanded: boolean, count: number, rows: () => readonly Node[]): void {
    if (count !== this.shownCount) {
      this.countNode.textContent = String(count);
      this.shownCount = count;
    }
    // The rows are brought up to date before the list enters the document, so that an expanding
    // section lays out once.
    if (expanded) reconcile(this.list, rows());
    if (expanded !== this.isExpanded) {
      this.isExpanded = expanded;
      this.header.classList.toggle('expanded', expanded);
      this.arrowNode.textContent = expanded ? kArrowExpanded : kArrowCollapsed;
      if (expanded) this.root.append(this.list);
      else this.list.remove();
    }
  }
}

/** The row of one catalog entry, with the copied mark that it shows while its text is the one last copied. */
class CommandRow {
  readonly root = element('button', 'command');
  private badge: HTMLSpanElement | null = null;

  constructor(readonly entry: Command, onCopy: (cmd: string) => void) {
    const info = element('div', 'command-info');
    info.append(element('span', 'command-name', entry.name));
    if (entry.description !== undefined && entry.description !== '') {
      info.append(element('span', 'command-desc', entry.description));
    }
    this.root.append(info, element('code', 'command-code', entry.cmd));
    this.root.addEventListener('click', () => onCopy(entry.cmd));
  }

  showCopied(copiedCmd: string | null): void {
    const copied = copiedCmd === this.entry.cmd;
    if (copied === (this.badge !== null)) return;
    this.root.classList.toggle('copied', copied);
    if (copied) {
      this.badge = element('span', 'copied-badge', '\u2713');
      this.root.append(this.badge);
    } else {
      this.badge?.remove();
      this.badge = null;
    }
  }
}

/** The section of one catalog category; its rows are built the first time they are shown. */
class CategorySection {
  readonly view: SectionView;
  private readonly rowCache: (CommandRow | undefined)[];
  private lowered: readonly LoweredEntry[] | null = null;

  constructor(
    readonly category: Category,
    onToggle: () => void,
    private readonly onCopy: (cmd: string) => void,
  ) {
    this.view = new SectionView(category.icon, category.name, onToggle);
    this.rowCache = new Array<CommandRow | undefined>(category.commands.length);
  }

  /** Places of the entries whose name, command text or description contains the lower-cased query, in order. */
  matching(loweredQuery: string): number[] {
    this.lowered ??= this.category.commands.map((entry) => ({
      name: entry.name.toLowerCase(),
      cmd: entry.cmd.toLowerCase(),
      description: entry.description?.toLowerCase() ?? null,
    }));
    const positions: number[] = [];
    this.lowered.forEach((entry, position) => {
      if (
        entry.name.includes(loweredQuery) ||
        entry.cmd.includes(loweredQuery) ||
        (entry.description !== null && entry.description.includes(loweredQuery))
      ) {
        positions.push(position);
      }
    });
    return positions;
  }

  rows(positions: readonly number[], copiedCmd: string | null): HTMLButtonElement[] {
    const nodes = new Array<HTMLButtonElement>(positions.length);
    for (let i = 0; i < positions.length; ++i) {
      const position = positions[i];
      let row = this.rowCache[position];
      if (row === undefined) {
        row = new CommandRow(this.category.commands[position], this.onCopy);
        this.rowCache[position] = row;
      }
      row.showCopied(copiedCmd);
      nodes[i] = row.root;
    }
    return nodes;
  }
}

/** A catalog category as the search leaves it: its place in the catalog and the places of its entries that match. */
interface CategoryMatch {
  readonly category: number;
  readonly commands: readonly number[];
}

/**
 * The popup view: a search field, the projects section (or, while no projects folder is set,
 * a button to choose one) and one collapsible section per catalog category, whose rows copy
 * their command text. All state lives here and is never stored; the view renders it with the
 * document interface, inserting every text as text, and re-renders after each change.
 */
export class App {
  private searchQuery = '';
  private expandedCategory: string | null = null;
  private projectsRoot: string | null = null;
  private projects: readonly string[] = [];
  private projectsExpanded = false;
  private copiedCmd: string | null = null;

  private readonly input = element('input', 'search-input');
  private readonly sectionsHost = element('div', 'categories');
  private readonly projectsSection: SectionView;
  private readonly setFolderSection = element('div', 'category');
  private readonly categorySections: CategorySection[];
  private readonly unfiltered: readonly CategoryMatch[];
  private filtered: { query: string; categories: readonly CategoryMatch[] } | null = null;
  private projectRowNodes: HTMLButtonElement[] = [];
  private projectRowsFor: readonly string[] = [];
  // The project names lower-cased once per list, not on every keystroke.
  private loweredProjects: readonly string[] = [];
  private loweredProjectsFor: readonly string[] = [];

  constructor(target: Element, catalog: readonly Category[] = categories) {
    this.unfiltered = catalog.map((category, index) => ({
      category: index,
      commands: category.commands.map((_, position) => position),
    }));

    this.input.type = 'text';
    this.input.placeholder = 'Search commands...';
    this.input.addEventListener('input', () => {
      this.searchQuery = this.input.value;
      this.render();
    });
    const searchBar = element('div', 'search-container');
    searchBar.append(this.input);

    const gear = element('button', 'gear-btn', '\u2699');
    gear.title = 'Change projects folder';
    gear.addEventListener('click', (event) => {
      // The gear sits inside the header button; the section must not toggle with it.
      event.stopPropagation();
      this.pickProjectsFolder();
    });
    this.projectsSection = new SectionView(kFolderIcon, 'Projects', () => this.toggleProjects(), gear);

    const setFolder = element('div', 'set-projects');
    const setFolderButton = element('button', 'set-projects-btn', `${kFolderIcon} Set Projects Folder`);
    setFolderButton.addEventListener('click', () => this.pickProjectsFolder());
    setFolder.append(setFolderButton);
    this.setFolderSection.append(setFolder);

    const copy = (cmd: string) => this.copyCommand(cmd);
    this.categorySections = catalog.map(
      (category) => new CategorySection(category, () => this.toggleCategory(category.name), copy),
    );

    const main = document.createElement('main');
    main.append(searchBar, this.sectionsHost);
    target.replaceChildren(main);
    this.render();
    this.loadProjects();
  }

  private get searching(): boolean {
    return this.searchQuery !== '';
  }

  /** Positions in `projects` of the names that the search keeps, in order. */
  private get filteredProjects(): number[] {
    const positions: number[] = [];
    const query = this.searchQuery.toLowerCase();
    if (this.loweredProjectsFor !== this.projects) {
      this.loweredProjectsFor = this.projects;
      this.loweredProjects = this.projects.map((name) => name.toLowerCase());
    }
    for (let i = 0; i < this.loweredProjects.length; ++i) {
      if (query === '' || this.loweredProjects[i].includes(query)) positions.push(i);
    }
    return positions;
  }

  /** The catalog as the search leaves it; recomputed in full whenever the search text changes. */
  private get filteredCategories(): readonly CategoryMatch[] {
    if (!this.searching) return this.unfiltered;
    if (this.filtered?.query !== this.searchQuery) {
      const query = this.searchQuery.toLowerCase();
      const kept: CategoryMatch[] = [];
      this.categorySections.forEach((section, index) => {
        const positions = section.matching(query);
        if (positions.length > 0) kept.push({ category: index, commands: positions });
      });
      this.filtered = { query: this.searchQuery, categories: kept };
    }
    return this.filtered.categories;
  }

  private showProjects(filteredProjects: readonly number[]): boolean {
    return isFolderSet(this.projectsRoot) && (!this.searching || filteredProjects.length > 0);
  }

  private render(): void {
    const searching = this.searching;
    const shown: Node[] = [];

    const filteredProjects = this.filteredProjects;
    if (this.showProjects(filteredProjects)) {
      this.projectsSection.update(this.projectsExpanded || searching, filteredProjects.length, () =>
        this.projectRows(filteredProjects),
      );
      shown.push(this.projectsSection.root);
    }
    if (!isFolderSet(this.projectsRoot) && !searching) shown.push(this.setFolderSection);

    for (const match of this.filteredCategories) {
      const section = this.categorySections[match.category];
      const expanded = searching || this.expandedCategory === section.category.name;
      section.view.update(expanded, match.commands.length, () => section.rows(match.commands, this.copiedCmd));
      shown.push(section.view.root);
    }
    reconcile(this.sectionsHost, shown);
  }

  private projectRows(positions: readonly number[]): HTMLButtonElement[] {
    if (this.projectRowsFor !== this.projects) {
      this.projectRowsFor = this.projects;
      this.projectRowNodes = this.projects.map((name) => {
        const row = element('button', 'command');
        const info = element('div', 'command-info');
        info.append(element('span', 'command-name', name));
        row.append(info, element('code', 'command-code', 'Open in Terminal'));
        row.addEventListener('click', () => this.openProject(name));
        return row;
      });
    }
    return positions.map((position) => this.projectRowNodes[position]);
  }

  /**
   * Runs one operation of the view. A failed native call ends the operation that made it and
   * nothing more: the view shows what the state holds at that point and no message.
   */
  private run(operation: () => Promise<void>): void {
    operation().catch(() => {});
  }

  private loadProjects(): void {
    this.run(async () => {
      this.projectsRoot = await bridge.getProjectsRoot();
      this.render();
      if (isFolderSet(this.projectsRoot)) {
        this.projects = await bridge.listProjects();
        this.render();
      }
    });
  }

  private pickProjectsFolder(): void {
    this.run(async () => {
      // While the flag is set the native side keeps the popup open when the picker takes the focus.
      await bridge.setDialogOpen(true);
      try {
        const path = await bridge.pickFolder();
        if (path !== null && path !== '') {
          this.projectsRoot = path;
          this.render();
          await bridge.setProjectsRoot(path);
          // The native side lists the folder that it has stored, so this must follow the store.
          this.projects = await bridge.listProjects();
          this.render();
        }
      } finally {
        await bridge.setDialogOpen(false);
      }
    });
  }

  private openProject(name: string): void {
    const root = this.projectsRoot;
    if (!isFolderSet(root)) return;
    this.run(() => bridge.openTerminalAt(`${root}/${name}`));
  }

  private copyCommand(cmd: string): void {
    this.run(async () => {
      await bridge.writeClipboardText(cmd);
      this.copiedCmd = cmd;
      this.render();
      // Each copy starts its own timer, and each timer clears whatever mark shows when it fires.
      setTimeout(() => {
        this.copiedCmd = null;
        this.render();
      }, kCopiedMarkMs);
    });
  }

  private toggleCategory(name: string): void {
    this.expandedCategory = this.expandedCategory === name ? null : name;
    this.render();
  }

  private toggleProjects(): void {
    this.projectsExpanded = !this.projectsExpanded;
    this.render();
  }
}
