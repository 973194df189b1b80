import type { Project, UserSnippet } from '../lib/bridge';
import { prime, type FieldMarks, type Hit, type HitList, type Query, type SearchEntry } from '../lib/search';

/**
 * The list as data: for one search text, the sections that the registered row sources show,
 * each with the places of its rows best first, and the state that belongs to the list rather
 * than to any one element: where the highlight is, which sections are expanded and which row
 * carries the copied mark. The view draws all three from here; nothing else keeps them.
 *
 * A row source is anything that offers rows under a section header: the catalog, the user's
 * own snippets, the pinned and recent projects, the projects, shell history, and so on. It registers once (`ListModel.register`) and hands over its sections
 * (`ListSource.lists`); each section gives a search entry per row and, for a row the view is
 * about to show, the row as plain data. The model searches the entries, so every source is
 * ranked by the same rules; the view draws any row from its data and carries out its verbs,
 * so a new source needs no view of its own.
 */

/** What a row offers, as data that the view carries out. */
export interface RowVerbs {
  /** The text that a click or Enter copies. */
  readonly copy?: string;
  /** The command that "Run in…" (Alt+Enter) runs in a project the user chooses. */
  readonly runIn?: string;
  /** The project that a click or Enter opens in a terminal, and that Ctrl+Enter, Shift+Enter and Ctrl+P act on. */
  readonly project?: Project;
  /** The command that "Save as snippet" (Ctrl+S) puts in the new-snippet form; nothing is stored unless the user saves it there. */
  readonly save?: string;
  /** The snippet whose placeholders are filled in before its text is copied or run. */
  readonly fill?: UserSnippet;
}

/**
 * What a row can be asked to do: its primary verb (a click, Enter: copy, or open a project in a
 * terminal), or one of its others, each offered only where its data is (`offers`).
 */
export type RowVerb = 'primary' | 'runIn' | 'save' | 'pin' | 'editor' | 'folder';

/** Whether a row with `verbs` offers `verb`. */
export function offers(verbs: RowVerbs, verb: RowVerb): boolean {
  switch (verb) {
    case 'primary':
      return verbs.copy !== undefined || verbs.project !== undefined;
    case 'runIn':
      return verbs.runIn !== undefined;
    case 'save':
      return verbs.save !== undefined;
    case 'pin':
    case 'editor':
    case 'folder':
      return verbs.project !== undefined;
  }
}

/** One row as its source gives it. */
export interface RowData {
  /** Tells the row apart from the other rows of its section; the copied mark is kept under it. */
  readonly key: string;
  readonly kind: 'command' | 'snippet' | 'project' | 'history';
  /**
   * Its texts: the name, the command (the text in its chip: a project's is its branch), the
   * description (the line under the name: a project's path below its projects folder); "" for
   * none. Its marks follow this order.
   */
  readonly fields: readonly [name: string, command: string, description: string];
  /** The key its uses are kept under, which ranks the next search. */
  readonly useKey: string;
  readonly verbs: RowVerbs;
  /** Whether the row's project is pinned. */
  readonly pinned?: boolean;
}

/** One row as the list shows it: its data, and what the search made of it. */
export interface ListRow extends RowData {
  readonly marks: FieldMarks;
  readonly rank: number;
}

/** One section of a source. */
export interface SourceList {
  /** Unique across all sources; the expanded section is kept under it. */
  readonly key: string;
  readonly icon: string;
  readonly title: string;
  /** How many rows it has. */
  readonly count: number;
  /** One search entry per row, in the section's own order (see `searchEntry`). */
  readonly entries: readonly SearchEntry[];
  /** The row at `position` of `entries`. */
  row(position: number): RowData;
  /** How its header folds it; with the other sections (one expanded at a time) when not given. */
  readonly folding?: Folding;
  /** Whether it shows without a search when it has no rows (the header says what is missing). */
  readonly keepsEmpty?: boolean;
  /**
   * Where its rows' fields and their search entries' fields differ: for each field of a row (name,
   * command, description), the field of its entry whose matched characters it marks, or null for
   * none. Without it, a row's fields are its entry's first three.
   */
  readonly marksFrom?: MarksFrom;
}

/** For each field of a row, the field of its search entry that it shows, or null. */
export type MarksFrom = readonly [name: number | null, command: number | null, description: number | null];

/** What a section says of itself: its key, icon and title, how it folds and shows, and where its rows' marks come from. */
export type SectionHead = Pick<SourceList, 'key' | 'icon' | 'title' | 'folding' | 'keepsEmpty' | 'marksFrom'>;

/** How long one turn of making search entries ahead may keep the page busy, when the browser cannot say how long it is idle. */
const kAheadSliceMs = 4;

/** Runs `work` when the page is idle, with the milliseconds it may take, or soon after with a short turn where the browser cannot say. */
function whenIdle(work: (budgetMs: () => number) => void): void {
  if (typeof requestIdleCallback === 'function') {
    requestIdleCallback((deadline) => work(() => deadline.timeRemaining()));
    return;
  }
  setTimeout(() => {
    const end = performance.now() + kAheadSliceMs;
    work(() => end - performance.now());
  }, 0);
}

/**
 * The section `head` of one row per item of `items`: `entry` gives an item's search entry, and
 * `row` its row as data. The entries are made ahead, a slice at a time while the page is idle, and
 * then made ready for their first search (`prime`), so that the first keystroke after a long list
 * arrives need not make tens of thousands of them; a search that comes first makes the rest at once.
 */
export function sectionOf<T>(head: SectionHead, items: readonly T[], entry: (item: T) => SearchEntry, row: (item: T) => RowData): SourceList {
  const made: SearchEntry[] = [];
  const makeAhead = (budgetMs: () => number) => {
    // At least one a turn, so that a page that is never idle for long still gets them all.
    do {
      if (made.length < items.length) made.push(entry(items[made.length]));
    } while (made.length < items.length && budgetMs() > 1);
    whenIdle(made.length < items.length ? makeAhead : () => prime(made));
  };
  if (items.length > 0) whenIdle(makeAhead);
  return {
    ...head,
    count: items.length,
    get entries() {
      while (made.length < items.length) made.push(entry(items[made.length]));
      return made;
    },
    row: (position) => row(items[position]),
  };
}

/** A provider of rows. */
export interface ListSource {
  /** Whether its sections show only while searching (a list too long to browse). */
  readonly onlyWhileSearching?: boolean;
  /** Whether its sections show only without a search (a short list that the search would repeat). */
  readonly onlyWithoutSearch?: boolean;
  /** Its sections now, in the order shown without a search. Tell the model when they change. */
  lists(): readonly SourceList[];
}

/**
 * A place of the highlight: row `index` of the section kept under `section`, whose key is `row`,
 * or that section's header (`kHeader`, with `row` empty).
 */
export interface Place {
  readonly section: string;
  readonly index: number;
  readonly row: string;
}

/** The index of a section's header among the places of the highlight. */
export const kHeader = -1;

/**
 * How a section's header folds it: as one of the sections of which one at a time is expanded (the
 * snippets' sections), or on its own, starting expanded (Pinned, Recent) or folded (Projects).
 */
export type Folding = 'shared' | 'alone-expanded' | 'alone-folded';

const kNoMarks: FieldMarks = [];
const kNoPlaces: readonly number[] = [];

/** The marks of a hit as the fields of its row carry them, made once per hit's marks (the view keeps a row's marks while they are the same). */
const rowMarksOf = new WeakMap<FieldMarks, FieldMarks>();

/** The search's `marks` of an entry, moved to the fields of its row as `from` says. */
function rowMarks(marks: FieldMarks, from: MarksFrom | undefined): FieldMarks {
  if (from === undefined || marks.length === 0) return marks;
  let moved = rowMarksOf.get(marks);
  if (moved === undefined) {
    moved = from.map((field) => (field === null ? kNoPlaces : (marks[field] ?? kNoPlaces)));
    rowMarksOf.set(marks, moved);
  }
  return moved;
}
/** How long a copied row carries the copied mark. */
const kCopiedMarkMs = 1500;

/**
 * A section of a source as a search leaves it: how many of its rows show, their hits best first
 * (none without a search, when every row shows in its own order), and the rank of the best.
 */
export interface ListMatch {
  readonly list: SourceList;
  readonly source: ListSource;
  readonly count: number;
  /** Read as far as the view shows them: a long result is put in order only that far. */
  readonly hits: HitList | null;
  readonly rank: number;
}

/** The match of section `list` of `source` that shows `hits` (every row in its own order for null), the best ranked `rank`. */
export function listMatch(list: SourceList, source: ListSource, hits: HitList | null, rank: number): ListMatch {
  return { list, source, count: hits === null ? list.count : hits.length, hits, rank };
}

/** A section, and the source that gave it. */
interface Listed {
  readonly list: SourceList;
  readonly source: ListSource;
}

export class ListModel {
  private readonly registered: ListSource[] = [];
  private all: readonly Listed[] = [];
  private browsed: readonly Listed[] = [];
  private revision = 0;
  private listedAt = -1;
  /** The key of the one expanded section without a search (own and catalog sections share it), or null. */
  expanded: string | null = null;
  /** Whether each section that folds on its own is expanded, once its header was used. */
  private readonly alone = new Map<string, boolean>();
  /** The key of the row that carries the copied mark, or null. */
  copied: string | null = null;
  /** Where the highlight is, or null: typing, clearing the search and every new show start from none. */
  highlight: Place | null = null;

  register(source: ListSource): void {
    this.registered.push(source);
    this.changed();
  }

  /** The registered sources, in the order registered: the order of their sections without a search. */
  get sources(): readonly ListSource[] {
    return this.registered;
  }

  /** Called after a source or the copied mark changed, to show the list again. */
  onChanged: () => void = () => {};

  /**
   * Puts the copied mark on the row kept under `key` for a moment. Each copy starts its own timer,
   * and each timer clears whatever mark shows when it fires.
   */
  markCopied(key: string): void {
    this.copied = key;
    this.onChanged();
    setTimeout(() => {
      this.copied = null;
      this.onChanged();
    }, kCopiedMarkMs);
  }

  /** Says that a source's sections or rows changed: they are read again and the list shown again. */
  changed(): void {
    ++this.revision;
    this.onChanged();
  }

  /** Changes whenever a source does: a result kept for an older one is stale. */
  get version(): number {
    return this.revision;
  }

  /** The sections that may show for `searching`, in their order without a search. */
  lists(searching: boolean): readonly SourceList[] {
    return this.listed(searching).map((listed) => listed.list);
  }

  private listed(searching: boolean): readonly Listed[] {
    if (this.listedAt !== this.revision) {
      const all: Listed[] = [];
      const browsed: Listed[] = [];
      for (const source of this.registered) {
        for (const list of source.lists()) {
          if (source.onlyWithoutSearch !== true) all.push({ list, source });
          if (source.onlyWhileSearching !== true) browsed.push({ list, source });
        }
      }
      this.all = all;
      this.browsed = browsed;
      this.listedAt = this.revision;
    }
    return searching ? this.all : this.browsed;
  }

  /** The sections that `query` keeps (all, for an empty one), each with its rows best first. */
  matching(query: Query): ListMatch[] {
    const kept: ListMatch[] = [];
    for (const { list, source } of this.listed(!query.empty)) {
      if (query.empty) {
        // Without a search every row shows in its own order; the entries need not even be made.
        if (list.count > 0 || list.keepsEmpty === true) kept.push(listMatch(list, source, null, 0));
        continue;
      }
      const hits = query.find(list.entries);
      const best = hits.at(0);
      if (best !== undefined) kept.push(listMatch(list, source, hits, best.rank));
    }
    return kept;
  }

  /** Row `position` of `list`, with the search's `hit` (none without a search). */
  row(list: SourceList, position: number, hit: Hit | null): ListRow {
    return { ...list.row(position), marks: rowMarks(hit?.marks ?? kNoMarks, list.marksFrom), rank: hit?.rank ?? 0 };
  }

  /**
   * Whether section `key`, which folds as `folding` says, shows its rows: every section does while
   * searching; else the one expanded of those that share, or a section that folds alone as its
   * header last left it.
   */
  isExpanded(key: string, searching: boolean, folding: Folding = 'shared'): boolean {
    if (searching) return true;
    if (folding === 'shared') return this.expanded === key;
    return this.alone.get(key) ?? folding === 'alone-expanded';
  }

  /**
   * Expands section `key` or folds it, as a click on its header does. Of the sections that share,
   * expanding one folds the one expanded before.
   */
  toggle(key: string, folding: Folding = 'shared'): void {
    if (folding === 'shared') this.expanded = this.expanded === key ? null : key;
    else this.alone.set(key, !this.isExpanded(key, false, folding));
  }
}
