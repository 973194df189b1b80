// Measures the popup page in headless Chromium and prints the figures; it asserts nothing.
//
// For the built-in catalog, a generated one of 5,000 entries, and the built-in one with 5,000 and
// with 50,000 projects, it types scripted words into the search field, key by key, and erases them
// again, and reports the median, 95th and 99th percentile time from each `input` event to the
// updated document, to the updated document with its styles and layout computed, and to the first
// task after the frame that draws it (each key is typed after the last one's frame), and the most
// row elements the document held. It also prints the size of the built script and stylesheet, raw
// and Brotli-compressed, as the native side embeds them.

import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import { constants, brotliCompressSync } from 'node:zlib';
import { build } from 'vite';
import { area, artifactsDir, distDir, launchChromium, Popup, repoDir, requireBuild, serveStatic } from '../../tests/page/harness.mjs';

const kRounds = 8;
const kBulkRows = 500;
const kRuns = [
  { label: 'built-in catalog (55 entries)', entries: 0, words: ['git', 'kill', 'port', 'node', 'stash', 'commit', 'xyz', ' '] },
  { label: 'generated catalog (5,000 entries)', entries: 5000, words: ['deploy', 'cache', 'item-42', 'kubectl', 'zzz', 'e', 's'] },
  { label: 'built-in catalog and 5,000 projects', entries: 0, projects: 5000, words: ['alpha', 'e', 'echo 12', 'kill', 'git st', 'zzz', '4711'] },
  { label: 'built-in catalog and 50,000 projects', entries: 0, projects: 50000, words: ['alpha', 'e', 'echo 12', 'kill', 'git st', 'zzz', '4711'] },
];
const kProjectWords = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot', 'golf', 'hotel', 'india', 'juliet'];

function percentile(sorted, fraction) {
  return sorted[Math.min(sorted.length - 1, Math.ceil(fraction * sorted.length) - 1)];
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const ms = (value) => `${value.toFixed(3)} ms`.padStart(11);
  return `median ${ms(percentile(sorted, 0.5))}   p95 ${ms(percentile(sorted, 0.95))}   p99 ${ms(percentile(sorted, 0.99))}   max ${ms(sorted.at(-1))}`;
}

async function measureTyping(browser, origin, run) {
  const projects = Array.from({ length: run.projects ?? 0 }, (_, i) => `${kProjectWords[i % kProjectWords.length]}-${String(i).padStart(4, '0')}`);
  const answers = projects.length > 0 ? { projects_area: area('/srv/projects', projects) } : {};
  const popup = await Popup.open(browser, origin, { path: `/index.html?entries=${run.entries}`, answers });
  try {
    if (projects.length > 0) {
      await popup.page.waitForFunction((count) => document.querySelector('.category-count')?.textContent === String(count), projects.length);
    }
    const field = popup.page.locator('.search-input');
    await field.click();
    for (let round = 0; round < kRounds; ++round) {
      for (const word of run.words) {
        // Each key after the frame that drew the last one, as typing at a person's pace.
        for (const key of word) {
          await popup.page.keyboard.type(key);
          await popup.page.evaluate(() => window.benchFramed());
        }
        for (let i = 0; i < word.length; ++i) {
          await popup.page.keyboard.press('Backspace');
          await popup.page.evaluate(() => window.benchFramed());
        }
      }
    }
    if (popup.pageErrors.length > 0) throw new Error(`the page failed: ${popup.pageErrors.join('; ')}`);
    return await popup.page.evaluate(() => ({ samples: window.benchSamples, isolated: crossOriginIsolated }));
  } finally {
    await popup.close();
  }
}

async function builtSizes() {
  requireBuild();
  const assets = path.join(distDir, 'assets');
  const names = (await readdir(assets)).filter((name) => name.endsWith('.js') || name.endsWith('.css')).sort();
  const rows = [];
  for (const name of names) {
    const raw = await readFile(path.join(assets, name));
    const compressed = brotliCompressSync(raw, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } });
    rows.push(`  ${name.padEnd(24)} ${String(raw.length).padStart(7)} B raw   ${String(compressed.length).padStart(6)} B Brotli`);
  }
  return rows;
}

const sizes = await builtSizes();
const benchOut = path.join(artifactsDir, 'bench-dist');
await build({
  root: path.join(repoDir, 'bench', 'page'),
  configFile: false,
  logLevel: 'warn',
  build: { outDir: benchOut, emptyOutDir: true, modulePreload: { polyfill: false } },
});

// Cross-origin isolation gives performance.now() its fine resolution.
const server = await serveStatic(benchOut, {
  'cross-origin-opener-policy': 'same-origin',
  'cross-origin-embedder-policy': 'require-corp',
});
const browser = await launchChromium();
try {
  console.log(`Page benchmark in Chromium ${browser.version()}, headless; ${kRounds} rounds of typing and erasing each word`);
  for (const run of kRuns) {
    const { samples, isolated } = await measureTyping(browser, server.origin, run);
    console.log(`\n${run.label}: ${samples.length} input events${isolated ? '' : ' (timer not isolated: coarse resolution)'}`);
    console.log(`  input -> updated DOM             ${summary(samples.map((s) => s.update))}`);
    console.log(`  input -> DOM, styles and layout  ${summary(samples.map((s) => s.layout))}`);
    console.log(`  input -> next frame              ${summary(samples.map((s) => s.frame))}`);
    console.log(`  row elements in the document: at most ${Math.max(...samples.map((s) => s.rows)).toLocaleString('en')}`);
    // Keystrokes that show or hide thousands of rows (the first letter of a broad search, and
    // erasing it) cost far more than the rest; the split shows both.
    const bulk = samples.filter((s) => s.rowsChanged >= kBulkRows);
    const rest = samples.filter((s) => s.rowsChanged < kBulkRows);
    if (bulk.length > 0) {
      console.log(`  of which ${rest.length} change fewer than ${kBulkRows} rows:`);
      console.log(`    input -> updated DOM           ${summary(rest.map((s) => s.update))}`);
      console.log(`    input -> DOM, styles, layout   ${summary(rest.map((s) => s.layout))}`);
      console.log(`  and ${bulk.length} show or hide ${kBulkRows} rows or more:`);
      console.log(`    input -> updated DOM           ${summary(bulk.map((s) => s.update))}`);
      console.log(`    input -> DOM, styles, layout   ${summary(bulk.map((s) => s.layout))}`);
    }
  }
  // The ranking alone, without the document: every keystroke's prefixes of the typed words.
  const scoringPopup = await Popup.open(browser, server.origin, { path: '/index.html?entries=0' });
  try {
    const prefixes = kRuns[2].words.flatMap((word) => [...word].map((_, i) => word.slice(0, i + 1)));
    const { rows, times } = await scoringPopup.page.evaluate((prefixes) => window.benchScoring(5000, prefixes, 8), prefixes);
    console.log(`\nscoring alone, ${rows.toLocaleString('en')} rows (fuzzy match, frecency, sort): ${times.length} queries`);
    console.log(`  query -> ranked rows             ${summary(times)}`);
  } finally {
    await scoringPopup.close();
  }
  console.log('\nBuilt page files');
  for (const row of sizes) console.log(row);
} finally {
  await browser.close();
  await server.close();
}
