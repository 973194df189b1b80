import type { Hit, HitList } from '../lib/search';
import type { ListWindow } from './list_window';
import { SectionView, type RowList } from './section';

/** The group holds at most this many rows. */
export const kBestShown = 5;

const kBestIcon = '\u2B50';
/** The group's key among the sections, which no source's section has. */
const kBestKey = '\u0000best';
export const kBestTitle = 'Best matches';

/** What a search kept of one section, best first, and how that section makes the rows of some of its hits. */
export interface RankedList {
  readonly hits: HitList;
  rowsOf(hits: HitList): RowList;
}

/** One row of the group: a hit of the list at `list`. */
export interface BestPick {
  readonly list: number;
  readonly hit: Hit;
}

/**
 * The best rows of all `lists`, best first: the `limit` highest ranks, the earlier list first
 * among equals. Each list is ranked best first, so they are the first few hits of each list,
 * which leave their sections for the group. None when fewer than two lists have hits: the group
 * would only repeat the top of the one section.
 */
export function pickBest(lists: readonly RankedList[], limit = kBestShown): BestPick[] {
  if (lists.filter((list) => list.hits.length > 0).length < 2) return [];
  const taken = lists.map(() => 0);
  const picks: BestPick[] = [];
  while (picks.length < limit) {
    let best = -1;
    lists.forEach((list, index) => {
      const hit = list.hits.at(taken[index]);
      if (hit !== undefined && (best < 0 || hit.rank > lists[best].hits.at(taken[best])!.rank)) best = index;
    });
    if (best < 0) break;
    picks.push({ list: best, hit: lists[best].hits.at(taken[best])! });
    ++taken[best];
  }
  return picks;
}

/**
 * The "Best matches" group that tops a search: the best rows across all sections, ranked by score
 * and use, so that a section's weak matches never push another's exact match down the list. Its
 * rows are the sections' own rows, which it takes from them while it shows them.
 */
export class BestMatches {
  readonly view: SectionView;

  constructor(window: ListWindow) {
    // The group shows only while searching, when every section is expanded: its header folds nothing.
    this.view = new SectionView(kBestKey, kBestIcon, kBestTitle, () => {}, window);
  }

  update(lists: readonly RankedList[], picks: readonly BestPick[]): void {
    const rowOf = (index: number) => {
      const pick = picks[index];
      return lists[pick.list].rowsOf([pick.hit]);
    };
    const rows: RowList = {
      count: picks.length,
      // The group holds rows of several sections: a row's key names its section too.
      key: (index) => `${picks[index].list}\u0000${rowOf(index).key(0)}`,
      at: (index) => rowOf(index).at(0),
      verbs: (index) => rowOf(index).verbs(0),
      act: (index, verb) => rowOf(index).act(0, verb),
    };
    this.view.update(true, picks.length, () => rows);
  }
}
