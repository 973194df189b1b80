import type { Project } from '../lib/bridge';
import { lowered, type Matcher } from '../lib/search';
import { element } from './dom';
import { SectionView, type RowList } from './section';

const kFolderIcon = '\u{1F4C2}';

/**
 * The projects section: the header with its gear button, and one row per project. Lower-cased
 * fields are made once per list that the native side sends, not on every keystroke.
 */
export class ProjectsSection {
  readonly view: SectionView;
  private fields: readonly (readonly string[])[] = [];
  private fieldsFor: readonly Project[] | null = null;

  constructor(
    onToggle: () => void,
    onPickFolder: () => void,
    private readonly onOpen: (project: Project) => void,
    scroller: HTMLElement,
    private readonly makeRow: (project: Project) => HTMLElement,
  ) {
    const gear = element('button', 'gear-btn', '\u2699');
    gear.title = 'Change projects folder';
    gear.addEventListener('click', (event) => {
      // The gear sits inside the header button; the section must not toggle with it.
      event.stopPropagation();
      onPickFolder();
    });
    this.view = new SectionView(kFolderIcon, 'Projects', onToggle, scroller, gear);
  }

  /**
   * Positions in `projects` of those that `matches` keeps (all of them for null), in order. A
   * project is searched by its name and by its path below its projects folder.
   */
  matching(projects: readonly Project[], matches: Matcher | null): number[] {
    if (this.fieldsFor !== projects) {
      this.fieldsFor = projects;
      this.fields = projects.map((project) =>
        project.relative === project.name ? [lowered(project.name)] : [lowered(project.name), lowered(project.relative)],
      );
    }
    const positions: number[] = [];
    for (let i = 0; i < this.fields.length; ++i) {
      if (matches === null || matches(this.fields[i])) positions.push(i);
    }
    return positions;
  }

  /** The rows of the projects at `positions`. */
  rows(projects: readonly Project[], positions: readonly number[]): RowList {
    return {
      count: positions.length,
      at: (index) => this.makeRow(projects[positions[index]]),
      activate: (index) => this.onOpen(projects[positions[index]]),
    };
  }
}
