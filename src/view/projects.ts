import type { Project } from '../lib/bridge';
import { projectUsageKey, searchEntry, showMarked, type Hit, type Marked, type Query, type SearchEntry } from '../lib/search';
import { element } from './dom';
import { SectionView, type RowList } from './section';

const kFolderIcon = '\u{1F4C2}';

/** The search entry of `project`: found by name, by the path below its projects folder and by git branch. */
export function projectEntry(project: Project): SearchEntry {
  return searchEntry([project.name, project.relative === project.name ? undefined : project.relative, project.branch], projectUsageKey(project.path));
}

/**
 * The projects section: the header with its gear button, and one row per project. Lower-cased
 * fields are made once per list that the native side sends, not on every keystroke.
 */
export class ProjectsSection {
  readonly view: SectionView;
  private entries: readonly SearchEntry[] = [];
  private entriesFor: readonly Project[] | null = null;

  constructor(
    onToggle: () => void,
    onPickFolder: () => void,
    private readonly onOpen: (project: Project) => void,
    scroller: HTMLElement,
    private readonly makeRow: (project: Project) => HTMLElement,
  ) {
    const gear = element('button', 'gear-btn', '\u2699');
    gear.title = 'Change projects folder';
    gear.setAttribute('aria-label', gear.title);
    gear.addEventListener('click', (event) => {
      // The gear sits inside the header button; the section must not toggle with it.
      event.stopPropagation();
      onPickFolder();
    });
    this.view = new SectionView(kFolderIcon, 'Projects', onToggle, scroller, gear);
  }

  /** The projects that `query` keeps (all, in order, for an empty one), best first. */
  matching(projects: readonly Project[], query: Query): Hit[] {
    if (this.entriesFor !== projects) {
      this.entriesFor = projects;
      this.entries = projects.map(projectEntry);
    }
    return query.find(this.entries);
  }

  /** The rows of the projects at `positions`, with the search's marks on the names. */
  rows(projects: readonly Project[], positions: readonly number[], marks: readonly Marked[] | null = null): RowList {
    return {
      count: positions.length,
      at: (index) => {
        const project = projects[positions[index]];
        const row = this.makeRow(project);
        const nameNode = row.querySelector('.command-name');
        if (nameNode !== null) showMarked(nameNode, project.name, marks?.[index]?.marks[0] ?? []);
        return row;
      },
      activate: (index) => this.onOpen(projects[positions[index]]),
    };
  }
}
