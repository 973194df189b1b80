// The shell history as rows of the list: only while searching, ranked with every other row by the
// same search and use, copied by a click or Enter, and asked for again only when it changed.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { kCatalogCollapsed, usePopupBrowser } from './harness.mjs';

const openPopup = usePopupBrowser();

const kClipboard = 'plugin:clipboard-manager|write_text';
const kHistory = {
  version: 'v1',
  entries: [
    { command: 'make deploy-staging', uses: 3, last: 1760000000 },
    { command: 'git status --short', uses: 1, last: 1750000000 },
  ],
};

/** The names of the rows shown, in order. */
async function names(popup) {
  return (await popup.sections()).flatMap((section) => section.rows.map((row) => row.name));
}

test('history rows show only while searching, and Enter copies the command and hides the popup', async () => {
  const popup = await openPopup({ answers: { shell_history: kHistory } });
  try {
    await popup.page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'shell_history'));
    assert.deepEqual(await popup.outline(), ['set-folder', ...kCatalogCollapsed], 'the empty view has no history');
    await popup.page.focus('.search-input');
    await popup.search('staging');
    assert.deepEqual(await popup.outline(), ['Shell history 1 expanded']);
    const [section] = await popup.sections();
    assert.deepEqual(section.rows.map((row) => [row.name, row.desc, row.code]), [['make deploy-staging', 'Ran 3 times', 'make deploy-staging']]);
    await popup.page.keyboard.press('Enter');
    await popup.page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'hide_popup'));
    const calls = (await popup.allCalls()).filter((call) => [kClipboard, 'record_use'].includes(call.cmd));
    assert.deepEqual(calls, [
      { cmd: kClipboard, args: { text: 'make deploy-staging' } },
      { cmd: 'record_use', args: { key: 'command:make deploy-staging' } },
    ]);
    await popup.search('');
    assert.deepEqual(await popup.outline(), ['set-folder', ...kCatalogCollapsed]);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('a history row ranks with the catalog by the same search and use', async () => {
  const kCases = [
    // Unused, the catalog's own "git status" is the better match.
    { usage: {}, first: 'Status' },
    // Copied often and lately, the longer command from the history comes first.
    { usage: { 'command:git status --short': 40 }, first: 'git status --short' },
  ];
  for (const c of kCases) {
    const popup = await openPopup({ answers: { shell_history: kHistory, usage: c.usage } });
    try {
      await popup.page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'usage'));
      await popup.page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'shell_history'));
      await popup.search('git status');
      const shown = await names(popup);
      assert.equal(shown[0], c.first, JSON.stringify(c.usage));
      assert.ok(shown.includes('git status --short') && shown.includes('Status'), shown.join(', '));
    } finally {
      await popup.close();
    }
  }
});

/** The marked pieces of each text of the row whose chip shows `command`: its name, the line under it and its chip. */
function marksOf(page, command) {
  return page.evaluate((command) => {
    const row = [...document.querySelectorAll('.row')].find((node) => node.querySelector('.command-code')?.textContent === command);
    const pieces = (selector) => [...(row?.querySelectorAll(`${selector} mark`) ?? [])].map((mark) => mark.textContent);
    return { name: pieces('.command-name'), desc: pieces('.command-desc'), chip: pieces('.command-code') };
  }, command);
}

test('a history row marks the matched letters in its chip as in its name, as a catalog row marks its command', async () => {
  const popup = await openPopup({ answers: { shell_history: kHistory } });
  try {
    await popup.page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'shell_history'));
    // The line under a history row's name (how often it ran) is not searched.
    const kCases = [
      { search: 'staging', command: 'make deploy-staging', marks: { name: ['staging'], desc: [], chip: ['staging'] } },
      // A scattered match marks the same letters in both.
      { search: 'mkdp', command: 'make deploy-staging', same: true },
      { search: 'git status', command: 'git status --short', marks: { name: ['git status'], desc: [], chip: ['git status'] } },
      // The catalog's Status row, found in its command and its description, marks both.
      { search: 'git status', command: 'git status', marks: { name: ['Status'], desc: ['status'], chip: ['git status'] } },
    ];
    for (const c of kCases) {
      await popup.search(c.search);
      const marks = await marksOf(popup.page, c.command);
      const what = `${c.search}: ${c.command}`;
      if (c.same) {
        assert.ok(marks.chip.length > 0, `${what}: ${JSON.stringify(marks)}`);
        assert.deepEqual(marks, { name: marks.chip, desc: [], chip: marks.chip }, what);
      } else {
        assert.deepEqual(marks, c.marks, what);
      }
    }
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('each show asks for the history with the version held; an unchanged or failed answer keeps the rows', async () => {
  const popup = await openPopup({ answers: { shell_history: kHistory } });
  const show = () =>
    popup.page.evaluate(
      () =>
        new Promise((resolve) => {
          window.dispatchEvent(new Event('blur'));
          document.dispatchEvent(new Event('visibilitychange'));
          requestAnimationFrame(() => setTimeout(() => setTimeout(resolve, 0), 0));
        }),
    );
  const asked = async () => (await popup.allCalls()).filter((call) => call.cmd === 'shell_history').map((call) => call.args.known);
  try {
    await popup.page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'shell_history'));
    await popup.setAnswer('shell_history', { version: 'v1' });
    await show();
    await popup.page.waitForFunction(() => window.__fakeBridge.calls.filter((call) => call.cmd === 'shell_history').length === 2);
    assert.deepEqual(await asked(), ['', 'v1']);
    await popup.failFrom('shell_history');
    await show();
    await popup.search('staging');
    assert.deepEqual(await names(popup), ['make deploy-staging']);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

/** The new-snippet form's fields (value, focus, selected text) and its hint, or null while it is closed. */
function readNewSnippetForm() {
  const form = document.querySelector('main > .new-snippet-form');
  if (form === null) return null;
  const fields = [...form.querySelectorAll('.snippet-field')].map((label) => {
    const input = label.querySelector('input');
    return [label.querySelector('.snippet-field-name').textContent, input.value, document.activeElement === input, input.value.slice(input.selectionStart, input.selectionEnd)];
  });
  return { fields, hint: form.querySelector('.snippet-form-hint')?.textContent ?? null };
}

test('a history row\'s "+" opens the new-snippet form with its command; Alt+P makes the selection a placeholder; only Save writes', async () => {
  const popup = await openPopup({ answers: { shell_history: kHistory } });
  const page = popup.page;
  try {
    await page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'shell_history'));
    await popup.search('staging');
    const row = page.locator('.row', { hasText: 'make deploy-staging' });
    await row.hover();
    const save = row.locator('.row-action[aria-label="Save as snippet"]');
    assert.ok(await save.isVisible());
    await save.click();
    let form = await page.evaluate(readNewSnippetForm);
    assert.deepEqual(form.fields, [
      ['Description', '', true, ''],
      ['Command', 'make deploy-staging', false, ''],
      ['Category', 'My snippets', false, ''],
    ]);
    assert.match(form.hint, /Alt\+P/);

    // Alt+P on a selection: the part becomes a placeholder that keeps it as its default, its name
    // selected to be typed over; a part that would end the placeholder early leaves no default;
    // no selection changes nothing.
    const kCases = [
      { command: 'make deploy-staging', select: [12, 19], after: 'make deploy-<value=staging>', selected: 'value' },
      { command: 'echo a>b', select: [5, 8], after: 'echo <value>', selected: 'value' },
      { command: 'ls -la', select: [2, 2], after: 'ls -la', selected: '' },
    ];
    for (const c of kCases) {
      await page.evaluate(({ command, select }) => {
        const input = document.querySelectorAll('.new-snippet-form .snippet-input')[1];
        input.value = command;
        input.focus();
        input.setSelectionRange(...select);
      }, c);
      await page.keyboard.press('Alt+KeyP');
      const [, value, focused, selected] = (await page.evaluate(readNewSnippetForm)).fields[1];
      assert.deepEqual([value, focused, selected], [c.after, true, c.selected], c.command);
    }
    assert.ok(!(await popup.commands()).includes('add_snippet'), 'nothing is written before Save');

    await page.evaluate(() => {
      const input = document.querySelectorAll('.new-snippet-form .snippet-input')[1];
      input.value = 'make deploy-staging';
      input.setSelectionRange(12, 19);
    });
    await page.keyboard.press('Alt+KeyP');
    await page.keyboard.type('env');
    await page.focus('.new-snippet-form .snippet-input');
    await page.keyboard.type('Deploy');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('main > .snippet-form') === null);
    assert.deepEqual((await popup.calls()).filter((call) => call.cmd === 'add_snippet').map((call) => call.args), [
      { description: 'Deploy', command: 'make deploy-<env=staging>', category: 'My snippets' },
    ]);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('Ctrl+S opens the form with the highlighted history command; Escape writes nothing; other rows have no "+"', async () => {
  const popup = await openPopup({ answers: { shell_history: kHistory } });
  const page = popup.page;
  try {
    await page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'shell_history'));
    await popup.search('git status');
    // The catalog's rows keep only "Run in…".
    const catalogRow = page.locator('.row', { hasText: 'Status' }).first();
    await catalogRow.hover();
    assert.equal(await catalogRow.locator('.row-action[aria-label="Save as snippet"]').isVisible(), false);
    assert.ok(await catalogRow.locator('.row-action[aria-label="Run in\u2026"]').isVisible());

    await page.focus('.search-input');
    const highlighted = () => page.evaluate(() => document.querySelector('.row.highlighted .command-code')?.textContent ?? null);
    for (let moves = 0; moves < 10 && (await highlighted()) !== 'git status --short'; ++moves) await page.keyboard.press('ArrowDown');
    assert.equal(await highlighted(), 'git status --short');
    await page.keyboard.press('Control+KeyS');
    const form = await page.evaluate(readNewSnippetForm);
    assert.deepEqual(form.fields[1].slice(0, 2), ['Command', 'git status --short']);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(readNewSnippetForm), null);
    assert.ok(!(await popup.allCalls()).some((call) => call.cmd === 'add_snippet'));
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});
