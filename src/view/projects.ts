import { searchEntry, showMarked, type Hit, type Marked, type Query, type SearchEntry } from '../lib/search';
import { element } from './dom';
import { projectLabel, projectRow } from './rows';
import { SectionView, type RowList } from './section';

const kFolderIcon = '\u{1F4C2}';

/**
 * The projects section: the header with its gear button, and one row per project that opens a
 * terminal there. Rows and lower-cased names are made once per list that the native side
 * sends, not on every keystroke.
 */
export class ProjectsSection {
  readonly view: SectionView;
  // Rows by project name, so that a new list of the same folder keeps the rows it still has.
  private rowsByName = new Map<string, HTMLButtonElement>();
  private rowsFor: readonly string[] | null = null;
  private entries: readonly SearchEntry[] = [];
  private entriesFor: readonly string[] | null = null;
  private entriesBranches: ReadonlyMap<string, string> | null = null;

  constructor(
    onToggle: () => void,
    onPickFolder: () => void,
    private readonly onOpen: (name: string) => void,
    scroller: HTMLElement,
    private readonly makeRow: (name: string) => HTMLButtonElement = (name) => projectRow(name, () => onOpen(name)),
  ) {
    const gear = element('button', 'gear-btn', '\u2699');
    gear.title = 'Change projects folder';
    gear.setAttribute('aria-label', gear.title);
    gear.addEventListener('click', (event) => {
      // The gear sits inside the header button; the section must not toggle with it.
      event.stopPropagation();
      onPickFolder();
    });
    this.view = new SectionView(kFolderIcon, 'Projects', onToggle, scroller, gear);
  }

  /**
   * The projects that `query` keeps (all, in order, for an empty one), best first: found by name
   * and by git branch. Uses are kept under `usageKey(name)`.
   */
  matching(projects: readonly string[], query: Query, branches: ReadonlyMap<string, string>, usageKey: (name: string) => string): Hit[] {
    if (this.entriesFor !== projects || this.entriesBranches !== branches) {
      this.entriesFor = projects;
      this.entriesBranches = branches;
      this.entries = projects.map((name) => searchEntry([name, branches.get(name)], usageKey(name)));
    }
    return query.find(this.entries);
  }

  /** The rows of the projects at `positions`, each built the first time it is asked for, with the search's marks on the names. */
  rows(
    projects: readonly string[],
    positions: readonly number[],
    marks: readonly Marked[] | null = null,
    branches: ReadonlyMap<string, string> = new Map(),
  ): RowList {
    if (this.rowsFor !== projects) {
      this.rowsFor = projects;
      const kept = new Set(projects);
      for (const name of this.rowsByName.keys()) if (!kept.has(name)) this.rowsByName.delete(name);
    }
    return {
      count: positions.length,
      at: (index) => {
        const name = projects[positions[index]];
        let row = this.rowsByName.get(name);
        if (row === undefined) {
          row = this.makeRow(name);
          this.rowsByName.set(name, row);
        }
        const nameNode = row.querySelector('.command-name');
        if (nameNode !== null) showMarked(nameNode, name, marks?.[index]?.marks[0] ?? []);
        const label = projectLabel(name, branches.get(name));
        if (row.getAttribute('aria-label') !== label) row.setAttribute('aria-label', label);
        return row;
      },
      activate: (index) => this.onOpen(projects[positions[index]]),
    };
  }
}
