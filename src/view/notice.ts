import './notice.css';
import * as bridge from '../lib/bridge';
import { element } from './dom';

/** How long a line about a launch stays on screen. */
export const kNoticeMs = 6000;

/**
 * One line at the bottom of the popup that says what became of something the user asked for
 * (a program that did not start, or started in place of another), for a few seconds. A new
 * message replaces the one showing and starts its time afresh.
 */
export class Notice {
  private readonly node = element('div', 'launch-error');
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly host: Element) {
    this.node.setAttribute('role', 'alert');
  }

  show(text: string): void {
    this.node.textContent = text;
    this.node.title = text;
    this.host.append(this.node);
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.node.remove();
    }, kNoticeMs);
  }
}

/**
 * Each time the popup shows, shows in the notice line what went wrong while it was hidden and no
 * desktop notification could say so (a launch after Enter, a taken hotkey).
 */
export function showUnseenNoticesOnShow(): void {
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState !== 'visible') return;
    bridge.takeNotices().then(
      (notices) => {
        if (notices.length > 0) popupNotice().show(notices.join(' · '));
      },
      () => {},
    );
  });
}

let shared: Notice | null = null;

/** The popup's one notice line, at the end of its scrolling `main`; every launch reports here. */
export function popupNotice(): Notice {
  shared ??= new Notice(document.querySelector('main') ?? document.body);
  return shared;
}

/**
 * Shows what a launch's promise settled with: the reason it failed, or the line it answered
 * about how it started (null: nothing to say).
 */
export function reportLaunch(launch: Promise<string | null>): Promise<boolean> {
  return launch.then(
    (note) => {
      if (note !== null) popupNotice().show(note);
      return true;
    },
    (error: unknown) => {
      popupNotice().show(error instanceof Error ? error.message : String(error));
      return false;
    },
  );
}

/**
 * What is wrong with config.toml, under the Projects header: the first error on one line, and a
 * "+N more" button that unfolds every error, each on lines of its own. The whole list is also
 * the line's tooltip.
 */
export class ConfigErrorLine {
  readonly root = element('div', 'config-error');
  private readonly lines = element('div', 'config-error-lines');
  private readonly more = element('button', 'config-error-more');
  private errors: readonly string[] = [];
  private expanded = false;

  constructor() {
    this.root.setAttribute('role', 'status');
    this.more.type = 'button';
    this.more.addEventListener('click', () => {
      this.expanded = !this.expanded;
      this.draw();
    });
    this.root.append(this.lines, this.more);
  }

  /** Shows `errors`; the same errors again leave the line as it is, unfolded or not. */
  show(errors: readonly string[]): void {
    if (errors.length === this.errors.length && errors.every((error, i) => error === this.errors[i])) return;
    this.errors = errors;
    if (errors.length < 2) this.expanded = false;
    this.draw();
  }

  private draw(): void {
    const shown = this.expanded ? this.errors : this.errors.slice(0, 1);
    this.lines.replaceChildren(...shown.map((error) => element('div', 'config-error-text', error)));
    const hidden = this.errors.length - 1;
    this.more.hidden = hidden < 1;
    this.more.textContent = this.expanded ? 'Show less' : `+${hidden} more`;
    this.more.setAttribute('aria-expanded', String(this.expanded));
    this.root.classList.toggle('expanded', this.expanded);
    this.root.title = this.errors.join('\n');
  }
}
