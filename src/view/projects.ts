import type { Project } from '../lib/bridge';
import { projectUsageKey, searchEntry, showMarked, type Hit, type Marked, type Query, type SearchEntry } from '../lib/search';
import { element } from './dom';
import type { ListWindow } from './list_window';
import { SectionView, type RowList } from './section';

const kFolderIcon = '\u{1F4C2}';
/** The Projects section's key, which no snippet section has. */
export const kProjectsKey = '\u0000projects';

/** The search entry of `project`: found by name, by the path below its projects folder and by git branch. */
export function projectEntry(project: Project): SearchEntry {
  return searchEntry([project.name, project.relative === project.name ? undefined : project.relative, project.branch], projectUsageKey(project.path));
}

/**
 * The folder names of `path` as the page shows them. A path whose names are not all UTF-8 comes
 * as a file URI with its bytes escaped (`file:///src/caf%E9`); its names show repaired, each bad
 * byte as U+FFFD, as the native side repairs the project's own name.
 */
function shownParts(path: string): string[] {
  const uri = path.startsWith('file://');
  const parts = (uri ? path.slice('file://'.length) : path).split('/').filter((part) => part !== '');
  if (!uri) return parts;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  return parts.map((part) => {
    const bytes: number[] = [];
    for (let i = 0; i < part.length; ++i) {
      const escaped = part[i] === '%' ? Number.parseInt(part.slice(i + 1, i + 3), 16) : Number.NaN;
      if (Number.isNaN(escaped)) {
        bytes.push(...encoder.encode(part[i]));
      } else {
        bytes.push(escaped);
        i += 2;
      }
    }
    return decoder.decode(new Uint8Array(bytes));
  });
}

/**
 * The projects, where two or more share a name and a path below their projects folders (two
 * projects folders that both hold `api`), with the end of their paths that tells them apart
 * (`code/api`, `work/api`) as that path: it is what their rows show below the name and what the
 * search finds. The others are the same objects.
 */
export function tellApart(projects: readonly Project[]): readonly Project[] {
  const alike = new Map<string, number[]>();
  projects.forEach((project, index) => {
    const group = alike.get(project.relative);
    if (group === undefined) alike.set(project.relative, [index]);
    else group.push(index);
  });
  let told: Project[] | null = null;
  for (const [relative, group] of alike) {
    if (group.length < 2) continue;
    const parts = group.map((index) => shownParts(projects[index].path));
    const longest = Math.max(...parts.map((part) => part.length));
    // One more folder than the shared path, then more, until every end differs (or whole paths show).
    for (let depth = relative.split('/').length + 1; depth <= longest; ++depth) {
      const ends = parts.map((part) => part.slice(-depth).join('/'));
      if (new Set(ends).size < ends.length && depth < longest) continue;
      told ??= [...projects];
      group.forEach((index, i) => {
        told![index] = { ...projects[index], relative: ends[i] };
      });
      break;
    }
  }
  return told ?? projects;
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
    window: ListWindow,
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
    this.view = new SectionView(kProjectsKey, kFolderIcon, 'Projects', onToggle, window, gear);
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
      key: (index) => projects[positions[index]].path,
      at: (index) => {
        const project = projects[positions[index]];
        const row = this.makeRow(project);
        const nameNode = row.querySelector('.command-name');
        if (nameNode !== null) showMarked(nameNode, project.name, marks?.[index]?.marks[0] ?? []);
        return row;
      },
      activate: (index) => this.onOpen(projects[positions[index]]),
      actions: (index) => ({ project: projects[positions[index]] }),
    };
  }
}
