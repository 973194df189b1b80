// The popup view against a fake native bridge: its structure, its sections and toggles, the
// projects folder and its projects, and every call it makes to the native side.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { kCatalogCollapsed, usePopupBrowser, area } from './harness.mjs';

const openPopup = usePopupBrowser();


const kPicker = 'plugin:dialog|open';
const kDialogOpen = { cmd: 'set_dialog_open', args: { open: true } };
const kDialogClosed = { cmd: 'set_dialog_open', args: { open: false } };
const kPickerCall = { cmd: kPicker, args: { options: { directory: true, multiple: false } } };

/** The last call that opened a project (a successful one is followed by a fresh read of the projects area). */
async function lastOpen(popup) {
  return (await popup.calls()).findLast((call) => call.cmd.startsWith('open_'));
}

/** The element tree under the mount point, one line per element: kind, classes, chosen attributes, own text. */
function elementTree() {
  const lines = [];
  const walk = (node, depth) => {
    const classes = [...node.classList].map((name) => `.${name}`).join('');
    // Ids made up as the view goes (to tie a group to its title) show without their number.
    const attributes = ['id', 'type', 'placeholder', 'title', 'role']
      .filter((name) => node.hasAttribute(name))
      .map((name) => `[${name}=${name === 'id' ? node.id.replace(/-\d+$/, '-N') : node.getAttribute(name)}]`)
      .join('');
    const text = [...node.childNodes].filter((child) => child.nodeType === Node.TEXT_NODE).map((child) => child.data).join('');
    lines.push(`${'  '.repeat(depth)}${node.localName}${classes}${attributes}${text === '' ? '' : ` ${JSON.stringify(text)}`}`);
    for (const child of node.children) walk(child, depth + 1);
  };
  walk(document.getElementById('app'), 0);
  return lines;
}

test('the view builds its elements in order, with the gear button inside the projects header', async () => {
  const popup = await openPopup({
    answers: { projects_area: area('/Volumes/Work/code', ['site']) },
    clock: true,
  });
  try {
    await (await popup.header('Projects')).click();
    await (await popup.header('Git - Basics')).click();
    await (await popup.row('Clone')).click();
    const tree = await popup.page.evaluate(elementTree);
    const expected = [
      'div[id=app]',
      '  main',
      '    div.search-container',
      '      input.search-input[type=text][placeholder=Search commands...][role=combobox]',
      '      button.add-snippet-btn[title=New snippet] "+"',
      '    div.categories[id=results][role=listbox]',
      '      div.category[role=group]',
      '        button.category-header.expanded',
      '          span.category-icon "\u{1F4C2}"',
      '          span.category-name[id=section-N] "Projects"',
      '          span.category-count "1"',
      '          button.gear-btn[title=Change projects folder] "\u2699"',
      '          span.expand-icon "\u25BC"',
      '        div.commands[role=presentation]',
      '          button.row[role=option]',
      '            div.command-info',
      '              span.command-name "site"',
      '            code.command-code.terminal-hint "Open in Terminal"',
      '            span.row-actions',
      '              button.row-action[title=Pin] "\u{1F4CC}"',
      '              button.row-action[title=Open in Editor] "\u270E"',
      '              button.row-action[title=Open in File Manager] "\u{1F4C1}"',
      '      div.category[role=group]',
      '        button.category-header.expanded',
      '          span.category-icon "\u{1F33F}"',
      '          span.category-name[id=section-N] "Git - Basics"',
      '          span.category-count "7"',
      '          span.expand-icon "\u25BC"',
      '        div.commands[role=presentation]',
      '          button.row[role=option]',
      '            div.command-info',
      '              span.command-name "Init repo"',
      '              span.command-desc "Initialize new repo"',
      '            code.command-code "git init"',
      '            span.row-actions',
      '              button.row-action[title=Run in\u2026] "\u276F"',
      '          button.row.copied[role=option]',
      '            div.command-info',
      '              span.command-name "Clone"',
      '              span.command-desc "Clone a repository"',
      '            code.command-code "git clone "',
      '            span.row-actions',
      '              button.row-action[title=Run in\u2026] "\u276F"',
      '            span.copied-badge "\u2713"',
    ];
    assert.deepEqual(tree.slice(0, expected.length), expected);
    const branches = tree.indexOf('          span.category-name[id=section-N] "Git - Branches"');
    assert.deepEqual(tree.slice(branches - 3, branches + 4), [
      '      div.category[role=group]',
      '        button.category-header',
      '          span.category-icon "\u{1F500}"',
      '          span.category-name[id=section-N] "Git - Branches"',
      '          span.category-count "5"',
      '          span.expand-icon "\u25B6"',
      '      div.category[role=group]',
    ]);
  } finally {
    await popup.close();
  }

  const withoutFolder = await openPopup();
  try {
    const tree = await withoutFolder.page.evaluate(elementTree);
    assert.deepEqual(tree.slice(5, 9), [
      '    div.categories[id=results][role=listbox]',
      '      div.category',
      '        div.set-projects',
      '          button.set-projects-btn "\u{1F4C2} Set Projects Folder"',
    ]);
  } finally {
    await withoutFolder.close();
  }
});

test('one category is expanded at a time, and header clicks during a search show once it is cleared', async () => {
  const popup = await openPopup();
  try {
    const expanded = async () => (await popup.outline()).filter((line) => line.endsWith(' expanded'));
    await (await popup.header('Git - Basics')).click();
    assert.deepEqual(await expanded(), ['Git - Basics 7 expanded']);
    await (await popup.header('Dev Server')).click();
    assert.deepEqual(await expanded(), ['Dev Server 7 expanded']);
    await (await popup.header('Dev Server')).click();
    assert.deepEqual(await popup.outline(), ['set-folder', ...kCatalogCollapsed]);

    await (await popup.header('Navigation')).click();
    await popup.search('git');
    await (await popup.header('Git - Remote')).click();
    assert.ok((await expanded()).length >= 6, 'every section found by a search shows expanded');
    assert.equal((await expanded()).length, (await popup.outline()).length);
    await popup.search('');
    assert.deepEqual(await expanded(), ['Git - Remote 6 expanded']);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('the projects section lists the projects, follows the search and keeps its own expanded state', async () => {
  const popup = await openPopup({
    answers: { projects_area: area('/Volumes/Work/code', ['api', 'site', '\u00DCber-tool']) },
  });
  try {
    assert.deepEqual(await popup.outline(), ['Projects 3 collapsed', ...kCatalogCollapsed]);
    await (await popup.header('Projects')).click();
    const [projects] = await popup.sections();
    assert.equal(projects.icon, '\u{1F4C2}');
    assert.deepEqual(
      projects.rows.map((row) => [row.name, row.desc, row.code, row.copied, row.badge]),
      ['api', 'site', '\u00DCber-tool'].map((name) => [name, null, 'Open in Terminal', false, null]),
    );

    const kSteps = [
      // Lower-casing is Unicode's, on both sides.
      { query: '\u00FCBER', first: '\u00DCber-tool' },
      { query: 'zzz', sections: [] },
      { query: '', sections: ['Projects 3 expanded', ...kCatalogCollapsed] },
      { click: 'Projects', sections: ['Projects 3 collapsed', ...kCatalogCollapsed] },
      { query: 'site', first: 'site' },
      { query: '', sections: ['Projects 3 collapsed', ...kCatalogCollapsed] },
      // A header click during a search changes the state that shows after it (here only a project matches).
      { query: 'ber-t', sections: ['Projects 1 expanded'] },
      { click: 'Projects', projects: 'Projects 1 expanded' },
      { query: '', sections: ['Projects 3 expanded', ...kCatalogCollapsed] },
    ];
    for (const [index, step] of kSteps.entries()) {
      if (step.click) await (await popup.header(step.click)).click();
      else await popup.search(step.query);
      const sections = await popup.sections();
      const lines = sections.map((s) => `${s.name} ${s.count} ${s.state}`);
      // While searching, the project is the best match, first in the list; what else the letters find may follow.
      if (step.first) assert.equal(sections[0].rows[0]?.name, step.first, `step ${index}`);
      else if (step.projects) assert.equal(lines[0], step.projects, `step ${index}`);
      else assert.deepEqual(lines, step.sections, `step ${index}`);
    }

    // The gear opens the picker without toggling the header that holds it, in either state.
    for (const state of ['expanded', 'collapsed']) {
      const [before] = await popup.outline();
      if (!before.endsWith(state)) await (await popup.header('Projects')).click();
      const callsBefore = (await popup.calls()).length;
      await popup.page.locator('.gear-btn').click();
      assert.deepEqual((await popup.calls()).slice(callsBefore), [kDialogOpen, kPickerCall, kDialogClosed]);
      assert.equal((await popup.outline())[0], `Projects 3 ${state}`);
    }
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('start-up reads the projects area in one call, and a failure leaves the state without a folder', async () => {
  const kCases = [
    { name: 'no folder stored', answers: {}, first: 'set-folder' },
    { name: 'an empty folder text counts as none', answers: { projects_area: area('', []) }, first: 'set-folder' },
    { name: 'a folder with projects', answers: { projects_area: area('/srv/code', ['b', 'a']) }, first: 'Projects 2 collapsed', rows: ['b', 'a'] },
    { name: 'a folder without sub-folders', answers: { projects_area: area('/srv/empty', []) }, first: 'Projects 0 collapsed', rows: [] },
    { name: 'projects_area fails', fail: ['projects_area'], answers: { projects_area: area('/srv/code', ['a']) }, first: 'set-folder' },
    {
      name: 'an answer of the wrong shape fails like a failed call',
      answers: { projects_area: { ...area('/srv/code', ['a']), projects: ['a'] } },
      first: 'set-folder',
    },
  ];
  for (const c of kCases) {
    const popup = await openPopup({ answers: c.answers, fail: c.fail ?? [] });
    try {
      assert.deepEqual(await popup.commands(), ['projects_area'], c.name);
      const outline = await popup.outline();
      assert.deepEqual(outline, [c.first, ...kCatalogCollapsed], c.name);
      if (c.rows) {
        await (await popup.header('Projects')).click();
        assert.deepEqual((await popup.sections())[0].rows.map((row) => row.name), c.rows, c.name);
      }
      assert.deepEqual(popup.pageErrors, [], c.name);
    } finally {
      await popup.close();
    }
  }
});

test('until the projects area is read, the view shows the state without a folder', async () => {
  const popup = await openPopup({
    answers: { projects_area: area('/Volumes/Work/code', ['site', 'api']) },
    defer: ['projects_area'],
  });
  try {
    assert.deepEqual(await popup.pendingCommands(), ['projects_area']);
    assert.deepEqual(await popup.outline(), ['set-folder', ...kCatalogCollapsed]);
    await (await popup.header('Dev Server')).click();
    await popup.release('projects_area');
    assert.deepEqual(await popup.commands(), ['projects_area']);
    assert.deepEqual(await popup.outline(), [
      'Projects 2 collapsed',
      ...kCatalogCollapsed.map((line) => (line.startsWith('Dev Server') ? 'Dev Server 7 expanded' : line)),
    ]);
  } finally {
    await popup.close();
  }
});

test('choosing a projects folder calls the native side in order, and each failure ends the choice', async () => {
  const kNoFolder = {};
  const kOldFolder = { projects_area: area('/old', ['x']) };
  const kArea = { cmd: 'projects_area', args: {} };
  const kCases = [
    {
      name: 'a folder is chosen',
      start: kNoFolder,
      picked: '/home/ada/code',
      calls: [kDialogOpen, kPickerCall, { cmd: 'set_projects_root', args: { path: '/home/ada/code' } }, kArea, kDialogClosed],
      first: 'Projects 2 collapsed',
      rows: ['alpha', 'beta'],
    },
    { name: 'the picker is cancelled', start: kNoFolder, picked: null, calls: [kDialogOpen, kPickerCall, kDialogClosed], first: 'set-folder' },
    { name: 'the picker answers an empty path', start: kNoFolder, picked: '', calls: [kDialogOpen, kPickerCall, kDialogClosed], first: 'set-folder' },
    { name: 'set_dialog_open(true) fails', start: kNoFolder, picked: '/a', fail: kDialogOpen, calls: [kDialogOpen], first: 'set-folder' },
    {
      // A path the native side refuses (not UTF-8) comes back as the picker's error.
      name: 'the picker fails',
      start: kNoFolder,
      picked: '/a',
      fail: { cmd: kPicker },
      calls: [kDialogOpen, kPickerCall, kDialogClosed],
      first: 'set-folder',
      notice: `${kPicker} failed`,
    },
    {
      // Not stored: the earlier folder stays in use with its list, and the reason shows in one line.
      name: 'set_projects_root fails',
      start: kOldFolder,
      picked: '/new',
      fail: { cmd: 'set_projects_root' },
      calls: [kDialogOpen, kPickerCall, { cmd: 'set_projects_root', args: { path: '/new' } }, kDialogClosed],
      first: 'Projects 1 collapsed',
      rows: ['x'],
      opens: { row: 'x', path: '/old/x' },
      notice: 'set_projects_root failed',
    },
    {
      // The projects are the native side's: the old ones, with their old paths, until a listing comes.
      name: 'projects_area fails after the choice',
      start: kOldFolder,
      picked: '/new',
      fail: { cmd: 'projects_area' },
      calls: [kDialogOpen, kPickerCall, { cmd: 'set_projects_root', args: { path: '/new' } }, kArea, kDialogClosed],
      first: 'Projects 1 collapsed',
      rows: ['x'],
      opens: { row: 'x', path: '/old/x' },
    },
    {
      name: 'set_dialog_open(false) fails',
      start: kNoFolder,
      picked: '/home/ada/code',
      fail: kDialogClosed,
      calls: [kDialogOpen, kPickerCall, { cmd: 'set_projects_root', args: { path: '/home/ada/code' } }, kArea, kDialogClosed],
      first: 'Projects 2 collapsed',
      rows: ['alpha', 'beta'],
    },
  ];
  for (const c of kCases) {
    const popup = await openPopup({ answers: c.start });
    try {
      const startCalls = (await popup.calls()).length;
      await popup.setAnswer(kPicker, c.picked);
      await popup.setAnswer('projects_area', area(c.picked, ['alpha', 'beta']));
      if (c.fail) await popup.failFrom(c.fail);
      await popup.page.locator(c.start === kNoFolder ? '.set-projects-btn' : '.gear-btn').click();
      assert.deepEqual((await popup.calls()).slice(startCalls), c.calls, c.name);
      assert.deepEqual(await popup.outline(), [c.first, ...kCatalogCollapsed], c.name);
      if (c.rows) {
        await (await popup.header('Projects')).click();
        assert.deepEqual((await popup.sections())[0].rows.map((row) => row.name), c.rows, c.name);
      }
      if (c.opens) {
        await (await popup.row(c.opens.row)).click();
        assert.deepEqual(await lastOpen(popup), { cmd: 'open_terminal_at', args: { path: c.opens.path } }, c.name);
      }
      assert.deepEqual(await popup.page.locator('.folder-error').allTextContents(), c.notice ? [c.notice] : [], c.name);
      assert.deepEqual(popup.pageErrors, [], c.name);
    } finally {
      await popup.close();
    }
  }
});

test('the reason a folder was not stored shows until a folder is stored', async () => {
  const popup = await openPopup({ answers: { projects_area: area('/old', ['x']), [kPicker]: '/new' } });
  try {
    await popup.failFrom('set_projects_root');
    await popup.page.locator('.gear-btn').click();
    const notice = popup.page.locator('.category .folder-error');
    await notice.waitFor();
    assert.equal(await notice.textContent(), 'set_projects_root failed');
    assert.equal(await popup.page.locator('.folder-error').count(), 1);
    await popup.page.evaluate(() => {
      window.__fakeBridge.failing.length = 0;
    });
    await popup.page.locator('.gear-btn').click();
    await popup.page.locator('.folder-error').waitFor({ state: 'detached' });
    assert.deepEqual((await popup.calls()).filter((call) => call.cmd === 'set_projects_root').at(-1), { cmd: 'set_projects_root', args: { path: '/new' } });
  } finally {
    await popup.close();
  }
});

test('a chosen folder shows at once, before it is stored and listed', async () => {
  const popup = await openPopup({
    answers: { [kPicker]: '/home/ada/code' },
    defer: ['set_projects_root'],
  });
  try {
    await popup.setAnswer('projects_area', area('/home/ada/code', ['alpha']));
    await popup.page.locator('.set-projects-btn').click();
    assert.deepEqual(await popup.pendingCommands(), ['set_projects_root']);
    assert.deepEqual(await popup.outline(), ['Projects 0 collapsed', ...kCatalogCollapsed]);
    await popup.release('set_projects_root');
    assert.deepEqual(await popup.outline(), ['Projects 1 collapsed', ...kCatalogCollapsed]);
    assert.deepEqual((await popup.commands()).slice(-2), ['projects_area', 'set_dialog_open']);
  } finally {
    await popup.close();
  }
});

test('a project row opens a terminal at the path the native side gave, as it stands', async () => {
  const kCases = [
    { root: '/Volumes/Work/code', name: 'site', path: '/Volumes/Work/code/site' },
    { root: '/tmp', name: 'a b', path: '/tmp/x/ a b' },
  ];
  for (const c of kCases) {
    const popup = await openPopup({ answers: { projects_area: area(c.root, [{ name: c.name, path: c.path }]) } });
    try {
      await (await popup.header('Projects')).click();
      await (await popup.row(c.name)).click();
      assert.deepEqual(await lastOpen(popup), { cmd: 'open_terminal_at', args: { path: c.path } });
    } finally {
      await popup.close();
    }
  }

  // A failed launch shows nothing.
  const popup = await openPopup({
    answers: { projects_area: area('/srv', ['site']) },
    fail: ['open_terminal_at'],
  });
  try {
    await (await popup.header('Projects')).click();
    const before = await popup.sections();
    await (await popup.row('site')).click();
    assert.equal((await popup.calls()).at(-1).cmd, 'open_terminal_at');
    assert.deepEqual(await popup.sections(), before);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});

test('project names are shown as text, never as markup', async () => {
  const kNames = ['<img src=\nx onerror=alert(1)>', '<b>bold</b>', '&amp;'];
  const popup = await openPopup({ answers: { projects_area: area('/srv', kNames) } });
  try {
    await (await popup.header('Projects')).click();
    assert.deepEqual((await popup.sections())[0].rows.map((row) => row.name), kNames);
    await popup.search('<img');
    assert.deepEqual((await popup.sections())[0].rows.map((row) => row.name), [kNames[0]]);
    assert.equal(await popup.page.locator('main img, main b').count(), 0);
    assert.deepEqual(popup.dialogs, []);
    assert.deepEqual(popup.pageErrors, []);
  } finally {
    await popup.close();
  }
});
