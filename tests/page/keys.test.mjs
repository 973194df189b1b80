// The keyboard-first popup: keys and the highlight, words of a search in any field and "No matches",
// rows that fit, and a view that lists its projects again and focuses the search on every show.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { area, listedRows, usePopupBrowser } from './harness.mjs';

const openPopup = usePopupBrowser();

const kClipboard = 'plugin:clipboard-manager|write_text';
const kFolder = { projects_area: area('/home/ada/code', ['api', 'site', 'web']) };

/** The title of the highlighted row, or null. */
function highlighted(popup) {
  return popup.page.evaluate(() => {
    const rows = document.querySelectorAll('.row.highlighted');
    if (rows.length > 1) throw new Error('more than one row is highlighted');
    return rows[0]?.querySelector('.command-name').textContent ?? null;
  });
}

async function press(popup, keys) {
  for (const key of keys) await popup.page.keyboard.press(key);
}

/**
 * Tells the page that the popup was shown again, as the web view does when the window appears,
 * and waits for the frame after it, when the page asks for its projects again.
 */
function show(popup, how = 'visibilitychange') {
  return popup.page.evaluate(
    (how) =>
      new Promise((resolve) => {
        // The popup was hidden first: it lost the focus.
        window.dispatchEvent(new Event('blur'));
        if (how === 'focus') window.dispatchEvent(new Event('focus'));
        else document.dispatchEvent(new Event('visibilitychange'));
        requestAnimationFrame(() => setTimeout(() => setTimeout(resolve, 0), 0));
      }),
    how,
  );
}

test('arrow, Home, End and page keys move one highlight through the rows of every section', async () => {
  const popup = await openPopup({ answers: { projects_area: area('/srv', ['alpha', 'beta', 'gamma']) } });
  try {
    await popup.page.focus('.search-input');
    await popup.search('a');
    // The search for "a" shows the three projects, best first, among the catalog entries that contain it.
    const names = (await listedRows(popup.page)).map((row) => row.name);
    assert.equal(names[0], 'alpha');
    assert.deepEqual(names.filter((name) => ['alpha', 'beta', 'gamma'].includes(name)), ['alpha', 'gamma', 'beta']);
    const kSteps = [
      // A new result highlights its best row.
      { keys: [], row: 'alpha' },
      { keys: ['ArrowDown'], row: names[1] },
      { keys: ['ArrowDown', 'ArrowDown', 'ArrowDown'], row: names[4] },
      { keys: ['ArrowUp'], row: names[3] },
      { keys: ['End'], row: names.at(-1) },
      { keys: ['ArrowDown'], row: names.at(-1) },
      { keys: ['Home'], row: 'alpha' },
      { keys: ['ArrowUp'], row: null },
      { keys: ['ArrowUp'], row: null },
      { keys: ['PageDown'], row: names[await pageSize(popup) - 1] },
      { keys: ['PageUp'], row: 'alpha' },
    ];
    for (const step of kSteps) {
      await press(popup, step.keys);
      assert.equal(await highlighted(popup), step.row, step.keys.join(' '));
      assert.equal(await popup.page.evaluate(() => document.activeElement?.className), 'search-input', 'the search keeps the focus');
    }
    // The highlighted row is scrolled into view below the search bar.
    await press(popup, ['End']);
    const place = await popup.page.evaluate(() => {
      const row = document.querySelector('.row.highlighted').getBoundingClientRect();
      const bar = document.querySelector('.search-container').getBoundingClientRect();
      return { top: row.top, bottom: row.bottom, barBottom: bar.bottom, scrolled: document.querySelector('main').scrollTop };
    });
    assert.ok(place.scrolled > 0 && place.top >= place.barBottom && place.bottom <= 500, JSON.stringify(place));
    // Up from the first row goes back to the top of the list.
    await press(popup, ['Home', 'ArrowUp']);
    assert.equal(await popup.page.evaluate(() => document.querySelector('main').scrollTop), 0);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

/** How many rows of the search for "a" fit below the search bar. */
function pageSize(popup) {
  return popup.page.evaluate(() => {
    const main = document.querySelector('main');
    const bar = document.querySelector('.search-container').offsetHeight;
    const row = document.querySelector('.row').getBoundingClientRect().height;
    return Math.floor((main.clientHeight - bar) / row);
  });
}

test('Tab goes round the search and the buttons beside the list, and the arrows reach the snippets folder link', async () => {
  const mine = { name: 'mine', snippets: [{ description: 'Hello', command: 'echo hi', tags: [], fields: [], parts: [] }] };
  const popup = await openPopup({ answers: { ...kFolder, list_snippets: { version: 1, notes: [], categories: [mine] } } });
  try {
    await popup.page.focus('.search-input');
    await popup.page.waitForSelector('.snippets-folder-link');
    // The arrows stop on the headers and on the link between the own snippets and the catalog; Enter follows it.
    await press(popup, ['ArrowDown', 'ArrowDown', 'ArrowDown']);
    assert.equal(await popup.page.evaluate(() => document.querySelector('.highlighted')?.textContent), 'Open snippets folder');
    await press(popup, ['Enter']);
    await popup.page.waitForFunction(() => window.__fakeBridge.calls.some((call) => call.cmd === 'open_snippets_folder'));

    const focused = () =>
      popup.page.evaluate(() => {
        const node = document.activeElement;
        const ring = getComputedStyle(node).outlineStyle !== 'none' || node.classList.contains('search-input');
        return [node.getAttribute('aria-label') ?? node.textContent, ring];
      });
    const kRound = [
      { keys: ['Tab'], focused: ['New snippet', true] },
      { keys: ['Tab'], focused: ['Change projects folder', true] },
      { keys: ['Tab'], focused: ['Open snippets folder', true] },
      { keys: ['Tab'], focused: ['Search commands and projects', true] },
      { keys: ['Shift+Tab'], focused: ['Open snippets folder', true] },
      { keys: ['Shift+Tab', 'Shift+Tab', 'Shift+Tab'], focused: ['Search commands and projects', true] },
    ];
    for (const step of kRound) {
      await press(popup, step.keys);
      assert.deepEqual(await focused(), step.focused, step.keys.join(' '));
    }
    // A focused button takes its own Enter: "+" opens the form, the list's highlight is not acted on.
    await press(popup, ['Tab', 'Enter']);
    await popup.page.waitForSelector('.snippet-form');
    assert.ok(!(await popup.commands()).includes('plugin:clipboard-manager|write_text'));
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('Enter acts on the highlighted row, as a click would, and hides the popup', async () => {
  const kHide = { cmd: 'hide_popup', args: {} };
  const kCases = [
    { name: 'the best row, highlighted by the search', query: 'stash', keys: ['Enter'], calls: [{ cmd: kClipboard, args: { text: 'git stash' } }, kHide] },
    { name: 'the second row', query: 'stash', keys: ['ArrowDown', 'Enter'], calls: [{ cmd: kClipboard, args: { text: 'git stash pop' } }, kHide] },
    { name: 'the first row when none is highlighted', query: 'stash', keys: ['ArrowUp', 'Enter'], calls: [{ cmd: kClipboard, args: { text: 'git stash' } }, kHide] },
    { name: 'a project row opens its terminal', query: 'site', keys: ['Enter'], calls: [{ cmd: 'open_terminal_at', args: { path: '/home/ada/code/site' } }, kHide] },
    { name: 'a collapsed list has no rows', query: '', keys: ['Enter'], calls: [] },
  ];
  for (const c of kCases) {
    const popup = await openPopup({ answers: kFolder, clock: true });
    try {
      await popup.page.focus('.search-input');
      await popup.search(c.query);
      const before = (await popup.calls()).length;
      await press(popup, c.keys);
      // A project that opens is followed by a fresh read of the projects area.
      await popup.page.waitForFunction((n) => window.__fakeBridge.calls.filter((call) => ['hide_popup'].includes(call.cmd)).length >= n, c.calls.length > 0 ? 1 : 0);
      const calls = (await popup.calls()).slice(before).filter((call) => call.cmd !== 'projects_area');
      assert.deepEqual(calls, c.calls, c.name);
      if (c.calls[0]?.cmd === kClipboard) {
        const marked = await popup.page.evaluate(() => [...document.querySelectorAll('.row.copied .command-code')].map((n) => n.textContent));
        assert.deepEqual(marked, [c.calls[0].args.text], `${c.name}: the copied mark shows as after a click`);
        await popup.page.clock.runFor(1500);
        assert.equal(await popup.page.locator('.row.copied').count(), 0, `${c.name}: the mark's timer runs`);
      }
    } finally {
      await popup.close();
    }
  }
});

test('Escape clears a search, then hides the popup; typing highlights the new best row and hovering leaves the highlight', async () => {
  const popup = await openPopup({ answers: kFolder });
  try {
    await popup.page.focus('.search-input');
    await popup.page.keyboard.type('git');
    await press(popup, ['ArrowDown', 'ArrowDown']);
    const second = await highlighted(popup);
    assert.notEqual(second, null);
    await (await popup.row('Clone')).hover();
    assert.equal(await highlighted(popup), second, 'hovering does not move the highlight');
    await popup.page.keyboard.type(' s');
    const best = await popup.page.evaluate(() => document.querySelector('.categories .row .command-name').textContent);
    assert.equal(await highlighted(popup), best, 'typing highlights the best row of the new result');

    await press(popup, ['Escape']);
    assert.equal(await popup.page.inputValue('.search-input'), '');
    assert.ok(!(await popup.commands()).includes('hide_popup'), 'the first Escape only clears the search');
    assert.equal((await popup.outline())[0], 'Projects 3 collapsed');
    await press(popup, ['Escape']);
    assert.deepEqual((await popup.commands()).slice(-1), ['hide_popup']);
    // A key typed while a button has the focus still goes to the search.
    await popup.page.evaluate(() => document.querySelector('.category-header').focus());
    await popup.page.keyboard.type('k');
    assert.equal(await popup.page.inputValue('.search-input'), 'k');
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('the highlight has its own look, close to hover, in both sections; a copied row stays green', async () => {
  const popup = await openPopup({ answers: kFolder, clock: true });
  try {
    await popup.page.focus('.search-input');
    await popup.search('i');
    await popup.page.mouse.move(4, 4);
    // Down from the top to the first row of each kind: a project's row has "Open in Terminal".
    const downTo = async (isIt) => {
      await press(popup, ['Home']);
      for (let i = 0; i < 100 && !(await popup.page.evaluate(isIt)); ++i) await press(popup, ['ArrowDown']);
    };
    const look = () =>
      popup.page.evaluate(() => {
        const style = getComputedStyle(document.querySelector('.row.highlighted'));
        return { background: style.backgroundColor, bar: style.boxShadow };
      });
    const kHighlight = { background: 'rgb(37, 37, 69)', bar: 'rgb(99, 102, 241) 3px 0px 0px 0px inset' };
    await downTo(() => document.querySelector('.row.highlighted .command-name')?.textContent === 'api');
    assert.equal(await highlighted(popup), 'api');
    await popup.page.waitForFunction(() => getComputedStyle(document.querySelector('.row.highlighted')).backgroundColor === 'rgb(37, 37, 69)');
    assert.deepEqual(await look(), kHighlight, 'project row');
    await downTo(() => document.querySelector('.row.highlighted .command-code')?.textContent !== 'Open in Terminal');
    assert.notEqual(await popup.page.evaluate(() => document.querySelector('.row.highlighted .command-code').textContent), 'Open in Terminal');
    await popup.page.waitForFunction(() => getComputedStyle(document.querySelector('.row.highlighted')).backgroundColor === 'rgb(37, 37, 69)');
    assert.deepEqual(await look(), kHighlight, 'command row');
    await press(popup, ['Enter']);
    await popup.page.waitForFunction(() => getComputedStyle(document.querySelector('.row.highlighted')).backgroundColor === 'rgb(26, 74, 42)');
  } finally {
    await popup.close();
  }
});

test('each word of a search may match a different field, in any order; "No matches" when nothing does', async () => {
  const kCases = [
    { query: 'kill 5173', rows: ['Kill port 5173'], message: false },
    { query: '5173   KILL', rows: ['Kill port 5173'], message: false },
    { query: 'status git', first: 'Status', message: false },
    { query: 'site deploy', rows: [], message: true },
    { query: 'navigation', rows: [], message: true },
    { query: 'web', first: 'web', message: false },
    // Only whitespace keeps everything, as one space does.
    { query: ' ', rows: null, message: false },
    { query: '   ', rows: null, message: false },
  ];
  const popup = await openPopup({ answers: kFolder });
  try {
    for (const c of kCases) {
      await popup.search(c.query);
      const sections = await popup.sections();
      const rows = sections.flatMap((s) => s.rows.map((r) => r.name));
      if (c.rows !== null && c.rows !== undefined) assert.deepEqual(rows, c.rows, c.query);
      if (c.first !== undefined) assert.equal(rows[0], c.first, c.query);
      const message = await popup.page.evaluate(() => [...document.querySelectorAll('main > .no-matches')].map((n) => n.textContent));
      assert.deepEqual(message, c.message ? ['No matches'] : [], c.query);
      if (c.message) assert.deepEqual(sections, [], `${c.query}: only the message shows`);
    }
    await popup.search('');
    assert.equal(await popup.page.locator('.no-matches').count(), 0);
  } finally {
    await popup.close();
  }
});

test('long names end in an ellipsis with the whole text in the title, and nothing scrolls sideways', async () => {
  const long = `a-very-long-project-name-${'x'.repeat(120)}`;
  const popup = await openPopup({ answers: { projects_area: area('/srv', [long, 'short']) }, clock: true });
  try {
    await (await popup.header('Projects')).click();
    for (const name of [long, 'short']) {
      const row = await popup.row(name);
      await row.hover();
      const fit = await row.evaluate((node) => {
        const title = node.querySelector('.command-name');
        const style = getComputedStyle(title);
        return { cut: title.scrollWidth > title.clientWidth, textOverflow: style.textOverflow, title: node.getAttribute('title'), right: node.getBoundingClientRect().right };
      });
      assert.equal(fit.cut, name === long, name);
      assert.equal(fit.textOverflow, 'ellipsis');
      assert.equal(fit.title, name === long ? long : null, `${name}: a title only when something is cut`);
      assert.ok(fit.right <= 380, `${name}: the row stays inside the popup`);
    }
    // A snippet whose code is cut carries name, description and code in its title.
    await popup.search('gitignore');
    const ignore = await popup.row('Ignore node_modules');
    await ignore.hover();
    assert.equal(await ignore.getAttribute('title'), "Ignore node_modules\nAdd to gitignore\necho 'node_modules/' >> .gitignore");
    const sideways = await popup.page.evaluate(() => {
      const main = document.querySelector('main');
      return main.scrollWidth > main.clientWidth || document.scrollingElement.scrollWidth > innerWidth;
    });
    assert.equal(sideways, false);

    // Icons sit in one column, and the copied mark moves nothing in its row.
    await popup.search('');
    await (await popup.header('Git - Basics')).click();
    const lefts = await popup.page.evaluate(() => [...document.querySelectorAll('.category-name')].map((n) => n.getBoundingClientRect().left));
    assert.equal(new Set(lefts).size, 1, `titles line up: ${lefts}`);
    const clone = await popup.row('Clone');
    const box = () => clone.evaluate((node) => JSON.stringify([...node.children].slice(0, 2).map((child) => child.getBoundingClientRect())));
    // Measured under the pointer, where the row's buttons take their room.
    await clone.hover();
    const before = await box();
    await clone.click();
    assert.equal(await clone.locator('.copied-badge').count(), 1);
    assert.equal(await box(), before);
  } finally {
    await popup.close();
  }
});

test('each show selects the search text, and lists the projects again without waiting for them', async () => {
  const popup = await openPopup({ answers: kFolder });
  try {
    await popup.search('old query');
    await popup.page.evaluate(() => document.activeElement.blur());
    await popup.setAnswer('projects_area', area('/home/ada/code', ['api', 'new-one', 'site']));
    await popup.deferFrom('projects_area');
    await show(popup);
    const field = await popup.page.evaluate(() => {
      const input = document.activeElement;
      return { focused: input?.className, start: input.selectionStart, end: input.selectionEnd };
    });
    assert.deepEqual(field, { focused: 'search-input', start: 0, end: 'old query'.length });
    // The old list shows until the new one arrives; a second show event meanwhile lists only once.
    await show(popup, 'focus');
    assert.deepEqual(await popup.pendingCommands(), ['projects_area']);
    await popup.search('');
    assert.equal((await popup.outline())[0], 'Projects 3 collapsed');
    await popup.release('projects_area');
    await (await popup.header('Projects')).click();
    assert.deepEqual((await popup.sections())[0].rows.map((r) => r.name), ['api', 'new-one', 'site']);

    // Typing after a show replaces the old text.
    await popup.search('xyz');
    await show(popup, 'focus');
    await popup.page.keyboard.type('git');
    assert.equal(await popup.page.inputValue('.search-input'), 'git');
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('a stored folder that is gone shows "Folder not found" with the gear still there', async () => {
  const popup = await openPopup({ answers: { projects_area: area('/srv/gone', [], { rootExists: false }) } });
  try {
    const note = () => popup.page.evaluate(() => [...document.querySelectorAll('.section-note')].map((n) => n.textContent));
    assert.deepEqual(await popup.outline(), ['Projects 0 collapsed', ...(await popup.outline()).slice(1)]);
    assert.deepEqual(await note(), ['Folder not found']);
    assert.equal(await popup.page.locator('.category-header .gear-btn').count(), 1);
    await (await popup.header('Projects')).click();
    assert.deepEqual(await note(), ['Folder not found'], 'expanded too');

    // The folder comes back: the next show lists it and the line goes.
    await popup.setAnswer('projects_area', area('/srv/gone', ['api']));
    await show(popup);
    assert.deepEqual(await note(), []);
    assert.deepEqual((await popup.sections())[0].rows.map((r) => r.name), ['api']);

    // An empty folder that exists is no missing folder; a failed listing keeps what showed.
    await popup.setAnswer('projects_area', area('/srv/gone', []));
    await show(popup);
    assert.deepEqual(await note(), []);
    await popup.setAnswer('projects_area', area('/srv/gone', [], { rootExists: false }));
    await popup.failFrom('projects_area');
    await show(popup);
    assert.deepEqual(await note(), []);
    assert.equal((await popup.outline())[0], 'Projects 0 expanded');
  } finally {
    await popup.close();
  }
});

test('a long list holds only the rows in view, and the keys still reach every row', async () => {
  const names = Array.from({ length: 1000 }, (_, i) => `project-${String(i).padStart(4, '0')}`);
  const popup = await openPopup({ answers: { projects_area: area('/srv', names) } });
  try {
    await popup.page.focus('.search-input');
    await popup.search('project');
    const inDocument = () => popup.page.locator('.commands .row').count();
    assert.ok((await inDocument()) < 100, `${await inDocument()} rows in the document`);
    assert.equal((await popup.outline())[0], 'Projects 1000 expanded');

    const kSteps = [
      { keys: [], row: 'project-0000' },
      { keys: ['End'], row: 'project-0999' },
      { keys: ['ArrowUp'], row: 'project-0998' },
      { keys: ['Home', 'PageDown', 'PageDown'], row: null },
    ];
    for (const step of kSteps) {
      await press(popup, step.keys);
      const row = await highlighted(popup);
      if (step.row !== null) assert.equal(row, step.row, step.keys.join(' '));
      const seen = await popup.page.evaluate(() => {
        const row = document.querySelector('.row.highlighted').getBoundingClientRect();
        return row.top >= document.querySelector('.search-container').getBoundingClientRect().bottom && row.bottom <= 500;
      });
      assert.ok(seen, `${step.keys.join(' ')}: the highlighted row is in view`);
    }
    // Scrolling by hand brings the rows there into the document, in their places.
    await popup.page.evaluate(() => {
      document.querySelector('main').scrollTop = 20000;
    });
    await popup.page.waitForFunction(() => {
      const bar = document.querySelector('.search-container').getBoundingClientRect().bottom;
      const row = document.elementFromPoint(190, bar + 40)?.closest('.row');
      return row?.querySelector('.command-name').textContent.startsWith('project-0');
    });
    await press(popup, ['End', 'Enter']);
    assert.deepEqual(
      (await popup.calls()).findLast((call) => call.cmd === 'open_terminal_at'),
      { cmd: 'open_terminal_at', args: { path: '/srv/project-0999' } },
    );

    // The highlighted row stays in the document, in its place, when the list scrolls away from it:
    // the search field never points at a row that is gone.
    await popup.page.evaluate(() => {
      document.querySelector('main').scrollTop = 0;
    });
    await popup.page.waitForFunction(() => {
      const bar = document.querySelector('.search-container').getBoundingClientRect().bottom;
      return document.elementFromPoint(190, bar + 60)?.closest('.row')?.querySelector('.command-name').textContent === 'project-0000';
    });
    const pointed = await popup.page.evaluate(() => {
      const row = document.getElementById(document.querySelector('.search-input').getAttribute('aria-activedescendant'));
      const main = document.querySelector('main');
      return [row?.querySelector('.command-name').textContent, Math.round(row?.getBoundingClientRect().top - main.getBoundingClientRect().top + main.scrollTop), main.scrollHeight];
    });
    assert.equal(pointed[0], 'project-0999');
    assert.ok(pointed[1] > 999 * 40 && pointed[1] < pointed[2], JSON.stringify(pointed));

    // A long list that comes back with a new search starts at its top, in view.
    await popup.search('zzz');
    await popup.search('project-');
    const top = await popup.page.evaluate(() => {
      const bar = document.querySelector('.search-container').getBoundingClientRect().bottom;
      const header = document.elementFromPoint(190, bar + 10)?.closest('.category-header');
      const row = document.elementFromPoint(190, bar + 60)?.closest('.row');
      return [header?.querySelector('.category-name').textContent, row?.querySelector('.command-name').textContent];
    });
    assert.deepEqual(top, ['Projects', 'project-0000']);
    const count = await inDocument();
    assert.ok(count > 0 && count < 100, `${count} rows in the document`);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('every search shows rows wherever its lists lie in view: the sections are as tall as the list counts', async () => {
  const names = Array.from({ length: 300 }, (_, i) => `${['alpha', 'bravo', 'git-tools'][i % 3]}-${String(i).padStart(3, '0')}`);
  const popup = await openPopup({ answers: { projects_area: area('/srv', names) } });
  try {
    await popup.page.focus('.search-input');
    // Broad and narrow searches across the catalog and the projects, one that finds nothing, and
    // the list without a search; each typed key by key, as each keystroke draws the list anew.
    for (const text of ['g', 'gi', 'git', 'a', 'al', 'zzz', 'bravo-1', '']) {
      await popup.search('');
      for (const key of text) await popup.page.keyboard.type(key);
      const found = await popup.page.evaluate(() => {
        const bar = document.querySelector('.search-container').getBoundingClientRect().bottom;
        const view = document.querySelector('main').getBoundingClientRect();
        const problems = [];
        for (const section of document.querySelectorAll('.categories > .category')) {
          const name = section.querySelector('.category-name').textContent;
          const header = section.querySelector(':scope > .category-header').getBoundingClientRect().height;
          const list = section.querySelector(':scope > .commands');
          const rule = parseFloat(getComputedStyle(section).borderBottomWidth);
          if (header !== 36) problems.push(`${name}: a header ${header} px tall`);
          if (section.childElementCount === (list === null ? 1 : 2)) {
            const height = section.getBoundingClientRect().height;
            const rows = list === null ? 0 : list.getBoundingClientRect().height;
            if (height !== header + rows + rule) problems.push(`${name}: ${height} px tall, not ${header} + ${rows} + ${rule}`);
          }
          if (list === null) continue;
          // Every point of the list that is in view shows one of its rows.
          const box = list.getBoundingClientRect();
          for (let y = Math.max(box.top, bar) + 1; y < Math.min(box.bottom, view.bottom); y += 23) {
            if (document.elementFromPoint(190, y)?.closest('.commands') !== list || document.elementFromPoint(190, y).closest('.row') === null) {
              problems.push(`${name}: no row at ${Math.round(y)}`);
            }
          }
        }
        return { problems, rows: document.querySelectorAll('.commands .row').length };
      });
      assert.deepEqual(found.problems, [], JSON.stringify(text));
      assert.ok(found.rows < 100, `${JSON.stringify(text)}: ${found.rows} rows in the document`);
    }
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});
