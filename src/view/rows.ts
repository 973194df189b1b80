import { showMarked, type FieldMarks } from '../lib/search';
import { element } from './dom';

/**
 * The rows of the list. A text that does not fit its row ends in "…" (the stylesheet cuts it);
 * the row's `title` then holds the whole text. Whether anything is cut is known only once the
 * row is laid out, so the title is settled when the pointer comes over the row, before a
 * tooltip can show: rows whose texts fit carry no title.
 */

/** Gives `row` the tooltip `fullText()` whenever one of its texts is cut. */
export function offerFullText(row: HTMLElement, fullText: () => string): void {
  row.addEventListener('mouseenter', () => {
    const cut = Array.from(row.querySelectorAll('.command-name, .command-desc, .command-code')).some(
      (node) => node.scrollWidth > node.clientWidth,
    );
    if (cut) row.title = fullText();
    else row.removeAttribute('title');
  });
}

const kRunIcon = '\u276F';
export const kRunTitle = 'Run in\u2026';

/**
 * The buttons that lie over the end of a row and show while it is hovered or holds the focus, one
 * per entry of `buttons` (icon, title, what it does). They sit inside the row's own button, whose
 * click must not happen too.
 */
export function rowActions(buttons: readonly (readonly [icon: string, title: string, act: () => void])[]): HTMLSpanElement {
  const actions = element('span', 'row-actions');
  for (const [icon, title, act] of buttons) actions.append(rowAction(icon, title, act));
  return actions;
}

/** One button of `rowActions`. */
function rowAction(icon: string, title: string, act: () => void): HTMLButtonElement {
  const node = element('button', 'row-action', icon);
  node.title = title;
  node.setAttribute('aria-label', title);
  node.addEventListener('click', (event) => {
    event.stopPropagation();
    act();
  });
  return node;
}

/** What a snippet's row shows: its title, the text it copies and, when it has one, a line under the title. */
export interface SnippetText {
  readonly name: string;
  readonly text: string;
  readonly description?: string;
}

const kSaveIcon = '+';
export const kSaveTitle = 'Save as snippet';

/** What a snippet row's click and its "Run in…" button do, and its "Save as snippet" button where the row has one. */
export interface SnippetRowActs {
  copy(): void;
  run(): void;
  save?(): void;
}

/**
 * The row of one snippet (a catalog entry, an own snippet, a line of shell history), with the
 * copied mark that it shows while its text is the one last copied, and the characters that the
 * search matched marked in its name, description and text (the row's marks come in the order of
 * its fields: name, text, description). A row element serves one snippet after another as the
 * list scrolls (`bind`).
 */
export class SnippetRow {
  readonly root = element('button', 'row');
  private badge: HTMLSpanElement | null = null;
  private readonly info = element('div', 'command-info');
  private readonly nameNode = element('span', 'command-name');
  private readonly descriptionNode = element('span', 'command-desc');
  private readonly codeNode = element('code', 'command-code');
  private shownMarks: FieldMarks | null = null;
  private shown: SnippetText;
  private acts: SnippetRowActs;
  private readonly actionsNode: HTMLSpanElement;
  /** In the row only while it shows a row that can be saved as a snippet (shell history's). */
  private readonly saveButton = rowAction(kSaveIcon, kSaveTitle, () => this.acts.save?.());

  constructor(snippet: SnippetText, acts: SnippetRowActs) {
    this.shown = snippet;
    this.acts = acts;
    this.actionsNode = rowActions([[kRunIcon, kRunTitle, () => this.acts.run()]]);
    this.root.append(this.info, this.codeNode, this.actionsNode);
    this.root.addEventListener('click', () => this.acts.copy());
    offerFullText(this.root, () => {
      const { name, text, description = '' } = this.shown;
      return [name, description, text].filter((part) => part !== '').join('\n');
    });
    this.bind(snippet, acts);
  }

  /** The snippet the row shows. */
  get snippet(): SnippetText {
    return this.shown;
  }

  /** Shows `snippet` in the row, whose click, "Run in…" and "Save as snippet" then do what `acts` says; without marks, without the copied mark. */
  bind(snippet: SnippetText, acts: SnippetRowActs): void {
    this.shown = snippet;
    this.acts = acts;
    if (acts.save === undefined) this.saveButton.remove();
    else if (this.saveButton.parentNode !== this.actionsNode) this.actionsNode.prepend(this.saveButton);
    const description = snippet.description ?? '';
    this.nameNode.textContent = snippet.name;
    this.codeNode.textContent = snippet.text;
    this.descriptionNode.textContent = description;
    this.info.replaceChildren(...(description === '' ? [this.nameNode] : [this.nameNode, this.descriptionNode]));
    this.shownMarks = null;
    // Read out in the order a person needs: what it is, what it copies, what it does.
    this.root.setAttribute('aria-label', [snippet.name, snippet.text.trim(), description].filter((text) => text !== '').join(', '));
    this.root.removeAttribute('title');
    this.showCopied(false);
  }

  /** Marks the matched characters of the row's texts; none for no marks. */
  showMarks(marks: FieldMarks): void {
    if (marks === this.shownMarks) return;
    this.shownMarks = marks;
    showMarked(this.nameNode, this.shown.name, marks[0] ?? []);
    showMarked(this.codeNode, this.shown.text, marks[1] ?? []);
    if (this.descriptionNode.parentNode === this.info) showMarked(this.descriptionNode, this.shown.description ?? '', marks[2] ?? []);
  }

  showCopied(copied: boolean): void {
    if (copied === (this.badge !== null)) return;
    this.root.classList.toggle('copied', copied);
    if (copied) {
      this.badge = element('span', 'copied-badge', '\u2713');
      this.badge.setAttribute('aria-hidden', 'true');
      this.root.append(this.badge);
    } else {
      this.badge?.remove();
      this.badge = null;
    }
  }
}

/**
 * What a project row is called for assistive technology, in the list and in the chooser alike: its
 * name, its path when that is more than its name, its branch, and that it is a project.
 */
export function projectLabel(project: { readonly name: string; readonly relative?: string; readonly branch?: string }): string {
  const parts = [project.name];
  if (project.relative !== undefined && project.relative !== project.name) parts.push(project.relative);
  if (project.branch !== undefined) parts.push(`branch ${project.branch}`);
  parts.push('project');
  return parts.join(', ');
}
