import './snippets.css';
import * as bridge from '../lib/bridge';
import type { UserSnippet, UserSnippets } from '../lib/bridge';
import type { RowSource } from '../lib/keys';
import type { ListModel } from '../model/list_model';
import { SnippetsSource } from '../model/snippets_source';
import { element } from './dom';
import { NewSnippetForm } from './new_snippet_form';
import { reportLaunch } from './notice';
import { PlaceholderForm } from './placeholder_form';

/** The key of the line below the own sections, which the keys stop on for its link. */
const kFooterKey = '\u0000snippets-footer';

/** A part of the area as the view places it: its node, and the section the keys move through there. */
export interface SnippetsPart {
  readonly node: Node;
  readonly source: RowSource;
}

/** What the user's snippets need from the view around them. */
export interface SnippetsHost {
  /** The list, which the snippets' source belongs to; told when the snippets change. */
  readonly model: ListModel;
  /** Shows `form` in place of the list, or the list again for null. */
  showForm(form: HTMLElement | null): void;
}

/**
 * The user's own snippets: their files read into a row source (`source`: one section per
 * category, after the projects and before the built-in catalog), a line after the sections with
 * the files that were skipped and a link to the snippets folder, and the forms. A plain snippet
 * copies like a built-in row; one with placeholders opens the form that fills them (`fill`).
 * The "+" button in the search bar opens the form that adds one. The snippets are read at
 * start, after an addition, and on every show when their version changed (the native side reads
 * the files again only when one changed).
 */
export class SnippetsArea {
  readonly addButton = element('button', 'add-snippet-btn', '+');
  readonly source = new SnippetsSource();
  private categories = 0;
  private version: number | null = null;
  private notes: readonly string[] = [];
  private readonly footerNode = element('div', 'snippets-footer');
  private readonly footerStop: RowSource;
  private readonly notesLine = element('div', 'skipped-note');
  private form: PlaceholderForm | NewSnippetForm | null = null;
  private loading = false;
  private loadAgain = false;

  constructor(private readonly host: SnippetsHost) {
    this.addButton.title = 'New snippet';
    this.addButton.setAttribute('aria-label', this.addButton.title);
    this.addButton.addEventListener('click', () => this.openNewSnippetForm());
    const link = element('button', 'snippets-folder-link', 'Open snippets folder');
    link.addEventListener('click', () => {
      void reportLaunch(bridge.openSnippetsFolder());
    });
    this.footerNode.append(this.notesLine, link);
    // The arrows stop on the link too, as on a section header: Enter follows it.
    this.footerStop = {
      key: kFooterKey,
      header: link,
      rowCount: () => 0,
      rowKey: () => '',
      rowAt: () => link,
      bringRowIntoList: () => link,
      verbs: () => ({}),
      act: () => {},
    };

    // After the frame that shows the popup, which must not wait for the bridge.
    const reloadAfterShow = () => requestAnimationFrame(() => setTimeout(() => this.reload(), 0));
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') reloadAfterShow();
    });
    window.addEventListener('focus', reloadAfterShow);
    this.reload();
  }

  get formOpen(): boolean {
    return this.form !== null;
  }

  focusForm(): void {
    this.form?.focus();
  }

  /** Reads the snippets again; a show sends a visibility change and a focus event, one read serves both. */
  reload(): void {
    if (this.loading) {
      // An addition during a read must show: read once more after this one.
      this.loadAgain = true;
      return;
    }
    this.loading = true;
    // The whole list only when the files changed since the last read: a show asks for the version alone.
    bridge
      .snippetsVersion()
      .then(async (version) => {
        if (version !== this.version) this.setLibrary(await bridge.listSnippets());
      })
      .catch(() => {})
      .finally(() => {
        this.loading = false;
        if (this.loadAgain) {
          this.loadAgain = false;
          this.reload();
        }
      });
  }

  private setLibrary(library: UserSnippets): void {
    if (library.version === this.version) return;
    this.version = library.version;
    this.notes = library.notes;
    this.source.set(library.categories);
    this.categories = library.categories.length;
    this.notesLine.textContent = this.notes.length === 0 ? '' : `Skipped: ${this.notes.join('; ')}`;
    this.notesLine.hidden = this.notes.length === 0;
    this.host.model.changed();
  }

  /** The line after the own sections, shown without a search while there are sections or skipped files. */
  footer(): SnippetsPart[] {
    return this.categories > 0 || this.notes.length > 0 ? [{ node: this.footerNode, source: this.footerStop }] : [];
  }

  /** Hands the command of `snippet` to `act`, once its placeholders are filled in the form (whose button says `action`). */
  fill(snippet: UserSnippet, action: string, act: (text: string) => void): void {
    if (snippet.fields.length === 0) {
      act(snippet.command);
      return;
    }
    const form = new PlaceholderForm(
      snippet,
      (text) => {
        this.closeForm(form);
        act(text);
      },
      () => this.closeForm(form),
      action,
    );
    this.openForm(form);
  }

  /** Opens the form that adds a snippet, its command field holding `command` (a history row's "+"). */
  openNewSnippetForm(command = ''): void {
    const form = new NewSnippetForm(
      async (snippet) => {
        await bridge.addSnippet(snippet.description, snippet.command, snippet.category);
        this.reload();
      },
      () => this.closeForm(form),
      command,
    );
    this.openForm(form);
  }

  private openForm(form: PlaceholderForm | NewSnippetForm): void {
    this.form = form;
    this.host.showForm(form.root);
    form.focus();
  }

  private closeForm(form: PlaceholderForm | NewSnippetForm): void {
    if (this.form !== form) return;
    this.form = null;
    this.host.showForm(null);
  }
}
