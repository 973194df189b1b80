import type { HitList } from '../lib/search';
import type { ListModel, ListRow, RowVerb, SourceList } from '../model/list_model';
import type { ListWindow } from './list_window';
import { ProjectRow, type ProjectRowActions } from './project_row';
import { SnippetRow } from './rows';
import { SectionView, type RowList } from './section';

/** A row as it is drawn: a snippet's or a project's. */
type BuiltRow = SnippetRow | ProjectRow;

/**
 * The section of one list of a row source. Any row is drawn from its data: a project's as a
 * project row (a click opens a terminal there; pin, editor and file manager at its end), any
 * other as a snippet row (a click copies; "Run in…" at its end, and "Save as snippet" on a row
 * that offers it). Every click and key comes back
 * as one of the row's verbs through `act`. Row elements are pooled: a row keeps its element
 * while it is in the document (or about to be), and an element whose row has scrolled away
 * shows the next row that comes into view, so that a section of any length makes about as many
 * elements as it shows at once.
 */
export class SourceSection {
  readonly view: SectionView;
  /** The elements of the rows that are in the document, or about to be, by row key. */
  private readonly bound = new Map<string, BuiltRow>();
  /** Elements whose rows left the document, ready to show others. */
  private readonly spare: BuiltRow[] = [];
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

  /**
   * Shows the first `count` rows of `list` (a source may hand over a new one under the same key):
   * those of `hits` while searching, else the list's own rows in their order.
   */
  update(list: SourceList, expanded: boolean, hits: HitList | null, count: number): void {
    if (list !== this.list) {
      this.list = list;
      for (const built of this.bound.values()) this.spare.push(built);
      this.bound.clear();
    }
    this.view.update(expanded, count, () => this.rows(hits, count));
  }

  /** The first `count` rows of the search's `hits`, or of the list in its own order for null. */
  rows(hits: HitList | null, count: number): RowList {
    const hitAt = (index: number) => (hits === null ? null : hits.at(index)!);
    const rowAt = (index: number) => {
      const hit = hitAt(index);
      return this.model.row(this.list, hit === null ? index : hit.position, hit);
    };
    return {
      count,
      key: (index) => rowAt(index).key,
      at: (index) => this.element(rowAt(index)),
      keepOnly: (indices) => this.keepOnly(new Set(indices.map((index) => rowAt(index).key))),
      // The verbs alone need no marks, which a long search works out only for the rows it shows.
      verbs: (index) => this.list.row(hitAt(index)?.position ?? index).verbs,
      act: (index, verb) => this.act(rowAt(index), verb),
    };
  }

  /** Lets the elements go whose rows are not among `keys` and have left the document. */
  private keepOnly(keys: ReadonlySet<string>): void {
    for (const [key, built] of this.bound) {
      if (keys.has(key) || built.root.isConnected) continue;
      this.bound.delete(key);
      this.spare.push(built);
    }
  }

  private element(row: ListRow): HTMLElement {
    let built = this.bound.get(row.key);
    if (built === undefined) {
      built = this.take(row);
      if (this.rowClass !== null) built.root.classList.add(this.rowClass);
      this.bound.set(row.key, built);
    }
    if (built instanceof ProjectRow) {
      built.showPinned(row.pinned === true);
    } else {
      built.showCopied(this.model.copied !== null && this.model.copied === row.key);
    }
    built.showMarks(row.marks);
    return built.root;
  }

  /** An element for `row`: a spare one of its kind, shown for it, or a new one. */
  private take(row: ListRow): BuiltRow {
    const project = row.verbs.project;
    const at = this.spare.findIndex((spare) => spare instanceof ProjectRow === (project !== undefined));
    const spare = at < 0 ? undefined : this.spare.splice(at, 1)[0];
    if (project !== undefined) {
      const actions: ProjectRowActions = {
        open: (way) => this.act(row, way === 'terminal' ? 'primary' : way),
        pin: () => this.act(row, 'pin'),
      };
      if (spare instanceof ProjectRow) {
        spare.bind(project, actions);
        return spare;
      }
      return new ProjectRow(project, actions);
    }
    const [name, text, description] = row.fields;
    const snippet = description === '' ? { name, text } : { name, text, description };
    const acts = {
      copy: () => this.act(row, 'primary'),
      run: () => this.act(row, 'runIn'),
      ...(row.verbs.save !== undefined ? { save: () => this.act(row, 'save') } : {}),
    };
    if (spare instanceof SnippetRow) {
      spare.bind(snippet, acts);
      return spare;
    }
    return new SnippetRow(snippet, acts);
  }
}
