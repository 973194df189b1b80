/**
 * The keyboard model of the popup's list. The search field keeps the focus while the user
 * moves a highlight through the rows, so typing always goes to the search.
 *
 * Rows come from row sources: each section that has rows registers itself once with
 * `RowKeys.addSource`. The rows that the keys move through are those of the sources that are
 * in the list at that moment, ordered by their place in the document, each source's rows in its
 * own order; a source that is hidden, collapsed or filtered away offers no rows. Section headers
 * are no rows. A source may keep most of its rows out of the document (a long list builds only
 * the rows in view), so rows are addressed by their index and the source brings one into view
 * when the highlight reaches it.
 */

export interface RowSource {
  /** The source's element; while it is in the list its rows count, in its document order. */
  readonly root: Element;
  /** How many rows the source shows now (0 while collapsed). */
  rowCount(): number;
  /** The element of row `index`, scrolled into the document's list if it is kept out. */
  bringRowIntoList(index: number): HTMLElement;
  /** Whether `element` is still the element of row `index`. */
  isRow(index: number, element: HTMLElement): boolean;
  /** What Enter does on row `index`: the same as a click on it. */
  activate(index: number): void;
}

interface Place {
  readonly source: RowSource;
  readonly index: number;
  readonly element: HTMLElement;
}

const kHighlightClass = 'highlighted';

export class RowKeys {
  private readonly sources = new Set<RowSource>();
  private current: Place | null = null;

  /**
   * `list` holds the sections; `scroller` is the element that scrolls them, under a sticky bar
   * of height `coveredTop()` at its top edge that rows must not hide beneath.
   */
  constructor(
    private readonly list: HTMLElement,
    private readonly scroller: HTMLElement,
    private readonly coveredTop: () => number,
  ) {}

  /** Adds the rows of `source` to the list's rows whenever the source is in the list. */
  addSource(source: RowSource): void {
    this.sources.add(source);
  }

  /** Forgets `source`, whose section is gone for good. */
  removeSource(source: RowSource): void {
    this.sources.delete(source);
  }

  /** The highlighted row, if any. */
  get highlighted(): HTMLElement | null {
    return this.current?.element ?? null;
  }

  /** Removes the highlight: typing, clearing the search and every new show start from no row. */
  reset(): void {
    this.highlight(null);
  }

  /** Drops the highlight of a row that has left the list (its section re-rendered without it). */
  sync(): void {
    const place = this.current;
    if (place === null) return;
    if (!this.list.contains(place.source.root) || !place.source.isRow(place.index, place.element)) this.highlight(null);
  }

  /**
   * Handles one key of the list: ↓ ↑ Home End PageDown PageUp move the highlight, Enter runs the
   * highlighted row or, with none highlighted, the first. Returns whether the key was handled.
   */
  handleKey(key: string): boolean {
    switch (key) {
      case 'ArrowDown':
        this.moveTo((count, at) => Math.min(at + 1, count - 1));
        return true;
      case 'ArrowUp':
        // Up from the first row leaves the list: back to no highlight, with the top in view.
        this.moveTo((_, at) => (at <= 0 ? -1 : at - 1));
        return true;
      case 'Home':
        this.moveTo(() => 0);
        return true;
      case 'End':
        this.moveTo((count) => count - 1);
        return true;
      case 'PageDown':
        this.moveTo((count, at, sample) => Math.min(at + this.pageSize(sample), count - 1));
        return true;
      case 'PageUp':
        this.moveTo((_, at, sample) => (at < 0 ? -1 : Math.max(at - this.pageSize(sample), 0)));
        return true;
      case 'Enter': {
        if (this.current !== null) {
          this.current.source.activate(this.current.index);
        } else {
          const first = this.shownSources().find((source) => source.rowCount() > 0);
          first?.activate(0);
        }
        return true;
      }
      default:
        return false;
    }
  }

  /** The sources in the list, in the order shown. */
  private shownSources(): RowSource[] {
    const shown = [...this.sources].filter((source) => this.list.contains(source.root));
    return shown.sort((a, b) => (a.root.compareDocumentPosition(b.root) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  }

  /** Highlights the row at the place that `step` picks from the current one (-1 for none). */
  private moveTo(step: (count: number, at: number, sample: () => HTMLElement) => number): void {
    const sources = this.shownSources();
    const counts = sources.map((source) => source.rowCount());
    const total = counts.reduce((sum, count) => sum + count, 0);
    if (total === 0) return;
    let at = -1;
    if (this.current !== null) {
      const place = sources.indexOf(this.current.source);
      if (place >= 0) at = counts.slice(0, place).reduce((sum, count) => sum + count, 0) + this.current.index;
    }
    // A row to take the height of a page from: the highlighted one, else the first.
    const sample = () => this.current?.element ?? sources.find((source) => source.rowCount() > 0)!.bringRowIntoList(0);
    let next = step(total, at, sample);
    if (next < 0) {
      this.highlight(null);
      this.scroller.scrollTop = 0;
      return;
    }
    let which = 0;
    while (next >= counts[which]) next -= counts[which++];
    const source = sources[which];
    const element = source.bringRowIntoList(next);
    this.highlight({ source, index: next, element });
    this.reveal(element);
  }

  private highlight(place: Place | null): void {
    if (place?.element === this.current?.element) {
      this.current = place;
      return;
    }
    this.current?.element.classList.remove(kHighlightClass);
    this.current = place;
    this.current?.element.classList.add(kHighlightClass);
  }

  /** How many rows fit in the visible part of the list, for PageUp and PageDown. */
  private pageSize(sample: () => HTMLElement): number {
    const height = sample().getBoundingClientRect().height;
    if (height <= 0) return 1;
    return Math.max(1, Math.floor((this.scroller.clientHeight - this.coveredTop()) / height));
  }

  /** Scrolls the least that brings `row` wholly into view below the sticky bar. */
  private reveal(row: HTMLElement): void {
    const view = this.scroller.getBoundingClientRect();
    const box = row.getBoundingClientRect();
    const top = view.top + this.coveredTop();
    if (box.top < top) this.scroller.scrollTop -= top - box.top;
    else if (box.bottom > view.bottom) this.scroller.scrollTop += box.bottom - view.bottom;
  }
}
