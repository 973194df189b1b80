// Finding anything in a keystroke: fuzzy matches ranked by score and by use, the best row
// highlighted, Enter that acts and hides, and the keys on collapsed sections.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { area, listedRows, usePopupBrowser } from './harness.mjs';

const openPopup = usePopupBrowser();

const kClipboard = 'plugin:clipboard-manager|write_text';
const kRoot = '/home/ada/code';

function snippet(description, command, tags = []) {
  return { description, command, tags, fields: [], parts: [] };
}

const kAnswers = {
  projects_area: area(kRoot, ['api', 'résumé-site', 'site', 'web'], { branches: { api: 'main', site: 'feature/login-form' } }),
  list_snippets: {
    version: 1,
    notes: [],
    categories: [
      { name: 'kube', snippets: [snippet('Pods of a namespace', 'kubectl get pods -n ', ['k8s', 'cluster'])] },
      { name: 'ops', snippets: [snippet('', 'journalctl -fu ')] },
    ],
  },
};

/** The titles of the rows shown, in order. */
function rowNames(popup) {
  return popup.page.evaluate(() => [...document.querySelectorAll('.categories .row .command-name')].map((node) => node.textContent));
}

/** The highlighted row's or header's title, or null. */
function highlighted(popup) {
  return popup.page.evaluate(() => {
    const shown = document.querySelectorAll('.highlighted');
    if (shown.length > 1) throw new Error('more than one place is highlighted');
    const node = shown[0];
    if (node === undefined) return null;
    return (node.querySelector('.command-name') ?? node.querySelector('.category-name')).textContent;
  });
}

/** Waits until the page has read the projects, their branches and the recent list. */
async function loaded(popup) {
  await popup.page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'projects_area'));
  await popup.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
}

async function press(popup, keys) {
  for (const key of keys) await popup.page.keyboard.press(key);
}

test('fuzzy queries find the row a developer means first', async () => {
  const kCases = [
    // fzf-style abbreviations: word starts and runs.
    { query: 'gdst', first: 'Diff staged' },
    { query: 'gst', first: ['Stash', 'Status'] },
    { query: 'gstp', first: 'Stash pop' },
    { query: 'chckout', first: 'Switch branch' },
    { query: 'npmrd', first: 'npm dev' },
    { query: 'lsla', first: 'List files' },
    // Words in any field, in any order.
    { query: 'kill 5173', first: 'Kill port 5173' },
    { query: 'git st', first: ['Stash', 'Status'] },
    // Accents fold.
    { query: 'resume', first: 'résumé-site' },
    // A project's branch, a snippet's category and pet tag.
    { query: 'login', first: 'site' },
    { query: 'k8s', first: 'Pods of a namespace' },
    { query: 'ops journal', first: 'journalctl -fu ' },
    // An exact piece ranks above scattered matches of the same letters.
    { query: 'stash', first: 'Stash' },
  ];
  const popup = await openPopup({ answers: kAnswers });
  try {
    await popup.page.focus('.search-input');
    await loaded(popup);
    for (const c of kCases) {
      await popup.search(c.query);
      const names = await rowNames(popup);
      const first = [c.first].flat();
      assert.ok(first.includes(names[0]), `${JSON.stringify(c.query)} shows ${JSON.stringify(names.slice(0, 5))}`);
      assert.equal(await highlighted(popup), names[0], `${JSON.stringify(c.query)}: the best row is highlighted`);
    }
    // Nothing in order: no rows, and the message.
    await popup.search('zqxj');
    assert.deepEqual(await rowNames(popup), []);
    assert.equal(await popup.page.locator('.no-matches').textContent(), 'No matches');
  } finally {
    await popup.close();
  }
});

test('the section with the best row comes first, and rows keep their best-first order within it', async () => {
  const popup = await openPopup({ answers: kAnswers });
  try {
    await loaded(popup);
    await popup.search('k8s');
    assert.equal((await popup.outline())[0], 'kube 1 expanded');
    await popup.search('stash');
    const sections = await popup.sections();
    assert.equal(sections[0].name, 'Git - Undo');
    assert.deepEqual(sections[0].rows.map((row) => row.name).slice(0, 2), ['Stash', 'Stash pop']);
    // Cleared, the sections take their one order again, collapsed.
    await popup.search('');
    const outline = await popup.outline();
    assert.deepEqual(outline.slice(0, 4), ['Projects 4 collapsed', 'kube 1 collapsed', 'ops 1 collapsed', 'snippets-footer']);
    assert.equal(outline[4], 'Git - Basics 7 collapsed');
  } finally {
    await popup.close();
  }
});

test('uses reorder the next search: often and lately used rows come first among equals', async () => {
  const popup = await openPopup({ answers: kAnswers });
  try {
    await loaded(popup);
    await popup.search('stash');
    assert.deepEqual((await rowNames(popup)).slice(0, 2), ['Stash', 'Stash pop']);
    // A copy is kept as a use; the native side answers with the usage after it.
    await popup.setAnswer('record_use', { 'command:git stash pop': 12 });
    await (await popup.row('Stash pop')).click();
    await popup.page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'record_use'));
    const recorded = (await popup.allCalls()).filter((call) => call.cmd === 'record_use');
    assert.deepEqual(recorded, [{ cmd: 'record_use', args: { key: 'command:git stash pop' } }]);
    // The result on screen stays as it is; the next search ranks by the new usage.
    assert.deepEqual((await rowNames(popup)).slice(0, 2), ['Stash', 'Stash pop']);
    await popup.search('stas');
    assert.deepEqual((await rowNames(popup)).slice(0, 2), ['Stash pop', 'Stash']);
    // Use never lifts a scattered match over an exact piece.
    await popup.setAnswer('usage', { 'command:git stash': 0, 'command:git status': 1000 });
    await popup.page.evaluate(() => {
      window.dispatchEvent(new Event('blur'));
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await popup.page.waitForFunction(() => window.__fakeBridge.calls.filter((call) => call.cmd === 'usage').length >= 2);
    await popup.search('stash');
    assert.equal((await rowNames(popup))[0], 'Stash');
    // A project that opens is kept by its folder.
    await popup.search('api');
    await (await popup.row('api')).click();
    await popup.page.waitForFunction(() => window.__fakeBridge.calls.filter((call) => call.cmd === 'record_use').length === 2);
    assert.deepEqual((await popup.allCalls()).filter((call) => call.cmd === 'record_use').at(-1).args, { key: `project:${kRoot}/api` });
  } finally {
    await popup.close();
  }
});

test('a search is topped by its best rows across all sections, where a contiguous match outranks any use', async () => {
  // Status was copied often: its section's scattered matches must still not pass the other sections' exact ones.
  const popup = await openPopup({ answers: { ...kAnswers, usage: { 'command:git status': 1000, 'command:git add .': 1000, 'command:git clone ': 1000 } } });
  try {
    await loaded(popup);
    await popup.search('git st');
    const rows = await listedRows(popup.page);
    const best = rows.filter((row) => row.section === 'Best matches').map((row) => row.name);
    assert.equal(best.length, 5);
    assert.deepEqual(rows.slice(0, 5).map((row) => row.name), best, 'the group comes first');
    // The three rows holding "git st" as one piece come first, the much-used one first among them.
    assert.deepEqual(best.slice(0, 3), ['Status', 'Stash', 'Stash pop']);
    // A row shows once: those in the group have left their sections, whose counts say what is left.
    assert.equal(new Set(rows.map((row) => row.name)).size, rows.length);
    const outline = await popup.outline();
    assert.equal(outline[0], 'Best matches 5 expanded');
    for (const line of outline.slice(1)) assert.ok(!line.startsWith('Best matches'), line);
    // The best row is highlighted, and Enter takes it.
    assert.equal(await highlighted(popup), 'Status');
    // A search that finds rows of one section only needs no group.
    await popup.search('k8s');
    assert.deepEqual(await popup.outline(), ['kube 1 expanded']);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('matched characters are marked as text, never read as markup', async () => {
  const hostile = '<img src=x onerror="window.__pwned=1">';
  const popup = await openPopup({ answers: { ...kAnswers, projects_area: area(kRoot, [hostile, 'api']) } });
  try {
    await popup.search('gdst');
    const marked = await popup.page.evaluate(() => {
      const row = document.querySelector('.row.highlighted');
      return {
        name: [...row.querySelectorAll('.command-name mark')].map((mark) => mark.textContent),
        code: [...row.querySelectorAll('.command-code mark')].map((mark) => mark.textContent),
        text: row.querySelector('.command-name').textContent,
      };
    });
    assert.equal(marked.text, 'Diff staged');
    assert.ok(marked.name.join('').length + marked.code.join('').length >= 4, JSON.stringify(marked));
    await popup.search('img onerror');
    assert.equal((await rowNames(popup))[0], hostile);
    assert.equal(await popup.page.evaluate(() => document.querySelectorAll('.categories img').length), 0);
    assert.equal(await popup.page.evaluate(() => window.__pwned ?? null), null);
    // Cleared, no mark is left behind.
    await popup.search('');
    await (await popup.header('Projects')).click();
    assert.equal(await popup.page.locator('.categories mark').count(), 0);
  } finally {
    await popup.close();
  }
});

test('Enter copies the highlighted row and hides the popup; a click copies and stays', async () => {
  const popup = await openPopup({ answers: kAnswers });
  try {
    await popup.page.focus('.search-input');
    await loaded(popup);
    await popup.search('gdst');
    const before = (await popup.calls()).length;
    await press(popup, ['Enter']);
    await popup.page.waitForFunction((n) => window.__fakeBridge.calls.filter((c) => !['usage', 'record_use', 'list_snippets', 'snippets_version'].includes(c.cmd)).length >= n + 2, before);
    assert.deepEqual((await popup.calls()).slice(before), [
      { cmd: kClipboard, args: { text: 'git diff --staged' } },
      { cmd: 'hide_popup', args: {} },
    ]);

    await popup.search('git status');
    const clicked = (await popup.calls()).length;
    await (await popup.row('Status')).click();
    await popup.page.waitForSelector('.row.copied');
    assert.deepEqual((await popup.calls()).slice(clicked).map((call) => call.cmd), [kClipboard]);

    // Enter on a project opens its terminal, then hides.
    await popup.search('resume');
    const opened = (await popup.calls()).length;
    await press(popup, ['Enter']);
    await popup.page.waitForFunction((n) => window.__fakeBridge.calls.filter((c) => ['open_terminal_at', 'hide_popup'].includes(c.cmd)).length >= n, 3);
    assert.deepEqual((await popup.calls()).slice(opened).map((call) => call.cmd).filter((cmd) => cmd !== 'projects_area'), ['open_terminal_at', 'hide_popup']);
  } finally {
    await popup.close();
  }
});

test('with an empty search the keys reach every header and row of collapsed sections', async () => {
  const popup = await openPopup({ answers: kAnswers });
  try {
    await popup.page.focus('.search-input');
    await popup.page.waitForFunction(() => document.querySelectorAll('.category-header').length >= 12);
    const kSteps = [
      { keys: ['ArrowDown'], at: 'Projects', outline: 'Projects 4 collapsed' },
      { keys: ['ArrowRight'], at: 'Projects', outline: 'Projects 4 expanded' },
      { keys: ['ArrowDown'], at: 'api' },
      { keys: ['ArrowDown', 'ArrowDown'], at: 'site' },
      { keys: ['ArrowLeft'], at: 'Projects', outline: 'Projects 4 expanded' },
      { keys: ['ArrowLeft'], at: 'Projects', outline: 'Projects 4 collapsed' },
      { keys: ['ArrowDown'], at: 'kube' },
      { keys: ['Enter'], at: 'kube', outline: 'kube 1 expanded' },
      { keys: ['ArrowDown'], at: 'Pods of a namespace' },
      { keys: ['End'], at: 'Navigation' },
      { keys: ['Enter', 'End'], at: 'Open in VS Code', outline: 'Navigation 8 expanded' },
      { keys: ['Home'], at: 'Projects' },
      { keys: ['PageDown'], atLeastBelow: 'Projects' },
      // Headers and rows differ in height, so a page back may stop short of the top.
      { keys: ['PageUp', 'PageUp'], at: 'Projects' },
      { keys: ['ArrowUp'], at: null },
      // Tab goes to the buttons beside the list, and Shift+Tab back to the search.
      { keys: ['Tab', 'Shift+Tab'], at: null, focus: 'search-input' },
    ];
    for (const step of kSteps) {
      await press(popup, step.keys);
      const at = await highlighted(popup);
      if (step.atLeastBelow !== undefined) assert.notEqual(at, step.atLeastBelow, step.keys.join(' '));
      else assert.equal(at, step.at, step.keys.join(' '));
      if (step.outline !== undefined) assert.ok((await popup.outline()).includes(step.outline), `${step.keys.join(' ')}: ${step.outline}`);
      if (step.focus !== undefined) assert.equal(await popup.page.evaluate(() => document.activeElement?.className), step.focus);
    }
  } finally {
    await popup.close();
  }
});

test('rows fit: a long project name keeps 60% of the row, the branch chip gives way first, the hover buttons cover no text', async () => {
  const name = 'a-project-with-a-really-remarkably-long-folder-name-indeed';
  const branch = 'feature/an-equally-long-branch-name-for-the-chip';
  const popup = await openPopup({ answers: { projects_area: area(kRoot, [name, 'api'], { branches: { [name]: branch, api: 'main' } }) } });
  try {
    await loaded(popup);
    await (await popup.header('Projects')).click();
    const row = await popup.row(name);
    const measure = () =>
      row.evaluate((node) => {
        const box = (selector) => node.querySelector(selector).getBoundingClientRect();
        const chip = node.querySelector('.branch-chip');
        return {
          info: box('.command-info').width,
          name: box('.command-name').width,
          chipCut: chip.scrollWidth > chip.clientWidth,
          chipRight: box('.branch-chip').right,
          codeRight: box('.command-code').right,
          buttonsLeft: box('.row-actions').left,
          buttonsShown: getComputedStyle(node.querySelector('.row-actions')).opacity,
        };
      });
    const still = await measure();
    assert.ok(still.name >= 0.6 * still.info - 1, JSON.stringify(still));
    assert.ok(still.chipCut, 'the chip ends in an ellipsis');
    await row.hover();
    await popup.page.waitForFunction((text) => {
      const node = [...document.querySelectorAll('.row')].find((row) => row.querySelector('.command-name')?.textContent === text);
      return getComputedStyle(node.querySelector('.row-actions')).opacity === '1';
    }, name);
    const hovered = await measure();
    assert.ok(hovered.buttonsLeft >= hovered.codeRight && hovered.buttonsLeft >= hovered.chipRight, JSON.stringify(hovered));
    assert.ok(hovered.name >= 0.6 * hovered.info - 1, JSON.stringify(hovered));
  } finally {
    await popup.close();
  }
});
