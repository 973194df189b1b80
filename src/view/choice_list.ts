import { element } from './dom';

/** One value offered for a field: the line shown in the list, and what choosing it fills in. */
export interface Choice {
  readonly line: string;
  readonly value: string;
}

/** The most lines the list shows at once; typing narrows a longer list. */
const kShownChoices = 100;

let nextListId = 0;

/**
 * The values offered for one field of the placeholder form, shown as a visible list under it:
 * pet's choices, or the lines a navi suggestion command printed. Typing into the field narrows
 * the list to the lines that hold the text (all of them when none does); ↑ and ↓ go through the
 * lines shown, round at the ends, and fill the field; a click picks a line too. The field is the
 * list's combobox, so a screen reader follows the highlighted line.
 */
export class ChoiceList {
  readonly root = element('ul', 'snippet-choices');
  private readonly id = `snippet-choices-${nextListId++}`;
  private choices: readonly Choice[] = [];
  private shown: readonly Choice[] = [];
  private active = -1;

  constructor(
    private readonly input: HTMLInputElement,
    private readonly onPick: (choice: Choice) => void,
  ) {
    this.root.id = this.id;
    this.root.setAttribute('role', 'listbox');
    this.root.hidden = true;
    input.setAttribute('role', 'combobox');
    input.setAttribute('aria-controls', this.id);
    input.setAttribute('aria-autocomplete', 'list');
    input.setAttribute('aria-expanded', 'false');
    input.addEventListener('input', () => this.narrow(input.value));
    input.addEventListener('keydown', (event) => {
      if (event.isComposing || (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') || this.shown.length === 0) return;
      event.preventDefault();
      this.step(event.key === 'ArrowDown' ? 1 : -1);
    });
    // On the press, not the click: the field keeps the focus.
    this.root.addEventListener('mousedown', (event) => {
      const item = (event.target as Element).closest('[role="option"]');
      if (item === null) return;
      event.preventDefault();
      this.choose(Number((item as HTMLElement).dataset.index));
    });
  }

  /** Offers `choices`; `active` is the one the field holds now (-1: none). */
  set(choices: readonly Choice[], active = -1): void {
    this.choices = choices;
    this.shown = choices;
    this.active = active;
    this.render();
  }

  /** The lines shown now, in order. */
  get lines(): string[] {
    return this.shown.slice(0, kShownChoices).map((choice) => choice.line);
  }

  private narrow(text: string): void {
    const needle = text.toLowerCase();
    const matching = needle === '' ? this.choices : this.choices.filter((choice) => choice.line.toLowerCase().includes(needle));
    this.shown = matching.length > 0 ? matching : this.choices;
    this.active = -1;
    this.render();
  }

  private step(delta: number): void {
    const count = Math.min(this.shown.length, kShownChoices);
    const next = this.active < 0 ? (delta > 0 ? 0 : count - 1) : (this.active + delta + count) % count;
    this.choose(next);
  }

  private choose(index: number): void {
    const choice = this.shown[index];
    if (choice === undefined) return;
    this.active = index;
    this.input.value = choice.value;
    this.input.select();
    this.render();
    this.onPick(choice);
  }

  private render(): void {
    const items: HTMLElement[] = this.shown.slice(0, kShownChoices).map((choice, index) => {
      const item = element('li', 'snippet-choice', choice.line);
      item.id = `${this.id}-${index}`;
      item.dataset.index = String(index);
      item.setAttribute('role', 'option');
      item.setAttribute('aria-selected', String(index === this.active));
      return item;
    });
    if (this.shown.length > kShownChoices) {
      const more = element('li', 'snippet-choices-more', `${this.shown.length - kShownChoices} more: type to narrow`);
      more.setAttribute('role', 'presentation');
      items.push(more);
    }
    this.root.replaceChildren(...items);
    this.root.hidden = items.length === 0;
    this.input.setAttribute('aria-expanded', String(items.length > 0));
    if (this.active >= 0) {
      this.input.setAttribute('aria-activedescendant', `${this.id}-${this.active}`);
      items[this.active]?.scrollIntoView?.({ block: 'nearest' });
    } else {
      this.input.removeAttribute('aria-activedescendant');
    }
  }
}
