// Running a command in a project: Alt+Enter or a row's "Run in…" button opens the project chooser,
// which searches the projects, offers the recent ones first and runs the command (its
// placeholders filled first) in the one chosen, against a fake native bridge.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { area, usePopupBrowser } from './harness.mjs';

const openPopup = usePopupBrowser();

const kRoot = '/home/ada/code';
const kRecent = `${kRoot}/web`;
const kPinned = `${kRoot}/tools`;

const kLibrary = {
  version: 1,
  notes: [],
  categories: [
    {
      name: 'deploy',
      snippets: [{ description: 'Tail the log', command: 'tail -n <lines=50> app.log', tags: [], fields: [{ name: 'lines', default: '50' }], parts: ['tail -n ', 0, ' app.log'] }],
    },
  ],
};

function popupWithProjects(extra = {}) {
  return openPopup({
    ...extra,
    answers: {
      projects_area: area(kRoot, ['api', 'docs', 'tools', 'web'], { recent: [kRecent], pinned: [kPinned], branches: { api: 'main' } }),
      list_snippets: kLibrary,
      ...extra.answers,
    },
  });
}

/** What the chooser shows: its command, its rows (name, highlighted) and its line below them; null when closed. */
function readChooser() {
  const chooser = document.querySelector('main > .project-chooser');
  if (chooser === null) return null;
  return {
    command: chooser.querySelector('.snippet-preview').textContent,
    focused: document.activeElement === chooser.querySelector('.chooser-input'),
    rows: [...chooser.querySelectorAll('.chooser-row')].map((row) => row.querySelector('.command-name').textContent + (row.classList.contains('highlighted') ? ' <' : '')),
    more: chooser.querySelector('.chooser-more').hidden ? null : chooser.querySelector('.chooser-more').textContent,
  };
}

async function runs(popup) {
  return (await popup.calls()).filter((call) => call.cmd === 'run_in_project').map((call) => call.args);
}

test('Alt+Enter on a command opens the chooser, recent and pinned first; the keyboard runs it in a project and hides the popup', async () => {
  const popup = await popupWithProjects();
  const { page } = popup;
  try {
    await popup.search('git status');
    await page.keyboard.press('Alt+Enter');
    assert.deepEqual(await page.evaluate(readChooser), { command: 'git status', focused: true, rows: ['web <', 'tools', 'api', 'docs'], more: null });
    // Its rows are the list's project rows: options named as in the list, the field pointing at the highlighted one.
    const chooserField = page.getByRole('combobox', { name: 'Run git status in a project' });
    assert.equal(await page.locator(`#${await chooserField.getAttribute('aria-activedescendant')} .command-name`).textContent(), 'web');
    assert.equal(await page.locator('.project-chooser').getByRole('option', { name: 'api, branch main, project', exact: true }).count(), 1);

    // Typing searches the projects (by branch too); ↓ and Enter choose.
    await page.keyboard.type('main');
    assert.deepEqual((await page.evaluate(readChooser)).rows, ['api <']);
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'run_in_project'));
    assert.deepEqual(await runs(popup), [{ path: kPinned, command: 'git status' }]);
    assert.equal(await page.evaluate(readChooser), null, 'the list is back');
    await page.waitForFunction(() => window.__fakeBridge.calls.filter((call) => call.cmd === 'record_use').length === 2);
    const uses = (await popup.allCalls()).filter((call) => call.cmd === 'record_use').map((call) => call.args.key);
    assert.deepEqual(uses.sort(), ['command:git status', `project:${kPinned}`]);
    assert.ok((await popup.commands()).includes('hide_popup'), 'a run from the keyboard hides the popup');
    assert.equal(await page.locator('.live-region').textContent(), 'Running git status in tools');
    assert.equal(await page.inputValue('.search-input'), 'git status', 'the search is kept');
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('the "Run in…" button of a row opens the chooser; Escape closes it and runs nothing', async () => {
  const popup = await popupWithProjects();
  const { page } = popup;
  try {
    await (await popup.header('Git - Basics')).click();
    const row = await popup.row('Status');
    await row.hover();
    await row.locator('.row-action[title="Run in\u2026"]').click();
    assert.equal((await page.evaluate(readChooser)).command, 'git status');
    assert.equal((await popup.calls()).some((call) => call.cmd === 'plugin:clipboard-manager|write_text'), false, 'the button copies nothing');

    await page.keyboard.type('zz');
    assert.deepEqual(await page.evaluate(readChooser), { command: 'git status', focused: true, rows: [], more: 'No matches' });
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(readChooser), null);
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'search-input');
    assert.equal((await popup.commands()).includes('hide_popup'), false, 'Escape in the chooser leaves the popup up');

    // A click on a project runs there and leaves hiding to the focus change.
    await row.hover();
    await row.locator('.row-action').click();
    await page.locator('.chooser-row', { hasText: 'docs' }).click();
    await page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'run_in_project'));
    assert.deepEqual(await runs(popup), [{ path: `${kRoot}/docs`, command: 'git status' }]);
    assert.equal((await popup.commands()).includes('hide_popup'), false);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('an own snippet fills its placeholders before it runs, and a terminal that does not start says why', async () => {
  const popup = await popupWithProjects({ fail: ['run_in_project'] });
  const { page } = popup;
  try {
    await popup.search('tail');
    await page.keyboard.press('Alt+Enter');
    assert.equal(await page.locator('.placeholder-form .snippet-form-btn.primary').textContent(), 'Run in\u2026');
    await page.keyboard.type('200');
    await page.keyboard.press('Enter');
    assert.equal((await page.evaluate(readChooser)).command, 'tail -n 200 app.log');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.launch-error');
    assert.deepEqual(await runs(popup), [{ path: kRecent, command: 'tail -n 200 app.log' }]);
    assert.equal(await page.locator('.launch-error').textContent(), 'run_in_project failed');
    assert.equal((await popup.allCalls()).some((call) => call.cmd === 'record_use'), false, 'a failed run is no use');
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('the chooser lists the first 50 of many projects and says how many more a search would find', async () => {
  const names = Array.from({ length: 120 }, (_, index) => `repo-${String(index).padStart(3, '0')}`);
  const popup = await openPopup({ answers: { projects_area: area(kRoot, names) } });
  const { page } = popup;
  try {
    await popup.search('git status');
    await page.keyboard.press('Alt+Enter');
    const chooser = await page.evaluate(readChooser);
    assert.equal(chooser.rows.length, 50);
    assert.equal(chooser.more, '70 more: type to narrow');
    await page.keyboard.type('repo-119');
    assert.deepEqual((await page.evaluate(readChooser)).rows, ['repo-119 <']);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});
