import type { ListModel, ListRow, SourceList } from '../model/list_model';
import type { Hit } from '../lib/search';
import type { ListWindow } from './list_window';
import { CommandRow } from './rows';
import { SectionView, type RowList } from './section';

/** Past this many built rows, a section lets go of those that are not in the document. */
const kKeptRows = 600;

/**
 * The section of one list of a row source: any row is drawn from its data as a command row,
 * whose click and Enter do its `copy` verb, and whose "Run in…" button and Alt+Enter its
 * `runIn`. A row is built the first time it is shown and kept under its key while the
 * section is small; past `kKeptRows`, rows that have left the document are let go.
 */
export class SourceSection {
  readonly view: SectionView;
  private readonly built = new Map<string, CommandRow>();

  constructor(
    private list: SourceList,
    private readonly model: ListModel,
    private readonly act: (row: ListRow, verb: 'copy' | 'runIn') => void,
    window: ListWindow,
    onToggle: () => void,
  ) {
    this.view = new SectionView(list.key, list.icon, list.title, onToggle, window);
  }

  /** Shows the rows of `list` (a source may hand over a new one under the same key) at `positions`, with `hits` while searching. */
  update(list: SourceList, expanded: boolean, positions: readonly number[], hits: readonly Hit[] | null): void {
    if (list !== this.list) {
      this.list = list;
      this.built.clear();
    }
    this.view.update(expanded, positions.length, () => this.rows(positions, hits));
  }

  /** The rows at `positions`, with the search's `hits` of them (none without a search). */
  rows(positions: readonly number[], hits: readonly Hit[] | null): RowList {
    const rowAt = (index: number) => this.model.row(this.list, positions[index], hits?.[index] ?? null);
    return {
      count: positions.length,
      key: (index) => rowAt(index).key,
      at: (index) => this.element(rowAt(index)),
      activate: (index) => this.act(rowAt(index), 'copy'),
      actions: (index) => {
        const row = rowAt(index);
        return row.verbs.runIn === undefined ? {} : { runIn: () => this.act(row, 'runIn') };
      },
    };
  }

  private element(row: ListRow): HTMLElement {
    let built = this.built.get(row.key);
    if (built === undefined) {
      if (this.built.size >= kKeptRows) {
        for (const [key, old] of this.built) if (!old.root.isConnected) this.built.delete(key);
      }
      const [name, cmd, description] = row.fields;
      built = new CommandRow(
        description === '' ? { name, cmd } : { name, cmd, description },
        () => this.act(row, 'copy'),
        () => this.act(row, 'runIn'),
      );
      this.built.set(row.key, built);
    }
    built.showCopied(this.model.copied !== null && this.model.copied === row.key);
    built.showMarks(row.marks);
    return built.root;
  }
}
