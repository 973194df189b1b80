// The built page as the native side embeds it: the document, its one script with the source map
// beside it, and its one stylesheet with the rules in their order.

import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { distDir, usePopupBrowser } from './harness.mjs';

const openPopup = usePopupBrowser();

async function builtFiles() {
  const entries = await readdir(distDir, { recursive: true, withFileTypes: true });
  return entries
    .filter((entry) => entry.isFile())
    .map((entry) => path.relative(distDir, path.join(entry.parentPath ?? entry.path, entry.name)))
    .sort();
}

test('the build holds the document, one script with its source map and one stylesheet', async () => {
  const files = await builtFiles();
  assert.equal(files.length, 4, `unexpected files: ${files.join(', ')}`);
  const script = files.find((file) => /^assets\/index-[\w-]+\.js$/.test(file));
  const stylesheet = files.find((file) => /^assets\/index-[\w-]+\.css$/.test(file));
  assert.ok(script && stylesheet, `unexpected files: ${files.join(', ')}`);
  assert.deepEqual(files, ['assets/' + path.basename(script) + '.map', script, stylesheet, 'index.html'].sort());

  const scriptText = await readFile(path.join(distDir, script), 'utf8');
  assert.equal(scriptText.trimEnd().split('\n').at(-1), `//# sourceMappingURL=${path.basename(script)}.map`);
  const map = JSON.parse(await readFile(path.join(distDir, `${script}.map`), 'utf8'));
  assert.equal(map.file, path.basename(script));
  for (const source of ['src/main.ts', 'src/App.ts', 'src/lib/commands.ts', 'src/lib/bridge.ts']) {
    assert.ok(map.sources.some((name) => name.endsWith(source)), `the source map lacks ${source}`);
  }

  const popup = await openPopup();
  try {
    // The document as served, parsed but not run.
    const document = await popup.page.evaluate(async () => {
      const text = await (await fetch('/index.html')).text();
      const parsed = new DOMParser().parseFromString(text, 'text/html');
      const describe = (node) =>
        [node.localName, ...[...node.attributes].map((a) => `${a.name}=${a.value}`).sort(), node.textContent].join(' ').trim();
      return {
        doctype: parsed.doctype?.name ?? null,
        lang: parsed.documentElement.getAttribute('lang'),
        head: [...parsed.head.children].map(describe),
        body: [...parsed.body.children].map((node) => `${describe(node)} children=${node.childNodes.length}`),
      };
    });
    assert.deepEqual(document, {
      doctype: 'html',
      lang: 'en',
      head: [
        'meta charset=UTF-8',
        'meta content=width=device-width, initial-scale=1.0 name=viewport',
        'title Brindlewick',
        `script crossorigin= src=/${script} type=module`,
        `link crossorigin= href=/${stylesheet} rel=stylesheet`,
      ],
      body: ['div id=app children=0'],
    });
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('the stylesheet holds its rules in order, so that later rules win over earlier ones', async () => {
  const popup = await openPopup();
  try {
    const selectors = await popup.page.evaluate(() =>
      [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules].map((rule) => rule.selectorText)),
    );
    assert.deepEqual(selectors, [
      'body',
      'main',
      '.search-container',
      '.search-input',
      '.search-input:focus',
      '.search-input::placeholder',
      '.categories',
      '.category',
      '.category-header',
      '.category-header:hover',
      '.category-icon',
      '.category-name',
      '.category-count',
      '.expand-icon',
      '.gear-btn',
      '.gear-btn:hover',
      '.set-projects',
      '.set-projects-btn',
      '.set-projects-btn:hover',
      '.commands',
      '.command',
      '.command:hover',
      '.command.highlighted',
      '.command.copied',
      '.command-info',
      '.command-name',
      '.command-desc',
      '.command-code',
      '.copied-badge',
      '.section-note, .no-matches',
      'main::-webkit-scrollbar',
      'main::-webkit-scrollbar-track',
      'main::-webkit-scrollbar-thumb',
      'main::-webkit-scrollbar-thumb:hover',
      // The project rows' own rules, in their own sheet after the view's.
      '.command-info:has(> .branch-chip)',
    '.command-info > .project-relative',
      '.command-info:has(> .branch-chip) > .command-name',
      '.branch-chip',
      '.command:has(> .project-actions)',
      '.project-actions',
      '.command:hover > .project-actions, .command:focus-within > .project-actions',
      '.project-action',
    '.project-action.pinned',
      '.project-action:hover',
      '.config-error',
      '.launch-error',
      // The user's snippets, in their own sheet.
      '.search-container',
      '.add-snippet-btn',
      '.add-snippet-btn:hover',
      '.snippets-footer',
      '.skipped-note',
      '.snippets-folder-link',
      '.snippets-folder-link:hover',
      '.snippet-form',
      '.snippet-form-title',
      '.snippet-template, .snippet-preview',
      '.snippet-template .placeholder',
      '.snippet-field',
      '.snippet-field-name, .snippet-preview-label',
      '.snippet-input',
      '.snippet-input:focus',
      '.snippet-form-error',
      '.snippet-form-actions',
      '.snippet-form-btn',
      '.snippet-form-btn.primary',
    ]);
  } finally {
    await popup.close();
  }
});
