// pet's choice placeholders in the placeholder form: the first value is chosen, ↑/↓ go through the
// values, another value may still be typed, and only the chosen value is copied.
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
    offered: [...(input.list?.options ?? [])].map((option) => option.value),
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
