import { go, prepare, type Prepared } from 'fuzzysort';

/**
 * How the search text finds and ranks entries. An entry is found when the characters of the
 * search text appear in its fields in order, each space-separated word in some field, as fzf and
 * the launchers that developers already use find them: `gco` finds "git checkout", `gdst` finds
 * "git diff --staged". Scores come from fuzzysort (bonuses for word starts after a space, `/`,
 * `-`, `_`, `.` and camelCase, for runs of consecutive characters and for the start of a field;
 * a penalty for gaps). It scored our rows as well as fzf's own algorithm on the queries that
 * matter here and about eight times faster, which a popup that re-ranks 5,000 rows per keystroke
 * needs.
 *
 * On top of that score, two rules of our own: an entry that holds the search text as one
 * contiguous piece ranks above any scattered match, and within each of these two tiers the
 * entries the user acts on often and lately come first (frecency, kept by the native side).
 * Accents fold on both sides, so `resume` finds "résumé".
 */

/** Places of the matched characters in each field of an entry (empty for a field that did not match). */
export type FieldMarks = readonly (readonly number[])[];

/** One entry that the search can find: its fields, prepared once, and the key its uses are kept under. */
export interface SearchEntry {
  readonly targets: readonly (Prepared | null)[];
  /** The fields folded for the contiguous-piece test. */
  readonly folded: readonly string[];
  readonly usageKey: string;
}

/** Something that carries the marks of one row. */
export interface Marked {
  readonly marks: FieldMarks;
}

/** One entry that the search kept: its place in the list searched, its rank and its marks. */
export interface Hit extends Marked {
  readonly position: number;
  readonly rank: number;
}

/**
 * The hits of one search of a list, best first, read one at a time: a long result is put in order
 * only as far as it is read, since a keystroke shows the first few rows of tens of thousands. A
 * plain array of hits is one too.
 */
export interface HitList {
  readonly length: number;
  /** Hit `index` (from 0), or undefined past the end. */
  at(index: number): Hit | undefined;
  /** What `each` makes of every hit, best first: the whole list in order at once. */
  map<T>(each: (hit: Hit, index: number) => T): T[];
}

/** Every hit of `hits`, best first, made into what `each` makes of it. */
function mapHits<T>(hits: HitList, each: (hit: Hit, index: number) => T): T[] {
  return Array.from({ length: hits.length }, (_, index) => each(hits.at(index)!, index));
}

/** The hits of `hits` from `start` on. */
export function hitsFrom(hits: HitList, start: number): HitList {
  if (start === 0) return hits;
  const rest: HitList = {
    length: Math.max(0, hits.length - start),
    at: (index) => (index < 0 ? undefined : hits.at(start + index)),
    map: (each) => mapHits(rest, each),
  };
  return rest;
}

/** How often and how lately each use key was acted on; higher is more. */
export type UsageScores = ReadonlyMap<string, number>;

/** A text folded the way the search compares it: accents dropped, then lower-cased. */
export function folded(text: string): string {
  // Most texts are plain ASCII, which need no decomposition.
  // eslint-disable-next-line no-control-regex
  if (/^[\x00-\x7f]*$/.test(text)) return text.toLowerCase();
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

/** The entry for `fields` (missing or empty ones are skipped but keep their place), kept under `usageKey`. */
export function searchEntry(fields: readonly (string | undefined)[], usageKey: string): SearchEntry {
  return {
    targets: fields.map((field) => (field === undefined || field === '' ? null : prepare(field))),
    folded: fields.map((field) => (field === undefined ? '' : folded(field))),
    usageKey,
  };
}

/** The key under which the uses of a command text are kept. */
export function commandUsageKey(command: string): string {
  return `command:${command}`;
}

/** The key under which the uses of a project folder are kept. */
export function projectUsageKey(path: string): string {
  return `project:${path}`;
}

/**
 * How much frecency lifts a match: from 1 for an entry never used towards 2 for one used very
 * often and lately. It saturates, so that use reorders close matches but never lets a poor match
 * of a much-used entry pass a far better one of an unused entry.
 */
export function usageBoost(frecency: number): number {
  if (!(frecency > 0)) return 1;
  return 1 + frecency / (frecency + 4);
}

// The tiers: a contiguous piece of the search text, then any scattered match. Ranks of one tier
// lie in [tier, tier + 2).
const kContiguousTier = 2;

const kMaxFields = 8;
const kKey = Array.from({ length: kMaxFields }, (_, field) => (entry: SearchEntry) => entry.targets[field] ?? null);
/** The keys of the first `width` fields, one array per width. */
const kKeys = Array.from({ length: kMaxFields + 1 }, (_, width) => kKey.slice(0, width));
const kNoMarks: readonly number[] = [];
const kNoFieldMarks: FieldMarks = [];

/**
 * A kept entry whose marks are worked out only when its row is shown: most rows of a long result
 * never are. They are found by matching the entry alone again, since fuzzysort reuses the places it
 * found in an entry for the entry's next search, and a kept result may be shown again later.
 */
class FoundHit implements Hit {
  private shown: FieldMarks | null = null;

  constructor(
    readonly position: number,
    readonly rank: number,
    private readonly entry: SearchEntry | null,
    private readonly text: string,
  ) {}

  get marks(): FieldMarks {
    if (this.shown === null) {
      const entry = this.entry;
      const result = entry === null ? undefined : go(this.text, [entry], { keys: kKeys[entry.targets.length], threshold: 0, limit: 0 })[0];
      const marks: (readonly number[])[] = [];
      if (entry !== null && result !== undefined) for (let field = 0; field < entry.targets.length; ++field) marks.push(result[field]?.indexes ?? kNoMarks);
      this.shown = result === undefined ? kNoFieldMarks : marks;
    }
    return this.shown;
  }
}

/**
 * A search puts this many of its best hits in order when they are first read (about a window of
 * rows); reading past them orders four times as many, and so on, until the rest is sorted whole.
 */
const kFirstOrdered = 32;

/** Whether found hit `a` ranks below found hit `b`: a lower rank, or an equal one found later. */
function ranksBelow(ranks: Float64Array, a: number, b: number): boolean {
  return ranks[a] < ranks[b] || (ranks[a] === ranks[b] && a > b);
}

/**
 * The `count` best of the hits ranked `ranks`, best first: one pass with a heap of the best so
 * far, whose worst is on top, instead of a sort of all of them.
 */
function bestOf(ranks: Float64Array, count: number): Int32Array {
  const heap = new Int32Array(count);
  let size = 0;
  for (let hit = 0; hit < ranks.length; ++hit) {
    let at: number;
    if (size < count) {
      at = size++;
      // Up: the new hit climbs above every better one.
      while (at > 0) {
        const parent = (at - 1) >> 1;
        if (!ranksBelow(ranks, hit, heap[parent])) break;
        heap[at] = heap[parent];
        at = parent;
      }
      heap[at] = hit;
      continue;
    }
    // Hits come in the order found, so a hit that only ties the worst kept one ranks below it.
    if (ranks[hit] <= ranks[heap[0]]) continue;
    // Down: the new hit replaces the worst and sinks below the worse of its children.
    at = 0;
    for (;;) {
      let child = 2 * at + 1;
      if (child >= size) break;
      if (child + 1 < size && ranksBelow(ranks, heap[child + 1], heap[child])) ++child;
      if (!ranksBelow(ranks, heap[child], hit)) break;
      heap[at] = heap[child];
      at = child;
    }
    heap[at] = hit;
  }
  return heap.subarray(0, size).sort((a, b) => ranks[b] - ranks[a] || a - b);
}

/**
 * What one search of a list kept, as flat arrays in the order the entries were found (which is
 * their order in the list): their places and ranks. The order by rank is worked out as far as it
 * is read, and a hit's object (and its marks) only for the hits read.
 */
class RankedHits implements HitList {
  private order: Int32Array | null = null;
  /** The hit that ranks first, found before any order is worked out; -1 until then. */
  private best = -1;
  private readonly read = new Map<number, Hit>();

  constructor(
    /** Ascending. */
    readonly positions: Int32Array,
    private readonly ranks: Float64Array,
    private readonly entries: readonly SearchEntry[] | null,
    private readonly text: string,
  ) {}

  get length(): number {
    return this.positions.length;
  }

  at(index: number): Hit | undefined {
    if (!(index >= 0 && index < this.positions.length)) return undefined;
    const ranks = this.ranks;
    let order = this.order;
    if (order === null && index === 0) {
      // The best alone (the rank of a section, the top of the best matches) needs no order: most
      // sections of a long search are out of view and never read past it.
      if (this.best < 0) {
        let best = 0;
        for (let hit = 1; hit < ranks.length; ++hit) if (ranks[hit] > ranks[best]) best = hit;
        this.best = best;
      }
      return this.hitOf(this.best);
    }
    if (order === null || index >= order.length) {
      const count = Math.max(kFirstOrdered, 4 * (order?.length ?? 0), index + 1);
      if (2 * count < ranks.length) {
        order = bestOf(ranks, count);
      } else {
        order = new Int32Array(ranks.length);
        for (let hit = 0; hit < order.length; ++hit) order[hit] = hit;
        order.sort((a, b) => ranks[b] - ranks[a] || a - b);
      }
      this.order = order;
    }
    return this.hitOf(order[index]);
  }

  /** The hit found `found`-th, made the first time it is read. */
  private hitOf(found: number): Hit {
    let hit = this.read.get(found);
    if (hit === undefined) {
      const position = this.positions[found];
      hit = new FoundHit(position, this.ranks[found], this.entries === null ? null : this.entries[position], this.text);
      this.read.set(found, hit);
    }
    return hit;
  }

  map<T>(each: (hit: Hit, index: number) => T): T[] {
    return mapHits(this, each);
  }
}

/** What one search of a list kept: its text, the uses it ranked by, and its hits. */
interface Found {
  readonly text: string;
  readonly usage: UsageScores;
  readonly hits: RankedHits;
}

/** The uses of a search that ranks by none: one map, so that its held searches serve the next one. */
const kNoUses: UsageScores = new Map();

/** The most searches of one list that are held: one per character of a long search text. */
const kMostHeld = 64;

/** The bits of `letters`: one per letter a-z and one for all digits. */
const kEveryLetter = (1 << 27) - 1;

/**
 * The letters (a-z, case aside) and digits that `text` holds, as bits, and `beyondAscii` for each
 * character beyond ASCII. fuzzysort finds an entry only when its fields hold every letter and digit
 * of the search text, so an entry whose bits lack one of the text's can be passed over unscored.
 * fuzzysort folds other characters into letters ("é", "ø" and "ł" among them), so an entry that
 * holds any takes every bit; the text's own such characters require none.
 */
function letters(text: string, beyondAscii: number): number {
  let bits = 0;
  for (let at = 0; at < text.length; ++at) {
    const code = text.charCodeAt(at);
    // Of ASCII, only "A"-"Z" and "a"-"z" give a lower-case letter with the 0x20 bit set.
    const lower = code | 0x20;
    if (code > 0x7f) bits |= beyondAscii;
    else if (code >= 0x30 && code <= 0x39) bits |= 1 << 26;
    else if (lower >= 0x61 && lower <= 0x7a) bits |= 1 << (lower - 0x61);
  }
  return bits;
}

/**
 * What the searches of one list share: the most fields of an entry, the letters of each entry,
 * places for the candidates and the hits of a search as it runs, and what the searches for the
 * text typed so far kept, shortest text first, each text extending the one before: typing on
 * narrows the last of them, erasing goes back to one of them.
 */
interface ListMemo {
  readonly width: number;
  readonly letters: Int32Array;
  readonly candidates: Int32Array;
  readonly positions: Int32Array;
  readonly ranks: Float64Array;
  readonly held: Found[];
}

const memos = new WeakMap<readonly SearchEntry[], ListMemo>();

function memoOf(entries: readonly SearchEntry[]): ListMemo {
  let memo = memos.get(entries);
  if (memo === undefined) {
    const count = entries.length;
    const held = new Int32Array(count);
    let width = 0;
    entries.forEach((entry, position) => {
      width = Math.max(width, entry.targets.length);
      for (const target of entry.targets) if (target !== null) held[position] |= letters(target.target, kEveryLetter);
    });
    memo = { width, letters: held, candidates: new Int32Array(count), positions: new Int32Array(count), ranks: new Float64Array(count), held: [] };
    memos.set(entries, memo);
  }
  return memo;
}

/** A list at least this long warms the search up; a shorter one would not run its code often enough. */
const kWarmingEntries = 500;
/** The text of the search that warms the search up: a letter that most texts hold. */
const kWarmingText = 'e';
/** How many of the warming search's hits have their marks worked out, as a keystroke shows them. */
const kWarmingShown = 16;
let warmedUp = false;

/**
 * Gets `entries` ready for their first search, while the page is idle: the letters of each entry
 * are counted now rather than at the first keystroke. The first long list also runs, once per
 * page, one search whose result is dropped: until then the search's code has never run, and the
 * first keystroke after start would take several times as long as the ones after it.
 */
export function prime(entries: readonly SearchEntry[]): void {
  const memo = memoOf(entries);
  if (warmedUp || entries.length < kWarmingEntries) return;
  warmedUp = true;
  const hits = new Query(kWarmingText).find(entries);
  for (let index = 0; index < kWarmingShown; ++index) void hits.at(index)?.marks;
  // The next search starts afresh: nothing typed ever extends this text.
  memo.held.length = 0;
}

/** Whether one of `fields` holds `piece`. */
function holds(fields: readonly string[], piece: string): boolean {
  for (const field of fields) if (field.includes(piece)) return true;
  return false;
}

/** A search text, ready to rank entries. */
export class Query {
  readonly text: string;
  private readonly piece: string;
  private readonly letters: number;

  constructor(
    text: string,
    private readonly usage: UsageScores = kNoUses,
  ) {
    this.text = text.trim();
    this.piece = folded(this.text);
    this.letters = letters(this.text, 0);
  }

  /** Whether the query finds everything: it is empty or only spaces. */
  get empty(): boolean {
    return this.text === '';
  }

  /** The entries of `entries` that the search keeps, best first; equal ranks keep their order. */
  find(entries: readonly SearchEntry[]): HitList {
    if (this.empty) return new RankedHits(Int32Array.from(entries.keys()), new Float64Array(entries.length), null, '');
    const memo = memoOf(entries);
    const held = memo.held;
    // Only the searches for the beginnings of this text, ranked by the same uses, still serve.
    while (held.length > 0 && (held[held.length - 1].usage !== this.usage || !this.text.startsWith(held[held.length - 1].text))) held.pop();
    const last = held[held.length - 1];
    if (last?.text === this.text) return last.hits;
    // Typing on only narrows a search: what the longer text finds, the shorter one found too. Of
    // those, only the entries that hold every letter of the text are handed to fuzzysort.
    const { candidates: places, positions, ranks } = memo;
    const need = this.letters;
    let candidateCount = 0;
    if (last === undefined) {
      for (let position = 0; position < entries.length; ++position) if ((memo.letters[position] & need) === need) places[candidateCount++] = position;
    } else {
      for (const position of last.hits.positions) if ((memo.letters[position] & need) === need) places[candidateCount++] = position;
    }
    const candidates = candidateCount === entries.length ? entries : Array.from(places.subarray(0, candidateCount), (position) => entries[position]);
    const piece = this.piece;
    const usage = this.usage;
    const ranked = usage.size > 0;
    let count = 0;
    let next = 0;
    // fuzzysort hands each match to `scoreFn`, in the order of the candidates, with its score over
    // all fields. Its rank goes straight into the flat arrays; the 0 returned tells fuzzysort to
    // keep nothing, so that no result list is built and nothing is sorted that is not shown.
    go(this.text, candidates, {
      keys: kKeys[memo.width],
      threshold: 0,
      limit: 0,
      scoreFn: (result) => {
        const entry = result.obj;
        while (next < candidates.length && candidates[next] !== entry) ++next;
        const contiguous = holds(entry.folded, piece);
        const score = Math.min(result.score * usageBoost(ranked ? (usage.get(entry.usageKey) ?? 0) : 0), 1.999);
        positions[count] = places[next];
        ranks[count] = (contiguous ? kContiguousTier : 0) + score;
        ++count;
        ++next;
        return 0;
      },
    });
    const hits = new RankedHits(positions.slice(0, count), ranks.slice(0, count), entries, this.text);
    if (held.length >= kMostHeld) held.shift();
    held.push({ text: this.text, usage: this.usage, hits });
    return hits;
  }
}

/**
 * Fills `node` with `text`, the characters at `marks` wrapped in `<mark>`: every piece is a text
 * node, so no text is ever read as markup.
 */
export function showMarked(node: Element, text: string, marks: readonly number[]): void {
  if (marks.length === 0) {
    if (node.childNodes.length !== 1 || node.firstChild?.nodeType !== Node.TEXT_NODE || node.textContent !== text) node.textContent = text;
    return;
  }
  const parts: Node[] = [];
  let plainFrom = 0;
  let at = 0;
  const sorted = [...marks].sort((a, b) => a - b);
  while (at < sorted.length) {
    const start = sorted[at];
    let end = start + 1;
    while (at + 1 < sorted.length && sorted[at + 1] === end) {
      ++at;
      ++end;
    }
    ++at;
    if (start > plainFrom) parts.push(document.createTextNode(text.slice(plainFrom, start)));
    const mark = document.createElement('mark');
    mark.textContent = text.slice(start, end);
    parts.push(mark);
    plainFrom = end;
  }
  if (plainFrom < text.length) parts.push(document.createTextNode(text.slice(plainFrom)));
  node.replaceChildren(...parts);
}
