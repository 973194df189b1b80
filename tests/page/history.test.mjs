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
