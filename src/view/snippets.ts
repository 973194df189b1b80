import './snippets.css';
import * as bridge from '../lib/bridge';
import type { UserCategory, UserSnippet, UserSnippets } from '../lib/bridge';
import type { RowSource } from '../lib/keys';
import { commandUsageKey, searchEntry, type Hit, type Marked, type Query, type SearchEntry } from '../lib/search';
import { element } from './dom';
import type { ListWindow } from './list_window';
import { NewSnippetForm } from './new_snippet_form';
import { reportLaunch } from './notice';
import { PlaceholderForm } from './placeholder_form';
import { CommandRow, commandRows, kRunTitle } from './rows';
import type { CategoryMatch } from './search_result';
import { SectionView, type RowList } from './section';

const kSnippetIcon = '\u{1F4DD}';

/**
 * The key under which the view remembers an own category as the expanded one. It shares that
 * one place with the built-in categories (one section expanded at a time) but never equals a
 * built-in name, even when the user's category has the same name.
 */
export function ownCategoryKey(name: string): string {
  return `\u0000snippets\u0000${name}`;
}

/** The key of the line below the own sections, which the keys stop on for its link. */
const kFooterKey = '\u0000snippets-footer';

/** A part of the area as the view places it: its node, and the section the keys move through there. */
export interface SnippetsPart {
  readonly node: Node;
  readonly source: RowSource;
}

/** What the user's snippets need from the view around them. */
export interface SnippetsHost {
  /** The part of the list in the document. */
  readonly window: ListWindow;
  /** Puts `text` on the clipboard and marks the row whose command is `mark`. */
  copy(text: string, mark: string): void;
  toggle(key: string): void;
  /** Asks for a project and runs `text` there; the use is kept under `mark`. */
  runIn(text: string, mark: string): void;
  /** Shows `form` in place of the list, or the list again for null. */
  showForm(form: HTMLElement | null): void;
  /** The snippets changed: render again. */
  changed(): void;
}

/** The title of a snippet's row: its description, or its command when it has none. */
function rowName(snippet: UserSnippet): string {
  return snippet.description !== '' ? snippet.description : snippet.command;
}

/** The section of one own category, with rows built the first time they are shown. */
class OwnSection {
  readonly view: SectionView;
  private readonly rowCache: (CommandRow | undefined)[];
  readonly entries: readonly SearchEntry[];

  constructor(
    readonly category: UserCategory,
    host: SnippetsHost,
    private readonly choose: (snippet: UserSnippet) => void,
    private readonly run: (snippet: UserSnippet) => void,
  ) {
    this.view = new SectionView(ownCategoryKey(category.name), kSnippetIcon, category.name, () => host.toggle(ownCategoryKey(category.name)), host.window);
    this.rowCache = new Array<CommandRow | undefined>(category.snippets.length);
    // Found by the row's name, its command, its category and pet's tags (the row shows no description of its own).
    this.entries = category.snippets.map((snippet) =>
      searchEntry([rowName(snippet), snippet.command, undefined, category.name, ...snippet.tags], commandUsageKey(snippet.command)),
    );
  }

  /** The rows of the snippets at `positions`, each built the first time it is asked for. */
  rows(positions: readonly number[], copiedCmd: string | null, marks: readonly Marked[] | null): RowList {
    const snippets = this.category.snippets;
    return commandRows(
      positions,
      this.rowCache,
      (position) => {
        const snippet = snippets[position];
        return new CommandRow({ name: rowName(snippet), cmd: snippet.command }, () => this.choose(snippet), () => this.run(snippet));
      },
      (position) => this.choose(snippets[position]),
      (position) => this.run(snippets[position]),
      copiedCmd,
      marks,
    );
  }
}

/**
 * The user's own snippets: one section per category of their files, after the projects and
 * before the built-in catalog, and a line after them with the files that were skipped and a
 * link to the snippets folder. A plain snippet copies like a built-in row; one with
 * placeholders opens the form that fills them. The "+" button in the search bar opens the form
 * that adds one. The snippets are read at start, after an addition, and on every show when
 * their version changed (the native side reads the files again only when one changed).
 */
export class SnippetsArea {
  readonly addButton = element('button', 'add-snippet-btn', '+');
  private sections: OwnSection[] = [];
  private version: number | null = null;
  private notes: readonly string[] = [];
  private readonly footer = element('div', 'snippets-footer');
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
    this.footer.append(this.notesLine, link);
    // The arrows stop on the link too, as on a section header: Enter follows it.
    this.footerStop = {
      key: kFooterKey,
      header: link,
      rowCount: () => 0,
      rowKey: () => '',
      rowAt: () => link,
      bringRowIntoList: () => link,
      activate: () => {},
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
    for (const section of this.sections) this.host.window.remove(section.view);
    this.sections = library.categories.map(
      (category) => new OwnSection(category, this.host, (snippet) => this.choose(snippet), (snippet) => this.runIn(snippet)),
    );
    this.notesLine.textContent = this.notes.length === 0 ? '' : `Skipped: ${this.notes.join('; ')}`;
    this.notesLine.hidden = this.notes.length === 0;
    this.host.changed();
  }

  /** The own categories that `query` keeps (all, for an empty one), with their matching snippets best first. */
  matching(query: Query): CategoryMatch[] {
    const kept: CategoryMatch[] = [];
    this.sections.forEach((section, category) => {
      const hits = query.find(section.entries);
      if (hits.length === 0) return;
      kept.push({
        category,
        positions: hits.map((hit) => hit.position),
        marks: query.empty ? null : hits,
        rank: hits[0].rank,
      });
    });
    return kept;
  }

  /** The rows of the snippets of own category `category` that `hits` found, with their marks: rows shown among the best matches. */
  rowsOf(category: number, hits: readonly Hit[], copiedCmd: string | null): RowList {
    return this.sections[category].rows(hits.map((hit) => hit.position), copiedCmd, hits);
  }

  /** The parts to show for `matches`: the own sections, then (when not searching) the footer. */
  nodes(matches: readonly CategoryMatch[], searching: boolean, expandedKey: string | null, copiedCmd: string | null): SnippetsPart[] {
    const shown: SnippetsPart[] = [];
    for (const match of matches) {
      const section = this.sections[match.category];
      const expanded = searching || expandedKey === section.view.key;
      section.view.update(expanded, match.positions.length, () => section.rows(match.positions, copiedCmd, match.marks));
      shown.push({ node: section.view.root, source: section.view });
    }
    if (!searching && (this.sections.length > 0 || this.notes.length > 0)) shown.push({ node: this.footer, source: this.footerStop });
    return shown;
  }

  private choose(snippet: UserSnippet): void {
    this.fillThen(snippet, 'Copy', (text) => this.host.copy(text, snippet.command));
  }

  private runIn(snippet: UserSnippet): void {
    this.fillThen(snippet, kRunTitle, (text) => this.host.runIn(text, snippet.command));
  }

  /** Hands the command of `snippet` to `act`, once its placeholders are filled in the form (whose button says `action`). */
  private fillThen(snippet: UserSnippet, action: string, act: (text: string) => void): void {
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

  private openNewSnippetForm(): void {
    const form = new NewSnippetForm(
      async (snippet) => {
        await bridge.addSnippet(snippet.description, snippet.command, snippet.category);
        this.reload();
      },
      () => this.closeForm(form),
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
