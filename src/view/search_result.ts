import type { Project } from '../lib/bridge';
import type { Hit, UsageScores } from '../lib/search';
import type { CategoryMatch, ListMatch } from '../model/list_model';
import { pickBest, type BestPick, type RankedList } from './best_matches';
import type { RowList } from './section';

export type { CategoryMatch };

/** What the search keeps of each part of the list, for one search text and one state of what it searches. */
export interface SearchResult {
  readonly query: string;
  readonly projectsFor: readonly Project[];
  readonly usageFor: UsageScores;
  readonly snippetsVersion: number;
  readonly sourcesVersion: number;
  readonly projects: readonly Hit[];
  /** The sections of the row sources (the catalog among them). */
  readonly categories: readonly ListMatch[];
  readonly snippets: readonly CategoryMatch[];
  /** The rows that top the search, taken from the parts above, and the lists they were taken from. */
  readonly best: readonly BestPick[];
  readonly bestLists: readonly RankedList[];
}

/** How each part makes the rows of some of its hits: the projects, an own category, a row source's section. */
export interface RowsOfHits {
  projects(hits: readonly Hit[]): RowList;
  own(category: number, hits: readonly Hit[]): RowList;
  sourced(match: ListMatch, hits: readonly Hit[]): RowList;
}

/**
 * Moves the best rows of a search across all its parts into the best matches, which top it; the
 * parts keep the rest (a part left with none drops out). Among equal ranks the projects come
 * first, then the own snippets, then the catalog, the order of the sections without a search.
 */
export function withBestMatches(result: SearchResult, rowsOf: RowsOfHits): SearchResult {
  if (result.query === '') return result;
  const lists: RankedList[] = [
    { hits: result.projects, rowsOf: (hits) => rowsOf.projects(hits) },
    ...result.snippets.map((match) => ({ hits: match.marks ?? [], rowsOf: (hits: readonly Hit[]) => rowsOf.own(match.category, hits) })),
    ...result.categories.map((match) => ({ hits: match.marks ?? [], rowsOf: (hits: readonly Hit[]) => rowsOf.sourced(match, hits) })),
  ];
  const best = pickBest(lists);
  if (best.length === 0) return result;
  const taken = lists.map((_, index) => best.filter((pick) => pick.list === index).length);
  const rest = (index: number) => lists[index].hits.slice(taken[index]);
  const ownFrom = 1;
  const catalogFrom = ownFrom + result.snippets.length;
  const left = <M extends CategoryMatch>(matches: readonly M[], from: number): M[] =>
    matches
      .map((match, index) => {
        const hits = rest(from + index);
        return { ...match, positions: hits.map((hit) => hit.position), marks: hits, rank: hits[0]?.rank ?? 0 };
      })
      .filter((match) => match.positions.length > 0);
  return {
    ...result,
    projects: rest(0),
    snippets: left(result.snippets, ownFrom),
    categories: left(result.categories, catalogFrom),
    best,
    bestLists: lists,
  };
}

/** How many rows a search shows. */
export function resultCount(result: SearchResult): number {
  let count = result.projects.length + result.best.length;
  for (const match of [...result.categories, ...result.snippets]) count += match.positions.length;
  return count;
}
