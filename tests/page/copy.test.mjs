// Copying a snippet and its copied mark, timed by a faked page clock: every copy starts its own
// 1.5-second timer, counted from the clipboard's answer, and each timer clears whatever mark shows.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { usePopupBrowser } from './harness.mjs';

const openPopup = usePopupBrowser();

const kClipboard = 'plugin:clipboard-manager|write_text';

/** The names of the rows that carry the copied mark; the class and the badge must agree. */
async function marked(popup) {
  const rows = (await popup.sections()).flatMap((section) => section.rows ?? []);
  for (const row of rows) {
    assert.equal(row.badge, row.copied ? '\u2713' : null, `the badge of ${row.name} follows its class`);
  }
  return rows.filter((row) => row.copied).map((row) => row.name);
}

test('the copied mark lasts 1.5 s from the clipboard answer, and overlapping copies share the first timer', async () => {
  const popup = await openPopup({ clock: true });
  const copy = async (name) => (await popup.row(name)).click();
  const clock = popup.page.clock;
  try {
    await popup.search(' ');
    const kSteps = [
      // One copy: marked until its timer fires.
      [() => copy('Clone'), ['Clone']],
      [() => clock.runFor(1499), ['Clone']],
      [() => clock.runFor(1), []],
      // A second copy one second later loses its mark when the first timer fires.
      [() => copy('Clone'), ['Clone']],
      [() => clock.runFor(1000), ['Clone']],
      [() => copy('Status'), ['Status']],
      [() => clock.runFor(499), ['Status']],
      [() => clock.runFor(1), []],
      [() => clock.runFor(1000), []],
      // Copying the same entry again does not lengthen its mark.
      [() => copy('Stash'), ['Stash']],
      [() => clock.runFor(1000), ['Stash']],
      [() => copy('Stash'), ['Stash']],
      [() => clock.runFor(500), []],
      [() => clock.runFor(1000), []],
      // Entries that share a description are still told apart by their command text.
      [() => copy('Ignore .env'), ['Ignore .env']],
      [() => clock.runFor(1500), []],
    ];
    for (const [index, [act, expected]] of kSteps.entries()) {
      await act();
      assert.deepEqual(await marked(popup), expected, `step ${index}`);
    }
    assert.deepEqual(
      (await popup.calls()).filter((call) => call.cmd === kClipboard).map((call) => call.args.text),
      ['git clone ', 'git clone ', 'git status', 'git stash', 'git stash', "echo '.env' >> .gitignore"],
    );

    // The 1.5 s count from the clipboard's answer, not from the click.
    await popup.deferFrom(kClipboard);
    await copy('Push');
    await clock.runFor(700);
    assert.deepEqual(await marked(popup), []);
    await popup.release(kClipboard);
    assert.deepEqual(await marked(popup), ['Push']);
    await clock.runFor(1499);
    assert.deepEqual(await marked(popup), ['Push']);
    await clock.runFor(1);
    assert.deepEqual(await marked(popup), []);

    // A failed clipboard write shows no mark.
    await popup.failFrom(kClipboard);
    await copy('Pull');
    assert.equal((await popup.calls()).at(-1).cmd, kClipboard);
    assert.deepEqual(await marked(popup), []);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('a row shows the mark that holds when its section is expanded again', async () => {
  const popup = await openPopup({ clock: true });
  try {
    await popup.search('clone');
    await (await popup.row('Clone')).click();
    await popup.search('');
    await (await popup.header('Git - Basics')).click();
    assert.deepEqual(await marked(popup), ['Clone']);
    await (await popup.header('Git - Basics')).click();
    await popup.page.clock.runFor(1500);
    await (await popup.header('Git - Basics')).click();
    assert.deepEqual(await marked(popup), []);
  } finally {
    await popup.close();
  }
});
