import * as bridge from '../lib/bridge';
import type { SnippetField, UserSnippet } from '../lib/bridge';
import { isTab } from '../lib/keys';
import { choicesOf } from '../lib/placeholders';
import { ChoiceList, type Choice } from './choice_list';
import { element } from './dom';

/** How long a chosen value waits for the next before it goes through its `--map` command. */
const kMapDelayMs = 150;

let nextFormId = 0;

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
 * (pet's `<name=|_a_||_b_|>`) starts from the first; ↑ and ↓ go through them, a visible list
 * shows them all, and any other value may still be typed. A placeholder that a navi `$` line of
 * the user's cheat sheet suggests values for shows that command and runs it as the form opens
 * (the native side runs only what the cheat sheet says, and stops it when the form closes); its
 * lines become the field's choices. Enter copies (or does what the form was
 * opened for, `action`) and closes, Escape closes;
 * Tab and Shift+Tab go round the fields. Keys typed here stay here: the list's own keys (typing
 * into the search, Enter on a row, Escape to hide) must not see them.
 */
export class PlaceholderForm {
  readonly root = element('div', 'snippet-form placeholder-form');
  private readonly inputs: HTMLInputElement[] = [];
  private readonly preview = element('code', 'snippet-preview');
  /** Tells this form's suggestion commands from those of other forms. */
  private readonly formId = `form-${Date.now()}-${nextFormId++}`;
  private suggesting = false;
  private closed = false;

  constructor(
    readonly snippet: UserSnippet,
    onSubmit: (text: string) => void,
    onClose: () => void,
    action = 'Copy',
  ) {
    const submit = (text: string): void => {
      this.close();
      onSubmit(text);
    };
    const close = (): void => {
      this.close();
      onClose();
    };
    this.root.tabIndex = -1;
    const title = element('div', 'snippet-form-title', snippet.description !== '' ? snippet.description : snippet.command);
    const template = element('code', 'snippet-template');
    for (const part of snippet.parts) {
      if (typeof part === 'string') template.append(part);
      else template.append(element('mark', 'placeholder', `<${snippet.fields[part].name}>`));
    }
    this.root.append(title, template);

    for (const field of snippet.fields) {
      const label = element('label', 'snippet-field');
      const input = element('input', 'snippet-input');
      input.type = 'text';
      input.spellcheck = false;
      input.addEventListener('input', () => this.updatePreview());
      label.append(element('span', 'snippet-field-name', field.name), input);
      this.inputs.push(input);
      this.root.append(label);
      const choices = choicesOf(field.default);
      if (field.suggest !== undefined) {
        input.value = field.default;
        this.suggest(field, input, label);
      } else if (choices !== null) {
        input.value = choices[0];
        const list = new ChoiceList(input, () => this.updatePreview());
        list.set(
          choices.map((choice) => ({ line: choice, value: choice })),
          0,
        );
        this.root.append(list.root);
      } else {
        input.value = field.default;
      }
    }

    const copyButton = element('button', 'snippet-form-btn primary', action);
    const backButton = element('button', 'snippet-form-btn', 'Back');
    for (const button of [copyButton, backButton]) button.tabIndex = -1;
    copyButton.addEventListener('click', () => submit(this.command));
    backButton.addEventListener('click', close);
    const actions = element('div', 'snippet-form-actions');
    actions.append(backButton, copyButton);
    this.root.append(element('div', 'snippet-preview-label', 'Preview'), this.preview, actions);
    this.updatePreview();

    this.root.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.isComposing) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        close();
      } else if (event.key === 'Enter') {
        event.preventDefault();
        submit(this.command);
      } else if (isTab(event)) {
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

  /** The form goes: what its suggestion commands still run stops. */
  private close(): void {
    if (this.closed) return;
    this.closed = true;
    if (this.suggesting) bridge.cancelSuggestions(this.formId).catch(() => undefined);
  }

  /**
   * Shows the command that suggests the values of `field` under its label, runs it, and offers
   * its lines as the field's choices; a chosen value with a `--map` goes through it, unless
   * another is chosen first.
   */
  private suggest(field: SnippetField, input: HTMLInputElement, label: HTMLElement): void {
    const box = element('div', 'snippet-suggest');
    const command = element('code', 'snippet-suggest-command', `$ ${field.suggest}`);
    const status = element('div', 'snippet-suggest-status', 'Running…');
    status.setAttribute('role', 'status');
    const header = element('div', 'snippet-choices-header');
    header.hidden = true;
    let mapTimer: ReturnType<typeof setTimeout> | undefined;
    let map = false;
    const list = new ChoiceList(input, (choice: Choice) => {
      this.updatePreview();
      if (!map) return;
      clearTimeout(mapTimer);
      mapTimer = setTimeout(() => {
        bridge
          .mapSuggestion(this.snippet.command, field.name, choice.value, this.formId)
          .then((mapped) => {
            if (this.closed || input.value !== choice.value) return;
            input.value = mapped;
            this.updatePreview();
          })
          .catch((error: unknown) => {
            if (!this.closed) status.textContent = `--map: ${error instanceof Error ? error.message : String(error)}`;
          });
      }, kMapDelayMs);
    });
    box.append(command, status, header, list.root);
    label.after(box);
    this.suggesting = true;
    bridge
      .suggestValues(this.snippet.command, field.name, this.formId)
      .then((values) => {
        if (this.closed) return;
        if (values === null) {
          box.remove();
          return;
        }
        map = values.map;
        header.textContent = values.header.join('\n');
        header.hidden = values.header.length === 0;
        list.set(values.choices);
        status.textContent = values.choices.length === 0 ? 'No values' : values.cut ? 'Only the first 1 MiB of its output' : '';
        status.hidden = status.textContent === '';
      })
      .catch((error: unknown) => {
        if (!this.closed) status.textContent = error instanceof Error ? error.message : String(error);
      });
  }
}
