import type { Category } from '../lib/commands';
import { commandUsageKey, searchEntry, type Hit, type Marked, type Query, type SearchEntry } from '../lib/search';
import type { ListWindow } from './list_window';
import { CommandRow, commandRows } from './rows';
import { SectionView, type RowList } from './section';

/** The section of one catalog category; its rows are built the first time they are shown. */
export class CategorySection {
  readonly view: SectionView;
  private readonly rowCache: (CommandRow | undefined)[];
  // The search entries, made once: the catalog never changes.
  private entries: readonly SearchEntry[] | null = null;

  constructor(
    readonly category: Category,
    onToggle: () => void,
    private readonly onCopy: (cmd: string) => void,
    private readonly onRun: (cmd: string) => void,
    window: ListWindow,
  ) {
    this.view = new SectionView(category.icon, category.name, onToggle, window);
    this.rowCache = new Array<CommandRow | undefined>(category.commands.length);
  }

  /** The entries that the search keeps, best first: found by name, command or description. */
  matching(query: Query): Hit[] {
    this.entries ??= this.category.commands.map((entry) =>
      searchEntry([entry.name, entry.cmd, entry.description], commandUsageKey(entry.cmd)),
    );
    return query.find(this.entries);
  }

  /** The rows of the entries at `positions`, each built the first time it is asked for, with the search's marks. */
  rows(positions: readonly number[], copiedCmd: string | null, marks: readonly Marked[] | null = null): RowList {
    const commands = this.category.commands;
    return commandRows(
      positions,
      this.rowCache,
      (position) => new CommandRow(commands[position], this.onCopy, () => this.onRun(commands[position].cmd)),
      (position) => this.onCopy(commands[position].cmd),
      (position) => this.onRun(commands[position].cmd),
      copiedCmd,
      marks,
    );
  }
}
