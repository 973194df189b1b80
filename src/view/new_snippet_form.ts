import { element } from './dom';

export const kDefaultCategory = 'My snippets';

/** What the new-snippet form asks the native side to store. */
export interface NewSnippet {
  readonly description: string;
  readonly command: string;
  readonly category: string;
}

/**
 * The form that adds a snippet to the user's own file: a description, a command and a
 * category (starting as "My snippets"). Enter saves, Escape closes without saving. While the
 * native side writes, the form stays; a failure shows its reason in the form and keeps every
 * field as typed, so nothing is lost.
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
    this.category.value = kDefaultCategory;
    this.error.hidden = true;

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
      }
    });
  }

  focus(): void {
    this.description.focus();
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
