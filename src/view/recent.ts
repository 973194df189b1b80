import { SectionView, type RowList } from './section';

/** The Recent section shows at most this many projects. */
export const kRecentShown = 5;

const kRecentIcon = '\u{1F558}';

/**
 * The recently opened folders that are still projects of the current projects folder, most recent
 * first, at most `limit`. A recent path names a project when it is the projects folder and the
 * name joined by one slash, the way the view opens them.
 */
export function recentNames(recentPaths: readonly string[], root: string, projects: readonly string[], limit = kRecentShown): string[] {
  const prefix = `${root}/`;
  const known = new Set(projects);
  const names: string[] = [];
  for (const path of recentPaths) {
    if (names.length === limit) break;
    if (!path.startsWith(prefix)) continue;
    const name = path.slice(prefix.length);
    if (known.has(name) && !names.includes(name)) names.push(name);
  }
  return names;
}

/**
 * The section with the header "Recent" above the Projects section: the projects opened last, as
 * ordinary project rows. It starts expanded; its header folds it like the other sections.
 */
export class RecentSection {
  readonly view: SectionView;
  private expanded = true;

  constructor(scroller: HTMLElement, onToggle: () => void) {
    this.view = new SectionView(kRecentIcon, 'Recent', () => {
      this.expanded = !this.expanded;
      onToggle();
    }, scroller);
  }

  update(names: readonly string[], row: (name: string) => HTMLElement, open: (name: string) => void): void {
    const rows: RowList = { count: names.length, at: (index) => row(names[index]), activate: (index) => open(names[index]) };
    this.view.update(this.expanded, names.length, () => rows);
  }
}
