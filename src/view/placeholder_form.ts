import type { UserSnippet } from '../lib/bridge';
import { choicesOf, stepChoice } from '../lib/placeholders';
import { element } from './dom';

/** The command of `snippet` with each placeholder replaced by its value, inserted as typed. */
export function fillCommand(snippet: UserSnippet, values: readonly string[]): string {
  if (snippet.fields.length === 0) return snippet.command;
  let text = '';
  for (const part of snippet.parts) text += typeof part === 'string' ? part : values[part];
  return text;
}

/**
 * The form that fills the placeholders of one snippet, shown in place of the list: the command
 * with its placeholders marked, one field per distinct placeholder (starting from its default),
 * and a live preview of the command as it will be copied. A placeholder that offers choices
 * (pet's `<name=|_a_||_b_|>`) starts from the first; ↑ and ↓ go through them, the list shows
 * them all, and any other value may still be typed. Enter copies (or does what the form was
 * opened for, `action`) and closes, Escape closes;
 * Tab and Shift+Tab go round the fields. Keys typed here stay here: the list's own keys (typing
 * into the search, Enter on a row, Escape to hide) must not see them.
 */
export class PlaceholderForm {
  readonly root = element('div', 'snippet-form placeholder-form');
  private readonly inputs: HTMLInputElement[] = [];
  private readonly preview = element('code', 'snippet-preview');

  constructor(
    readonly snippet: UserSnippet,
    onSubmit: (text: string) => void,
    onClose: () => void,
    action = 'Copy',
  ) {
    this.root.tabIndex = -1;
    const title = element('div', 'snippet-form-title', snippet.description !== '' ? snippet.description : snippet.command);
    const template = element('code', 'snippet-template');
    for (const part of snippet.parts) {
      if (typeof part === 'string') template.append(part);
      else template.append(element('mark', 'placeholder', `<${snippet.fields[part].name}>`));
    }
    this.root.append(title, template);

    snippet.fields.forEach((field, index) => {
      const label = element('label', 'snippet-field');
      const input = element('input', 'snippet-input');
      input.type = 'text';
      input.spellcheck = false;
      input.addEventListener('input', () => this.updatePreview());
      label.append(element('span', 'snippet-field-name', field.name), input);
      const choices = choicesOf(field.default);
      if (choices === null) {
        input.value = field.default;
      } else {
        input.value = choices[0];
        input.classList.add('snippet-choice');
        const list = element('datalist', 'snippet-choices');
        list.id = `snippet-choices-${index}`;
        for (const choice of choices) {
          const option = element('option', '');
          option.value = choice;
          list.append(option);
        }
        input.setAttribute('list', list.id);
        input.addEventListener('keydown', (event) => {
          if (event.isComposing || (event.key !== 'ArrowDown' && event.key !== 'ArrowUp')) return;
          event.preventDefault();
          input.value = stepChoice(choices, input.value, event.key === 'ArrowDown' ? 1 : -1);
          input.select();
          this.updatePreview();
        });
        label.append(list);
      }
      this.inputs.push(input);
      this.root.append(label);
    });

    const copyButton = element('button', 'snippet-form-btn primary', action);
    const backButton = element('button', 'snippet-form-btn', 'Back');
    for (const button of [copyButton, backButton]) button.tabIndex = -1;
    copyButton.addEventListener('click', () => onSubmit(this.command));
    backButton.addEventListener('click', onClose);
    const actions = element('div', 'snippet-form-actions');
    actions.append(backButton, copyButton);
    this.root.append(element('div', 'snippet-preview-label', 'Preview'), this.preview, actions);
    this.updatePreview();

    this.root.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.isComposing) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        onClose();
      } else if (event.key === 'Enter') {
        event.preventDefault();
        onSubmit(this.command);
      } else if (event.key === 'Tab') {
        event.preventDefault();
        this.moveFocus(event.shiftKey ? -1 : 1);
      }
    });
  }

  /** The command as the fields fill it now. */
  get command(): string {
    return fillCommand(
      this.snippet,
      this.inputs.map((input) => input.value),
    );
  }

  /** Puts the focus in the first field with its text selected. */
  focus(): void {
    const first = this.inputs[0];
    if (first === undefined) return;
    first.focus();
    first.select();
  }

  private moveFocus(step: number): void {
    let at = this.inputs.findIndex((input) => input === document.activeElement);
    // From outside the fields, Tab goes to the first and Shift+Tab to the last.
    if (at < 0) at = step > 0 ? -1 : 0;
    const next = this.inputs[(at + step + this.inputs.length) % this.inputs.length];
    next.focus();
    next.select();
  }

  private updatePreview(): void {
    this.preview.textContent = this.command;
  }
}
