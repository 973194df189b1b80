import type { Project } from '../lib/bridge';
import type { Hit } from '../lib/search';
import type { ListModel, ListRow, SourceList } from '../model/list_model';
import type { ListWindow } from './list_window';
import { ProjectRow, type OpenWay } from './project_row';
import { SnippetRow } from './rows';
import { SectionView, type RowList } from './section';

/** Past this many built rows, a section lets go of those that are not in the document. */
const kKeptRows = 600;

/** What a row can be asked to do: its primary verb (a click, Enter), or one of its others. */
export type RowVerb = 'primary' | 'runIn' | 'pin' | Exclude<OpenWay, 'terminal'>;

/** A row as it is drawn: a snippet's or a project's. */
type BuiltRow = SnippetRow | ProjectRow;

/**
 * The section of one list of a row source. Any row is drawn from its data: a project's as a
 * project row (a click opens a terminal there; pin, editor and file manager at its end), any
 * other as a snippet row (a click copies; "Run in…" at its end). Every click and key comes back
 * as one of the row's verbs through `act`. A row is built the first time it is shown and kept
 * under its key while the section is small; past `kKeptRows`, rows that have left the document
 * are let go.
 */
export class SourceSection {
  readonly view: SectionView;
  private readonly built = new Map<string, BuiltRow>();
  /** A class that every row of the section carries besides `row`, or null. */
  private readonly rowClass: string | null;

  constructor(
    private list: SourceList,
    private readonly model: ListModel,
    private readonly act: (row: ListRow, verb: RowVerb) => void,
    window: ListWindow,
    onToggle: () => void,
    { extra, rowClass }: { readonly extra?: HTMLElement | undefined; readonly rowClass?: string } = {},
  ) {
    this.view = new SectionView(list.key, list.icon, list.title, onToggle, window, extra);
    this.rowClass = rowClass ?? null;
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
      activate: (index) => this.act(rowAt(index), 'primary'),
      actions: (index) => {
        const row = rowAt(index);
        const actions: { runIn?: () => void; project?: Project } = {};
        if (row.verbs.runIn !== undefined) actions.runIn = () => this.act(row, 'runIn');
        if (row.verbs.project !== undefined) actions.project = row.verbs.project;
        return actions;
      },
    };
  }

  private element(row: ListRow): HTMLElement {
    let built = this.built.get(row.key);
    if (built === undefined) {
      if (this.built.size >= kKeptRows) {
        for (const [key, old] of this.built) if (!old.root.isConnected) this.built.delete(key);
      }
      built = this.build(row);
      if (this.rowClass !== null) built.root.classList.add(this.rowClass);
      this.built.set(row.key, built);
    }
    if (built instanceof ProjectRow) {
      built.showPinned(row.pinned === true);
    } else {
      built.showCopied(this.model.copied !== null && this.model.copied === row.key);
    }
    built.showMarks(row.marks);
    return built.root;
  }

  private build(row: ListRow): BuiltRow {
    const project = row.verbs.project;
    if (project !== undefined) {
      return new ProjectRow(project, {
        open: (way) => this.act(row, way === 'terminal' ? 'primary' : way),
        pin: () => this.act(row, 'pin'),
      });
    }
    const [name, text, description] = row.fields;
    return new SnippetRow(
      description === '' ? { name, text } : { name, text, description },
      () => this.act(row, 'primary'),
      () => this.act(row, 'runIn'),
    );
  }
}
