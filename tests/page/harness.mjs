// Shared set-up for the page tests and the page benchmark: a small static server for the built
// page, headless Chromium through playwright-core, and a recording fake of the native bridge that
// is installed before any script of the page runs.

import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

export const repoDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const distDir = path.join(repoDir, 'dist');
export const artifactsDir = path.join(repoDir, 'artifacts', 'page');

const kChromium = '/usr/bin/chromium';
const kChromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const kMediaTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.map': 'application/json',
};

export function requireBuild(dir = distDir) {
  if (!existsSync(path.join(dir, 'index.html'))) {
    throw new Error(`${path.relative(repoDir, dir)}/index.html is missing: run \`npm run build\` first`);
  }
}

/**
 * Serves the files under `root` on 127.0.0.1 at a free port; nothing outside `root` is reachable.
 * `headers` go out with every file.
 */
export async function serveStatic(root = distDir, headers = {}) {
  requireBuild(root);
  const server = http.createServer(async (request, response) => {
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const file = path.resolve(root, `.${pathname === '/' ? '/index.html' : pathname}`);
    if (!file.startsWith(root + path.sep)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      response.writeHead(200, { ...headers, 'content-type': kMediaTypes[path.extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

/** Debian's Chromium, headless; playwright-core gives every launch a fresh temporary profile. */
export function launchChromium() {
  if (!existsSync(kChromium)) throw new Error(`${kChromium} is missing: install Debian's chromium package`);
  return chromium.launch({ executablePath: kChromium, headless: true, args: kChromiumArgs });
}

/**
 * Runs in the page before its own script. Stands in for the reply-capable script message handler
 * of the native side: records every message, answers from a table, and fails or holds back the
 * answer of the calls that the test names. It answers through promises only, never timers, so
 * that a faked clock does not hold it up and a whole operation completes within the task that
 * started it.
 */
function installFakeBridge(config) {
  const known = new Set([
    'get_projects_root',
    'set_projects_root',
    'list_projects',
    'open_terminal_at',
    'set_dialog_open',
    'open_editor_at',
    'open_folder_at',
    'projects_area',
    'pin_project',
    'plugin:dialog|open',
    'plugin:clipboard-manager|write_text',
    'hide_popup',
    'projects_root_exists',
    'list_snippets',
    'snippets_version',
    'add_snippet',
    'open_snippets_folder',
    'usage',
    'record_use',
    'run_in_project',
    'take_notices',
    'shell_history',
    'suggest_values',
    'map_suggestion',
    'cancel_suggestions',
  ]);
  const answers = {
    get_projects_root: null,
    list_projects: [],
    projects_root_exists: true,
    list_snippets: { version: 1, categories: [], notes: [] },
    snippets_version: 1,
    projects_area: { root: null, root_exists: true, projects: [], recent: [], pinned: [], note: null, config_errors: [] },
    pin_project: [],
    usage: {},
    record_use: {},
    take_notices: [],
    shell_history: { version: '', entries: [] },
    'plugin:dialog|open': null,
    ...config.answers,
  };
  const calls = [];
  const pending = [];
  const failing = [...(config.fail ?? [])];
  const deferring = [...(config.defer ?? [])];
  // A rule names a command, and optionally argument members that the call must carry.
  const applies = (rule, message) =>
    rule.cmd === message.cmd &&
    Object.entries(rule.args ?? {}).every(([key, value]) => JSON.stringify(message.args?.[key]) === JSON.stringify(value));
  const answer = (cmd) => structuredClone(answers[cmd] ?? null);
  const bridge = {
    postMessage(message) {
      calls.push(JSON.parse(JSON.stringify(message)));
      if (!known.has(message.cmd)) return Promise.reject(new Error(`command ${message.cmd} not found`));
      if (deferring.some((rule) => applies(rule, message))) {
        return new Promise((resolve, reject) => pending.push({ cmd: message.cmd, resolve, reject }));
      }
      if (failing.some((rule) => applies(rule, message))) {
        return Promise.reject(new Error(`${message.cmd} failed`));
      }
      return Promise.resolve(answer(message.cmd));
    },
  };
  window.webkit = { messageHandlers: { bridge } };
  window.__fakeBridge = {
    calls,
    answers,
    failing,
    deferring,
    pendingCommands: () => pending.map((call) => call.cmd),
    release(cmd, outcome) {
      const index = pending.findIndex((call) => call.cmd === cmd);
      if (index < 0) throw new Error(`no answer of ${cmd} is held back`);
      const [call] = pending.splice(index, 1);
      if (outcome?.fail) call.reject(new Error(`${cmd} failed`));
      else call.resolve(outcome && 'value' in outcome ? outcome.value : answer(cmd));
    },
  };
}

/**
 * Reads the rendered sections below the search bar, with each row's accessible name too when
 * `labels`. Each header's arrow, its class `expanded` and the presence of its list must agree;
 * `state` says "inconsistent" when they do not.
 */
function readSections({ labels = false } = {}) {
  const host = document.querySelector('main > .categories');
  // The lists hold the rows in view: each list's rows are gathered, by their place, as the list
  // scrolls by half a view at a time (the scroll event is sent at once, so that no frame is
  // waited for, even under a paused clock), and the list is scrolled back. A row is read when it
  // is seen: the list reuses its elements for the rows that scroll into view.
  const main = document.querySelector('main');
  const saved = main.scrollTop;
  const seen = new Map();
  const read = (row) => ({
    name: row.querySelector('.command-name')?.textContent ?? null,
    desc: row.querySelector('.command-desc')?.textContent ?? null,
    code: row.querySelector('.command-code')?.textContent ?? null,
    copied: row.classList.contains('copied'),
    badge: row.querySelector('.copied-badge')?.textContent ?? null,
    ...(labels ? { label: row.getAttribute('aria-label') } : {}),
  });
  for (let top = 0; ; top += main.clientHeight / 2) {
    main.scrollTop = top;
    main.dispatchEvent(new Event('scroll'));
    for (const list of host.querySelectorAll('.commands')) {
      const rows = seen.get(list) ?? new Map();
      for (const row of list.children) rows.set(Math.round(row.getBoundingClientRect().top - list.getBoundingClientRect().top), read(row));
      seen.set(list, rows);
    }
    if (main.scrollTop + main.clientHeight >= main.scrollHeight) break;
  }
  main.scrollTop = saved;
  main.dispatchEvent(new Event('scroll'));
  const rowsOf = (list) => [...(seen.get(list) ?? new Map()).entries()].sort((a, b) => a[0] - b[0]).map(([, row]) => row);
  return [...host.children].map((section) => {
    if (section.classList.contains('snippets-footer')) {
      return {
        kind: 'snippets-footer',
        notes: section.querySelector('.skipped-note').hidden ? null : section.querySelector('.skipped-note').textContent,
        link: section.querySelector('.snippets-folder-link')?.textContent ?? null,
      };
    }
    const header = section.querySelector(':scope > .category-header');
    if (header === null) {
      return { kind: 'set-folder', text: section.querySelector('.set-projects-btn')?.textContent ?? null };
    }
    const hasClass = header.classList.contains('expanded');
    const arrow = header.querySelector(':scope > .expand-icon').textContent;
    const list = section.querySelector(':scope > .commands');
    const state =
      hasClass && arrow === '\u25BC' && list !== null
        ? 'expanded'
        : !hasClass && arrow === '\u25B6' && list === null
          ? 'collapsed'
          : 'inconsistent';
    const rows = list === null ? [] : rowsOf(list);
    return {
      kind: header.querySelector(':scope > .gear-btn') === null ? 'category' : 'projects',
      icon: header.querySelector(':scope > .category-icon').textContent,
      name: header.querySelector(':scope > .category-name').textContent,
      count: header.querySelector(':scope > .category-count').textContent,
      state,
      rows,
    };
  });
}

/** Every row of the list in order, as `{ name, label, section }`, read as `readSections` reads them. */
export async function listedRows(page) {
  const sections = await page.evaluate(readSections, { labels: true });
  return sections.flatMap((section) => (section.rows ?? []).map((row) => ({ name: row.name, label: row.label, section: section.name })));
}

/** One line per section: "set-folder", or its name, count and state, as in "Git - Basics 7 collapsed". */
export function outline(sections) {
  return sections.map((s) => (s.kind === 'set-folder' || s.kind === 'snippets-footer' ? s.kind : `${s.name} ${s.count} ${s.state}`));
}

/** The outline of the built-in catalog with every section collapsed. */
export const kCatalogCollapsed = [
  'Git - Basics 7 collapsed',
  'Git - Branches 5 collapsed',
  'Git - Remote 6 collapsed',
  'Git - Inspection 5 collapsed',
  'Git - Undo 6 collapsed',
  'Git - Config 4 collapsed',
  'Dev Server 7 collapsed',
  'Process Management 7 collapsed',
  'Navigation 8 collapsed',
];

/**
 * The answer of `projects_area` for the projects folder `root` holding `names` (or, for a name that
 * is an object, that project as the native side sends it), with the other members as given.
 */
export function area(root, names = [], { recent = [], pinned = [], branches = {}, note = null, configErrors = [], rootExists = true } = {}) {
  const projects = names.map((name) => {
    if (typeof name === 'object') return name;
    const project = { name, path: `${root}/${name}` };
    if (branches[name] !== undefined) project.branch = branches[name];
    return project;
  });
  return { root, root_exists: rootExists, projects, recent, pinned, note, config_errors: configErrors };
}

const kClockStart = Date.UTC(2025, 0, 1);

const kBackgroundCalls = new Set(['list_snippets', 'snippets_version', 'usage', 'record_use', 'shell_history']);

/** The popup page in a fresh 380 × 500 browser context, with the fake bridge and optionally a faked clock. */
export class Popup {
  static async open(browser, origin, { answers = {}, fail = [], defer = [], clock = false, path = '/index.html' } = {}) {
    const context = await browser.newContext({ viewport: { width: 380, height: 500 } });
    const page = await context.newPage();
    const popup = new Popup(context, page);
    page.on('pageerror', (error) => popup.pageErrors.push(String(error)));
    page.on('dialog', (dialog) => {
      popup.dialogs.push(dialog.message());
      dialog.dismiss().catch(() => {});
    });
    const rules = (list) => list.map((rule) => (typeof rule === 'string' ? { cmd: rule } : rule));
    await page.addInitScript(installFakeBridge, { answers, fail: rules(fail), defer: rules(defer) });
    if (clock) {
      // An installed clock still runs on by itself; paused, it moves only when the test says.
      await page.clock.install({ time: kClockStart });
      await page.clock.pauseAt(kClockStart + 1000);
    }
    await page.goto(`${origin}${path}`);
    await page.waitForSelector('main .search-input');
    return popup;
  }

  constructor(context, page) {
    this.context = context;
    this.page = page;
    this.pageErrors = [];
    this.dialogs = [];
  }

  sections() {
    return this.page.evaluate(readSections);
  }

  async outline() {
    return outline(await this.sections());
  }

  /**
   * The calls made, but for the reads of the user's snippets (`list_snippets`, `snippets_version`),
   * of the usage (`usage`, `record_use`) and of the shell history (`shell_history`): those come at start, on every show and after every
   * act, beside whatever else the page does; `allCalls` has them too.
   */
  async calls() {
    return (await this.allCalls()).filter((call) => !kBackgroundCalls.has(call.cmd));
  }

  allCalls() {
    return this.page.evaluate(() => window.__fakeBridge.calls);
  }

  async commands() {
    return (await this.calls()).map((call) => call.cmd);
  }

  pendingCommands() {
    return this.page.evaluate(() => window.__fakeBridge.pendingCommands());
  }

  setAnswer(cmd, value) {
    return this.page.evaluate(([cmd, value]) => {
      window.__fakeBridge.answers[cmd] = value;
    }, [cmd, value]);
  }

  /** From now on, fails the calls that `rule` (a command key, or `{ cmd, args }`) names. */
  failFrom(rule) {
    return this.page.evaluate((rule) => {
      window.__fakeBridge.failing.push(rule);
    }, typeof rule === 'string' ? { cmd: rule } : rule);
  }

  /** From now on, holds back the answers of the calls that `rule` names, until `release`. */
  deferFrom(rule) {
    return this.page.evaluate((rule) => {
      window.__fakeBridge.deferring.push(rule);
    }, typeof rule === 'string' ? { cmd: rule } : rule);
  }

  /** Lets a held-back call answer: with `{ value }`, with `{ fail: true }`, or from the table. */
  release(cmd, outcome) {
    return this.page.evaluate(([cmd, outcome]) => window.__fakeBridge.release(cmd, outcome), [cmd, outcome ?? null]);
  }

  search(text) {
    return this.page.fill('.search-input', text);
  }

  /** The header of the section whose title is exactly `name`. */
  header(name) {
    return this.#nth('.category-header', '.category-name', name, 'section header');
  }

  /** The row (command or project) whose title is exactly `name`. */
  row(name) {
    return this.#nth('.row', '.command-name', name, 'row');
  }

  async #nth(selector, titleSelector, name, what) {
    // A row out of view is not in the document: the list scrolls, half a view at a time, until it is.
    const index = await this.page.evaluate(
      ([selector, titleSelector, name]) => {
        const find = () => [...document.querySelectorAll(selector)].findIndex((node) => node.querySelector(titleSelector)?.textContent === name);
        const main = document.querySelector('main');
        const saved = main.scrollTop;
        for (let top = 0; find() < 0 && top < main.scrollHeight; top += main.clientHeight / 2) {
          main.scrollTop = top;
          main.dispatchEvent(new Event('scroll'));
        }
        if (find() < 0) {
          main.scrollTop = saved;
          main.dispatchEvent(new Event('scroll'));
        }
        return find();
      },
      [selector, titleSelector, name],
    );
    if (index < 0) throw new Error(`no ${what} titled ${JSON.stringify(name)} is shown`);
    return this.page.locator(selector).nth(index);
  }

  async close() {
    await this.context.close();
  }
}

/**
 * Serves dist/ and starts Chromium before a test file's tests, and stops both after them.
 * Returns the way to open a popup page there (the options of `Popup.open`).
 */
export function usePopupBrowser() {
  let server;
  let browser;
  before(async () => {
    server = await serveStatic();
    browser = await launchChromium();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return (options) => Popup.open(browser, server.origin, options);
}
