// The projects beside the terminal: branch chips, the Recent section, the editor and file manager
// buttons and keys, and the error lines, against a fake native bridge.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { usePopupBrowser } from './harness.mjs';

const openPopup = usePopupBrowser();

const kRoot = '/home/ada/code';
const kProjects = ['api', 'docs', 'site', 'tools', 'web', 'zeta'];

/** Name, branch chip and the titles of the hover buttons of each project row, section by section. */
function projectRows() {
  return [...document.querySelectorAll('main > .categories > .category')]
    .filter((section) => section.querySelector('.gear-btn') !== null || section.querySelector('.category-name')?.textContent === 'Recent')
    .map((section) => ({
      section: section.querySelector('.category-name').textContent,
      rows: [...section.querySelectorAll(':scope > .commands > .command')].map((row) => {
        const chip = row.querySelector('.command-info > .command-name + .branch-chip');
        return [row.querySelector('.command-name').textContent, chip === null ? null : chip.textContent];
      }),
    }));
}

async function lastOpen(popup) {
  return (await popup.calls()).findLast((call) => call.cmd.startsWith('open_'));
}

test('a project that is a repository shows its branch in a chip after its name, once the branches arrive', async () => {
  const popup = await openPopup({
    answers: { get_projects_root: kRoot, list_projects: ['api', 'notes', 'site'], project_branches: { api: 'main', site: 'feature/login' } },
    defer: ['project_branches'],
  });
  try {
    await (await popup.header('Projects')).click();
    // The list does not wait for the branches.
    assert.deepEqual(await popup.page.evaluate(projectRows), [{ section: 'Projects', rows: [['api', null], ['notes', null], ['site', null]] }]);
    await popup.release('project_branches');
    assert.deepEqual(await popup.page.evaluate(projectRows), [
      { section: 'Projects', rows: [['api', 'main'], ['notes', null], ['site', 'feature/login']] },
    ]);
    // The search finds a project by its branch too, and the chip goes along with its row.
    await popup.search('login');
    assert.deepEqual(await popup.page.evaluate(projectRows), [{ section: 'Projects', rows: [['site', 'feature/login']] }]);
    await popup.search('sit');
    assert.deepEqual(await popup.page.evaluate(projectRows), [{ section: 'Projects', rows: [['site', 'feature/login']] }]);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }

  // A failed or odd answer shows no chip and nothing else.
  for (const rule of [{ fail: ['project_branches'] }, { answers: { project_branches: ['main'] } }]) {
    const failing = await openPopup({ ...rule, answers: { get_projects_root: kRoot, list_projects: ['api'], ...rule.answers } });
    try {
      await (await failing.header('Projects')).click();
      assert.deepEqual(await failing.page.evaluate(projectRows), [{ section: 'Projects', rows: [['api', null]] }]);
      assert.deepEqual(failing.pageErrors, []);
    } finally {
      await failing.close();
    }
  }
});

test('the Recent section lists up to five recent projects of this folder above Projects, and hides while searching', async () => {
  const kCases = [
    {
      name: 'recent projects of this folder, most recent first, at most five',
      paths: ['/home/ada/code/web', '/elsewhere/api', '/home/ada/code/gone', '/home/ada/code/api', '/home/ada/code/zeta',
        '/home/ada/code/docs', '/home/ada/code/site', '/home/ada/code/tools'],
      recent: ['web', 'api', 'zeta', 'docs', 'site'],
    },
    { name: 'nothing recent', paths: [], recent: null },
    { name: 'nothing recent is still a project', paths: ['/home/ada/code/gone', '/home/ada/code2/api', '/home/ada/code'], recent: null },
  ];
  for (const c of kCases) {
    const popup = await openPopup({
      answers: { get_projects_root: kRoot, list_projects: kProjects, recent_projects: { paths: c.paths, config_errors: [] } },
    });
    try {
      const outline = await popup.outline();
      if (c.recent === null) {
        assert.equal(outline[0], 'Projects 6 collapsed', c.name);
        continue;
      }
      assert.deepEqual(outline.slice(0, 2), [`Recent ${c.recent.length} expanded`, 'Projects 6 collapsed'], c.name);
      assert.deepEqual((await popup.sections())[0].rows.map((row) => row.name), c.recent, c.name);

      // Searching shows the matches in Projects alone; the Recent section comes back after.
      await popup.search('a');
      assert.deepEqual((await popup.outline())[0], 'Projects 2 expanded', c.name);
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

test('opening a project reads the recent list again, so that it moves to the top', async () => {
  const popup = await openPopup({
    answers: { get_projects_root: kRoot, list_projects: kProjects, recent_projects: { paths: [`${kRoot}/api`], config_errors: [] } },
  });
  try {
    assert.deepEqual((await popup.sections())[0].rows.map((row) => row.name), ['api']);
    await (await popup.header('Projects')).click();
    await popup.setAnswer('recent_projects', { paths: [`${kRoot}/site`, `${kRoot}/api`], config_errors: [] });
    await (await popup.page.locator('.category:nth-child(2) .command').nth(2)).click();
    assert.deepEqual((await popup.commands()).slice(-2), ['open_terminal_at', 'recent_projects']);
    assert.deepEqual((await popup.sections())[0].rows.map((row) => row.name), ['site', 'api']);

    // A recent row is an ordinary project row.
    await (await popup.row('api')).click();
    assert.deepEqual(await lastOpen(popup), { cmd: 'open_terminal_at', args: { path: `${kRoot}/api` } });
  } finally {
    await popup.close();
  }
});

test('the hover buttons open the editor and the file manager, and only show on the hovered row', async () => {
  const popup = await openPopup({ answers: { get_projects_root: kRoot, list_projects: ['api', 'site'] } });
  try {
    await (await popup.header('Projects')).click();
    const site = await popup.row('site');
    const api = await popup.row('api');
    const opacity = (row) => row.locator('.project-actions').evaluate((node) => getComputedStyle(node).opacity);
    await popup.page.mouse.move(370, 490);
    assert.equal(await opacity(site), '0');

    const kButtons = [
      { title: 'Open in Editor', cmd: 'open_editor_at' },
      { title: 'Open in File Manager', cmd: 'open_folder_at' },
    ];
    for (const button of kButtons) {
      await site.hover();
      // The transition lasts 0.1 s.
      await popup.page.waitForFunction(() => getComputedStyle(document.querySelectorAll('.project-actions')[1]).opacity === '1');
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
      answers: { get_projects_root: kRoot, list_projects: kProjects, recent_projects: { paths: c.recent, config_errors: [] } },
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
  ];
  for (const c of kCases) {
    const popup = await openPopup({
      answers: { get_projects_root: kRoot, list_projects: kProjects, recent_projects: { paths: c.recent, config_errors: [] } },
    });
    try {
      await (await popup.header('Projects')).click();
      await (await popup.header('Navigation')).click();
      await popup.page.locator('.search-input').focus();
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
    '/home/ada/.config/brindlewick/config.toml, line 3: expected `editor` to be a non-empty array of strings',
    '/home/ada/.config/brindlewick/config.toml, line 5: expected `terminal` to be a non-empty array of strings',
  ];
  const kConfigError = `${kConfigErrors[0]} (+1 more)`;
  const popup = await openPopup({
    answers: { get_projects_root: kRoot, list_projects: ['api'], recent_projects: { paths: [], config_errors: kConfigErrors } },
    fail: ['open_editor_at'],
    clock: true,
  });
  try {
    const errorLine = () => popup.page.evaluate(() => document.querySelector('.launch-error')?.textContent ?? null);
    const configLine = () =>
      popup.page.evaluate(() => {
        const line = document.querySelector('.config-error');
        return line === null ? null : { text: line.textContent, afterHeader: line.previousElementSibling?.classList.contains('category-header') };
      });
    assert.deepEqual(await configLine(), { text: kConfigError, afterHeader: true });
    assert.equal(await popup.page.locator('.config-error').getAttribute('title'), kConfigErrors.join('\n'));
    await (await popup.header('Projects')).click();
    assert.deepEqual(await configLine(), { text: kConfigError, afterHeader: true });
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
    await popup.setAnswer('recent_projects', { paths: [], config_errors: [] });
    await popup.page.keyboard.press('Shift+Enter');
    assert.equal(await configLine(), null);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});
