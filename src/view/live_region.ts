import { element } from './dom';

/** How long typing must pause before the number of results is announced. */
export const kSettleMs = 600;

/**
 * A polite live region: what it is given to say is read out by a screen reader when the reader
 * is idle, and is not shown. The number of results is said once typing settles, so that each
 * keystroke does not interrupt the next.
 */
export class LiveRegion {
  readonly root = element('div', 'live-region');
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor() {
    this.root.setAttribute('role', 'status');
    this.root.setAttribute('aria-live', 'polite');
    this.root.setAttribute('aria-atomic', 'true');
  }

  /** Says `text` now, replacing whatever was waiting to be said. */
  announce(text: string): void {
    this.cancel();
    // The same text again must be said again: clear, then set.
    if (this.root.textContent === text) this.root.textContent = '';
    this.root.textContent = text;
  }

  /** Says how many results a search shows once typing has paused. */
  announceResults(count: number): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.announce(resultsText(count));
    }, kSettleMs);
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

/** "No matches", "1 result", "3 results". */
export function resultsText(count: number): string {
  if (count === 0) return 'No matches';
  return count === 1 ? '1 result' : `${count} results`;
}
