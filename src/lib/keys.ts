/**
 * The keyboard model of the popup's list. The search field keeps the focus while the user
 * moves a highlight through the rows, so typing always goes to the search.
 *
 * A row is any element that a section registers here with the action that Enter runs on it
 * (copy a snippet, open a terminal, ...). The rows that the keys move through are the
 * registered rows that are in the list at that moment, in document order: sections own their
 * elements, and a section that is hidden, collapsed or filtered away simply has no rows in the
 * document. Section headers are never registered, so they are never rows.
 */

/** What Enter does on a row. */
export type RowAction = () => void;

/** The attribute that marks a registered row, so that the rows are one query away. */
const kRowAttribute = 'data-row';
const kRowSelector = `[${kRowAttribute}]`;
const kHighlightClass = 'highlighted';

export class RowKeys {
  private readonly actions = new WeakMap<Element, RowAction>();
  private current: HTMLElement | null = null;

  /**
   * `list` holds the sections; `scroller` is the element that scrolls them, under a sticky bar
   * of height `coveredTop()` at its top edge that rows must not hide beneath.
   */
  constructor(
    private readonly list: HTMLElement,
    private readonly scroller: HTMLElement,
    private readonly coveredTop: () => number,
  ) {}

  /** Makes `row` a row of the list whenever it is in the list; Enter on it runs `activate`. */
  register(row: HTMLElement, activate: RowAction): void {
    row.setAttribute(kRowAttribute, '');
    this.actions.set(row, activate);
  }

  /** The rows in the order shown. */
  rows(): HTMLElement[] {
    return Array.from(this.list.querySelectorAll<HTMLElement>(kRowSelector)).filter((row) => this.actions.has(row));
  }

  /** The highlighted row, if any. */
  get highlighted(): HTMLElement | null {
    return this.current;
  }

  /** Removes the highlight: typing, clearing the search and every new show start from no row. */
  reset(): void {
    this.highlight(null);
  }

  /** Drops the highlight of a row that has left the list (its section re-rendered without it). */
  sync(): void {
    if (this.current !== null && !this.list.contains(this.current)) this.highlight(null);
  }

  /**
   * Handles one key of the list: ↓ ↑ Home End PageDown PageUp move the highlight, Enter runs the
   * highlighted row or, with none highlighted, the first. Returns whether the key was handled.
   */
  handleKey(key: string): boolean {
    switch (key) {
      case 'ArrowDown':
        this.moveTo((rows, at) => Math.min(at + 1, rows.length - 1));
        return true;
      case 'ArrowUp':
        // Up from the first row leaves the list: back to no highlight, with the top in view.
        this.moveTo((_, at) => (at <= 0 ? -1 : at - 1));
        return true;
      case 'Home':
        this.moveTo(() => 0);
        return true;
      case 'End':
        this.moveTo((rows) => rows.length - 1);
        return true;
      case 'PageDown':
        this.moveTo((rows, at) => Math.min(at + this.pageSize(rows), rows.length - 1));
        return true;
      case 'PageUp':
        this.moveTo((_, at) => (at < 0 ? -1 : Math.max(at - this.pageSize(), 0)));
        return true;
      case 'Enter': {
        const row = this.current ?? this.rows()[0];
        if (row !== undefined) this.actions.get(row)?.();
        return true;
      }
      default:
        return false;
    }
  }

  /** Highlights the row at the place that `step` picks from the current one (-1 for none). */
  private moveTo(step: (rows: readonly HTMLElement[], at: number) => number): void {
    const rows = this.rows();
    if (rows.length === 0) return;
    const at = this.current === null ? -1 : rows.indexOf(this.current);
    const next = step(rows, at);
    this.highlight(next < 0 ? null : rows[next]);
    if (this.current !== null) this.reveal(this.current);
    else this.scroller.scrollTop = 0;
  }

  private highlight(row: HTMLElement | null): void {
    if (row === this.current) return;
    this.current?.classList.remove(kHighlightClass);
    this.current = row;
    this.current?.classList.add(kHighlightClass);
  }

  /** How many rows fit in the visible part of the list, for PageUp and PageDown. */
  private pageSize(rows?: readonly HTMLElement[]): number {
    const sample = this.current ?? rows?.[0];
    const height = sample?.getBoundingClientRect().height ?? 0;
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
