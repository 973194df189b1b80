import type { Project } from '../lib/bridge';
import { projectUsageKey, searchEntry, type SearchEntry } from '../lib/search';
import { sectionOf, type ListSource, type RowData, type SectionHead, type SourceList } from './list_model';

/** The Recent section shows at most this many projects. */
export const kRecentShown = 5;

export const kProjectsKey = '\u0000projects';
export const kPinnedKey = '\u0000pinned';
export const kRecentKey = '\u0000recent';
const kFolderIcon = '\u{1F4C2}';
const kPinnedIcon = '\u{1F4CC}';
const kRecentIcon = '\u{1F558}';

/** The search entry of `project`: found by name, by the path below its projects folder and by git branch. */
export function projectEntry(project: Project): SearchEntry {
  return searchEntry([project.name, project.relative === project.name ? undefined : project.relative, project.branch], projectUsageKey(project.path));
}

/** What the project sources show: the projects as listed, and the pinned and recent paths. */
export interface ProjectsState {
  readonly projects: readonly Project[];
  readonly pinned: readonly string[];
  readonly recent: readonly string[];
  /** Whether the Projects section shows: a projects folder is set, or the config's folders hold projects. */
  readonly shown: boolean;
}

/**
 * The projects of `paths` (most recent or first pinned first), found by path among `byPath`,
 * leaving out those in `skip`, at most `limit`.
 */
export function projectsAt(paths: readonly string[], byPath: ReadonlyMap<string, Project>, skip: ReadonlySet<string> = new Set(), limit = Infinity): Project[] {
  const shown: Project[] = [];
  for (const path of paths) {
    if (shown.length >= limit) break;
    const project = byPath.get(path);
    if (project !== undefined && !skip.has(path) && !shown.includes(project)) shown.push(project);
  }
  return shown;
}

/** The row of `project`: a click or Enter opens a terminal there; the project's other verbs act on it too. */
function projectRow(project: Project, pinned: boolean): RowData {
  return {
    key: project.path,
    kind: 'project',
    fields: [project.name, project.branch ?? '', project.relative === project.name ? '' : project.relative],
    useKey: projectUsageKey(project.path),
    verbs: { project },
    pinned,
  };
}

/** Where a project row's fields (name, branch, path) are among the fields of its search entry (`projectEntry`). */
const kProjectMarksFrom = [0, 2, 1] as const;

function projectList(head: SectionHead, projects: readonly Project[], pinned: (project: Project) => boolean): SourceList {
  return sectionOf({ ...head, marksFrom: kProjectMarksFrom }, projects, projectEntry, (project) => projectRow(project, pinned(project)));
}

/**
 * The projects as two row sources: the short lists above them, shown only without a search
 * ("Pinned", the projects the user pinned, and "Recent", the ones opened last and not pinned),
 * and the Projects section, which folds on its own and shows even when empty, so that its header
 * can say what is missing. The Projects section is made again only when the list of projects
 * changes: its rows and their search entries are made once per list the native side sends.
 */
export function projectSources(state: () => ProjectsState): { readonly shortlists: ListSource; readonly projects: ListSource } {
  let byPathFor: readonly Project[] | null = null;
  let byPath: ReadonlyMap<string, Project> = new Map();
  let listed: SourceList | null = null;
  const isPinned = (project: Project) => state().pinned.includes(project.path);
  const projectsByPath = () => {
    const projects = state().projects;
    if (byPathFor !== projects) {
      byPathFor = projects;
      byPath = new Map(projects.map((project) => [project.path, project]));
      listed = null;
    }
    return byPath;
  };
  return {
    shortlists: {
      onlyWithoutSearch: true,
      lists() {
        const now = state();
        if (!now.shown) return [];
        const pinned = projectsAt(now.pinned, projectsByPath());
        const recent = projectsAt(now.recent, projectsByPath(), new Set(pinned.map((project) => project.path)), kRecentShown);
        const lists: SourceList[] = [];
        if (pinned.length > 0) lists.push(projectList({ key: kPinnedKey, icon: kPinnedIcon, title: 'Pinned', folding: 'alone-expanded' }, pinned, () => true));
        if (recent.length > 0) lists.push(projectList({ key: kRecentKey, icon: kRecentIcon, title: 'Recent', folding: 'alone-expanded' }, recent, () => false));
        return lists;
      },
    },
    projects: {
      lists() {
        const now = state();
        if (!now.shown) return [];
        projectsByPath();
        listed ??= projectList({ key: kProjectsKey, icon: kFolderIcon, title: 'Projects', folding: 'alone-folded', keepsEmpty: true }, now.projects, isPinned);
        return [listed];
      },
    },
  };
}

/** The key of the chooser's one section. */
const kChooserKey = '\u0000chooser';

/** The projects that a project chooser offers, in the order given, as the one section of a row source. */
export function chooserSource(projects: readonly Project[]): ListSource {
  const list = projectList({ key: kChooserKey, icon: kFolderIcon, title: 'Projects' }, projects, () => false);
  return { lists: () => [list] };
}
