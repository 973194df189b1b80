// The list model on its own: which sections the registered row sources show with and without a
// search, their rows best first with the search's marks, and the one expanded section. The module
// is compiled as it stands; the search is a stand-in that keeps the entries whose text holds the
// query, since the ranking itself is the search tests' subject, and the search module's `prime`
// only records the lists it is given (in `globalThis.primed`).

import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { build } from 'esbuild';
import { repoDir } from './harness.mjs';

const searchStub = {
  name: 'search-stub',
  setup(builder) {
    builder.onResolve({ filter: /\/lib\/search$/ }, () => ({ path: 'search', namespace: 'stub' }));
    builder.onLoad({ filter: /.*/, namespace: 'stub' }, () => ({
      contents: 'export function prime(entries) { (globalThis.primed ??= []).push(entries); }',
      loader: 'js',
    }));
  },
};
const bundle = await build({
  entryPoints: [path.join(repoDir, 'src/model/list_model.ts')],
  bundle: true,
  write: false,
  format: 'esm',
  plugins: [searchStub],
});
const { ListModel, sectionOf } = await import(`data:text/javascript;base64,${Buffer.from(bundle.outputFiles[0].text).toString('base64')}`);

/** A search that keeps the entries holding `text`, the earlier a hit the better, and marks where it was found. */
function query(text) {
  return {
    empty: text === '',
    find(entries) {
      return entries
        .map((entry, position) => ({ position, at: entry.indexOf(text) }))
        .filter((hit) => hit.at >= 0)
        .map((hit) => ({ position: hit.position, rank: 1 / (1 + hit.at), marks: [[hit.at]] }))
        .sort((a, b) => b.rank - a.rank || a.position - b.position);
    },
  };
}

/** A source of one section `key` whose rows are the commands `texts`. */
function source(key, texts, onlyWhileSearching = false) {
  const list = {
    key,
    icon: '*',
    title: key,
    count: texts.length,
    entries: texts,
    row: (position) => ({
      key: texts[position],
      kind: 'history',
      fields: [texts[position], texts[position], ''],
      useKey: `cmd:${texts[position]}`,
      verbs: { copy: texts[position] },
    }),
  };
  return { onlyWhileSearching, lists: () => [list] };
}

/** The places of a match's rows, best first; every row in its own order without a search. */
function positionsOf(match) {
  return match.hits === null ? Array.from({ length: match.count }, (_, index) => index) : match.hits.map((hit) => hit.position);
}

/** The hits of a match's rows, best first, or null without a search. */
function hitsOf(match) {
  return match.hits === null ? null : match.hits.map((hit) => hit);
}

function shown(model, text) {
  return model.matching(query(text)).map((match) => ({
    key: match.list.key,
    rows: positionsOf(match).map((position, index) => model.row(match.list, position, hitsOf(match)?.[index] ?? null).fields[0]),
  }));
}

test('sources show in the order registered; one kept for searches shows only while searching', () => {
  const model = new ListModel();
  model.register(source('catalog', ['git status', 'git stash', 'ls -la']));
  model.register(source('history', ['make test', 'git stash pop'], true));
  const cases = [
    ['', [{ key: 'catalog', rows: ['git status', 'git stash', 'ls -la'] }]],
    ['stash', [{ key: 'catalog', rows: ['git stash'] }, { key: 'history', rows: ['git stash pop'] }]],
    ['make', [{ key: 'history', rows: ['make test'] }]],
    ['nothing like it', []],
  ];
  for (const [text, expected] of cases) assert.deepEqual(shown(model, text), expected, `search "${text}"`);
});

test('a row carries its hit: the marks and rank while searching, none without a search', () => {
  const model = new ListModel();
  model.register(source('catalog', ['git status', 'ls -la', 'echo ls']));
  const [match] = model.matching(query('ls'));
  assert.deepEqual(positionsOf(match), [1, 2], 'the earlier hit ranks first');
  const row = model.row(match.list, positionsOf(match)[1], hitsOf(match)[1]);
  assert.deepEqual([row.key, row.marks, row.verbs.copy], ['echo ls', [[5]], 'echo ls']);
  assert.ok(row.rank < match.rank);
  const [unfiltered] = model.matching(query(''));
  assert.equal(hitsOf(unfiltered), null);
  assert.deepEqual(model.row(unfiltered.list, 2, null).marks, []);
});

test('a section whose rows show their entry\'s fields elsewhere carries the marks to the fields that show them', () => {
  const model = new ListModel();
  const plain = source('catalog', ['git status']).lists()[0];
  const moved = { ...source('history', ['make ls']).lists()[0], marksFrom: [0, 0, null] };
  model.register({ lists: () => [plain, moved] });
  const marks = (match) => model.row(match.list, positionsOf(match)[0], hitsOf(match)[0]).marks;
  const [catalog] = model.matching(query('status'));
  assert.deepEqual(marks(catalog), [[4]], 'as the search gave them');
  const [history] = model.matching(query('ls'));
  const once = marks(history);
  assert.deepEqual(once, [[5], [5], []], 'the command shows as the name and in the chip; the line under it is not searched');
  assert.equal(marks(history), once, 'the same marks for the same hit, which the view then leaves alone');
  const [browsed] = model.matching(query('')).filter((match) => match.list === moved);
  assert.deepEqual(model.row(browsed.list, 0, null).marks, [], 'none without a search');
});

test('a source that changes is read again once it says so', () => {
  const model = new ListModel();
  const texts = ['one'];
  const list = () => source('history', [...texts]).lists();
  model.register({ lists: list });
  assert.deepEqual(shown(model, ''), [{ key: 'history', rows: ['one'] }]);
  const before = model.version;
  texts.push('two');
  assert.deepEqual(shown(model, ''), [{ key: 'history', rows: ['one'] }], 'read once, until told');
  model.changed();
  assert.notEqual(model.version, before);
  assert.deepEqual(shown(model, ''), [{ key: 'history', rows: ['one', 'two'] }]);
});

test('one section is expanded at a time without a search, every one while searching', () => {
  const model = new ListModel();
  const steps = [
    ['Git', 'Git', { Git: true, Docker: false }],
    ['Docker', 'Docker', { Git: false, Docker: true }],
    ['Docker', null, { Git: false, Docker: false }],
  ];
  for (const [toggled, expanded, states] of steps) {
    model.toggle(toggled);
    assert.equal(model.expanded, expanded, `after toggling ${toggled}`);
    for (const [key, state] of Object.entries(states)) {
      assert.equal(model.isExpanded(key, false), state, `${key} after toggling ${toggled}`);
      assert.equal(model.isExpanded(key, true), true, `${key} while searching`);
    }
  }
});

test('the copied mark shows on the row copied and goes after a moment, each copy with its own timer', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const model = new ListModel();
  const shows = [];
  model.onChanged = () => shows.push(model.copied);
  model.markCopied('git status');
  t.mock.timers.tick(1000);
  model.markCopied('git stash');
  t.mock.timers.tick(600);
  // The first copy's timer clears the mark that shows by then, the second's.
  assert.deepEqual(shows, ['git status', 'git stash', null]);
  t.mock.timers.tick(1000);
  assert.deepEqual(shows, ['git status', 'git stash', null, null]);
  assert.equal(model.copied, null);
});

test('a section that folds on its own keeps its state whichever shared section is expanded', () => {
  const model = new ListModel();
  const steps = [
    // [toggled, how it folds, then: Pinned (starts expanded), Projects (starts folded), Git]
    [null, null, [true, false, false]],
    ['Git', 'shared', [true, false, true]],
    ['Projects', 'alone-folded', [true, true, true]],
    ['Pinned', 'alone-expanded', [false, true, true]],
    ['Git', 'shared', [false, true, false]],
    ['Pinned', 'alone-expanded', [true, true, false]],
  ];
  for (const [toggled, folding, [pinned, projects, git]] of steps) {
    if (toggled !== null) model.toggle(toggled, folding);
    const state = [model.isExpanded('Pinned', false, 'alone-expanded'), model.isExpanded('Projects', false, 'alone-folded'), model.isExpanded('Git', false)];
    assert.deepEqual(state, [pinned, projects, git], `after toggling ${toggled}`);
    assert.equal(model.isExpanded('Projects', true, 'alone-folded'), true, 'every section shows its rows while searching');
  }
});

test('a section makes its search entries ahead while the page is idle; a search that comes first makes the rest at once', async () => {
  const items = Array.from({ length: 20000 }, (_, i) => `command ${i}`);
  const head = { key: 'history', icon: '*', title: 'history' };
  const row = (text) => ({ key: text, kind: 'history', fields: [text, text, ''], useKey: text, verbs: { copy: text } });
  let made = 0;
  const entry = (text) => {
    ++made;
    return `entry of ${text}`;
  };
  const ahead = sectionOf(head, items, entry, row);
  assert.equal(made, 0, 'nothing is made while the list is handed over');
  const idle = sectionOf(head, items, entry, row);
  for (let turn = 0; turn < 1000 && made < 2 * items.length; ++turn) await new Promise((resolve) => setTimeout(resolve, 5));
  assert.equal(made, 2 * items.length, 'both made while idle, before any search');
  assert.deepEqual([ahead.entries.length, ahead.entries[19999], idle.entries[0]], [20000, 'entry of command 19999', 'entry of command 0']);
  assert.equal(made, 2 * items.length, 'each entry is made once');
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.deepEqual(
    globalThis.primed.map((entries) => [entries === ahead.entries || entries === idle.entries, entries.length]),
    [[true, 20000], [true, 20000]],
    'each list is made ready for its first search once, with all its entries',
  );

  made = 0;
  const searched = sectionOf(head, items, entry, row);
  assert.deepEqual([searched.entries.length, searched.entries[123]], [20000, 'entry of command 123'], 'a search before the page was idle');
  assert.equal(made, items.length);
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.equal(made, items.length, 'nothing is made again');
});
