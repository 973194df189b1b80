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
