import { kHeader, offers, type Place, type RowVerb, type RowVerbs } from '../model/list_model';

/**
 * The keyboard model of the popup's list. The search field keeps the focus while the user
 * moves a highlight through the rows, so typing always goes to the search.
 *
 * The keys move over the places of the list as the model orders them: the sections shown, in the
 * order the view places them (`shown`), each section's rows in its own order. While the list
 * offers its headers (with an empty search, when sections are collapsed), each section's header
 * comes before its rows and the keys stop on it too: Enter or → expands it, ← collapses it, and
 * ← on a row goes to its header. The highlight itself is the model's (`ListModel.highlight`):
 * a section key, a row index and the row's key, so that it names the same row whichever
 * elements show it. A section may keep most of its rows out of the document (a long list builds
 * only the rows in view), so it brings a row into view when the highlight reaches it.
 *
 * Every key that acts on a row acts on the model's row at the highlight (by its section and
 * index): Enter carries out the row's primary verb, as a click does, and the keys of `kVerbKeys`
 * its other verbs, each only on a row that offers it.
 *
 * The highlighted element carries `aria-selected="true"` and an id, which `onHighlight` hands to
 * whoever points assistive technology at it (the search field's `aria-activedescendant`).
 */

/** A key that carries out one of a row's verbs besides its primary one. */
interface VerbKey {
  /** The one modifier held with it: any other held too makes it another key. */
  readonly modifier: 'ctrlKey' | 'shiftKey' | 'altKey';
  /** The key's value (lower case), or the physical key where its place is what counts. */
  readonly key?: string;
  readonly code?: string;
  readonly verb: RowVerb;
  /** Whether it acts only on a highlighted row; the others act, while none is, on the first row shown that offers the verb. */
  readonly highlightedOnly?: boolean;
}

const kVerbKeys: readonly VerbKey[] = [
  { modifier: 'ctrlKey', key: 'enter', verb: 'editor' },
  { modifier: 'shiftKey', key: 'enter', verb: 'folder' },
  { modifier: 'altKey', key: 'enter', verb: 'runIn' },
  { modifier: 'ctrlKey', key: 'p', verb: 'pin', highlightedOnly: true },
  { modifier: 'ctrlKey', code: 'KeyS', verb: 'save' },
];

const kModifiers = ['ctrlKey', 'shiftKey', 'altKey', 'metaKey'] as const;

/** The entry of `kVerbKeys` that `event` is, if any. */
function verbKeyOf(event: KeyboardEvent): VerbKey | undefined {
  return kVerbKeys.find(
    (entry) =>
      kModifiers.every((modifier) => event[modifier] === (modifier === entry.modifier)) &&
      (entry.key === undefined || event.key.toLowerCase() === entry.key) &&
      (entry.code === undefined || event.code === entry.code),
  );
}

/**
 * Whether `event` is the Tab key, with Shift or without. GTK makes Shift+Tab the key ISO_Left_Tab,
 * which WebKitGTK hands the page as the key "Unidentified" on the Tab key.
 */
export function isTab(event: KeyboardEvent): boolean {
  return event.key === 'Tab' || (event.key === 'Unidentified' && event.code === 'Tab');
}

export interface RowSource {
  /** The key of the section, which the highlight names. */
  readonly key: string;
  /** How many rows the section shows now (0 while collapsed). */
  rowCount(): number;
  /** The key of row `index`, which tells it apart from the section's other rows. */
  rowKey(index: number): string;
  /** The element of row `index`, wherever it is. */
  rowAt(index: number): HTMLElement;
  /** The element of row `index`, scrolled into the document's list if it is kept out. */
  bringRowIntoList(index: number): HTMLElement;
  /** The verbs of row `index`, which say what it offers. */
  verbs(index: number): RowVerbs;
  /** Carries out `verb` on row `index`; 'primary' does what a click on it does. */
  act(index: number, verb: RowVerb): void;
  /** The section's header, which the keys stop on while the list offers headers. */
  readonly header?: HTMLElement;
  /** Whether the section shows its rows. */
  expanded?(): boolean;
  /** Expands or collapses the section, as a click on its header would. */
  setExpanded?(expanded: boolean): void;
}

/** Where the highlight lies: the model's place, and the element that shows it. */
interface Placed {
  readonly source: RowSource;
  readonly index: number;
  readonly element: HTMLElement;
}

const kHighlightClass = 'highlighted';

let nextId = 0;

export class RowKeys {
  /** The element that shows the highlight now: the model's place, drawn. */
  private painted: HTMLElement | null = null;
  /** Called with the highlighted element (or null) whenever the highlight moves. */
  onHighlight: (element: HTMLElement | null) => void = () => {};

  /**
   * `model` holds the highlight; `shown()` gives the sections in the list, in their order.
   * `scroller` is the element that scrolls them, under a sticky bar of height `coveredTop()` at
   * its top edge that rows must not hide beneath. `withHeaders()` says whether the keys stop on
   * section headers too.
   */
  constructor(
    private readonly model: { highlight: Place | null },
    private readonly shown: () => readonly RowSource[],
    private readonly scroller: HTMLElement,
    private readonly coveredTop: () => number,
    private readonly withHeaders: () => boolean = () => false,
  ) {}

  /** Where the highlight is: the section and the index of its row (-1 for its header), or null. */
  get place(): { readonly list: RowSource; readonly index: number } | null {
    const place = this.model.highlight;
    const source = place === null ? undefined : this.sourceOf(place);
    return source === undefined ? null : { list: source, index: place!.index };
  }

  /** The highlighted row or header, if any. */
  get highlighted(): HTMLElement | null {
    return this.painted;
  }

  /** Removes the highlight: typing, clearing the search and every new show start from no row. */
  reset(): void {
    this.highlight(null);
  }

  /**
   * Draws the model's highlight again after the list changed, or drops it when its row has left
   * the list (its section gone, folded, or showing another row at its index).
   */
  sync(): void {
    const place = this.model.highlight;
    if (place === null) {
      this.paint(null);
      return;
    }
    const source = this.sourceOf(place);
    if (source === undefined) {
      this.highlight(null);
    } else if (place.index === kHeader) {
      if (this.withHeaders() && source.header !== undefined) this.paint(source.header);
      else this.highlight(null);
    } else if (place.index < source.rowCount() && source.rowKey(place.index) === place.row) {
      this.paint(source.rowAt(place.index));
    } else {
      this.highlight(null);
    }
  }

  /** Highlights the first row shown (a search's best), without scrolling; none when nothing shows. */
  highlightFirstRow(): void {
    const first = this.shown().find((source) => source.rowCount() > 0);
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
        const place = this.place;
        if (place !== null && place.index === kHeader) {
          // A header does what a click on it does: it folds its section, or a link opens.
          place.list.header?.click();
        } else if (place !== null) {
          place.list.act(place.index, 'primary');
        } else {
          const first = this.shown().find((source) => source.rowCount() > 0);
          first?.act(0, 'primary');
        }
        return true;
      }
      case 'ArrowRight': {
        const place = this.place;
        if (place === null || place.index !== kHeader) return false;
        if (!(place.list.expanded?.() ?? true)) place.list.setExpanded?.(true);
        return true;
      }
      case 'ArrowLeft': {
        const place = this.place;
        if (place === null) return false;
        if (place.index === kHeader) {
          if (place.list.expanded?.() ?? false) place.list.setExpanded?.(false);
          return true;
        }
        const header = place.list.header;
        if (!this.withHeaders() || header === undefined) return false;
        this.highlight({ source: place.list, index: kHeader, element: header });
        this.reveal(header);
        return true;
      }
      default:
        return false;
    }
  }

  /**
   * Handles one of the keys that carry out a row's other verbs (`kVerbKeys`): on the highlighted
   * row when it offers the verb (a header offers none), or, while no row is highlighted, on the
   * first row shown that does. Returns whether the key is one of them, acted on or not.
   */
  handleVerbKey(event: KeyboardEvent): boolean {
    const entry = verbKeyOf(event);
    if (entry === undefined) return false;
    const place = this.place;
    if (place !== null) {
      if (place.index !== kHeader && offers(place.list.verbs(place.index), entry.verb)) place.list.act(place.index, entry.verb);
      return true;
    }
    if (entry.highlightedOnly === true) return true;
    for (const source of this.shown()) {
      for (let index = 0; index < source.rowCount(); ++index) {
        if (!offers(source.verbs(index), entry.verb)) continue;
        source.act(index, entry.verb);
        return true;
      }
    }
    return true;
  }

  /** The shown section that `place` names. */
  private sourceOf(place: Place): RowSource | undefined {
    return this.shown().find((source) => source.key === place.section);
  }

  /** How many places of the highlight `source` offers: its header when headers count, then its rows. */
  private placesOf(source: RowSource, headers: boolean): number {
    return (headers && source.header !== undefined ? 1 : 0) + source.rowCount();
  }

  /** Highlights the row at the place that `step` picks from the current one (-1 for none). */
  private moveTo(step: (count: number, at: number, sample: () => HTMLElement) => number): void {
    const sources = this.shown();
    const headers = this.withHeaders();
    const counts = sources.map((source) => this.placesOf(source, headers));
    const offsets = sources.map((source) => (headers && source.header !== undefined ? 1 : 0));
    const total = counts.reduce((sum, count) => sum + count, 0);
    if (total === 0) return;
    let at = -1;
    const current = this.place;
    if (current !== null) {
      const which = sources.indexOf(current.list);
      at = counts.slice(0, which).reduce((sum, count) => sum + count, 0) + offsets[which] + current.index;
    }
    // A place to take the height of a page from: the highlighted one, else the first.
    const sample = () => {
      if (this.painted !== null) return this.painted;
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

  /** Moves the model's highlight to `placed` (none for null) and draws it there. */
  private highlight(placed: Placed | null): void {
    this.model.highlight =
      placed === null ? null : { section: placed.source.key, index: placed.index, row: placed.index === kHeader ? '' : placed.source.rowKey(placed.index) };
    this.paint(placed?.element ?? null);
  }

  /** Draws the highlight on `element` (none for null), taking it off the element that showed it. */
  private paint(element: HTMLElement | null): void {
    if (element === this.painted) return;
    const previous = this.painted;
    if (previous !== null) {
      previous.classList.remove(kHighlightClass);
      if (previous.getAttribute('role') === 'option') previous.setAttribute('aria-selected', 'false');
    }
    this.painted = element;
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
