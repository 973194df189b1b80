// The projects beside the terminal: branch chips, paths below the projects folder, the Pinned and
// Recent sections, the editor and file manager buttons and keys, and the error lines, against a
// fake native bridge.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { area, usePopupBrowser } from './harness.mjs';

const openPopup = usePopupBrowser();

const kRoot = '/home/ada/code';
const kProjects = ['api', 'docs', 'site', 'tools', 'web', 'zeta'];

/** Name and branch chip of each project row, section by section (the best matches of a search among them). */
function projectRows() {
  return [...document.querySelectorAll('main > .categories > .category')]
    .filter((section) => section.querySelector('.gear-btn') !== null || ['Pinned', 'Recent', 'Best matches'].includes(section.querySelector('.category-name')?.textContent))
    .map((section) => ({
      section: section.querySelector('.category-name').textContent,
      rows: [...section.querySelectorAll(':scope > .commands > .row:has(.terminal-hint)')].map((row) => {
        const chip = row.querySelector('.command-info > .command-name + .branch-chip');
        return [row.querySelector('.command-name').textContent, chip === null ? null : chip.textContent];
      }),
    }));
}

async function lastOpen(popup) {
  return (await popup.calls()).findLast((call) => call.cmd.startsWith('open_'));
}

test('a project that is a repository shows its branch in a chip after its name, and a deeper one its path', async () => {
  const popup = await openPopup({
    answers: {
      projects_area: area(kRoot, [
        'api',
        'notes',
        { name: 'site', path: `${kRoot}/site`, branch: 'feature/login' },
        { name: 'repo', path: '/home/ada/src/github.com/ada/repo', relative: 'github.com/ada/repo', branch: 'main' },
      ]),
    },
  });
  try {
    await (await popup.header('Projects')).click();
    assert.deepEqual(await popup.page.evaluate(projectRows), [
      { section: 'Projects', rows: [['api', null], ['notes', null], ['site', 'feature/login'], ['repo', 'main']] },
    ]);
    // The path below its projects folder shows where it is not just the name.
    assert.deepEqual(await popup.page.locator('.project-relative').allTextContents(), ['github.com/ada/repo']);
    // The search finds a project by its branch and by that path too, and the chip goes along with its row.
    // (Catalog entries match these letters too, so the project is among the best matches.)
    await popup.search('login');
    assert.deepEqual(await popup.page.evaluate(projectRows), [{ section: 'Best matches', rows: [['site', 'feature/login']] }]);
    await popup.search('sit');
    assert.deepEqual(await popup.page.evaluate(projectRows), [{ section: 'Best matches', rows: [['site', 'feature/login']] }]);
    await popup.search('github.com/ada');
    assert.deepEqual(await popup.page.evaluate(projectRows), [{ section: 'Projects', rows: [['repo', 'main']] }]);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('the highlighted project row shows its branch whole and a small terminal hint; the other rows give the room to their texts', async () => {
  const name = 'a-project-with-a-really-remarkably-long-folder-name-indeed';
  const popup = await openPopup({ answers: { projects_area: area(kRoot, [name, 'api'], { branches: { [name]: 'feature/login-redesign', api: 'main' } }) } });
  try {
    await (await popup.header('Projects')).click();
    const row = await popup.row(name);
    const measure = () =>
      row.evaluate((node) => {
        const chip = node.querySelector('.branch-chip');
        const hint = node.querySelector('.terminal-hint');
        const box = node.getBoundingClientRect();
        const info = node.querySelector('.command-info').getBoundingClientRect();
        const hintBox = hint.getBoundingClientRect();
        return {
          highlighted: node.classList.contains('highlighted'),
          chipCut: chip.scrollWidth > chip.clientWidth,
          nameShown: node.querySelector('.command-name').getBoundingClientRect().width > 40,
          hint: getComputedStyle(hint).display === 'none' ? null : getComputedStyle(hint, '::before').content,
          hintCoversText: getComputedStyle(hint).display !== 'none' && hintBox.left < info.right,
          hintInRow: hintBox.right <= box.right,
          // The texts take the row up to the room that it keeps at its end.
          textsReachEnd: info.right >= box.right - 50,
        };
      });
    const kSteps = [
      // Not highlighted: no hint, and the chip gives way to the long name.
      { keys: [], expected: { highlighted: false, chipCut: true, nameShown: true, hint: null, hintCoversText: false, hintInRow: true, textsReachEnd: true } },
      // The keys stop on the header, then on the row: its branch shows whole, and ">_" over its end.
      { keys: ['ArrowDown', 'ArrowDown'], expected: { highlighted: true, chipCut: false, nameShown: true, hint: '">_"', hintCoversText: false, hintInRow: true, textsReachEnd: true } },
      { keys: ['ArrowDown'], expected: { highlighted: false, chipCut: true, nameShown: true, hint: null, hintCoversText: false, hintInRow: true, textsReachEnd: true } },
    ];
    await popup.page.locator('.search-input').focus();
    for (const step of kSteps) {
      for (const key of step.keys) await popup.page.keyboard.press(key);
      assert.deepEqual(await measure(), step.expected, step.keys.join(' '));
    }
    // The words stay the hint's text, for anything that reads the row.
    assert.equal(await row.locator('.terminal-hint').textContent(), 'Open in Terminal');
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('a project row marks what the search matched: in its name, its branch chip or its path', async () => {
  const popup = await openPopup({
    answers: {
      projects_area: area(kRoot, [
        { name: 'site', path: `${kRoot}/site`, branch: 'feature/login' },
        { name: 'repo', path: '/home/ada/src/github.com/ada/repo', relative: 'github.com/ada/repo', branch: 'main' },
      ]),
    },
  });
  const marksOf = (name) =>
    popup.page.evaluate((name) => {
      const row = [...document.querySelectorAll('.row')].find((node) => node.querySelector('.command-name')?.textContent === name);
      const pieces = (selector) => [...(row?.querySelectorAll(`${selector} mark`) ?? [])].map((mark) => mark.textContent);
      return { name: pieces('.command-name'), chip: pieces('.branch-chip'), path: pieces('.project-relative') };
    }, name);
  try {
    const kCases = [
      { search: 'sit', row: 'site', marks: { name: ['sit'], chip: [], path: [] } },
      { search: 'login', row: 'site', marks: { name: [], chip: ['login'], path: [] } },
      { search: 'github.com/ada', row: 'repo', marks: { name: [], chip: [], path: ['github.com/ada'] } },
      { search: 'main', row: 'repo', marks: { name: [], chip: ['main'], path: [] } },
    ];
    for (const c of kCases) {
      await popup.search(c.search);
      assert.deepEqual(await marksOf(c.row), c.marks, c.search);
    }
    // Without a search nothing is marked, and the texts are whole again.
    await popup.search('');
    await (await popup.header('Projects')).click();
    assert.deepEqual(await marksOf('site'), { name: [], chip: [], path: [] });
    assert.deepEqual(await popup.page.evaluate(projectRows), [{ section: 'Projects', rows: [['site', 'feature/login'], ['repo', 'main']] }]);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('two projects folders holding the same name give two projects, each opening its own path', async () => {
  const popup = await openPopup({
    answers: { projects_area: area('/home/ada/work', ['api', { name: 'api', path: '/home/ada/oss/api' }]) },
  });
  try {
    await (await popup.header('Projects')).click();
    assert.equal((await popup.outline())[0], 'Projects 2 expanded');
    await popup.page.locator('.commands .row').nth(1).click();
    assert.deepEqual(await lastOpen(popup), { cmd: 'open_terminal_at', args: { path: '/home/ada/oss/api' } });
    await popup.page.locator('.commands .row').nth(0).click();
    assert.deepEqual(await lastOpen(popup), { cmd: 'open_terminal_at', args: { path: '/home/ada/work/api' } });
    // Each row shows the end of its path that tells it apart, which names it and finds it too.
    const told = () =>
      popup.page.evaluate(() =>
        [...document.querySelectorAll('.row')].map((row) => [row.querySelector('.project-relative, .command-desc')?.textContent ?? null, row.getAttribute('aria-label')]),
      );
    assert.deepEqual(await told(), [
      ['work/api', 'api, work/api, project'],
      ['oss/api', 'api, oss/api, project'],
    ]);
    await popup.search('oss api');
    assert.deepEqual((await told())[0], ['oss/api', 'api, oss/api, project']);
    // The chooser shows them the same way.
    await popup.search('Status');
    await popup.page.focus('.search-input');
    await popup.page.keyboard.press('Alt+Enter');
    await popup.page.waitForSelector('.project-chooser');
    assert.deepEqual((await told()).map(([place]) => place).sort(), ['oss/api', 'work/api']);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('the end of a path that tells a project apart shows a folder name that is not UTF-8 repaired, and the row opens the path as it came', async () => {
  const kEscaped = 'file:///home/ada/caf%E9%20%C3%A9/api';
  const popup = await openPopup({
    answers: { projects_area: area('/home/ada/work', ['api', { name: 'api', path: kEscaped }]) },
  });
  try {
    await (await popup.header('Projects')).click();
    assert.deepEqual(await popup.page.locator('.project-relative').allTextContents(), ['work/api', 'caf\uFFFD \u00E9/api']);
    await popup.page.locator('.commands .row').nth(1).click();
    assert.deepEqual(await lastOpen(popup), { cmd: 'open_terminal_at', args: { path: kEscaped } });
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('a listing cut short says so under Projects', async () => {
  const kNote = 'Only the first 20000 projects are listed; set a smaller depth or fewer folders in config.toml';
  const popup = await openPopup({ answers: { projects_area: area(kRoot, ['api'], { note: kNote }) } });
  try {
    assert.deepEqual(await popup.page.locator('.section-note').allTextContents(), [kNote]);
  } finally {
    await popup.close();
  }
});

test('the Recent section lists up to five recent projects above Projects, and hides while searching', async () => {
  const kCases = [
    {
      name: 'most recent first, at most five',
      paths: ['/home/ada/code/web', '/home/ada/code/api', '/home/ada/code/zeta', '/home/ada/code/docs', '/home/ada/code/site', '/home/ada/code/tools'],
      recent: ['web', 'api', 'zeta', 'docs', 'site'],
    },
    { name: 'nothing recent', paths: [], recent: null },
    // The native side sends the paths of projects only; one it no longer lists is passed over.
    { name: 'a path that is no project now', paths: ['/home/ada/code/gone', '/home/ada/code/api'], recent: ['api'] },
  ];
  for (const c of kCases) {
    const popup = await openPopup({ answers: { projects_area: area(kRoot, kProjects, { recent: c.paths }) } });
    try {
      const outline = await popup.outline();
      if (c.recent === null) {
        assert.equal(outline[0], 'Projects 6 collapsed', c.name);
        continue;
      }
      assert.deepEqual(outline.slice(0, 2), [`Recent ${c.recent.length} expanded`, 'Projects 6 collapsed'], c.name);
      assert.deepEqual((await popup.sections())[0].rows.map((row) => row.name), c.recent, c.name);

      // Searching shows the matches in Projects alone; the Recent section comes back after.
      await popup.search('zeta');
      assert.deepEqual(await popup.outline(), ['Projects 1 expanded'], c.name);
      await popup.search('');
      assert.deepEqual((await popup.outline()).slice(0, 2), [`Recent ${c.recent.length} expanded`, 'Projects 6 collapsed'], c.name);

      // Its header folds it like the other sections.
      await (await popup.header('Recent')).click();
      assert.equal((await popup.outline())[0], `Recent ${c.recent.length} collapsed`, c.name);
      assert.deepEqual(popup.pageErrors, [], c.name);
    } finally {
      await popup.close();
    }
  }
});

test('opening a project reads the projects area again, so that it moves to the top of Recent', async () => {
  const popup = await openPopup({ answers: { projects_area: area(kRoot, kProjects, { recent: [`${kRoot}/api`] }) } });
  try {
    assert.deepEqual((await popup.sections())[0].rows.map((row) => row.name), ['api']);
    await (await popup.header('Projects')).click();
    await popup.setAnswer('projects_area', area(kRoot, kProjects, { recent: [`${kRoot}/site`, `${kRoot}/api`] }));
    await (await popup.page.locator('.category:nth-child(2) .row').nth(2)).click();
    assert.deepEqual((await popup.commands()).slice(-2), ['open_terminal_at', 'projects_area']);
    assert.deepEqual((await popup.sections())[0].rows.map((row) => row.name), ['site', 'api']);

    // A recent row is an ordinary project row.
    await (await popup.row('api')).click();
    assert.deepEqual(await lastOpen(popup), { cmd: 'open_terminal_at', args: { path: `${kRoot}/api` } });
  } finally {
    await popup.close();
  }
});

test('a show asks for the projects with the version of the list it holds, which stands until another version comes', async () => {
  const versioned = (names, version, options = {}) => ({ ...area(kRoot, names, options), projects_version: version });
  const withoutList = (answer) => Object.fromEntries(Object.entries(answer).filter(([key]) => key !== 'projects'));
  const popup = await openPopup({ answers: { projects_area: versioned(['api', 'web'], 'v1') } });
  const show = () =>
    popup.page.evaluate(() => {
      window.dispatchEvent(new Event('blur'));
      document.dispatchEvent(new Event('visibilitychange'));
    });
  const areaCalls = async () => (await popup.calls()).filter((call) => call.cmd === 'projects_area');
  const listed = async () => (await popup.sections()).find((section) => section.name === 'Projects').rows.map((row) => row.name);
  try {
    await (await popup.header('Projects')).click();
    assert.deepEqual(await listed(), ['api', 'web']);

    const cases = [
      // The answer leaves out the list the page holds; the rest of the area still changes.
      { answer: withoutList(versioned(['api', 'web'], 'v1', { recent: [`${kRoot}/web`] })), known: 'v1', rows: ['api', 'web'], recent: ['web'] },
      // A new list comes with its own version, which the next show names.
      { answer: versioned(['api', 'docs', 'web'], 'v2'), known: 'v1', rows: ['api', 'docs', 'web'], recent: [] },
      { answer: withoutList(versioned(['api', 'docs', 'web'], 'v2')), known: 'v2', rows: ['api', 'docs', 'web'], recent: [] },
      // An answer that leaves out a list the page does not hold is refused, and the area stays as it was.
      { answer: withoutList(versioned([], 'v3', { recent: [`${kRoot}/api`] })), known: 'v2', rows: ['api', 'docs', 'web'], recent: [] },
    ];
    for (const [i, c] of cases.entries()) {
      const before = (await areaCalls()).length;
      await popup.setAnswer('projects_area', c.answer);
      await show();
      await popup.page.waitForFunction((count) => window.__fakeBridge.calls.filter((call) => call.cmd === 'projects_area').length > count, before);
      await popup.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
      assert.deepEqual((await areaCalls()).at(-1).args, { known: c.known }, `case ${i}`);
      assert.deepEqual(await listed(), c.rows, `case ${i}`);
      const recent = (await popup.sections()).find((section) => section.name === 'Recent');
      assert.deepEqual(recent?.rows.map((row) => row.name) ?? [], c.recent, `case ${i}`);
    }
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('the hover buttons open the editor and the file manager, and only show on the hovered row', async () => {
  const popup = await openPopup({ answers: { projects_area: area(kRoot, ['api', 'site']) } });
  try {
    await (await popup.header('Projects')).click();
    const site = await popup.row('site');
    const api = await popup.row('api');
    const opacity = (row) => row.locator('.row-actions').evaluate((node) => getComputedStyle(node).opacity);
    await popup.page.mouse.move(370, 490);
    assert.equal(await opacity(site), '0');

    const kButtons = [
      { title: 'Open in Editor', cmd: 'open_editor_at' },
      { title: 'Open in File Manager', cmd: 'open_folder_at' },
    ];
    for (const button of kButtons) {
      await site.hover();
      // The transition lasts 0.1 s.
      await popup.page.waitForFunction(() => getComputedStyle(document.querySelectorAll('.row-actions')[1]).opacity === '1');
      assert.equal(await opacity(api), '0');
      const before = (await popup.calls()).length;
      await site.locator(`button[title="${button.title}"]`).click();
      // The row itself does not open a terminal as well.
      assert.deepEqual(
        (await popup.calls()).slice(before).filter((call) => call.cmd.startsWith('open_')),
        [{ cmd: button.cmd, args: { path: `${kRoot}/site` } }],
        button.title,
      );
    }
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('Ctrl+Enter opens the editor and Shift+Enter the file manager on the first project row shown', async () => {
  const kCases = [
    { name: 'the first row of Projects', recent: [], search: '', expand: true, keys: 'Control+Enter', expected: { cmd: 'open_editor_at', args: { path: `${kRoot}/api` } } },
    { name: 'Shift+Enter', recent: [], search: '', expand: true, keys: 'Shift+Enter', expected: { cmd: 'open_folder_at', args: { path: `${kRoot}/api` } } },
    { name: 'the first Recent row comes first', recent: [`${kRoot}/web`], search: '', expand: false, keys: 'Control+Enter', expected: { cmd: 'open_editor_at', args: { path: `${kRoot}/web` } } },
    { name: 'the first match while searching', recent: [`${kRoot}/web`], search: 'ite', expand: false, keys: 'Shift+Enter', expected: { cmd: 'open_folder_at', args: { path: `${kRoot}/site` } } },
    { name: 'no project row shown', recent: [], search: '', expand: false, keys: 'Control+Enter', expected: undefined },
    { name: 'Ctrl+Shift+Enter is neither', recent: [], search: '', expand: true, keys: 'Control+Shift+Enter', expected: undefined },
  ];
  for (const c of kCases) {
    const popup = await openPopup({
      answers: { projects_area: area(kRoot, kProjects, { recent: c.recent }) },
    });
    try {
      if (c.expand) await (await popup.header('Projects')).click();
      await popup.page.locator('.search-input').focus();
      if (c.search !== '') await popup.search(c.search);
      await popup.page.keyboard.press(c.keys);
      assert.deepEqual(await lastOpen(popup), c.expected, c.name);
      assert.deepEqual(popup.pageErrors, [], c.name);
    } finally {
      await popup.close();
    }
  }
});

test('Ctrl+Enter and Shift+Enter act on the highlighted project row, in Recent or in Projects', async () => {
  const kCases = [
    // The keys stop on the section headers too.
    { name: 'the second project row', recent: [], keys: ['ArrowDown', 'ArrowDown', 'ArrowDown', 'Control+Enter'], expected: { cmd: 'open_editor_at', args: { path: `${kRoot}/docs` } } },
    { name: 'a Recent row, then the rows below it', recent: [`${kRoot}/web`], keys: ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown', 'Shift+Enter'], expected: { cmd: 'open_folder_at', args: { path: `${kRoot}/api` } } },
    { name: 'a header is no project row', recent: [], keys: ['ArrowDown', 'Control+Enter'], expected: undefined },
    { name: 'a catalog row is no project row', recent: [], keys: ['End', 'Control+Enter'], expected: undefined },
    // Catalog entries match "docs" too: the project tops the search among the best matches.
    { name: 'a project among the best matches', recent: [], search: 'docs', keys: ['Control+Enter'], expected: { cmd: 'open_editor_at', args: { path: `${kRoot}/docs` } } },
  ];
  for (const c of kCases) {
    const popup = await openPopup({
      answers: { projects_area: area(kRoot, kProjects, { recent: c.recent }) },
    });
    try {
      await (await popup.header('Projects')).click();
      await (await popup.header('Navigation')).click();
      await popup.page.locator('.search-input').focus();
      if (c.search !== undefined) await popup.search(c.search);
      for (const key of c.keys) await popup.page.keyboard.press(key);
      assert.deepEqual(await lastOpen(popup), c.expected, c.name);
      assert.deepEqual(popup.pageErrors, [], c.name);
    } finally {
      await popup.close();
    }
  }
});

test('a launch that fails says why in one line for a few seconds; the config errors show in Projects', async () => {
  const kConfigErrors = [
    'config.toml:3: expected `editor` to be a non-empty array of strings',
    'config.toml:5: expected `terminal` to be a non-empty array of strings',
    'config.toml:7: unknown key `editr`; did you mean `editor`?',
  ];
  const popup = await openPopup({
    answers: { projects_area: area(kRoot, ['api'], { configErrors: kConfigErrors }) },
    fail: ['open_editor_at'],
    clock: true,
  });
  try {
    const errorLine = () => popup.page.evaluate(() => document.querySelector('.launch-error')?.textContent ?? null);
    const configLine = () =>
      popup.page.evaluate(() => {
        const line = document.querySelector('.config-error');
        if (line === null) return null;
        return {
          lines: [...line.querySelectorAll('.config-error-text')].map((node) => node.textContent),
          more: line.querySelector('.config-error-more').hidden ? null : line.querySelector('.config-error-more').textContent,
          afterHeader: line.previousElementSibling?.classList.contains('category-header'),
        };
      });
    const folded = { lines: [kConfigErrors[0]], more: '+2 more', afterHeader: true };
    assert.deepEqual(await configLine(), folded);
    assert.equal(await popup.page.locator('.config-error').getAttribute('title'), kConfigErrors.join('\n'));
    // Every error can be read: "+2 more" unfolds them all, each on lines of its own, within the popup.
    await popup.page.locator('.config-error-more').click();
    assert.deepEqual(await configLine(), { lines: kConfigErrors, more: 'Show less', afterHeader: true });
    const lines = await popup.page.locator('.config-error-text').evaluateAll((nodes) => nodes.map((node) => node.getBoundingClientRect().right));
    assert.ok(lines.every((right) => right <= 380), JSON.stringify(lines));
    await popup.page.locator('.config-error-more').click();
    assert.deepEqual(await configLine(), folded);
    await (await popup.header('Projects')).click();
    assert.deepEqual(await configLine(), folded);
    assert.equal(await popup.page.locator('.config-error').evaluate((node) => node.nextElementSibling.className), 'commands');

    await popup.page.keyboard.press('Control+Enter');
    assert.equal(await errorLine(), 'open_editor_at failed');
    const box = await popup.page.locator('.launch-error').boundingBox();
    assert.ok(box.height < 40 && box.y + box.height <= 500, JSON.stringify(box));
    await popup.page.clock.runFor(5900);
    assert.equal(await errorLine(), 'open_editor_at failed');
    await popup.page.clock.runFor(200);
    assert.equal(await errorLine(), null);

    // A terminal opened in place of one that failed says so in the same line.
    await popup.setAnswer('open_terminal_at', 'kitty exited with status 1: no display; opened xterm instead');
    await popup.page.keyboard.press('Enter');
    await popup.page.waitForFunction(() => document.querySelector('.launch-error') !== null);
    assert.equal(await errorLine(), 'kitty exited with status 1: no display; opened xterm instead');

    // The config error goes once the file is mended.
    await popup.setAnswer('projects_area', area(kRoot, ['api']));
    await popup.page.keyboard.press('Shift+Enter');
    assert.equal(await configLine(), null);

    // What failed while the popup was hidden, with no desktop notification to say it, shows when
    // the popup shows again; once.
    await popup.setAnswer('take_notices', ['A program did not start: foot exited with status 1', 'The hotkey is not set: taken']);
    await popup.page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await popup.page.waitForFunction(() => document.querySelector('.launch-error')?.textContent.startsWith('A program'));
    assert.equal(await errorLine(), 'A program did not start: foot exited with status 1 · The hotkey is not set: taken');
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('pinned projects show in their own section above Recent, pinned and unpinned by button or Ctrl+P', async () => {
  const popup = await openPopup({
    answers: { projects_area: area(kRoot, kProjects, { recent: [`${kRoot}/web`, `${kRoot}/api`], pinned: [`${kRoot}/api`, '/gone/x'] }) },
  });
  try {
    // A pinned project shows under Pinned and not again under Recent.
    assert.deepEqual((await popup.outline()).slice(0, 3), ['Pinned 1 expanded', 'Recent 1 expanded', 'Projects 6 collapsed']);
    assert.deepEqual(await popup.page.evaluate(projectRows), [
      { section: 'Pinned', rows: [['api', null]] },
      { section: 'Recent', rows: [['web', null]] },
      { section: 'Projects', rows: [] },
    ]);
    assert.equal(await popup.page.locator('.category:nth-child(1) .row-action').first().getAttribute('title'), 'Unpin');

    // The pin button of a row in Projects.
    await (await popup.header('Projects')).click();
    await popup.setAnswer('pin_project', [`${kRoot}/api`, `${kRoot}/site`]);
    const site = popup.page.locator('.category:nth-child(3) .row').nth(2);
    await site.hover();
    await site.locator('button[title="Pin"]').click();
    assert.deepEqual((await popup.calls()).at(-1), { cmd: 'pin_project', args: { path: `${kRoot}/site`, pinned: true } });
    assert.deepEqual((await popup.sections())[0].rows.map((row) => row.name), ['api', 'site']);
    assert.equal(await site.locator('.row-action').first().getAttribute('title'), 'Unpin');

    // Ctrl+P on the highlighted row: the first Pinned row (below its header) is api, which it unpins.
    await popup.setAnswer('pin_project', [`${kRoot}/site`]);
    await popup.page.locator('.search-input').focus();
    await popup.page.keyboard.press('ArrowDown');
    await popup.page.keyboard.press('ArrowDown');
    await popup.page.keyboard.press('Control+p');
    assert.deepEqual((await popup.calls()).at(-1), { cmd: 'pin_project', args: { path: `${kRoot}/api`, pinned: false } });
    assert.deepEqual((await popup.sections())[0].rows.map((row) => row.name), ['site']);
    assert.deepEqual((await popup.outline()).slice(0, 2), ['Pinned 1 expanded', 'Recent 2 expanded']);

    // Ctrl+P on a header, not a project row, does nothing; while searching, Pinned hides.
    await popup.page.keyboard.press('ArrowUp');
    const before = (await popup.calls()).length;
    await popup.page.keyboard.press('Control+p');
    assert.equal((await popup.calls()).length, before);
    await popup.search('zeta');
    assert.deepEqual(await popup.outline(), ['Projects 1 expanded']);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }

  // A pin that cannot be kept says why, and the sections stay as they were.
  const failing = await openPopup({ answers: { projects_area: area(kRoot, ['api']) }, fail: ['pin_project'] });
  try {
    await (await failing.header('Projects')).click();
    const api = await failing.row('api');
    await api.hover();
    await api.locator('button[title="Pin"]').click();
    assert.equal(await failing.page.locator('.launch-error').textContent(), 'pin_project failed');
    assert.equal((await failing.outline())[0], 'Projects 1 expanded');
  } finally {
    await failing.close();
  }
});
