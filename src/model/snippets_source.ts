import type { UserCategory, UserSnippet } from '../lib/bridge';
import { commandUsageKey, searchEntry } from '../lib/search';
import { sectionOf, type ListSource, type RowData, type SourceList } from './list_model';

const kSnippetIcon = '\u{1F4DD}';

/**
 * The key under which an own category's section is kept. It shares the one expanded section with
 * the built-in categories (one section expanded at a time) but never equals a built-in name,
 * even when the user's category has the same name.
 */
export function ownCategoryKey(name: string): string {
  return `\u0000snippets\u0000${name}`;
}

/** The title of a snippet's row: its description, or its command when it has none. */
function rowName(snippet: UserSnippet): string {
  return snippet.description !== '' ? snippet.description : snippet.command;
}

function categoryList(category: UserCategory): SourceList {
  return sectionOf(
    { key: ownCategoryKey(category.name), icon: kSnippetIcon, title: category.name },
    category.snippets,
    // Found by the row's name, its command, its category and pet's tags (the row shows no description of its own).
    (snippet) => searchEntry([rowName(snippet), snippet.command, undefined, category.name, ...snippet.tags], commandUsageKey(snippet.command)),
    (snippet): RowData => ({
      key: snippet.command,
      kind: 'snippet',
      fields: [rowName(snippet), snippet.command, ''],
      useKey: commandUsageKey(snippet.command),
      // A snippet with placeholders has them filled in before its text is copied or run.
      verbs: { copy: snippet.command, runIn: snippet.command, ...(snippet.fields.length > 0 ? { fill: snippet } : {}) },
    }),
  );
}

/**
 * The user's own snippets as a row source: one section per category of their files, in their
 * order. A row copies its command and runs it in a project, like a catalog row. The sections are
 * made again whenever the files are read again (`set`); the owner then tells the model.
 */
export class SnippetsSource implements ListSource {
  private shown: readonly SourceList[] = [];

  lists(): readonly SourceList[] {
    return this.shown;
  }

  set(categories: readonly UserCategory[]): void {
    this.shown = categories.map(categoryList);
  }
}
