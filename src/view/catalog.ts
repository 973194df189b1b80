import type { RowKeys } from '../lib/keys';
import type { Category } from '../lib/commands';
import { lowered, type Matcher } from '../lib/search';
import { CommandRow } from './rows';
import { SectionView } from './section';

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
    private readonly keys: RowKeys,
  ) {
    this.view = new SectionView(category.icon, category.name, onToggle);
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

  rows(positions: readonly number[], copiedCmd: string | null): HTMLButtonElement[] {
    const nodes = new Array<HTMLButtonElement>(positions.length);
    for (let i = 0; i < positions.length; ++i) {
      const position = positions[i];
      let row = this.rowCache[position];
      if (row === undefined) {
        const entry = this.category.commands[position];
        row = new CommandRow(entry, this.onCopy);
        this.keys.register(row.root, () => this.onCopy(entry.cmd));
        this.rowCache[position] = row;
      }
      row.showCopied(copiedCmd);
      nodes[i] = row.root;
    }
    return nodes;
  }
}
