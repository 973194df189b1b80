import { hitsFrom, type HitList, type UsageScores } from '../lib/search';
import { listMatch, type ListMatch } from '../model/list_model';
import { pickBest, type BestPick, type RankedList } from './best_matches';
import type { RowList } from './section';

/** What the search keeps of the list, for one search text and one state of what it searches. */
export interface SearchResult {
  readonly query: string;
  readonly usageFor: UsageScores;
  readonly sourcesVersion: number;
  /** The sections of the row sources, in the order registered. */
  readonly categories: readonly ListMatch[];
  /** The rows that top the search, taken from the sections above, and the lists they were taken from. */
  readonly best: readonly BestPick[];
  readonly bestLists: readonly RankedList[];
}

/**
 * Moves the best rows of a search across all its sections into the best matches, which top it;
 * the sections keep the rest (a section left with none drops out). Among equal ranks the earlier
 * section comes first: the projects, then the own snippets, then the catalog, the order of the
 * sections without a search. `rowsOf` makes the rows of some hits of a section.
 */
export function withBestMatches(result: SearchResult, rowsOf: (match: ListMatch, hits: HitList) => RowList): SearchResult {
  if (result.query === '') return result;
  const lists: RankedList[] = result.categories.map((match) => ({ hits: match.hits ?? [], rowsOf: (hits: HitList) => rowsOf(match, hits) }));
  const best = pickBest(lists);
  if (best.length === 0) return result;
  const taken = lists.map((_, index) => best.filter((pick) => pick.list === index).length);
  const categories = result.categories
    .map((match, index) => {
      const hits = hitsFrom(lists[index].hits, taken[index]);
      return listMatch(match.list, match.source, hits, hits.at(0)?.rank ?? 0);
    })
    .filter((match) => match.count > 0);
  return { ...result, categories, best, bestLists: lists };
}

/** How many rows a search shows. */
export function resultCount(result: SearchResult): number {
  let count = result.best.length;
  for (const match of result.categories) count += match.count;
  return count;
}
