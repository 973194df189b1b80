import type { Category } from '../lib/commands';
import { lowered, type Matcher } from '../lib/search';
import { CommandRow, commandRows } from './rows';
import { SectionView, type RowList } from './section';

/** The section of one catalog category; its rows are built the first time they are shown. */
export class CategorySection {
  readonly view: SectionView;
  private readonly rowCache: (CommandRow | undefined)[];
  // The searchable fields of each entry, lower-cased once: the catalog never changes.
  private fields: readonly (readonly string[])[] | null = null;

  constructor(
    readonly category: Category,
    onToggle: () => void,
    private readonly onCopy: (cmd: string) => void,
    scroller: HTMLElement,
  ) {
    this.view = new SectionView(category.icon, category.name, onToggle, scroller);
    this.rowCache = new Array<CommandRow | undefined>(category.commands.length);
  }

  /** Places of the entries whose name, command text or description the search keeps, in order. */
  matching(matches: Matcher): number[] {
    this.fields ??= this.category.commands.map((entry) =>
      entry.description === undefined
        ? [lowered(entry.name), lowered(entry.cmd)]
        : [lowered(entry.name), lowered(entry.cmd), lowered(entry.description)],
    );
    const positions: number[] = [];
    for (let position = 0; position < this.fields.length; ++position) {
      if (matches(this.fields[position])) positions.push(position);
    }
    return positions;
  }

  /** The rows of the entries at `positions`, each built the first time it is asked for. */
  rows(positions: readonly number[], copiedCmd: string | null): RowList {
    const commands = this.category.commands;
    return commandRows(
      positions,
      this.rowCache,
      (position) => new CommandRow(commands[position], this.onCopy),
      (position) => this.onCopy(commands[position].cmd),
      copiedCmd,
    );
  }
}
