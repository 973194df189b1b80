import * as bridge from '../lib/bridge';
import type { HistoryEntry } from '../lib/bridge';
import { commandUsageKey, searchEntry } from '../lib/search';
import { sectionOf, type ListSource, type RowData, type SourceList } from './list_model';

const kHistoryKey = '\u0000history';
const kHistoryIcon = '\u{1F4DC}';
/** The most commands of the history that the page holds; the native side sends the newest first. */
const kMostEntries = 20000;

/** What a history row says under its command: how often it was run. */
function runs(entry: HistoryEntry): string {
  return entry.uses === 1 ? 'Ran once' : `Ran ${entry.uses} times`;
}

function historyList(entries: readonly HistoryEntry[]): SourceList {
  return sectionOf(
    // The row shows its one searched field, the command, as its name and in its chip: both carry
    // the matched characters; the line under the name (how often it ran) is not searched.
    { key: kHistoryKey, icon: kHistoryIcon, title: 'Shell history', marksFrom: [0, 0, null] },
    entries,
    // Found by the command alone, ranked by the search and by how often and lately it was copied.
    (entry) => searchEntry([entry.command], commandUsageKey(entry.command)),
    (entry): RowData => ({
      key: entry.command,
      kind: 'history',
      fields: [entry.command, entry.command, runs(entry)],
      useKey: commandUsageKey(entry.command),
      verbs: { copy: entry.command, runIn: entry.command, save: entry.command },
    }),
  );
}

/**
 * The commands of the user's shell history as a row source: one section, shown only while
 * searching (a list too long to browse), whose rows copy their command. The history is asked for
 * at start and after every show; the native side sends it again only when it changed since the
 * version the page holds. `changed` tells the list that the rows changed.
 */
export class HistorySource implements ListSource {
  readonly onlyWhileSearching = true;
  private shown: readonly SourceList[] = [];
  private version = '';
  private loading = false;

  constructor(private readonly changed: () => void) {
    // After the frame that shows the popup, which must not wait for the bridge.
    const reloadAfterShow = () => requestAnimationFrame(() => setTimeout(() => this.reload(), 0));
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') reloadAfterShow();
    });
    window.addEventListener('focus', reloadAfterShow);
    this.reload();
  }

  lists(): readonly SourceList[] {
    return this.shown;
  }

  /** Asks for the history; a show sends a visibility change and a focus event, one request serves both. A failed one keeps what was held. */
  private reload(): void {
    if (this.loading) return;
    this.loading = true;
    bridge
      .shellHistory(this.version)
      .then((history) => {
        if (history.entries === undefined || history.version === this.version) return;
        this.version = history.version;
        const entries = history.entries.slice(0, kMostEntries);
        this.shown = entries.length === 0 ? [] : [historyList(entries)];
        this.changed();
      })
      .catch(() => {})
      .finally(() => {
        this.loading = false;
      });
  }
}
