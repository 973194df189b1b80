import { element, reconcile } from './dom';

const kArrowExpanded = '\u25BC';
const kArrowCollapsed = '\u25B6';

/**
 * One collapsible section: a header button with icon, title, count and arrow, and the list of
 * rows that is in the document only while the section is expanded. A section may instead show
 * one line of its own below the header (such as a folder that is gone), expanded or not. It
 * remembers what it shows so that an update touches the document only where something changed.
 */
export class SectionView {
  readonly root = element('div', 'category');
  readonly header = element('button', 'category-header');
  private readonly countNode = element('span', 'category-count');
  private readonly arrowNode = element('span', 'expand-icon', kArrowCollapsed);
  private readonly list = element('div', 'commands');
  private readonly noteNode = element('div', 'section-note');
  private shownCount = -1;
  private isExpanded = false;
  private shownNote: string | null = null;

  constructor(icon: string, name: string, onToggle: () => void, extra?: HTMLElement) {
    this.header.append(element('span', 'category-icon', icon), element('span', 'category-name', name), this.countNode);
    if (extra !== undefined) this.header.append(extra);
    this.header.append(this.arrowNode);
    this.header.addEventListener('click', onToggle);
    this.root.append(this.header);
  }

  update(expanded: boolean, count: number, rows: () => readonly Node[]): void {
    if (count !== this.shownCount) {
      this.countNode.textContent = String(count);
      this.shownCount = count;
    }
    // The rows are brought up to date before the list enters the document, so that an expanding
    // section lays out once.
    if (expanded) reconcile(this.list, rows());
    if (expanded !== this.isExpanded) {
      this.isExpanded = expanded;
      this.header.classList.toggle('expanded', expanded);
      this.arrowNode.textContent = expanded ? kArrowExpanded : kArrowCollapsed;
      if (expanded) this.root.insertBefore(this.list, this.shownNote === null ? null : this.noteNode);
      else this.list.remove();
    }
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
}
