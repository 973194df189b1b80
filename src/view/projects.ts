import type { RowKeys } from '../lib/keys';
import { lowered, type Matcher } from '../lib/search';
import { element } from './dom';
import { projectRow } from './rows';
import { SectionView } from './section';

const kFolderIcon = '\u{1F4C2}';

/**
 * The projects section: the header with its gear button, and one row per project that opens a
 * terminal there. Rows and lower-cased names are made once per list that the native side
 * sends, not on every keystroke.
 */
export class ProjectsSection {
  readonly view: SectionView;
  private rowNodes: HTMLButtonElement[] = [];
  private rowsFor: readonly string[] | null = null;
  private fields: readonly (readonly string[])[] = [];
  private fieldsFor: readonly string[] | null = null;

  constructor(
    onToggle: () => void,
    onPickFolder: () => void,
    private readonly onOpen: (name: string) => void,
    private readonly keys: RowKeys,
  ) {
    const gear = element('button', 'gear-btn', '\u2699');
    gear.title = 'Change projects folder';
    gear.addEventListener('click', (event) => {
      // The gear sits inside the header button; the section must not toggle with it.
      event.stopPropagation();
      onPickFolder();
    });
    this.view = new SectionView(kFolderIcon, 'Projects', onToggle, gear);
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

  rows(projects: readonly string[], positions: readonly number[]): HTMLButtonElement[] {
    if (this.rowsFor !== projects) {
      this.rowsFor = projects;
      this.rowNodes = projects.map((name) => {
        const open = () => this.onOpen(name);
        const row = projectRow(name, open);
        this.keys.register(row, open);
        return row;
      });
    }
    return positions.map((position) => this.rowNodes[position]);
  }
}
