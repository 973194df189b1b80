import type { Category } from '../lib/commands';
import { commandUsageKey, searchEntry } from '../lib/search';
import { sectionOf, type ListSource, type RowData, type SourceList } from './list_model';

/**
 * The built-in catalog as a row source: one section per category, found by name, command or
 * description. A row copies its command and runs it in a project. The catalog never changes, so
 * its entries are made once, when a search first needs them.
 */
export function catalogSource(catalog: readonly Category[]): ListSource {
  const lists: SourceList[] = catalog.map((category) =>
    sectionOf(
      { key: category.name, icon: category.icon, title: category.name },
      category.commands,
      (entry) => searchEntry([entry.name, entry.cmd, entry.description], commandUsageKey(entry.cmd)),
      (entry): RowData => ({
        key: entry.cmd,
        kind: 'command',
        fields: [entry.name, entry.cmd, entry.description ?? ''],
        useKey: commandUsageKey(entry.cmd),
        verbs: { copy: entry.cmd, runIn: entry.cmd },
      }),
    ),
  );
  return { lists: () => lists };
}
