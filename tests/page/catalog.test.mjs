// The built-in snippet catalog as the popup shows it, searches it and copies from it.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { outline, usePopupBrowser } from './harness.mjs';

const openPopup = usePopupBrowser();

const kCategories = [
  { name: 'Git - Basics', icon: [0x1f33f], count: 7 },
  { name: 'Git - Branches', icon: [0x1f500], count: 5 },
  { name: 'Git - Remote', icon: [0x2601, 0xfe0f], count: 6 },
  { name: 'Git - Inspection', icon: [0x1f50d], count: 5 },
  { name: 'Git - Undo', icon: [0x23ea], count: 6 },
  { name: 'Git - Config', icon: [0x2699, 0xfe0f], count: 4 },
  { name: 'Dev Server', icon: [0x1f680], count: 7 },
  { name: 'Process Management', icon: [0x26a1], count: 7 },
  { name: 'Navigation', icon: [0x1f4c1], count: 8 },
];

const codePoints = (text) => [...text].map((c) => c.codePointAt(0));

test('with an empty search every category shows collapsed with its icon and full count', async () => {
  const popup = await openPopup();
  try {
    const sections = await popup.sections();
    assert.deepEqual(outline(sections), [
      'set-folder',
      ...kCategories.map((c) => `${c.name} ${c.count} collapsed`),
    ]);
    assert.deepEqual(
      sections.filter((s) => s.kind === 'category').map((s) => ({ name: s.name, icon: codePoints(s.icon) })),
      kCategories.map((c) => ({ name: c.name, icon: c.icon })),
    );
  } finally {
    await popup.close();
  }
});

test('the catalog texts keep their shape: distinct, described, only the argument stops end in a space or colon', async () => {
  const popup = await openPopup();
  try {
    // A search of one space is a search: it keeps every entry and expands every section.
    await popup.search(' ');
    const rows = (await popup.sections()).flatMap((s) => s.rows);
    assert.equal(rows.length, 55);
    assert.equal(new Set(rows.map((r) => r.code)).size, 55, 'command texts must be distinct');
    assert.deepEqual(rows.filter((r) => !r.desc), [], 'every built-in entry has a description');
    const stops = rows.filter((r) => r.code.endsWith(' ') || r.code.endsWith(':'));
    assert.equal(stops.filter((r) => r.code.endsWith(' ')).length, 14);
    assert.deepEqual(stops.filter((r) => r.code.endsWith(':')).map((r) => r.code), ['lsof -i :']);
    for (const { code } of rows) {
      const body = code.endsWith(' ') ? code.slice(0, -1) : code;
      assert.ok(!/^\s|\s$|\s\s/.test(body), `stray space in ${JSON.stringify(code)}`);
    }
    assert.deepEqual(
      rows.filter((r) => r.desc === 'Add to gitignore').map((r) => r.code),
      ["echo 'node_modules/' >> .gitignore", "echo '.env' >> .gitignore", "echo '.DS_Store' >> .gitignore"],
    );
    assert.deepEqual(rows.find((r) => r.name === 'Tauri dev'), {
      name: 'Tauri dev',
      desc: 'Run Tauri dev mode',
      code: 'cargo tauri dev',
      copied: false,
      badge: null,
    });
  } finally {
    await popup.close();
  }
});

test('the search keeps the matching entries of each category, best first, and expands what it shows', async () => {
  const all = (names) => kCategories.filter((c) => names.includes(c.name)).map((c) => `${c.name} ${c.count} expanded`);
  const kCases = [
    {
      query: 'KILL',
      sections: ['Process Management 5 expanded'],
      rows: ['Kill all node', 'Kill by PID', 'Kill port 3000', 'Kill port 3001', 'Kill port 5173'],
    },
    // Entries that hold the text as it stands come before scattered matches of its letters.
    {
      query: 'port',
      first: ['Find port process', 'Kill port 3000', 'Kill port 3001', 'Kill port 5173'],
    },
    // Category names are never searched, and no entry holds the letters in order.
    { query: 'navigation', sections: [], rows: [] },
    { query: ' ', sections: all(kCategories.map((c) => c.name)) },
    // Matches on the description alone count too. Found in two categories, the three rows are the
    // best matches, which top the search.
    {
      query: 'STAGED',
      sections: ['Best matches 3 expanded'],
      rows: ['Diff', 'Diff staged', 'Reset soft'],
    },
    // An abbreviation, as fzf takes it: the commits first.
    { query: 'gco', first: ['Commit', 'Commit amend'] },
  ];
  const popup = await openPopup();
  try {
    for (const c of kCases) {
      await popup.search(c.query);
      const sections = await popup.sections();
      const names = sections.flatMap((s) => s.rows.map((r) => r.name));
      if (c.sections) assert.deepEqual(outline(sections).sort(), [...c.sections].sort(), `search ${JSON.stringify(c.query)}`);
      if (c.rows) assert.deepEqual([...names].sort(), c.rows, `search ${JSON.stringify(c.query)}`);
      if (c.first) assert.deepEqual(names.slice(0, c.first.length).sort(), c.first, `search ${JSON.stringify(c.query)}`);
      if (c.query === 'navigation') {
        assert.equal(await popup.page.locator('.categories').innerText(), '', 'no message shows for an empty result');
      }
    }
    await popup.search('');
    assert.deepEqual(await popup.outline(), ['set-folder', ...kCategories.map((c) => `${c.name} ${c.count} collapsed`)]);
  } finally {
    await popup.close();
  }
});

test('a copied row puts its exact command text on the clipboard, trailing space, colon and quotes included', async () => {
  const kCases = [
    { name: 'Clone', text: 'git clone ', length: 10 },
    { name: 'Commit', text: 'git commit -m ""', length: 16 },
    { name: 'Find port process', text: 'lsof -i :', length: 9 },
    { name: 'Ignore node_modules', text: "echo 'node_modules/' >> .gitignore", length: 34 },
  ];
  const popup = await openPopup();
  try {
    await popup.search(' ');
    for (const c of kCases) {
      await (await popup.row(c.name)).click();
      const writes = (await popup.calls()).filter((call) => call.cmd === 'plugin:clipboard-manager|write_text');
      assert.deepEqual(writes.at(-1)?.args, { text: c.text }, c.name);
      assert.equal(writes.at(-1).args.text.length, c.length, c.name);
      const row = (await popup.sections()).flatMap((s) => s.rows).find((r) => r.name === c.name);
      assert.equal(row.code, c.text, `${c.name} shows its whole text in its code box`);
    }
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});
