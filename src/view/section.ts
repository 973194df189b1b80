import type { RowSource } from '../lib/keys';
import type { RowVerb, RowVerbs } from '../model/list_model';
import { element, reconcile } from './dom';
import { kHeaderHeight, kRowHeight, kSectionRule, type ListWindow, type WindowedList } from './list_window';

const kArrowExpanded = '\u25BC';
const kArrowCollapsed = '\u25B6';

/** The rows that a section shows: how many, the key, element and verbs of each, and how to carry one out. */
export interface RowList {
  readonly count: number;
  /** The key of row `index`, which tells it apart from the section's other rows. */
  key(index: number): string;
  /** The row's element; the same element for the same row while it stays in the document. */
  at(index: number): HTMLElement;
  /**
   * The rows at `indices` are about to show: the elements of rows elsewhere that have left the
   * document may show other rows from now on.
   */
  keepOnly?(indices: readonly number[]): void;
  /** The verbs of row `index`. */
  verbs(index: number): RowVerbs;
  /** Carries out `verb` on row `index`. */
  act(index: number, verb: RowVerb): void;
}

/** Makes `row` an option of the list, not yet selected, the first time it is shown. */
function asOption(row: HTMLElement): HTMLElement {
  if (row.getAttribute('role') !== 'option') {
    row.setAttribute('role', 'option');
    row.setAttribute('aria-selected', 'false');
  }
  return row;
}

const kNoRows: RowList = {
  count: 0,
  key: () => '',
  at: () => {
    throw new Error('no rows');
  },
  verbs: () => ({}),
  act: () => {},
};

let nextSectionId = 0;

/**
 * One collapsible section: a header button with icon, title, count and arrow, and the list of
 * rows that is in the document only while the section is expanded. For assistive technology the
 * section is a group named by its title, the header says whether it is expanded, the rows are
 * options of the list, and the icon and arrow are not read out. A section may instead show
 * one line of its own below the header (such as a folder that is gone), expanded or not. It
 * remembers what it shows so that an update touches the document only where something changed.
 *
 * The section is the keyboard's row source for its rows, kept under `key`. Its list holds only
 * the rows that the `ListWindow` puts in view; the list is as tall as all its rows, whichever are
 * in it.
 */
export class SectionView implements RowSource, WindowedList {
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

  constructor(
    readonly key: string,
    icon: string,
    name: string,
    onToggle: () => void,
    private readonly window: ListWindow,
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
    this.list.style.boxSizing = 'border-box';
    this.list.style.height = '0px';
    this.root.append(this.header);
    window.add(this);
  }

  expanded(): boolean {
    return this.isExpanded;
  }

  setExpanded(expanded: boolean): void {
    if (expanded !== this.isExpanded) this.header.click();
  }

  /**
   * Shows `count` in the header and, while `expanded`, the rows that `rows` gives. The rows come
   * into the list with the window's next `fill`; until then the list has its full height.
   */
  update(expanded: boolean, count: number, rows: () => RowList): void {
    if (count !== this.shownCount) {
      this.countNode.textContent = String(count);
      this.header.setAttribute('aria-label', `${this.name}, ${count}`);
      this.shownCount = count;
    }
    const shownRows = this.rows.count;
    this.rows = expanded ? rows() : kNoRows;
    if (this.rows.count !== shownRows) this.list.style.height = `${this.rows.count * kRowHeight}px`;
    if (expanded !== this.isExpanded) {
      this.isExpanded = expanded;
      this.header.classList.toggle('expanded', expanded);
      this.header.setAttribute('aria-expanded', String(expanded));
      this.arrowNode.textContent = expanded ? kArrowExpanded : kArrowCollapsed;
      if (expanded) this.root.insertBefore(this.list, this.shownNote === null ? null : this.noteNode);
      else this.list.remove();
    }
  }

  /**
   * Where its list's first row lies below its top, and its height, from the fixed heights alone;
   * null while it holds anything besides its header and its list (a note, an error line), whose
   * height only the layout knows.
   */
  extent(): { readonly listTop: number; readonly height: number } | null {
    if (this.root.childElementCount !== (this.isExpanded ? 2 : 1)) return null;
    return { listTop: kHeaderHeight, height: kHeaderHeight + this.rows.count * kRowHeight + kSectionRule };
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

  rowKey(index: number): string {
    return this.rows.key(index);
  }

  rowAt(index: number): HTMLElement {
    return asOption(this.rows.at(index));
  }

  bringRowIntoList(index: number): HTMLElement {
    const row = asOption(this.rows.at(index));
    if (row.parentNode === this.list) return row;
    this.window.scrollToRow(this.top(), index);
    // The window has placed the row, on the element it now has.
    return asOption(this.rows.at(index));
  }

  verbs(index: number): RowVerbs {
    return this.rows.verbs(index);
  }

  act(index: number, verb: RowVerb): void {
    this.rows.act(index, verb);
  }

  inDocument(): boolean {
    return this.isExpanded && this.list.isConnected;
  }

  top(): number {
    return this.list.getBoundingClientRect().top;
  }

  fillWindow(top: number, from: number, to: number, keep: number): void {
    const rows = this.rows;
    const count = rows.count;
    const first = Math.max(0, Math.min(count, Math.floor((from - top) / kRowHeight)));
    const last = Math.max(first, Math.min(count, Math.ceil((to - top) / kRowHeight)));
    const nodes: HTMLElement[] = [];
    const keptBefore = keep >= 0 && keep < first;
    const keptAfter = keep >= last && keep < count;
    if (rows.keepOnly !== undefined) {
      const indices: number[] = [];
      if (keptBefore || keptAfter) indices.push(keep);
      for (let i = first; i < last; ++i) indices.push(i);
      rows.keepOnly(indices);
    }
    if (keptBefore) nodes.push(asOption(rows.at(keep)));
    for (let i = first; i < last; ++i) nodes.push(asOption(rows.at(i)));
    if (keptAfter) nodes.push(asOption(rows.at(keep)));
    reconcile(this.list, nodes);
    // The kept row lies at its own place; the rows between it and the window are a gap, carried
    // as the margin of the row after it.
    const gap = keptBefore ? first - keep - 1 : keptAfter ? keep - last : 0;
    const gapped = gap > 0 && (keptAfter || first < last) ? nodes[keptBefore ? 1 : nodes.length - 1] : null;
    // Rows are shared (a row of the best matches is its section's own): none keeps a gap from before.
    for (const node of nodes) if (node !== gapped && node.style.marginTop !== '') node.style.marginTop = '';
    if (gapped !== null) gapped.style.marginTop = `${gap * kRowHeight}px`;
    const above = keptBefore ? keep : first;
    this.list.style.paddingTop = `${above * kRowHeight}px`;
    this.list.style.paddingBottom = `${(count - above - nodes.length - (gapped === null ? 0 : gap)) * kRowHeight}px`;
  }
}
