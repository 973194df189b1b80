import type { Category } from '../lib/commands';
import { commandUsageKey, searchEntry, type SearchEntry } from '../lib/search';
import type { ListSource, RowData, SourceList } from './list_model';

/**
 * The built-in catalog as a row source: one section per category, found by name, command or
 * description. A row copies its command and runs it in a project. The catalog never changes, so
 * its entries are made once, when a search first needs them.
 */
export function catalogSource(catalog: readonly Category[]): ListSource {
  const lists: SourceList[] = catalog.map((category) => {
    let entries: SearchEntry[] | null = null;
    return {
      key: category.name,
      icon: category.icon,
      title: category.name,
      count: category.commands.length,
      get entries() {
        entries ??= category.commands.map((entry) => searchEntry([entry.name, entry.cmd, entry.description], commandUsageKey(entry.cmd)));
        return entries;
      },
      row(position: number): RowData {
        const entry = category.commands[position];
        return {
          key: entry.cmd,
          kind: 'command',
          fields: [entry.name, entry.cmd, entry.description ?? ''],
          useKey: commandUsageKey(entry.cmd),
          verbs: { copy: entry.cmd, runIn: entry.cmd },
        };
      },
    };
  });
  return { lists: () => lists };
}
