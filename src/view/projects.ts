import { lowered, type Matcher } from '../lib/search';
import { element } from './dom';
import { projectRow } from './rows';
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
  private fields: readonly (readonly string[])[] = [];
  private fieldsFor: readonly string[] | null = null;

  constructor(
    onToggle: () => void,
    onPickFolder: () => void,
    private readonly onOpen: (name: string) => void,
    scroller: HTMLElement,
    private readonly makeRow: (name: string) => HTMLButtonElement = (name) => projectRow(name, () => onOpen(name)),
  ) {
    const gear = element('button', 'gear-btn', '\u2699');
    gear.title = 'Change projects folder';
    gear.addEventListener('click', (event) => {
      // The gear sits inside the header button; the section must not toggle with it.
      event.stopPropagation();
      onPickFolder();
    });
    this.view = new SectionView(kFolderIcon, 'Projects', onToggle, scroller, gear);
  }

  /** Positions in `projects` of the names that `matches` keeps (all of them for null), in order. */
  matching(projects: readonly string[], matches: Matcher | null): number[] {
    if (this.fieldsFor !== projects) {
      this.fieldsFor = projects;
      this.fields = projects.map((name) => [lowered(name)]);
    }
    const positions: number[] = [];
    for (let i = 0; i < this.fields.length; ++i) {
      if (matches === null || matches(this.fields[i])) positions.push(i);
    }
    return positions;
  }

  /** The rows of the projects at `positions`, each built the first time it is asked for. */
  rows(projects: readonly string[], positions: readonly number[]): RowList {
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
        return row;
      },
      activate: (index) => this.onOpen(projects[positions[index]]),
    };
  }
}
