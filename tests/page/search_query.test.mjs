// The search on its own, as typing uses it: a text reached by typing on or by erasing finds the
// same rows in the same order, with the same marks, as the same text searched afresh, and a long
// result read from its first rows gives what a plain search that ranks and sorts every hit gives.
// The module is bundled as it stands, with fuzzysort.

import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { build } from 'esbuild';
import { go } from 'fuzzysort';
import { repoDir } from './harness.mjs';

const bundled = await build({
  entryPoints: [path.join(repoDir, 'src/lib/search.ts')],
  bundle: true,
  format: 'esm',
  platform: 'neutral',
  write: false,
  logLevel: 'silent',
});
const { Query, searchEntry, folded, usageBoost, prime } = await import(`data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString('base64')}`);

const kRows = [
  ['Status', 'git status', 'Show the working tree status'],
  ['Stash', 'git stash', 'Stash the changes in a dirty working directory'],
  ['Add all', 'git add -A', 'Stage every change'],
  ['Résumé', 'open résumé.pdf', undefined],
  ['Kill port', 'kill $(lsof -t -i:3000)', 'Stop whatever listens on a port'],
  ['api', 'code/api', 'main'],
  ['api', 'work/api', 'feature/status-page'],
];

/** The rows as search entries, made anew for each call: a fresh list holds no earlier search. */
function entries() {
  return kRows.map((fields, i) => searchEntry(fields, `row:${i}`));
}

/** What a search shows of each hit: its place, its rank and its marks. */
function shown(hits) {
  return hits.map((hit) => ({ position: hit.position, rank: hit.rank, marks: hit.marks.map((field) => [...field]) }));
}

test('typing on and erasing find what the same text finds afresh, in the same order with the same marks', () => {
  const usage = new Map([['row:1', 5], ['row:6', 2]]);
  const kTyped = [
    ['g', 'gi', 'git', 'git ', 'git s', 'git st', 'git s', 'git ', 'git', 'gi', 'g'],
    ['s', 'st', 'sta', 'stat', 'sta', 'st', 's', 'sa', 'sa '],
    ['r', 'ré', 'rés', 'résu', 'résum', 'résumé', 'rés', 'r', 're', 'res', 'resume'],
    ['a', 'ap', 'api', 'api m', 'api ma', 'api', 'ap', 'a', 'ap', 'api s'],
    ['k', 'ki', 'kil', 'x', 'xy', 'x', 'k', 'ki'],
  ];
  for (const typed of kTyped) {
    const list = entries();
    for (const text of typed) {
      const found = shown(new Query(text, usage).find(list));
      assert.deepEqual(found, shown(new Query(text, usage).find(entries())), `${JSON.stringify(text)} after ${JSON.stringify(typed)}`);
    }
  }
});

test('a search ranked by other uses ranks afresh, and a hit keeps the marks of its own text after later searches', () => {
  const list = entries();
  const before = new Query('st', new Map()).find(list);
  const marksBefore = shown(new Query('st', new Map()).find(entries()));
  new Query('sta', new Map()).find(list);
  new Query('status', new Map()).find(list);
  assert.deepEqual(shown(before), marksBefore, 'the marks are read only now, after two longer searches of the same rows');
  const used = new Map([['row:1', 50]]);
  assert.deepEqual(shown(new Query('st', used).find(list)), shown(new Query('st', used).find(entries())));
  assert.notDeepEqual(shown(new Query('st', used).find(list)).map((hit) => hit.rank), marksBefore.map((hit) => hit.rank));
});

/**
 * The search done plainly, as a reference: fuzzysort ranks every entry by itself, each hit gets
 * its rank (a contiguous piece first, then the score lifted by its uses), and all hits are sorted.
 */
function plainSearch(text, list, usage) {
  const width = Math.max(...list.map((entry) => entry.targets.length));
  const keys = Array.from({ length: width }, (_, field) => (entry) => entry.targets[field] ?? null);
  const piece = folded(text.trim());
  return go(text.trim(), list, { keys, threshold: 0, limit: 0 })
    .map((result) => ({
      position: list.indexOf(result.obj),
      rank: (result.obj.folded.some((field) => field.includes(piece)) ? 2 : 0) + Math.min(result.score * usageBoost(usage.get(result.obj.usageKey) ?? 0), 1.999),
    }))
    .sort((a, b) => b.rank - a.rank || a.position - b.position);
}

test('a long result read from its first rows, typed on or erased, is what a plain search of every hit gives', () => {
  // Hundreds of projects, most of them ties: the first rows of a result are picked from all its
  // hits without a sort of all of them, and the rest are put in order when they are read. Entries
  // without a letter of the text are passed over unscored.
  const kNames = ['alpha', 'bravo', 'charlie', 'delta', 'echo'];
  const fields = Array.from({ length: 400 }, (_, i) => [`${kNames[i % kNames.length]}-${String(i).padStart(3, '0')}`, i % 4 === 0 ? `code/${kNames[(i * 7) % 5]}` : undefined, i % 3 === 0 ? 'main' : 'feature/a-de']);
  // Letters that fuzzysort folds from others: "ø" is found by "o", "ł" by "l".
  fields.push(...kRows, ['Søren', 'cd ~/søren', undefined], ['Łódź', 'open łódź.txt', undefined]);
  const list = fields.map((row, i) => searchEntry(row, `row:${i}`));
  const fresh = () => fields.map((row, i) => searchEntry(row, `row:${i}`));
  const kTyped = [
    ['a', 'al', 'alp', 'al', 'a', 'a ', 'a m', 'a ma', 'a m', 'a'],
    ['e', 'ec', 'e', 'ea', 'ead', 'e'],
    ['d', 'de', 'del', 'de', 'dx', 'd', '0', '01', '0'],
    ['m', 'ma', 'mai', 'main', 'mai', 'c', 'co', 'cod', 'code/'],
    ['s', 'so', 'sor', 'sore', 'l', 'lo', 'lod', 'lodz', 'Ł', 'ŁÓ', 'ø'],
  ];
  for (const usage of [new Map(), new Map(fields.map((_, i) => [`row:${i}`, (i * 13) % 11]))]) {
    for (const typed of kTyped) {
      for (const text of typed) {
        const expected = plainSearch(text, fresh(), usage);
        const hits = new Query(text, usage).find(list);
        const label = `${JSON.stringify(text)} after ${JSON.stringify(typed)}, ${usage.size} uses`;
        assert.equal(hits.length, expected.length, label);
        const first = Array.from({ length: Math.min(5, hits.length) }, (_, index) => hits.at(index));
        assert.deepEqual(first.map((hit) => ({ position: hit.position, rank: hit.rank })), expected.slice(0, 5), `the first rows: ${label}`);
        assert.deepEqual(hits.map((hit) => ({ position: hit.position, rank: hit.rank })), expected, `every row: ${label}`);
      }
    }
  }
});

test('a list made ready while idle, which warms the search up on it, finds what a fresh list finds', () => {
  // Long enough for the warming search, which searches it once and drops what it found.
  const fields = Array.from({ length: 600 }, (_, i) => [`${['echo', 'delta', 'kilo'][i % 3]}-${i}`, i % 2 === 0 ? 'main' : undefined, undefined]);
  const make = () => fields.map((row, i) => searchEntry(row, `row:${i}`));
  const primed = make();
  prime(primed);
  const usage = new Map([['row:4', 9]]);
  for (const [text, uses] of [['e', undefined], ['ex', undefined], ['e', usage], ['k', usage], ['ki', usage], ['e', undefined]]) {
    assert.deepEqual(shown(new Query(text, uses).find(primed)), shown(new Query(text, uses).find(make())), `${text}, ${uses === undefined ? 'no' : 'with'} uses`);
  }
});
