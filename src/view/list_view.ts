import { RowKeys, type RowSource } from '../lib/keys';
import { Query, type UsageScores } from '../lib/search';
import type { ListMatch, ListModel, ListRow, ListSource, RowVerb } from '../model/list_model';
import { BestMatches } from './best_matches';
import { element, reconcile } from './dom';
import { ListWindow, type Arranged, type WindowedList } from './list_window';
import { withBestMatches, type SearchResult } from './search_result';
import type { SectionView } from './section';
import { SourceSection } from './source_section';
import { warmUpRows } from './warm_up';

/**
 * One part of the list as the view places it: its nodes, the sections the keys move through there,
 * and the rank of its best row while searching; for a section, its view, whose height is known
 * without the layout.
 */
export interface Placed {
  readonly nodes: readonly Node[];
  readonly sources: readonly RowSource[];
  readonly rank: number;
  readonly section?: SectionView;
}

/** What the list view needs from the view around it. */
export interface ListViewHost {
  /** Carries out verb `verb` of `row`, a click or a key on it. */
  act(row: ListRow, verb: RowVerb): void;
  /** A section was expanded or folded: the list is to be drawn again. */
  toggled(): void;
  /** A button that the header of section `key` carries, if any. */
  headerExtra?(key: string): HTMLElement | undefined;
  /** Draws what a section shows besides its rows, after each render; `section(key)` is a section once made. */
  decorate?(section: (key: string) => SectionView | undefined): void;
}

/**
 * The one view of the list: it draws what the model keeps for a search text, and nothing else
 * decides what shows. While searching, the "Best matches" group tops the sections, which come
 * best first; without a search the sections keep the order of their sources, each source's own
 * lines (`placeAfter`) after its sections. Every section is a `SourceSection`, made the first
 * time its list shows, whose rows are in the document only while in view (`window`). The keys
 * (`keys`) move the model's highlight over the sections in the order placed, and act on the
 * highlighted row through its section, which carries out the row's verbs (`host.act`).
 */
export class ListView {
  readonly root = element('div', 'categories');
  readonly keys: RowKeys;
  readonly window: ListWindow;
  private readonly bestMatches: BestMatches;
  private readonly sections = new Map<string, SourceSection>();
  private readonly extras = new Map<ListSource, () => Placed[]>();
  /** The sections shown, in their order: the places the keys move through. */
  private shown: readonly RowSource[] = [];
  private result: SearchResult | null = null;
  private highlightedFor: SearchResult | null = null;
  private searching = false;
  /** The list's top padding, read once: its rows are placed below it. */
  private rootPadding: number | undefined;

  /** `scroller` scrolls the list, under a sticky bar of height `coveredTop()` at its top edge. */
  constructor(
    private readonly model: ListModel,
    scroller: HTMLElement,
    coveredTop: () => number,
    private readonly host: ListViewHost,
  ) {
    // The keys stop on the section headers too while the list is browsed, not searched.
    this.keys = new RowKeys(model, () => this.shown, scroller, coveredTop, () => !this.searching);
    this.window = new ListWindow(scroller, coveredTop);
    this.window.kept = () => this.keys.place;
    this.bestMatches = new BestMatches(this.window);
    warmUpRows(scroller);
  }

  /** Shows what `parts` gives after the sections of `source`, without a search. */
  placeAfter(source: ListSource, parts: () => Placed[]): void {
    this.extras.set(source, parts);
  }

  /**
   * What the search for `text` keeps, each part best first, ranked by `usage`. Made again
   * whenever the text, the usage or a source changes.
   */
  searchResult(text: string, usage: UsageScores): SearchResult {
    const cached = this.result;
    if (cached?.query === text && cached.usageFor === usage && cached.sourcesVersion === this.model.version) return cached;
    this.result = withBestMatches(
      {
        query: text,
        usageFor: usage,
        sourcesVersion: this.model.version,
        categories: this.model.matching(new Query(text, usage)),
        best: [],
        bestLists: [],
      },
      (match, hits) => this.section(match).rows(hits, hits.length),
    );
    return this.result;
  }

  /** Draws the result of the search for `text`; returns whether anything shows. */
  render(text: string, usage: UsageScores): boolean {
    // Read before anything changes, while the layout is still the last frame's.
    const start = this.start();
    const searching = text !== '';
    this.searching = searching;
    const result = this.searchResult(text, usage);
    const placed: Placed[] = [];
    if (result.best.length > 0) {
      this.bestMatches.update(result.bestLists, result.best);
      placed.push({ nodes: [this.bestMatches.view.root], sources: [this.bestMatches.view], rank: Infinity, section: this.bestMatches.view });
    }
    const place = (match: ListMatch) => {
      const section = this.section(match);
      section.update(match.list, this.model.isExpanded(match.list.key, searching, match.list.folding), match.hits, match.count);
      placed.push({ nodes: [section.view.root], sources: [section.view], rank: match.rank, section: section.view });
    };
    if (searching) {
      // While searching, the section with the best row comes first (a stable sort keeps the
      // sources' order between equals).
      for (const match of result.categories) place(match);
      placed.sort((a, b) => b.rank - a.rank);
    } else {
      // Without a search the sections keep their one order, each source's own lines after its sections.
      for (const source of this.model.sources) {
        for (const match of result.categories) if (match.source === source) place(match);
        placed.push(...(this.extras.get(source)?.() ?? []));
      }
    }
    const nodes = placed.flatMap((part) => part.nodes);
    reconcile(this.root, nodes);
    this.shown = placed.flatMap((part) => part.sources);
    this.host.decorate?.((key) => this.sections.get(key)?.view);
    // The highlight first lets go of a row that has left the list, which the window then need not keep.
    this.keys.sync();
    this.window.fill(start === null ? undefined : this.arrange(placed, start));
    // A new result highlights its best row, which Enter acts on.
    if (searching && result !== this.highlightedFor) this.keys.highlightFirstRow();
    this.highlightedFor = searching ? result : null;
    return nodes.length > 0;
  }

  /**
   * The scroll position and where the first part of the list lies (content coordinates of the
   * scroller), while the list is at the top of the scroller: a change cannot move either (further
   * down, a shorter list might pull the scroll position back). Null elsewhere.
   */
  private start(): { readonly scrollTop: number; readonly origin: number } | null {
    if (!this.root.isConnected) return null;
    const scroller = this.window.scroller;
    const scrollTop = scroller.scrollTop;
    if (scrollTop !== 0) return null;
    this.rootPadding ??= parseFloat(getComputedStyle(this.root).paddingTop) || 0;
    return { scrollTop, origin: this.root.getBoundingClientRect().top - scroller.getBoundingClientRect().top + this.rootPadding };
  }

  /** Where the lists of `placed` lie, from `start` on, when every part is a section of known height; else undefined. */
  private arrange(placed: readonly Placed[], start: { readonly scrollTop: number; readonly origin: number }): Arranged | undefined {
    const tops = new Map<WindowedList, number>();
    let top = start.origin;
    for (const part of placed) {
      const extent = part.section?.extent() ?? null;
      if (extent === null) return undefined;
      tops.set(part.section!, top + extent.listTop);
      top += extent.height;
    }
    return { scrollTop: start.scrollTop, tops };
  }

  /** The section that shows `match`'s list, made the first time it shows. */
  private section(match: ListMatch): SourceSection {
    const key = match.list.key;
    let section = this.sections.get(key);
    if (section === undefined) {
      const onToggle = () => {
        this.model.toggle(key, match.list.folding);
        this.host.toggled();
      };
      section = new SourceSection(match.list, this.model, (row, verb) => this.host.act(row, verb), this.window, onToggle, {
        extra: this.host.headerExtra?.(key),
      });
      this.sections.set(key, section);
    }
    return section;
  }
}
