import * as bridge from '../lib/bridge';
import type { UsageScores } from '../lib/search';

/**
 * How often and how lately each entry was used, as the native side keeps it, for ranking the
 * search. Scores read or recorded while a search is on screen wait for the next search: the rows
 * the user is looking at never move under the pointer because of a copy.
 */
export class Usage {
  private current: UsageScores = new Map();
  private pending: UsageScores | null = null;

  /** The scores that rank searches now. */
  get scores(): UsageScores {
    return this.current;
  }

  /** Reads the scores again; they rank searches at once unless `searching()` says one is on screen. */
  async load(searching: () => boolean): Promise<void> {
    this.pending = await bridge.usage();
    if (!searching()) this.take();
  }

  /** Records one use of the entry kept under `key`; it ranks the next search. */
  async record(key: string): Promise<void> {
    this.pending = await bridge.recordUse(key);
  }

  /** A new search begins: the scores read or recorded since the last one now rank it. */
  take(): void {
    if (this.pending === null) return;
    this.current = this.pending;
    this.pending = null;
  }
}
