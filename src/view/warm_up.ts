import { element } from './dom';
import { ProjectRow } from './project_row';
import { SnippetRow } from './rows';

/**
 * Lays out, once and out of sight, a row of each kind with every text a search shows in them (a
 * title with marked characters, a description, a command, a branch chip, the highlighted row's
 * terminal sign), while the page is idle after it loads. Without a search no row shows, so
 * otherwise the first keystroke after start would load the rows' fonts and work out their styles
 * in the middle of its frame: tens of milliseconds in the program's WebKit, measured, against a
 * few for every keystroke after it.
 *
 * The rows are added, laid out and taken out again in one task, so that no frame ever shows
 * them; they are hidden from assistive technology as well.
 */
export function warmUpRows(scroller: HTMLElement): void {
  const run = () => {
    const sample = element('div', 'category');
    sample.setAttribute('aria-hidden', 'true');
    sample.style.cssText = 'position: absolute; top: 0; left: 0; width: 100%; visibility: hidden';
    const list = element('div', 'commands');
    const snippet = new SnippetRow({ name: 'Warm up', text: 'echo warm', description: 'Warm up' }, { copy: () => {}, run: () => {} });
    snippet.showMarks([[0, 1], [0], [0]]);
    const project = new ProjectRow({ name: 'warm', path: '/warm', relative: 'code/warm', branch: 'main' }, { open: () => {}, pin: () => {} });
    project.showMarks([[0], [0], [0]]);
    project.root.classList.add('highlighted');
    list.append(snippet.root, project.root);
    sample.append(list);
    scroller.append(sample);
    void sample.offsetHeight;
    sample.remove();
  };
  if (typeof requestIdleCallback === 'function') requestIdleCallback(run);
  else setTimeout(run, 0);
}
