// Choices in the placeholder form: pet's choice placeholders (the first value is chosen, ↑/↓ go
// through the values, another value may still be typed, and only the chosen value is copied) and
// the values a navi `$` line's command suggests, both in a visible list.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { usePopupBrowser } from './harness.mjs';

const openPopup = usePopupBrowser();

const kClipboard = 'plugin:clipboard-manager|write_text';

const kDeploy = {
  description: 'Deploy',
  command: 'deploy --env <env=|_staging_||_production_||_qa_|> --tag <tag=latest>',
  tags: [],
  fields: [
    { name: 'env', default: '|_staging_||_production_||_qa_|' },
    { name: 'tag', default: 'latest' },
  ],
  parts: ['deploy --env ', 0, ' --tag ', 1],
};

function readChoiceForm() {
  const form = document.querySelector('main > .snippet-form');
  const input = form.querySelector('.snippet-input');
  return {
    value: input.value,
    offered: [...form.querySelectorAll('.snippet-choices [role="option"]')].map((option) => option.textContent),
    preview: form.querySelector('.snippet-preview').textContent,
  };
}

test('a pet choice offers its values, goes through them with the arrows and copies the chosen one', async () => {
  const popup = await openPopup({
    answers: { list_snippets: { version: 1, categories: [{ name: 'pet', snippets: [kDeploy] }], notes: [] } },
  });
  const page = popup.page;
  try {
    await (await popup.header('pet')).click();
    await (await popup.row('Deploy')).click();
    assert.deepEqual(await page.evaluate(readChoiceForm), {
      value: 'staging',
      offered: ['staging', 'production', 'qa'],
      preview: 'deploy --env staging --tag latest',
    });

    const kSteps = [
      { key: 'ArrowDown', value: 'production' },
      { key: 'ArrowDown', value: 'qa' },
      { key: 'ArrowDown', value: 'staging' },
      { key: 'ArrowUp', value: 'qa' },
    ];
    for (const step of kSteps) {
      await page.keyboard.press(step.key);
      const form = await page.evaluate(readChoiceForm);
      assert.equal(form.value, step.value, step.key);
      assert.equal(form.preview, `deploy --env ${step.value} --tag latest`, step.key);
    }
    await page.keyboard.press('Enter');
    assert.equal((await popup.calls()).filter((call) => call.cmd === kClipboard).at(-1).args.text, 'deploy --env qa --tag latest');

    // A value that is not offered may be typed all the same; the arrows start again from the first.
    await (await popup.row('Deploy')).click();
    await page.keyboard.type('dev');
    assert.equal((await page.evaluate(readChoiceForm)).preview, 'deploy --env dev --tag latest');
    await page.keyboard.press('ArrowDown');
    assert.equal((await page.evaluate(readChoiceForm)).value, 'staging');
    await page.keyboard.type('canary');
    await page.keyboard.press('Enter');
    assert.equal((await popup.calls()).filter((call) => call.cmd === kClipboard).at(-1).args.text, 'deploy --env canary --tag latest');
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

const kLogs = {
  description: 'Follow a container',
  command: 'docker logs -f <container> --tail <lines=100>',
  tags: [],
  fields: [
    { name: 'container', default: '', suggest: "docker ps --format '{{.Names}}'" },
    { name: 'lines', default: '100' },
  ],
  parts: ['docker logs -f ', 0, ' --tail ', 1],
};

function readSuggestForm() {
  const form = document.querySelector('main > .snippet-form');
  const input = form.querySelector('.snippet-input');
  const active = input.getAttribute('aria-activedescendant');
  return {
    command: form.querySelector('.snippet-suggest-command')?.textContent ?? null,
    status: form.querySelector('.snippet-suggest-status')?.hidden ? '' : form.querySelector('.snippet-suggest-status')?.textContent,
    header: form.querySelector('.snippet-choices-header')?.hidden ? '' : form.querySelector('.snippet-choices-header')?.textContent,
    offered: [...form.querySelectorAll('.snippet-choices [role="option"]')].map((option) => option.textContent),
    highlighted: active === null ? null : document.getElementById(active)?.textContent,
    value: input.value,
    preview: form.querySelector('.snippet-preview').textContent,
  };
}

test('a navi suggestion shows its command, lists what it printed, and its chosen value goes through the map', async () => {
  const popup = await openPopup({
    answers: {
      list_snippets: { version: 1, categories: [{ name: 'docker', snippets: [kLogs] }], notes: [] },
      suggest_values: {
        header: ['NAMES      IMAGE'],
        choices: [
          { line: 'web-1      nginx', value: 'web-1' },
          { line: 'db-1       postgres', value: 'db-1' },
          { line: 'cache      redis', value: 'cache' },
        ],
        map: true,
        cut: false,
      },
      map_suggestion: 'db-1.local',
    },
    defer: ['suggest_values'],
  });
  const page = popup.page;
  try {
    await (await popup.header('docker')).click();
    await (await popup.row('Follow a container')).click();
    let form = await page.evaluate(readSuggestForm);
    assert.equal(form.command, "$ docker ps --format '{{.Names}}'", 'the command shows before it answers');
    assert.equal(form.status, 'Running…');
    const asked = (await popup.calls()).filter((call) => call.cmd === 'suggest_values');
    assert.equal(asked.length, 1);
    assert.equal(asked[0].args.command, kLogs.command, 'the page names the snippet, not a command to run');
    assert.equal(asked[0].args.name, 'container');

    await popup.release('suggest_values');
    await page.waitForFunction(() => document.querySelectorAll('.snippet-choices [role="option"]').length === 3);
    form = await page.evaluate(readSuggestForm);
    assert.deepEqual(
      { status: form.status, header: form.header, offered: form.offered },
      { status: '', header: 'NAMES      IMAGE', offered: ['web-1      nginx', 'db-1       postgres', 'cache      redis'] },
    );

    // Typing narrows the list; ↓ picks the first line left, which the map then changes.
    await page.keyboard.type('post');
    assert.deepEqual((await page.evaluate(readSuggestForm)).offered, ['db-1       postgres']);
    await page.keyboard.press('ArrowDown');
    form = await page.evaluate(readSuggestForm);
    assert.equal(form.highlighted, 'db-1       postgres');
    assert.equal(form.value, 'db-1');
    await page.waitForFunction(() => document.querySelector('.snippet-input').value === 'db-1.local');
    const mapped = (await popup.calls()).filter((call) => call.cmd === 'map_suggestion');
    assert.deepEqual(mapped.map((call) => [call.args.name, call.args.value]), [['container', 'db-1']]);
    assert.equal((await page.evaluate(readSuggestForm)).preview, 'docker logs -f db-1.local --tail 100');

    // Escape closes the form and stops what it started.
    await page.keyboard.press('Escape');
    const cancels = (await popup.calls()).filter((call) => call.cmd === 'cancel_suggestions');
    assert.deepEqual(cancels.map((call) => call.args.form), [asked[0].args.form]);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('a suggestion that fails says why, and the value may be typed', async () => {
  const popup = await openPopup({
    answers: { list_snippets: { version: 1, categories: [{ name: 'docker', snippets: [kLogs] }], notes: [] } },
    fail: ['suggest_values'],
  });
  const page = popup.page;
  try {
    await (await popup.header('docker')).click();
    await (await popup.row('Follow a container')).click();
    await page.waitForFunction(() => document.querySelector('.snippet-suggest-status')?.textContent !== 'Running…');
    assert.equal((await page.evaluate(readSuggestForm)).status, 'suggest_values failed');
    await page.keyboard.type('web-2');
    await page.keyboard.press('Enter');
    assert.equal((await popup.calls()).filter((call) => call.cmd === kClipboard).at(-1).args.text, 'docker logs -f web-2 --tail 100');
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('suggestions turned off leave a plain field', async () => {
  // The native side answers null when `[snippets] suggestions = false`.
  const popup = await openPopup({
    answers: { list_snippets: { version: 1, categories: [{ name: 'docker', snippets: [kLogs] }], notes: [] }, suggest_values: null },
  });
  const page = popup.page;
  try {
    await (await popup.header('docker')).click();
    await (await popup.row('Follow a container')).click();
    await page.waitForFunction(() => document.querySelector('.snippet-suggest') === null);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.snippet-choices [role="option"]').length), 0);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});
