import { element } from './dom';

/** How long a launch error stays on screen. */
export const kNoticeMs = 4000;

/**
 * One line at the bottom of the popup that says why something the user asked for did not happen,
 * for a few seconds. A new message replaces the one showing and starts its time afresh.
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
