import { element } from './dom';

export const kDefaultCategory = 'My snippets';

/** What the new-snippet form asks the native side to store. */
export interface NewSnippet {
  readonly description: string;
  readonly command: string;
  readonly category: string;
}

/** The key that turns the selected part of the command into a placeholder, as the form's hint names it. */
export const kPlaceholderKey = 'Alt+P';
/** The name a new placeholder starts with, selected for the user to type over. */
const kPlaceholderName = 'value';

/**
 * The command `command` with its part from `start` to `end` made a placeholder: `<value=part>`,
 * which keeps the part as the placeholder's default, or `<value>` when the part holds a character
 * that would end a placeholder early. Returns the new command and where the name lies in it, or
 * null for an empty part.
 */
export function withPlaceholder(command: string, start: number, end: number): { command: string; nameStart: number; nameEnd: number } | null {
  if (end <= start) return null;
  const part = command.slice(start, end);
  const placeholder = /[<>\n]/.test(part) ? `<${kPlaceholderName}>` : `<${kPlaceholderName}=${part}>`;
  return {
    command: command.slice(0, start) + placeholder + command.slice(end),
    nameStart: start + 1,
    nameEnd: start + 1 + kPlaceholderName.length,
  };
}

/**
 * The form that adds a snippet to the user's own file: a description, a command (empty, or the
 * one a history row hands over) and a category (starting as "My snippets"). Selecting a part of
 * the command and pressing Alt+P makes that part a placeholder, its name selected for the user to
 * rename. Enter saves, Escape closes without saving; nothing is written before the user saves.
 * While the native side writes, the form stays; a failure shows its reason in the form and keeps
 * every field as typed, so nothing is lost.
 */
export class NewSnippetForm {
  readonly root = element('div', 'snippet-form new-snippet-form');
  private readonly description = element('input', 'snippet-input');
  private readonly command = element('input', 'snippet-input');
  private readonly category = element('input', 'snippet-input');
  private readonly error = element('div', 'snippet-form-error');
  private saving = false;

  constructor(
    private readonly onSave: (snippet: NewSnippet) => Promise<void>,
    private readonly onClose: () => void,
    command = '',
  ) {
    this.root.tabIndex = -1;
    this.root.append(element('div', 'snippet-form-title', 'New snippet'));
    const fields: [string, HTMLInputElement, string][] = [
      ['Description', this.description, 'What it does'],
      ['Command', this.command, 'Placeholders as <name> or <name=default>'],
      ['Category', this.category, kDefaultCategory],
    ];
    for (const [name, input, placeholder] of fields) {
      input.type = 'text';
      input.spellcheck = false;
      input.placeholder = placeholder;
      const label = element('label', 'snippet-field');
      label.append(element('span', 'snippet-field-name', name), input);
      this.root.append(label);
    }
    this.command.value = command;
    this.category.value = kDefaultCategory;
    this.error.hidden = true;
    const hint = element('div', 'snippet-form-hint', `Select a part of the command and press ${kPlaceholderKey} to make it a <placeholder>.`);
    this.root.append(hint);

    const saveButton = element('button', 'snippet-form-btn primary', 'Save');
    const cancelButton = element('button', 'snippet-form-btn', 'Cancel');
    saveButton.addEventListener('click', () => this.save());
    cancelButton.addEventListener('click', onClose);
    const actions = element('div', 'snippet-form-actions');
    actions.append(cancelButton, saveButton);
    this.root.append(this.error, actions);

    this.root.addEventListener('keydown', (event) => {
      // Keys typed here stay here: the list's keys must not act on them.
      event.stopPropagation();
      if (event.isComposing) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        onClose();
      } else if (event.key === 'Enter') {
        event.preventDefault();
        this.save();
      } else if (event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey && event.code === 'KeyP' && event.target === this.command) {
        event.preventDefault();
        this.makePlaceholder();
      }
    });
  }

  focus(): void {
    this.description.focus();
  }

  /** Makes the selected part of the command a placeholder and selects its name; nothing without a selection. */
  private makePlaceholder(): void {
    const made = withPlaceholder(this.command.value, this.command.selectionStart ?? 0, this.command.selectionEnd ?? 0);
    if (made === null) return;
    this.command.value = made.command;
    this.command.setSelectionRange(made.nameStart, made.nameEnd);
  }

  private save(): void {
    if (this.saving) return;
    const snippet = { description: this.description.value, command: this.command.value, category: this.category.value };
    if (snippet.description.trim() === '' || snippet.command.trim() === '') {
      this.showError('A description and a command are needed.');
      return;
    }
    this.saving = true;
    this.onSave(snippet)
      .then(
        () => this.onClose(),
        (error: unknown) => this.showError(error instanceof Error ? error.message : String(error)),
      )
      .finally(() => {
        this.saving = false;
      });
  }

  private showError(text: string): void {
    this.error.textContent = text;
    this.error.hidden = false;
  }
}
