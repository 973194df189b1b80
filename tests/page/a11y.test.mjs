// What a screen reader gets: the search field and the list as a combobox and its listbox, names
// that say what a row is and does, headers that say whether they are expanded, and a polite
// live region for results, copies and launches.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { area, listedRows, usePopupBrowser } from './harness.mjs';

const openPopup = usePopupBrowser();

const kRoot = '/home/ada/code';
const kAnswers = {
  projects_area: area(kRoot, ['api', 'site'], { branches: { site: 'feature/login-form' } }),
  list_snippets: {
    version: 1,
    notes: [],
    categories: [{ name: 'kube', snippets: [{ description: 'Pods of a namespace', command: 'kubectl get pods -n ', tags: ['k8s'], fields: [], parts: [] }] }],
  },
};

async function loaded(popup) {
  await popup.page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'projects_area'));
  await popup.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
}

/** The live region's text once it says something other than `before`. */
async function announced(popup, before = '') {
  await popup.page.waitForFunction((before) => document.querySelector('.live-region').textContent !== before, before);
  return popup.page.locator('.live-region').textContent();
}

test('the search field and the list are a combobox and its listbox, pointing at the highlighted option', async () => {
  const popup = await openPopup({ answers: kAnswers });
  try {
    await loaded(popup);
    const field = popup.page.getByRole('combobox', { name: 'Search commands and projects' });
    assert.equal(await field.count(), 1);
    const listId = await field.getAttribute('aria-controls');
    assert.equal(await popup.page.locator(`#${listId}`).getAttribute('role'), 'listbox');
    assert.equal(await field.getAttribute('aria-activedescendant'), null, 'nothing is highlighted at first');

    // Sections are groups named by their title; headers say whether they are expanded.
    const group = popup.page.getByRole('group', { name: 'Git - Basics', exact: true });
    assert.equal(await group.count(), 1);
    const header = popup.page.getByRole('button', { name: 'Git - Basics, 7', exact: true });
    assert.equal(await header.getAttribute('aria-expanded'), 'false');
    await header.click();
    assert.equal(await header.getAttribute('aria-expanded'), 'true');

    await field.focus();
    await popup.search('git st');
    await popup.page.keyboard.press('ArrowDown');
    const active = await field.getAttribute('aria-activedescendant');
    assert.notEqual(active, null);
    const row = popup.page.locator(`#${active}`);
    assert.equal(await row.getAttribute('role'), 'option');
    assert.equal(await row.getAttribute('aria-selected'), 'true');
    assert.ok(await row.evaluate((node) => node.classList.contains('highlighted')));
    assert.equal(await popup.page.locator('[role=option][aria-selected=true]').count(), 1, 'one option is selected');
    assert.equal(await field.getAttribute('aria-expanded'), 'true');
    await popup.search('zqxj');
    assert.equal(await field.getAttribute('aria-expanded'), 'false', 'no list shows for no matches');
    assert.equal(await field.getAttribute('aria-activedescendant'), null);
  } finally {
    await popup.close();
  }
});

test('names say what a row is and does, in order, without decorative glyphs', async () => {
  const kCases = [
    { role: 'option', name: 'Status, git status, Check working tree status' },
    { role: 'option', name: 'Find port process, lsof -i :, Find process on port' },
    { role: 'option', name: 'site, branch feature/login-form, project' },
    { role: 'option', name: 'api, project' },
    { role: 'option', name: 'Pods of a namespace, kubectl get pods -n' },
    { role: 'button', name: 'Projects, 2' },
    { role: 'button', name: 'Process Management, 7' },
    { role: 'button', name: 'Open in Editor' },
    { role: 'button', name: 'Open in File Manager' },
    { role: 'button', name: 'Change projects folder' },
    { role: 'button', name: 'New snippet' },
  ];
  const popup = await openPopup({ answers: kAnswers });
  try {
    await loaded(popup);
    // A search of one space shows every row.
    await popup.search(' ');
    // The list holds the rows in view: the options are read as the list scrolls by.
    const options = new Set((await listedRows(popup.page)).map((row) => row.label));
    for (const c of kCases) {
      if (c.role === 'option') assert.ok(options.has(c.name), `${c.role} "${c.name}"`);
      else assert.ok((await popup.page.getByRole(c.role, { name: c.name, exact: true }).count()) >= 1, `${c.role} "${c.name}"`);
    }
    // Each is an option by its role too.
    assert.equal(await popup.page.getByRole('option', { name: 'Status, git status, Check working tree status', exact: true }).count(), 1);
    // The emoji, the arrows and the copied check are not read.
    const hidden = await popup.page.evaluate(() =>
      [...document.querySelectorAll('.category-icon, .expand-icon')].every((node) => node.getAttribute('aria-hidden') === 'true'),
    );
    assert.ok(hidden);
    await popup.row('Status').then((row) => row.click());
    await popup.page.waitForSelector('.copied-badge');
    assert.equal(await popup.page.locator('.copied-badge').getAttribute('aria-hidden'), 'true');
  } finally {
    await popup.close();
  }
});

test('a polite live region says how many results once typing settles, and what was copied or launched', async () => {
  const popup = await openPopup({ answers: kAnswers });
  try {
    await loaded(popup);
    const region = popup.page.locator('.live-region');
    assert.equal(await region.getAttribute('aria-live'), 'polite');
    assert.equal(await region.getAttribute('role'), 'status');

    await popup.page.focus('.search-input');
    await popup.page.keyboard.type('stas', { delay: 30 });
    assert.equal(await region.textContent(), '', 'nothing is said while typing goes on');
    assert.match(await announced(popup), /^\d+ results?$/);
    await popup.search('zqxj');
    assert.equal(await announced(popup, await region.textContent()), 'No matches');
    await popup.search('kill 5173');
    assert.equal(await announced(popup, 'No matches'), '1 result');

    await popup.page.keyboard.press('Enter');
    assert.equal(await announced(popup, '1 result'), 'Copied kill -9 $(lsof -t -i:5173)');

    // A project that opens.
    await popup.search('api');
    await (await popup.row('api')).click();
    assert.equal(await announced(popup, 'Copied kill -9 $(lsof -t -i:5173)'), 'Opened api');
  } finally {
    await popup.close();
  }
});
