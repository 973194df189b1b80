import type { RowSource } from '../lib/keys';
import { element, reconcile } from './dom';

const kArrowExpanded = '\u25BC';
const kArrowCollapsed = '\u25B6';
// Lists up to this long are in the document whole; longer ones hold only the rows in view
// (and a margin), with padding standing in for the rest, so that a keystroke that shows or
// hides thousands of rows costs no more than one that changes a few.
const kWholeListLimit = 120;
const kMarginRows = 10;

/** The rows that a section shows: how many, the element of each, and what activating one does. */
export interface RowList {
  readonly count: number;
  /** The row's element; the same element for the same row from one call to the next. */
  at(index: number): HTMLElement;
  activate(index: number): void;
}

/** Makes `row` an option of the list, not yet selected, the first time it is shown. */
function asOption(row: HTMLElement): HTMLElement {
  if (row.getAttribute('role') !== 'option') {
    row.setAttribute('role', 'option');
    row.setAttribute('aria-selected', 'false');
  }
  return row;
}

const kNoRows: RowList = { count: 0, at: () => { throw new Error('no rows'); }, activate: () => {} };

let nextSectionId = 0;

/**
 * One collapsible section: a header button with icon, title, count and arrow, and the list of
 * rows that is in the document only while the section is expanded. For assistive technology the
 * section is a group named by its title, the header says whether it is expanded, the rows are
 * options of the list, and the icon and arrow are not read out. A section may instead show
 * one line of its own below the header (such as a folder that is gone), expanded or not. It
 * remembers what it shows so that an update touches the document only where something changed.
 *
 * The section is the keyboard's row source for its rows. A long list keeps only the rows in
 * view in the document; all its rows are assumed to be as tall as its first.
 */
export class SectionView implements RowSource {
  readonly root = element('div', 'category');
  readonly header = element('button', 'category-header');
  private readonly countNode = element('span', 'category-count');
  private readonly arrowNode = element('span', 'expand-icon', kArrowCollapsed);
  private readonly list = element('div', 'commands');
  private readonly noteNode = element('div', 'section-note');
  private readonly name: string;
  private shownCount = -1;
  private isExpanded = false;
  private shownNote: string | null = null;
  private rows: RowList = kNoRows;
  private rowHeight = 0;
  private windowed = false;
  // A windowed list filled while out of the document, which could not tell what is in view.
  private unsettled = false;

  constructor(
    icon: string,
    name: string,
    onToggle: () => void,
    private readonly scroller: HTMLElement,
    extra?: HTMLElement,
  ) {
    this.name = name;
    const iconNode = element('span', 'category-icon', icon);
    const nameNode = element('span', 'category-name', name);
    nameNode.id = `section-${++nextSectionId}`;
    iconNode.setAttribute('aria-hidden', 'true');
    this.arrowNode.setAttribute('aria-hidden', 'true');
    this.header.append(iconNode, nameNode, this.countNode);
    if (extra !== undefined) this.header.append(extra);
    this.header.append(this.arrowNode);
    this.header.addEventListener('click', onToggle);
    this.header.setAttribute('aria-expanded', 'false');
    this.header.setAttribute('aria-label', name);
    this.root.setAttribute('role', 'group');
    this.root.setAttribute('aria-labelledby', nameNode.id);
    this.list.setAttribute('role', 'presentation');
    this.root.append(this.header);
  }

  expanded(): boolean {
    return this.isExpanded;
  }

  setExpanded(expanded: boolean): void {
    if (expanded !== this.isExpanded) this.header.click();
  }

  update(expanded: boolean, count: number, rows: () => RowList): void {
    if (count !== this.shownCount) {
      this.countNode.textContent = String(count);
      this.header.setAttribute('aria-label', `${this.name}, ${count}`);
      this.shownCount = count;
    }
    this.rows = expanded ? rows() : kNoRows;
    // A whole list is brought up to date before it enters the document, so that an expanding
    // section lays out once; a windowed one needs its place in the document first.
    if (expanded && this.rows.count <= kWholeListLimit) this.fillList();
    if (expanded !== this.isExpanded) {
      this.isExpanded = expanded;
      this.header.classList.toggle('expanded', expanded);
      this.header.setAttribute('aria-expanded', String(expanded));
      this.arrowNode.textContent = expanded ? kArrowExpanded : kArrowCollapsed;
      if (expanded) this.root.insertBefore(this.list, this.shownNote === null ? null : this.noteNode);
      else this.list.remove();
    }
    if (expanded && this.rows.count > kWholeListLimit) this.fillList();
  }

  /** Brings a windowed list up to date with the scroll position; call it when the list scrolls. */
  onScroll(): void {
    if (this.windowed && this.root.isConnected) this.fillList();
  }

  /** Fills in a windowed list that was updated before it entered the document. */
  settle(): void {
    if (this.unsettled && this.root.isConnected) this.fillList();
  }

  /** Shows `text` as one line below the header and the rows, or no line for null. */
  showNote(text: string | null): void {
    if (text === this.shownNote) return;
    this.shownNote = text;
    if (text === null) {
      this.noteNode.remove();
      return;
    }
    this.noteNode.textContent = text;
    this.root.append(this.noteNode);
  }

  rowCount(): number {
    return this.rows.count;
  }

  bringRowIntoList(index: number): HTMLElement {
    const row = asOption(this.rows.at(index));
    if (this.windowed && row.parentNode !== this.list) {
      // Scroll so that the row would lie in view, then build the rows there.
      const listTop = this.listTop();
      const top = listTop + index * this.rowHeight;
      const view = this.scroller.clientHeight;
      this.scroller.scrollTop = top < this.scroller.scrollTop ? top - this.rowHeight : top - view + 2 * this.rowHeight;
      this.fillList();
    }
    return row;
  }

  isRow(index: number, row: HTMLElement): boolean {
    return index < this.rows.count && this.rows.at(index) === row;
  }

  activate(index: number): void {
    this.rows.activate(index);
  }

  /** The top of the list's first row, in the scroller's content coordinates. */
  private listTop(): number {
    return this.list.getBoundingClientRect().top - this.scroller.getBoundingClientRect().top + this.scroller.scrollTop;
  }

  private fillList(): void {
    const rows = this.rows;
    const all = (from: number, to: number) => {
      const nodes = new Array<Node>(to - from);
      for (let i = from; i < to; ++i) nodes[i - from] = asOption(rows.at(i));
      return nodes;
    };
    if (rows.count <= kWholeListLimit) {
      if (this.windowed) {
        this.windowed = false;
        this.list.style.paddingTop = '';
        this.list.style.paddingBottom = '';
      }
      reconcile(this.list, all(0, rows.count));
      return;
    }
    this.windowed = true;
    this.unsettled = !this.list.isConnected;
    if (this.unsettled) {
      // Not laid out yet: the first rows for now, the window once the section is in the document.
      reconcile(this.list, all(0, 2 * kMarginRows));
      this.list.style.paddingTop = '0px';
      this.list.style.paddingBottom = '';
      return;
    }
    if (this.rowHeight <= 0) {
      reconcile(this.list, [rows.at(0)]);
      this.rowHeight = rows.at(0).getBoundingClientRect().height;
      if (this.rowHeight <= 0) return;
    }
    const height = this.rowHeight;
    const top = this.scroller.scrollTop - this.listTop();
    const first = Math.max(0, Math.min(rows.count, Math.floor(top / height) - kMarginRows));
    const last = Math.max(first, Math.min(rows.count, Math.ceil((top + this.scroller.clientHeight) / height) + kMarginRows));
    reconcile(this.list, all(first, last));
    this.list.style.paddingTop = `${first * height}px`;
    this.list.style.paddingBottom = `${(rows.count - last) * height}px`;
  }
}
