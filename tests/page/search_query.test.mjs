// The search on its own, as typing uses it: a text reached by typing on or by erasing finds the
// same rows in the same order, with the same marks, as the same text searched afresh. The module
// is bundled as it stands, with fuzzysort.

import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { build } from 'esbuild';
import { repoDir } from './harness.mjs';

const bundled = await build({
  entryPoints: [path.join(repoDir, 'src/lib/search.ts')],
  bundle: true,
  format: 'esm',
  platform: 'neutral',
  write: false,
  logLevel: 'silent',
});
const { Query, searchEntry } = await import(`data:text/javascript;base64,${Buffer.from(bundled.outputFiles[0].text).toString('base64')}`);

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
