// The user's own snippets against a fake native bridge: their sections between the projects and
// the built-in catalog, their search, the placeholder form and the new-snippet form.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { kCatalogCollapsed, usePopupBrowser, area } from './harness.mjs';

const openPopup = usePopupBrowser();

const kClipboard = 'plugin:clipboard-manager|write_text';

const kTail = {
  description: 'Tail the production log',
  command: 'ssh <host=prod.example.com> journalctl -fu <unit>',
  tags: [],
  fields: [
    { name: 'host', default: 'prod.example.com' },
    { name: 'unit', default: '' },
  ],
  parts: ['ssh ', 0, ' journalctl -fu ', 1],
};
const kRestart = { description: 'Restart app', command: 'systemctl restart app', tags: ['oncall'], fields: [], parts: [] };
const kPing = {
  description: 'Ping a host',
  command: 'ping -c 3 <host=8.8.8.8> && echo <host>',
  tags: ['network'],
  fields: [{ name: 'host', default: '8.8.8.8' }],
  parts: ['ping -c 3 ', 0, ' && echo ', 0],
};
const kLibrary = {
  version: 1,
  categories: [
    { name: 'deploy', snippets: [kTail, kRestart] },
    // A user's category may share a built-in category's name; it stays a section of its own.
    { name: 'Navigation', snippets: [kPing] },
  ],
  notes: ['junk.cheat: not text', 'huge.cheat: larger than 4 MiB'],
};

function withLibrary(extra = {}) {
  return openPopup({ ...extra, answers: { list_snippets: kLibrary, ...extra.answers } });
}

/** What the open form shows: its fields (name, value, focused, selected text) and its texts. */
function readForm() {
  const form = document.querySelector('main > .snippet-form');
  if (form === null) return null;
  const marks = [...form.querySelectorAll('.snippet-template .placeholder')].map((mark) => mark.textContent);
  const fields = [...form.querySelectorAll('.snippet-field')].map((label) => {
    const input = label.querySelector('input');
    return {
      name: label.querySelector('.snippet-field-name').textContent,
      value: input.value,
      focused: document.activeElement === input,
      selected: input.value.slice(input.selectionStart, input.selectionEnd),
    };
  });
  return {
    listShown: document.querySelector('main > .categories') !== null,
    template: form.querySelector('.snippet-template')?.textContent ?? null,
    marks,
    fields,
    preview: form.querySelector('.snippet-preview')?.textContent ?? null,
    error: form.querySelector('.snippet-form-error')?.hidden === false ? form.querySelector('.snippet-form-error').textContent : null,
  };
}

test('own categories show between the projects and the catalog, with the skipped files and the folder link', async () => {
  const popup = await withLibrary({ answers: { projects_area: area('/srv/code', ['site']) } });
  try {
    assert.deepEqual(await popup.outline(), ['Projects 1 collapsed', 'deploy 2 collapsed', 'Navigation 1 collapsed', 'snippets-footer', ...kCatalogCollapsed]);
    const sections = await popup.sections();
    assert.equal(sections[1].icon, '\u{1F4DD}');
    assert.deepEqual(sections[3], {
      kind: 'snippets-footer',
      notes: 'Skipped: junk.cheat: not text; huge.cheat: larger than 4 MiB',
      link: 'Open snippets folder',
    });

    // One section expanded at a time, own and built-in alike, even with the same name.
    await (await popup.header('deploy')).click();
    assert.deepEqual((await popup.outline()).slice(1, 3), ['deploy 2 expanded', 'Navigation 1 collapsed']);
    assert.deepEqual(
      (await popup.sections())[1].rows.map((row) => [row.name, row.desc, row.code]),
      [
        ['Tail the production log', null, kTail.command],
        ['Restart app', null, kRestart.command],
      ],
    );
    await popup.page.locator('.category-header').filter({ hasText: 'Navigation' }).last().click();
    assert.deepEqual((await popup.outline()).slice(1, 3), ['deploy 2 collapsed', 'Navigation 1 collapsed']);
    assert.equal((await popup.outline()).at(-1), 'Navigation 8 expanded');

    // A snippet without placeholders copies like a built-in row.
    await (await popup.header('deploy')).click();
    await (await popup.row('Restart app')).click();
    assert.deepEqual((await popup.calls()).filter((call) => call.cmd === kClipboard).map((call) => call.args.text), ['systemctl restart app']);
    assert.deepEqual(
      (await popup.sections())[1].rows.map((row) => row.copied),
      [false, true],
    );

    await popup.page.click('.snippets-folder-link');
    assert.equal((await popup.calls()).at(-1).cmd, 'open_snippets_folder');
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('search tries the description, the command, the category and the tags of own snippets', async () => {
  const popup = await withLibrary();
  try {
    const kCases = [
      { query: 'PRODUCTION LOG', outline: ['deploy 1 expanded'] },
      { query: 'journalctl', outline: ['deploy 1 expanded'] },
      { query: 'network', outline: ['Navigation 1 expanded'] },
      { query: 'OnCall', outline: ['deploy 1 expanded'] },
      // The category name is searched too, and each word may match a different field.
      { query: 'deploy', outline: ['deploy 2 expanded'] },
      { query: 'restart oncall', outline: ['deploy 1 expanded'] },
    ];
    for (const c of kCases) {
      await popup.search(c.query);
      assert.deepEqual(await popup.outline(), c.outline, c.query);
    }
  } finally {
    await popup.close();
  }
});

test('the placeholder form fills defaults, moves with Tab, previews, and copies with Enter', async () => {
  const popup = await withLibrary();
  const page = popup.page;
  try {
    await (await popup.header('deploy')).click();
    await (await popup.row('Tail the production log')).click();
    assert.deepEqual(await page.evaluate(readForm), {
      listShown: false,
      template: 'ssh <host> journalctl -fu <unit>',
      marks: ['<host>', '<unit>'],
      fields: [
        { name: 'host', value: 'prod.example.com', focused: true, selected: 'prod.example.com' },
        { name: 'unit', value: '', focused: false, selected: '' },
      ],
      preview: 'ssh prod.example.com journalctl -fu ',
      error: null,
    });

    const kSteps = [
      { keys: ['w', 'e', 'b'], focused: 'host', preview: 'ssh web journalctl -fu ' },
      { keys: ['Tab'], focused: 'unit', preview: 'ssh web journalctl -fu ' },
      // Values go in as typed, quotes and all.
      { keys: ['"', 'a', ' ', 'b', '"'], focused: 'unit', preview: 'ssh web journalctl -fu "a b"' },
      { keys: ['Tab'], focused: 'host', preview: 'ssh web journalctl -fu "a b"' },
      { keys: ['Shift+Tab'], focused: 'unit', preview: 'ssh web journalctl -fu "a b"' },
      { keys: ['Shift+Tab'], focused: 'host', preview: 'ssh web journalctl -fu "a b"' },
    ];
    for (const [index, step] of kSteps.entries()) {
      for (const key of step.keys) await page.keyboard.press(key);
      const form = await page.evaluate(readForm);
      assert.equal(form.fields.find((field) => field.focused)?.name, step.focused, `step ${index}`);
      assert.equal(form.preview, step.preview, `step ${index}`);
    }
    // A field reached by Tab has its text selected, so typing replaces it.
    assert.equal((await page.evaluate(readForm)).fields[0].selected, 'web');

    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(readForm), null);
    assert.deepEqual(await popup.outline(), ['set-folder', 'deploy 2 expanded', 'Navigation 1 collapsed', 'snippets-footer', ...kCatalogCollapsed]);
    assert.deepEqual(
      (await popup.calls()).filter((call) => call.cmd === kClipboard).map((call) => call.args.text),
      ['ssh web journalctl -fu "a b"'],
    );
    // The row copied from carries the mark; the search field has the focus again.
    assert.deepEqual(
      (await popup.sections())[1].rows.map((row) => row.copied),
      [true, false],
    );
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'search-input');

    // Escape returns to the list without copying, and does not hide the popup.
    await (await popup.row('Tail the production log')).click();
    await page.keyboard.type('other');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(readForm), null);
    assert.equal((await popup.calls()).filter((call) => call.cmd === kClipboard).length, 1);
    assert.ok(!(await popup.commands()).includes('hide_popup'));

    // The form starts again from the defaults; a repeated placeholder is one field.
    await popup.search('ping');
    await page.keyboard.press('Enter');
    const form = await page.evaluate(readForm);
    assert.deepEqual(form.fields, [{ name: 'host', value: '8.8.8.8', focused: true, selected: '8.8.8.8' }]);
    await page.keyboard.type('1.1.1.1');
    assert.equal((await page.evaluate(readForm)).preview, 'ping -c 3 1.1.1.1 && echo 1.1.1.1');
    await page.keyboard.press('Enter');
    assert.equal((await popup.calls()).filter((call) => call.cmd === kClipboard).at(-1).args.text, 'ping -c 3 1.1.1.1 && echo 1.1.1.1');
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('Shift+Tab as WebKitGTK sends it (an "Unidentified" key on the Tab key) goes back round the popup, the placeholder form and the chooser', async () => {
  const popup = await withLibrary();
  const page = popup.page;
  // What the focused element is called, and whether the page took the key from the browser.
  const shiftTab = () =>
    page.evaluate(() => {
      const event = new KeyboardEvent('keydown', { key: 'Unidentified', code: 'Tab', shiftKey: true, bubbles: true, cancelable: true });
      document.activeElement.dispatchEvent(event);
      const node = document.activeElement;
      return [node.getAttribute('aria-label') ?? node.dataset.name ?? node.textContent, event.defaultPrevented];
    });
  try {
    await page.waitForSelector('.snippets-folder-link');
    await page.focus('.search-input');
    assert.deepEqual(await shiftTab(), ['Open snippets folder', true], 'from the search, back to the last button');
    assert.deepEqual(await shiftTab(), ['Set Projects Folder', true]);

    await (await popup.header('deploy')).click();
    await (await popup.row('Tail the production log')).click();
    const field = () => page.evaluate(() => document.querySelector('main > .snippet-form')?.querySelector('input:focus')?.closest('label')?.textContent ?? null);
    const before = await field();
    assert.equal((await shiftTab())[1], true, 'the placeholder form moves the focus itself');
    assert.notEqual(await field(), before, 'from the first field round to the last');
    await page.keyboard.press('Escape');

    await popup.search('Status');
    await page.keyboard.press('Alt+Enter');
    await page.waitForSelector('.project-chooser');
    assert.deepEqual(await shiftTab(), ['Run git status in a project', true], 'the chooser keeps the focus in its search');
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('the new-snippet form adds through the native side, shows a failure and keeps what was typed', async () => {
  const popup = await withLibrary();
  const page = popup.page;
  try {
    await page.click('.add-snippet-btn');
    let form = await page.evaluate(readForm);
    assert.deepEqual(
      form.fields.map((field) => [field.name, field.value, field.focused]),
      [
        ['Description', '', true],
        ['Command', '', false],
        ['Category', 'My snippets', false],
      ],
    );

    // Nothing to add yet: the form says so and calls nothing.
    await page.keyboard.press('Enter');
    assert.equal((await page.evaluate(readForm)).error, 'A description and a command are needed.');
    assert.ok(!(await popup.commands()).includes('add_snippet'));

    await page.keyboard.type('Say hello');
    await page.keyboard.press('Tab');
    await page.keyboard.type('echo <who=world>');
    await popup.failFrom('add_snippet');
    await page.keyboard.press('Enter');
    form = await page.evaluate(readForm);
    assert.equal(form.error, 'add_snippet failed');
    assert.deepEqual(
      form.fields.map((field) => field.value),
      ['Say hello', 'echo <who=world>', 'My snippets'],
    );

    // Once the native side takes it, the form closes and the snippets are read again.
    await page.evaluate(() => window.__fakeBridge.failing.splice(0));
    await popup.setAnswer('list_snippets', {
      ...kLibrary,
      version: 2,
      categories: [...kLibrary.categories, { name: 'My snippets', snippets: [{ description: 'Say hello', command: 'echo <who=world>', tags: [], fields: [{ name: 'who', default: 'world' }], parts: ['echo ', 0] }] }],
    });
    await popup.setAnswer('snippets_version', 2);
    const readsBefore = (await popup.allCalls()).filter((call) => call.cmd === 'list_snippets').length;
    await page.click('.new-snippet-form .snippet-form-btn.primary');
    await page.waitForFunction(() => document.querySelector('main > .snippet-form') === null);
    assert.deepEqual((await popup.calls()).filter((call) => call.cmd === 'add_snippet').at(-1).args, {
      description: 'Say hello',
      command: 'echo <who=world>',
      category: 'My snippets',
    });
    await page.waitForFunction(() => [...document.querySelectorAll('.category-name')].some((node) => node.textContent === 'My snippets'));
    assert.ok((await popup.allCalls()).filter((call) => call.cmd === 'list_snippets').length > readsBefore);
    assert.deepEqual((await popup.outline()).slice(0, 5), ['set-folder', 'deploy 2 collapsed', 'Navigation 1 collapsed', 'My snippets 1 collapsed', 'snippets-footer']);

    // Escape closes without adding.
    const adds = (await popup.commands()).filter((cmd) => cmd === 'add_snippet').length;
    await page.click('.add-snippet-btn');
    await page.keyboard.type('Never');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(readForm), null);
    assert.equal((await popup.commands()).filter((cmd) => cmd === 'add_snippet').length, adds);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('a failed or empty read of the snippets shows only the built-in view', async () => {
  for (const options of [{ fail: ['list_snippets'] }, { answers: { list_snippets: { version: 1, categories: [], notes: [] } } }]) {
    const popup = await openPopup(options);
    try {
      assert.deepEqual(await popup.outline(), ['set-folder', ...kCatalogCollapsed]);
      assert.deepEqual(popup.pageErrors, []);
    } finally {
      await popup.close();
    }
  }
});

test('a show asks for the version, and reads the snippets again only when it changed', async () => {
  const popup = await withLibrary();
  const page = popup.page;
  const reads = async () => (await popup.allCalls()).filter((call) => call.cmd === 'list_snippets').length;
  const show = () =>
    page.evaluate(() => {
      window.dispatchEvent(new Event('blur'));
      window.dispatchEvent(new Event('focus'));
    });
  try {
    await page.waitForFunction(() => document.querySelectorAll('.category-name').length > 9);
    assert.equal(await reads(), 1);
    await show();
    await page.waitForFunction(() => window.__fakeBridge.calls.filter((call) => call.cmd === 'snippets_version').length === 2);
    assert.equal(await reads(), 1);

    await popup.setAnswer('snippets_version', 5);
    await popup.setAnswer('list_snippets', { version: 5, categories: [{ name: 'edited', snippets: [kRestart] }], notes: [] });
    await show();
    await page.waitForFunction(() => [...document.querySelectorAll('.category-name')].some((node) => node.textContent === 'edited'));
    assert.equal(await reads(), 2);
    assert.deepEqual(await popup.outline(), ['set-folder', 'edited 1 collapsed', 'snippets-footer', ...kCatalogCollapsed]);
    assert.deepEqual((await popup.sections())[2].notes, null);
  } finally {
    await popup.close();
  }
});
