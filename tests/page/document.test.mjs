// The built page as the native side embeds it: the document, its one script with the source map
// beside it, and its one stylesheet with the rules in their order.

import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { area, distDir, usePopupBrowser } from './harness.mjs';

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

test('the styles the look depends on hold in the built stylesheets, in forced colours and with reduced motion', async () => {
  const popup = await openPopup({ answers: { projects_area: area('/srv', ['alpha']) } });
  try {
    await popup.page.focus('.search-input');
    await popup.search('stash');
    await popup.page.hover('.search-input');
    // The best row is highlighted; the second is copied.
    const look = () =>
      popup.page.evaluate(() => {
        const style = (node) => getComputedStyle(node);
        const [first, second] = document.querySelectorAll('.categories .row');
        return {
          body: style(document.body).backgroundColor,
          barSticks: style(document.querySelector('.search-container')).position,
          highlight: { background: style(first).backgroundColor, bar: style(first).boxShadow, outline: style(first).outlineStyle },
          plain: { background: style(second).backgroundColor, bar: style(second).boxShadow },
          transition: style(first).transitionDuration,
          nameCut: [style(first.querySelector('.command-name')).textOverflow, style(first.querySelector('.command-name')).whiteSpace],
          sideways: style(document.querySelector('main')).overflowX,
          mark: style(first.querySelector('mark')).color !== style(first.querySelector('.command-name')).color,
          live: document.querySelector('.live-region').getBoundingClientRect().width,
        };
      });
    const normal = await look();
    assert.equal(normal.body, 'rgb(26, 26, 46)');
    assert.equal(normal.barSticks, 'sticky');
    assert.notEqual(normal.highlight.background, normal.plain.background, 'the highlight has a background of its own');
    assert.match(normal.highlight.bar, /inset/, 'and an accent bar');
    assert.equal(normal.plain.bar, 'none');
    assert.notEqual(normal.transition, '0s', 'rows fade their hover');
    assert.deepEqual(normal.nameCut, ['ellipsis', 'nowrap']);
    assert.equal(normal.sideways, 'hidden');
    assert.ok(normal.mark, 'matched characters stand out');
    assert.ok(normal.live <= 1, 'the live region is not shown');

    // Forced colours drop backgrounds and shadows: the highlight is then an outline.
    await popup.page.emulateMedia({ forcedColors: 'active' });
    const forced = await look();
    assert.equal(forced.highlight.outline, 'solid');
    await popup.page.emulateMedia({ forcedColors: 'none', reducedMotion: 'reduce' });
    const still = await look();
    assert.equal(still.transition, '0s', 'no animation for a user who asked for less motion');
    assert.equal(still.highlight.outline, 'none');
  } finally {
    await popup.close();
  }
});
