import type { Command } from '../lib/commands';
import { element } from './dom';
import type { RowList } from './section';

/**
 * The rows of the list. A text that does not fit its row ends in "…" (the stylesheet cuts it);
 * the row's `title` then holds the whole text. Whether anything is cut is known only once the
 * row is laid out, so the title is settled when the pointer comes over the row, before a
 * tooltip can show: rows whose texts fit carry no title.
 */

/** Gives `row` the tooltip `fullText` whenever one of its texts is cut. */
function offerFullText(row: HTMLElement, fullText: string): void {
  row.addEventListener('mouseenter', () => {
    const cut = Array.from(row.querySelectorAll('.command-name, .command-desc, .command-code')).some(
      (node) => node.scrollWidth > node.clientWidth,
    );
    if (cut) row.title = fullText;
    else row.removeAttribute('title');
  });
}

/** The row of one catalog entry, with the copied mark that it shows while its text is the one last copied. */
export class CommandRow {
  readonly root = element('button', 'command');
  private badge: HTMLSpanElement | null = null;

  constructor(
    readonly entry: Command,
    onCopy: (cmd: string) => void,
  ) {
    const info = element('div', 'command-info');
    info.append(element('span', 'command-name', entry.name));
    const description = entry.description ?? '';
    if (description !== '') info.append(element('span', 'command-desc', description));
    this.root.append(info, element('code', 'command-code', entry.cmd));
    this.root.addEventListener('click', () => onCopy(entry.cmd));
    offerFullText(this.root, [entry.name, description, entry.cmd].filter((text) => text !== '').join('\n'));
  }

  showCopied(copiedCmd: string | null): void {
    const copied = copiedCmd === this.entry.cmd;
    if (copied === (this.badge !== null)) return;
    this.root.classList.toggle('copied', copied);
    if (copied) {
      this.badge = element('span', 'copied-badge', '\u2713');
      this.root.append(this.badge);
    } else {
      this.badge?.remove();
      this.badge = null;
    }
  }
}

/**
 * The command rows of the entries at `positions`: each entry's row is built by `build` the first
 * time it is asked for and kept in `cache` (indexed by entry), and shows the copied mark while
 * `copiedCmd` is its text.
 */
export function commandRows(
  positions: readonly number[],
  cache: (CommandRow | undefined)[],
  build: (position: number) => CommandRow,
  activate: (position: number) => void,
  copiedCmd: string | null,
): RowList {
  return {
    count: positions.length,
    at: (index) => {
      const position = positions[index];
      const row = (cache[position] ??= build(position));
      row.showCopied(copiedCmd);
      return row.root;
    },
    activate: (index) => activate(positions[index]),
  };
}

/** The row of one project: its name, and a code box that says what a click does. */
export function projectRow(name: string, onOpen: () => void): HTMLButtonElement {
  const row = element('button', 'command');
  const info = element('div', 'command-info');
  info.append(element('span', 'command-name', name));
  row.append(info, element('code', 'command-code', 'Open in Terminal'));
  row.addEventListener('click', onOpen);
  offerFullText(row, name);
  return row;
}
