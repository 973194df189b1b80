// The popup's look as the browser computes it from the stylesheet, and a screenshot of the popup
// for people to look at.

import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { artifactsDir, usePopupBrowser, area } from './harness.mjs';

const openPopup = usePopupBrowser();

const kCopiedGreen = 'rgb(26, 74, 42)';
const kHoverBlue = 'rgb(37, 37, 69)';
const kNoBackground = 'rgba(0, 0, 0, 0)';

/**
 * The background of a row once its 0.1 s fade has settled. The fade runs on the browser's own
 * animation clock, which the page's faked clock does not hold, so this waits in real time.
 */
async function settledBackground(locator, expected) {
  let value;
  for (let tries = 0; tries < 50; ++tries) {
    value = await locator.evaluate((node) => getComputedStyle(node).backgroundColor);
    if (value === expected) break;
    await sleep(20);
  }
  return value;
}

test('the copied look wins over hover, and other rows show hover and nothing otherwise', async () => {
  const popup = await openPopup({ clock: true });
  try {
    await (await popup.header('Git - Basics')).click();
    const clone = await popup.row('Clone');
    const status = await popup.row('Status');
    await clone.click();
    const kCases = [
      { name: 'copied row under the pointer', hover: clone, row: clone, background: kCopiedGreen },
      { name: 'copied row', hover: popup.page.locator('.search-input'), row: clone, background: kCopiedGreen },
      { name: 'plain row under the pointer', hover: status, row: status, background: kHoverBlue },
      { name: 'plain row', hover: popup.page.locator('.search-input'), row: status, background: kNoBackground },
    ];
    for (const c of kCases) {
      await c.hover.hover();
      assert.equal(await settledBackground(c.row, c.background), c.background, c.name);
    }
  } finally {
    await popup.close();
  }
});

test('a long command text stays on one line in a code box of at most 40% of its row, cut with an ellipsis, and the title keeps the rest', async () => {
  const popup = await openPopup();
  try {
    await (await popup.header('Git - Config')).click();
    const box = (name) =>
      popup.row(name).then((row) =>
        row.locator('.command-code').evaluate((node) => {
          const style = getComputedStyle(node);
          const row = getComputedStyle(node.closest('.row'));
          const title = node.closest('.row').querySelector('.command-name');
          return {
            text: node.textContent,
            width: node.getBoundingClientRect().width,
            // 40% of the row's content box, and the box's own padding of 8px on each side.
            limit: 0.4 * (node.closest('.row').clientWidth - parseFloat(row.paddingLeft) - parseFloat(row.paddingRight)) + 16,
            titleCut: title.scrollWidth > title.clientWidth,
            height: node.getBoundingClientRect().height,
            cut: node.scrollWidth > node.clientWidth,
            overflow: style.overflow,
            textOverflow: style.textOverflow,
            whiteSpace: style.whiteSpace,
          };
        }),
      );
    const long = await box('Ignore node_modules');
    const short = await box('Gitignore (create)');
    assert.ok(Math.abs(long.width - long.limit) < 0.5, `${long.width} px wide, not ${long.limit}`);
    assert.deepEqual(
      { ...long, height: undefined, width: undefined, limit: undefined },
      {
        text: "echo 'node_modules/' >> .gitignore",
        width: undefined,
        limit: undefined,
        titleCut: false,
        height: undefined,
        cut: true,
        overflow: 'hidden',
        textOverflow: 'ellipsis',
        whiteSpace: 'nowrap',
      },
    );
    assert.equal(long.height, short.height, 'the long text takes one line, like a short one');
    assert.ok(!short.cut && short.width < short.limit);
  } finally {
    await popup.close();
  }
});

test('long content scrolls inside main under a search bar that stays at the top', async () => {
  const popup = await openPopup();
  try {
    await popup.search(' ');
    const layout = await popup.page.evaluate(() => {
      const main = document.querySelector('main');
      main.scrollTop = main.scrollHeight;
      const bar = document.querySelector('.search-container').getBoundingClientRect();
      return {
        mainHeight: main.getBoundingClientRect().height,
        contentHeight: main.scrollHeight,
        scrolled: main.scrollTop,
        pageScrolls: document.scrollingElement.scrollHeight > innerHeight,
        barTop: bar.top,
        barCovers: document.elementFromPoint(190, bar.top + bar.height / 2)?.closest('.search-container') !== null,
      };
    });
    assert.equal(layout.mainHeight, 500);
    assert.ok(layout.contentHeight > 500 && layout.scrolled > 0, JSON.stringify(layout));
    assert.equal(layout.pageScrolls, false, 'the page itself does not scroll');
    assert.equal(layout.barTop, 0);
    assert.equal(layout.barCovers, true, 'the rows pass beneath the search bar');
  } finally {
    await popup.close();
  }
});

test('an expanded section header looks like a collapsed one except for its arrow', async () => {
  const popup = await openPopup();
  try {
    await (await popup.header('Git - Basics')).click();
    await popup.page.mouse.move(4, 4);
    const looks = await popup.page.evaluate(() => {
      const look = (node) => {
        const style = getComputedStyle(node);
        return Object.fromEntries([...style].map((name) => [name, style.getPropertyValue(name)]));
      };
      const [expanded, collapsed] = document.querySelectorAll('.category-header');
      return { expanded: look(expanded), collapsed: look(collapsed), names: [expanded.textContent, collapsed.textContent] };
    });
    assert.ok(looks.names[0].includes('Git - Basics') && looks.names[1].includes('Git - Branches'), looks.names.join());
    const differences = Object.keys(looks.expanded).filter((name) => looks.expanded[name] !== looks.collapsed[name]);
    assert.deepEqual(differences, []);
  } finally {
    await popup.close();
  }
});

test('screenshot of the popup with a folder set, one category expanded and a row copied', async () => {
  const popup = await openPopup({
    answers: { projects_area: area('/home/ada/code', ['api', 'site', 'web']) },
    clock: true,
  });
  try {
    await (await popup.header('Git - Basics')).click();
    await (await popup.row('Status')).click();
    await (await popup.row('Add all')).hover();
    await settledBackground(await popup.row('Add all'), kHoverBlue);
    await mkdir(artifactsDir, { recursive: true });
    const file = path.join(artifactsDir, 'popup.png');
    const image = await popup.page.screenshot({ path: file });
    // A PNG's header gives its size: 380 × 500 at a device scale of 1.
    assert.deepEqual([image.readUInt32BE(16), image.readUInt32BE(20)], [380, 500]);
  } finally {
    await popup.close();
  }
});
