/**
 * One line in the projects part of the popup that says why the last change of the projects folder
 * did not happen: the native side's reason, as it gave it. It shows until the next change of the
 * folder is stored.
 */
export class FolderNotice {
  readonly root: HTMLDivElement;

  constructor() {
    this.root = document.createElement('div');
    // Styled as a section's note line.
    this.root.className = 'section-note folder-error';
    this.root.setAttribute('role', 'alert');
  }

  get shown(): boolean {
    return this.root.textContent !== '';
  }

  show(reason: unknown): void {
    const text = reason instanceof Error ? reason.message : String(reason);
    this.root.textContent = text === '' ? 'The projects folder could not be changed.' : text;
  }

  clear(): void {
    this.root.textContent = '';
    this.root.remove();
  }

  /** Keeps the line, while it has a reason to show, right after `anchor`. */
  placeAfter(anchor: Element): void {
    if (this.shown && anchor.nextSibling !== this.root) anchor.after(this.root);
  }
}
