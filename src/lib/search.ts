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
const kKeys = Array.from({ length: kMaxFields }, (_, field) => (entry: SearchEntry) => entry.targets[field] ?? null);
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
      const result = entry === null ? undefined : go(this.text, [entry], { keys: kKeys.slice(0, entry.targets.length), threshold: 0, limit: 0 })[0];
      const marks: (readonly number[])[] = [];
      if (entry !== null && result !== undefined) for (let field = 0; field < entry.targets.length; ++field) marks.push(result[field]?.indexes ?? kNoMarks);
      this.shown = result === undefined ? kNoFieldMarks : marks;
    }
    return this.shown;
  }
}

/** What one search of a list kept: its text, the uses it ranked by, the hits and their entries. */
interface Found {
  readonly text: string;
  readonly usage: UsageScores;
  readonly hits: readonly Hit[];
  readonly kept: readonly SearchEntry[];
}

/** The uses of a search that ranks by none: one map, so that its held searches serve the next one. */
const kNoUses: UsageScores = new Map();

/** The most searches of one list that are held: one per character of a long search text. */
const kMostHeld = 64;

/**
 * The places of a list's entries, and what the searches for the text typed so far kept, shortest
 * text first, each text extending the one before: typing on narrows the last of them, erasing
 * goes back to one of them.
 */
interface ListMemo {
  readonly positions: Map<SearchEntry, number>;
  readonly held: Found[];
}

const memos = new WeakMap<readonly SearchEntry[], ListMemo>();

function memoOf(entries: readonly SearchEntry[]): ListMemo {
  let memo = memos.get(entries);
  if (memo === undefined) {
    const positions = new Map<SearchEntry, number>();
    entries.forEach((entry, position) => positions.set(entry, position));
    memo = { positions, held: [] };
    memos.set(entries, memo);
  }
  return memo;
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

  constructor(
    text: string,
    private readonly usage: UsageScores = kNoUses,
  ) {
    this.text = text.trim();
    this.piece = folded(this.text);
  }

  /** Whether the query finds everything: it is empty or only spaces. */
  get empty(): boolean {
    return this.text === '';
  }

  /** The entries of `entries` that the search keeps, best first; equal ranks keep their order. */
  find(entries: readonly SearchEntry[]): readonly Hit[] {
    if (this.empty) return entries.map((_, position) => new FoundHit(position, 0, null, ''));
    const memo = memoOf(entries);
    const held = memo.held;
    // Only the searches for the beginnings of this text, ranked by the same uses, still serve.
    while (held.length > 0 && (held[held.length - 1].usage !== this.usage || !this.text.startsWith(held[held.length - 1].text))) held.pop();
    const last = held[held.length - 1];
    if (last?.text === this.text) return last.hits;
    // Typing on only narrows a search: what the longer text finds, the shorter one found too.
    const candidates = last === undefined ? entries : last.kept;
    const width = entries.reduce((most, entry) => Math.max(most, entry.targets.length), 0);
    const results = go(this.text, candidates, { keys: kKeys.slice(0, width), threshold: 0, limit: 0 });
    const hits: Hit[] = [];
    const kept: SearchEntry[] = [];
    for (const result of results) {
      const entry = result.obj;
      kept.push(entry);
      const contiguous = holds(entry.folded, this.piece);
      const score = Math.min(result.score * usageBoost(this.usage.get(entry.usageKey) ?? 0), 1.999);
      hits.push(new FoundHit(memo.positions.get(entry)!, (contiguous ? kContiguousTier : 0) + score, entry, this.text));
    }
    hits.sort((a, b) => b.rank - a.rank || a.position - b.position);
    if (held.length >= kMostHeld) held.shift();
    held.push({ text: this.text, usage: this.usage, hits, kept });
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
