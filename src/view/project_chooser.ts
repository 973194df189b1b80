import type { Project } from '../lib/bridge';
import { Query, showMarked, type Hit, type SearchEntry, type UsageScores } from '../lib/search';
import { element } from './dom';
import { projectEntry } from '../model/projects_source';
import { kRunTitle, projectLabel } from './rows';

/** The chooser lists at most this many projects; typing narrows the rest. */
const kChooserShown = 50;

let nextChooserId = 0;

/**
 * The small form that asks which project to run a command in, shown in place of the list: the
 * command, a search field and the projects, recently opened ones first, then the pinned ones,
 * then the rest in their listed order. Typing searches them the way the popup's search does
 * (uses lift a project); ↑ and ↓ move the highlight, Enter or a click chooses, Escape closes.
 * Keys typed here stay here: the list's own keys must not see them.
 */
export class ProjectChooser {
  readonly root = element('div', 'snippet-form project-chooser');
  private readonly input = element('input', 'chooser-input');
  private readonly list = element('div', 'chooser-list');
  private readonly more = element('div', 'chooser-more');
  private readonly ordered: readonly Project[];
  private readonly entries: readonly SearchEntry[];
  private rows: HTMLButtonElement[] = [];
  private hits: readonly Hit[] = [];
  private at = 0;

  constructor(
    command: string,
    projects: readonly Project[],
    first: readonly string[],
    private readonly usage: UsageScores,
    choose: (project: Project, fromKeyboard: boolean) => void,
    close: () => void,
  ) {
    const byPath = new Map(projects.map((project) => [project.path, project]));
    const ahead = new Set<Project>();
    for (const path of first) {
      const project = byPath.get(path);
      if (project !== undefined) ahead.add(project);
    }
    this.ordered = [...ahead, ...projects.filter((project) => !ahead.has(project))];
    this.entries = this.ordered.map(projectEntry);

    this.root.tabIndex = -1;
    this.list.id = `chooser-${++nextChooserId}`;
    this.list.setAttribute('role', 'listbox');
    this.list.setAttribute('aria-label', 'Projects');
    this.input.type = 'text';
    this.input.spellcheck = false;
    this.input.placeholder = projects.length === 0 ? 'No projects to run in' : 'Choose a project...';
    this.input.setAttribute('role', 'combobox');
    this.input.setAttribute('aria-label', `Run ${command.trim()} in a project`);
    this.input.setAttribute('aria-controls', this.list.id);
    this.input.setAttribute('aria-expanded', 'true');
    this.input.setAttribute('aria-autocomplete', 'list');
    this.input.addEventListener('input', () => this.show());
    this.list.addEventListener('click', (event) => {
      const row = event.target instanceof Element ? event.target.closest('.chooser-row') : null;
      const index = row === null ? -1 : this.rows.indexOf(row as HTMLButtonElement);
      if (index >= 0) choose(this.ordered[this.hits[index].position], false);
    });
    this.root.append(element('div', 'snippet-form-title', kRunTitle), element('code', 'snippet-preview', command), this.input, this.list, this.more);

    this.root.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.isComposing) return;
      switch (event.key) {
        case 'Escape':
          close();
          break;
        case 'Enter':
          if (this.hits.length > 0) choose(this.ordered[this.hits[this.at].position], true);
          break;
        case 'ArrowDown':
          this.highlight(Math.min(this.at + 1, this.rows.length - 1));
          break;
        case 'ArrowUp':
          this.highlight(Math.max(this.at - 1, 0));
          break;
        case 'Tab':
          break;
        default:
          return;
      }
      event.preventDefault();
    });
    this.show();
  }

  /** Puts the focus in the search field. */
  focus(): void {
    this.input.focus();
  }

  /** Lists the projects that the search text keeps, best first, the first highlighted. */
  private show(): void {
    const found = new Query(this.input.value, this.usage).find(this.entries);
    this.hits = found.slice(0, kChooserShown);
    this.rows = this.hits.map((hit) => {
      const project = this.ordered[hit.position];
      const row = element('button', 'row chooser-row');
      row.tabIndex = -1;
      row.id = `${this.list.id}-${hit.position}`;
      row.setAttribute('role', 'option');
      row.setAttribute('aria-selected', 'false');
      const info = element('div', 'command-info');
      const name = element('span', 'command-name');
      showMarked(name, project.name, hit.marks[0] ?? []);
      info.append(name);
      if (project.relative !== project.name) info.append(element('span', 'command-desc', project.relative));
      if (project.branch !== undefined) info.append(element('span', 'branch-chip', project.branch));
      row.append(info);
      row.setAttribute('aria-label', projectLabel(project));
      return row;
    });
    this.list.replaceChildren(...this.rows);
    const hidden = found.length - this.hits.length;
    this.more.textContent = hidden > 0 ? `${hidden} more: type to narrow` : this.ordered.length > 0 && found.length === 0 ? 'No matches' : '';
    this.more.hidden = this.more.textContent === '';
    this.at = 0;
    this.highlight(0);
  }

  private highlight(index: number): void {
    this.rows[this.at]?.classList.remove('highlighted');
    this.rows[this.at]?.setAttribute('aria-selected', 'false');
    this.at = index;
    const row = this.rows[index];
    if (row === undefined) {
      this.input.removeAttribute('aria-activedescendant');
      return;
    }
    row.classList.add('highlighted');
    row.setAttribute('aria-selected', 'true');
    this.input.setAttribute('aria-activedescendant', row.id);
    row.scrollIntoView({ block: 'nearest' });
  }
}
