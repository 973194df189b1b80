import type { Project } from '../lib/bridge';
import { isTab, RowKeys, type RowSource } from '../lib/keys';
import { Query, type UsageScores } from '../lib/search';
import { ListModel } from '../model/list_model';
import { chooserSource } from '../model/projects_source';
import { element } from './dom';
import { ListWindow } from './list_window';
import { kRunTitle } from './rows';
import { SourceSection } from './source_section';

/** The chooser lists at most this many projects; typing narrows the rest. */
const kChooserShown = 50;

let nextChooserId = 0;

/**
 * The small form that asks which project to run a command in, shown in place of the list: the
 * command, a search field and the projects, recently opened ones first, then the pinned ones,
 * then the rest in their listed order. It is the popup's own list over those projects: the same
 * model, section, project rows and keys, with "run here" as a row's one verb. Typing searches the
 * projects the way the popup's search does (uses lift a project); ↑ and ↓ move the highlight,
 * Enter or a click chooses, Escape closes. Keys typed here stay here: the list's own keys must
 * not see them.
 */
export class ProjectChooser {
  readonly root = element('div', 'snippet-form project-chooser');
  private readonly input = element('input', 'chooser-input');
  private readonly list = element('div', 'chooser-list');
  private readonly more = element('div', 'chooser-more');
  private readonly model = new ListModel();
  private readonly window: ListWindow;
  private readonly keys: RowKeys;
  private readonly section: SourceSection;
  private shown: readonly RowSource[] = [];
  private fromKeyboard = false;
  private listed = false;

  /**
   * `scroller` scrolls the form, under a sticky bar of height `coveredTop()`; `choose` gets the
   * project chosen and whether a key chose it.
   */
  constructor(
    command: string,
    projects: readonly Project[],
    first: readonly string[],
    private readonly usage: UsageScores,
    scroller: HTMLElement,
    coveredTop: () => number,
    choose: (project: Project, fromKeyboard: boolean) => void,
    close: () => void,
  ) {
    const byPath = new Map(projects.map((project) => [project.path, project]));
    const ahead = new Set<Project>();
    for (const path of first) {
      const project = byPath.get(path);
      if (project !== undefined) ahead.add(project);
    }
    this.model.register(chooserSource([...ahead, ...projects.filter((project) => !ahead.has(project))]));
    // The few rows it shows are all in the document: they are at most as many as the margin.
    this.window = new ListWindow(scroller, coveredTop, kChooserShown);
    this.keys = new RowKeys(this.model, () => this.shown, scroller, coveredTop);
    this.section = new SourceSection(
      this.model.lists(false)[0],
      this.model,
      (row) => {
        if (row.verbs.project !== undefined) choose(row.verbs.project, this.fromKeyboard);
      },
      this.window,
      () => {},
      { rowClass: 'chooser-row' },
    );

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
    this.keys.onHighlight = (row) => {
      if (row === null) this.input.removeAttribute('aria-activedescendant');
      else this.input.setAttribute('aria-activedescendant', row.id);
    };
    this.input.addEventListener('input', () => this.show());
    this.root.append(element('div', 'snippet-form-title', kRunTitle), element('code', 'snippet-preview', command), this.input, this.list, this.more);

    this.root.addEventListener('keydown', (event) => {
      event.stopPropagation();
      if (event.isComposing) return;
      // The focus stays in the chooser's search field.
      if (isTab(event)) {
        event.preventDefault();
        return;
      }
      switch (event.key) {
        case 'Escape':
          close();
          break;
        case 'Enter':
        case 'ArrowDown':
        case 'ArrowUp':
          this.fromKeyboard = true;
          try {
            this.keys.handleKey(event.key);
          } finally {
            this.fromKeyboard = false;
          }
          break;
        default:
          return;
      }
      event.preventDefault();
    });
  }

  /** Puts the focus in the search field; the first time, once the form is in the document, lists the projects. */
  focus(): void {
    if (!this.listed) this.show();
    this.input.focus();
  }

  /** Lists the projects that the search text keeps, best first, the first highlighted. */
  private show(): void {
    this.listed = true;
    const [match] = this.model.matching(new Query(this.input.value, this.usage));
    const found = match?.count ?? 0;
    const drawn = Math.min(found, kChooserShown);
    if (match === undefined) {
      this.list.replaceChildren();
      this.shown = [];
    } else {
      this.section.update(match.list, true, match.hits, drawn);
      if (this.section.view.root.parentNode !== this.list) this.list.replaceChildren(this.section.view.root);
      this.shown = [this.section.view];
    }
    this.window.fill();
    const hidden = found - drawn;
    const total = this.model.lists(false)[0]?.count ?? 0;
    this.more.textContent = hidden > 0 ? `${hidden} more: type to narrow` : total > 0 && found === 0 ? 'No matches' : '';
    this.more.hidden = this.more.textContent === '';
    this.keys.highlightFirstRow();
  }
}
