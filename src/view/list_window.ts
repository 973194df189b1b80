/**
 * The part of the list that is in the document. Every row is exactly `kRowHeight` pixels tall
 * and every section header `kHeaderHeight`, with a rule of `kSectionRule` under each section (the
 * stylesheet reads them from the properties set here), so where a row lies follows from its
 * index alone: each expanded section holds only the rows in view and a margin around them, and
 * padding stands in for the rest, so that the scroll height stays true whatever the list's
 * length. A keystroke that shows or hides thousands of rows then costs what the few dozen rows in
 * view cost, and a row that the keys bring into view lies exactly where the arithmetic put it.
 *
 * One pass over all sections (`fill`) reads the layout once, then only writes: the sections'
 * heights are fixed before the pass, so filling one moves no other. A pass told where the lists
 * lie (`Arranged`, worked out from those heights) reads nothing: after a keystroke the document
 * is then laid out once, for the frame, instead of once more in the middle of the update.
 */

export const kRowHeight = 46;
export const kHeaderHeight = 36;
export const kSectionRule = 1;
/** Rows kept in the document above and below the visible part of a section, unless told otherwise. */
const kMarginRows = 8;

/** A list of rows that lives in the window: a section's expanded list. */
export interface WindowedList {
  /** Whether its rows are in the document now. */
  inDocument(): boolean;
  /** The top edge of its first row, in viewport coordinates (a read of the layout). */
  top(): number;
  /**
   * Puts in the document its rows that lie in `[from, to)` (content coordinates of the scroller,
   * its first row at `top`), and row `keep` wherever it lies.
   */
  fillWindow(top: number, from: number, to: number, keep: number): void;
}

/** Where the lists lie, worked out without the layout before the document changed. */
export interface Arranged {
  /** The scroll position, read before the change. */
  readonly scrollTop: number;
  /** The top edge of each list's first row, in content coordinates of the scroller. */
  readonly tops: ReadonlyMap<WindowedList, number>;
}

/** A place that must stay in the document: the highlighted row of a list. */
export interface KeptRow {
  readonly list: unknown;
  readonly index: number;
}

export class ListWindow {
  private readonly lists = new Set<WindowedList>();
  /** The highlighted row, which stays in the document when the list scrolls away from it. */
  kept: () => KeptRow | null = () => null;

  /** `scroller` scrolls the lists, under a sticky bar of height `coveredTop()` at its top edge. */
  constructor(
    readonly scroller: HTMLElement,
    private readonly coveredTop: () => number,
    private readonly marginRows = kMarginRows,
  ) {
    scroller.style.setProperty('--row-height', `${kRowHeight}px`);
    scroller.style.setProperty('--header-height', `${kHeaderHeight}px`);
    scroller.style.setProperty('--section-rule', `${kSectionRule}px`);
  }

  add(list: WindowedList): void {
    this.lists.add(list);
  }

  remove(list: WindowedList): void {
    this.lists.delete(list);
  }

  /**
   * Brings every list in the document up to date with the scroll position: where `arranged` says
   * the lists lie, when it knows every list shown, else where the layout puts them.
   */
  fill(arranged?: Arranged): void {
    const shown: WindowedList[] = [];
    for (const list of this.lists) if (list.inDocument()) shown.push(list);
    if (shown.length === 0) return;
    let scrollTop: number;
    let view: number;
    let tops: number[];
    if (arranged !== undefined && shown.every((list) => arranged.tops.has(list))) {
      // The scroller is never taller than the window; a window's height needs no layout.
      scrollTop = arranged.scrollTop;
      view = window.innerHeight;
      tops = shown.map((list) => arranged.tops.get(list)!);
    } else {
      // All reads first: the first forces one layout, the rest read it.
      scrollTop = this.scroller.scrollTop;
      const origin = this.scroller.getBoundingClientRect().top - scrollTop;
      view = this.scroller.clientHeight;
      tops = shown.map((list) => list.top() - origin);
    }
    const kept = this.kept();
    const from = scrollTop - this.marginRows * kRowHeight;
    const to = scrollTop + view + this.marginRows * kRowHeight;
    shown.forEach((list, i) => list.fillWindow(tops[i], from, to, kept !== null && kept.list === list ? kept.index : -1));
  }


  /**
   * Scrolls the least that brings row `index` of a list whose first row is at `top` (viewport
   * coordinates) into view below the sticky bar, then fills the lists.
   */
  scrollToRow(top: number, index: number): void {
    const covered = this.coveredTop();
    const origin = this.scroller.getBoundingClientRect().top - this.scroller.scrollTop;
    const rowTop = top - origin + index * kRowHeight;
    const viewTop = this.scroller.scrollTop + covered;
    const viewBottom = this.scroller.scrollTop + this.scroller.clientHeight;
    if (rowTop < viewTop) this.scroller.scrollTop = rowTop - covered;
    else if (rowTop + kRowHeight > viewBottom) this.scroller.scrollTop = rowTop + kRowHeight - this.scroller.clientHeight;
    this.fill();
  }
}
