import type { Project } from './bridge';

/**
 * The keyboard model of the popup's list. The search field keeps the focus while the user
 * moves a highlight through the rows, so typing always goes to the search.
 *
 * Rows come from row sources: each section that has rows registers itself once with
 * `RowKeys.addSource`. The rows that the keys move through are those of the sources that are
 * in the list at that moment, ordered by their place in the document, each source's rows in its
 * own order; a source that is hidden, collapsed or filtered away offers no rows. While the list
 * offers its headers (with an empty search, when sections are collapsed), each source's header
 * comes before its rows and the keys stop on it too: Enter or → expands it, ← collapses it, and
 * ← on a row goes to its header. A source may keep most of its rows out of the document (a long
 * list builds only the rows in view), so rows are addressed by their index and the source brings
 * one into view when the highlight reaches it.
 *
 * The highlighted element carries `aria-selected="true"` and an id, which `onHighlight` hands to
 * whoever points assistive technology at it (the search field's `aria-activedescendant`).
 */

/** What the keys beside Enter act on in a row: its command run in a project (Alt+Enter), the project it opens (Ctrl+Enter, Shift+Enter, Ctrl+P). */
export interface RowActions {
  readonly runIn?: () => void;
  readonly project?: Project;
}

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
  /** What the other keys act on in row `index`. */
  actions?(index: number): RowActions | undefined;
  /** The section's header, which the keys stop on while the list offers headers. */
  readonly header?: HTMLElement;
  /** Whether the section shows its rows. */
  expanded?(): boolean;
  /** Expands or collapses the section, as a click on its header would. */
  setExpanded?(expanded: boolean): void;
}

/** A place of the highlight: a row of a source, or its header (index -1). */
interface Place {
  readonly source: RowSource;
  readonly index: number;
  readonly element: HTMLElement;
}

const kHeader = -1;
const kHighlightClass = 'highlighted';

let nextId = 0;

export class RowKeys {
  private readonly sources = new Set<RowSource>();
  private current: Place | null = null;
  /** Called with the highlighted element (or null) whenever the highlight moves. */
  onHighlight: (element: HTMLElement | null) => void = () => {};

  /**
   * `list` holds the sections; `scroller` is the element that scrolls them, under a sticky bar
   * of height `coveredTop()` at its top edge that rows must not hide beneath. `withHeaders()`
   * says whether the keys stop on section headers too.
   */
  constructor(
    private readonly list: HTMLElement,
    private readonly scroller: HTMLElement,
    private readonly coveredTop: () => number,
    private readonly withHeaders: () => boolean = () => false,
  ) {}

  /** Adds the rows of `source` to the list's rows whenever the source is in the list. */
  addSource(source: RowSource): void {
    this.sources.add(source);
  }

  /** Forgets `source`, whose section is gone for good. */
  removeSource(source: RowSource): void {
    this.sources.delete(source);
  }

  /** Where the highlight is: the source and the index of its row (-1 for its header), or null. */
  get place(): { readonly list: RowSource; readonly index: number } | null {
    return this.current === null ? null : { list: this.current.source, index: this.current.index };
  }

  /**
   * The actions of the highlighted row that `has` accepts, or, while nothing is highlighted, of the
   * first row shown whose actions it accepts; undefined for a highlighted header.
   */
  actionsFor(has: (actions: RowActions) => boolean): RowActions | undefined {
    const place = this.current;
    if (place !== null) {
      const actions = place.index === kHeader ? undefined : place.source.actions?.(place.index);
      return actions !== undefined && has(actions) ? actions : undefined;
    }
    for (const source of this.shownSources()) {
      for (let index = 0; index < source.rowCount(); ++index) {
        const actions = source.actions?.(index);
        if (actions !== undefined && has(actions)) return actions;
      }
    }
    return undefined;
  }

  /** The highlighted row, if any. */
  get highlighted(): HTMLElement | null {
    return this.current?.element ?? null;
  }

  /** Removes the highlight: typing, clearing the search and every new show start from no row. */
  reset(): void {
    this.highlight(null);
  }

  /** Whether a row (not a header) is highlighted. */
  get rowHighlighted(): boolean {
    return this.current !== null && this.current.index !== kHeader;
  }

  /** Drops the highlight of a row that has left the list (its section re-rendered without it). */
  sync(): void {
    const place = this.current;
    if (place === null) return;
    if (!this.list.contains(place.source.root)) {
      this.highlight(null);
    } else if (place.index === kHeader) {
      if (!this.withHeaders()) this.highlight(null);
    } else if (!place.source.isRow(place.index, place.element)) {
      this.highlight(null);
    }
  }

  /** Highlights the first row shown (a search's best), without scrolling; none when nothing shows. */
  highlightFirstRow(): void {
    const first = this.shownSources().find((source) => source.rowCount() > 0);
    if (first === undefined) {
      this.highlight(null);
      return;
    }
    this.highlight({ source: first, index: 0, element: first.bringRowIntoList(0) });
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
        const place = this.current;
        if (place !== null && place.index === kHeader) {
          // A header does what a click on it does: it folds its section, or a link opens.
          place.element.click();
        } else if (place !== null) {
          place.source.activate(place.index);
        } else {
          const first = this.shownSources().find((source) => source.rowCount() > 0);
          first?.activate(0);
        }
        return true;
      }
      case 'ArrowRight': {
        const place = this.current;
        if (place === null || place.index !== kHeader) return false;
        if (!(place.source.expanded?.() ?? true)) place.source.setExpanded?.(true);
        return true;
      }
      case 'ArrowLeft': {
        const place = this.current;
        if (place === null) return false;
        if (place.index === kHeader) {
          if (place.source.expanded?.() ?? false) place.source.setExpanded?.(false);
          return true;
        }
        if (!this.withHeaders() || place.source.header === undefined) return false;
        this.highlight({ source: place.source, index: kHeader, element: place.source.header });
        this.reveal(place.source.header);
        return true;
      }
      default:
        return false;
    }
  }

  /** How many places of the highlight `source` offers: its header when headers count, then its rows. */
  private placesOf(source: RowSource, headers: boolean): number {
    return (headers && source.header !== undefined ? 1 : 0) + source.rowCount();
  }

  /** The sources in the list, in the order shown. */
  private shownSources(): RowSource[] {
    const shown = [...this.sources].filter((source) => this.list.contains(source.root));
    return shown.sort((a, b) => (a.root.compareDocumentPosition(b.root) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  }

  /** Highlights the row at the place that `step` picks from the current one (-1 for none). */
  private moveTo(step: (count: number, at: number, sample: () => HTMLElement) => number): void {
    const sources = this.shownSources();
    const headers = this.withHeaders();
    const counts = sources.map((source) => this.placesOf(source, headers));
    const offsets = sources.map((source) => (headers && source.header !== undefined ? 1 : 0));
    const total = counts.reduce((sum, count) => sum + count, 0);
    if (total === 0) return;
    let at = -1;
    if (this.current !== null) {
      const place = sources.indexOf(this.current.source);
      if (place >= 0) at = counts.slice(0, place).reduce((sum, count) => sum + count, 0) + offsets[place] + this.current.index;
    }
    // A place to take the height of a page from: the highlighted one, else the first.
    const sample = () => {
      if (this.current !== null) return this.current.element;
      const first = sources.find((source) => this.placesOf(source, headers) > 0)!;
      return headers && first.header !== undefined ? first.header : first.bringRowIntoList(0);
    };
    let next = step(total, at, sample);
    if (next < 0) {
      this.highlight(null);
      this.scroller.scrollTop = 0;
      return;
    }
    let which = 0;
    while (next >= counts[which]) next -= counts[which++];
    const source = sources[which];
    const index = next - offsets[which];
    const element = index === kHeader ? source.header! : source.bringRowIntoList(index);
    this.highlight({ source, index, element });
    this.reveal(element);
  }

  private highlight(place: Place | null): void {
    if (place?.element === this.current?.element) {
      this.current = place;
      return;
    }
    const previous = this.current?.element;
    if (previous !== undefined) {
      previous.classList.remove(kHighlightClass);
      if (previous.getAttribute('role') === 'option') previous.setAttribute('aria-selected', 'false');
    }
    this.current = place;
    const element = place?.element ?? null;
    if (element !== null) {
      element.classList.add(kHighlightClass);
      if (element.getAttribute('role') === 'option') element.setAttribute('aria-selected', 'true');
      if (element.id === '') element.id = `item-${++nextId}`;
    }
    this.onHighlight(element);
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
