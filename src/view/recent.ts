import type { Project } from '../lib/bridge';
import type { ListModel } from '../model/list_model';
import type { ListWindow } from './list_window';
import { SectionView, type RowList } from './section';

/** The Recent section shows at most this many projects. */
export const kRecentShown = 5;

export const kPinnedIcon = '\u{1F4CC}';
export const kRecentIcon = '\u{1F558}';
export const kPinnedKey = '\u0000pinned';
export const kRecentKey = '\u0000recent';

/**
 * A short list of projects above the Projects section, as ordinary project rows: "Pinned" (the
 * projects the user pinned) and "Recent" (the projects opened last). It starts expanded; its
 * header folds it like the other sections.
 */
export class ShortlistSection {
  readonly view: SectionView;

  constructor(
    key: string,
    icon: string,
    title: string,
    private readonly model: ListModel,
    window: ListWindow,
    onToggle: () => void,
  ) {
    this.view = new SectionView(key, icon, title, () => {
      model.toggle(key, 'alone-expanded');
      onToggle();
    }, window);
  }

  update(projects: readonly Project[], row: (project: Project) => HTMLElement, open: (project: Project) => void): void {
    const rows: RowList = {
      count: projects.length,
      key: (index) => projects[index].path,
      at: (index) => row(projects[index]),
      activate: (index) => open(projects[index]),
      actions: (index) => ({ project: projects[index] }),
    };
    this.view.update(this.model.isExpanded(this.view.key, false, 'alone-expanded'), projects.length, () => rows);
  }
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
