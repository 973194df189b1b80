/**
 * The page's only way to the native side. Every call goes through the web view's script
 * message handler named `bridge`: the message names a command key and carries its arguments
 * as one object of named members, and the returned promise settles with the native answer, or
 * rejects with the native error text. This module is the one place that touches
 * `window.webkit`; the wrappers below give each native command and platform facility its
 * argument shape and check the shape of its answer.
 */

/** A JSON value as the bridge carries it. */
export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

/** What the page posts for one call. */
export interface BridgeMessage {
  readonly cmd: string;
  readonly args: { readonly [key: string]: JsonValue };
}

/** The reply-capable script message handler that the native side registers. */
export interface BridgeHandler {
  postMessage(message: BridgeMessage): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { bridge?: BridgeHandler } };
  }
}

async function call(cmd: string, args: BridgeMessage['args'] = {}): Promise<unknown> {
  const handler = window.webkit?.messageHandlers?.bridge;
  if (handler === undefined) {
    throw new Error(`cannot call ${cmd}: the native bridge is not available`);
  }
  return await handler.postMessage({ cmd, args });
}

function describe(value: unknown): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  return `a ${typeof value}`;
}

function expectOptionalText(cmd: string, answer: unknown): string | null {
  if (answer === null || typeof answer === 'string') return answer;
  throw new Error(`${cmd} answered with ${describe(answer)}, expected a string or null`);
}

/** The stored projects folder, or null while none is set. */
export async function getProjectsRoot(): Promise<string | null> {
  return expectOptionalText('get_projects_root', await call('get_projects_root'));
}

/** Stores `path` as the projects folder. */
export async function setProjectsRoot(path: string): Promise<void> {
  await call('set_projects_root', { path });
}

/** The names of the sub-folders of the stored projects folder, in the native side's order. */
export async function listProjects(): Promise<string[]> {
  const answer = await call('list_projects');
  if (Array.isArray(answer) && answer.every((name) => typeof name === 'string')) {
    return answer as string[];
  }
  throw new Error(`list_projects answered with ${describe(answer)}, expected an array of strings`);
}

/**
 * A launch answers once its program has started: null, or one line to show about how it started
 * (a terminal opened in place of one that failed). It rejects with the reason when nothing started.
 */
async function launch(cmd: string, args: BridgeMessage['args'] = {}): Promise<string | null> {
  return expectOptionalText(cmd, await call(cmd, args));
}

/** Opens a terminal in the folder `path`. */
export async function openTerminalAt(path: string): Promise<string | null> {
  return await launch('open_terminal_at', { path });
}

/** Tells the native side whether a dialog of the page is showing, so that losing the focus to it keeps the popup open. */
export async function setDialogOpen(open: boolean): Promise<void> {
  await call('set_dialog_open', { open });
}

const kFolderPicker = 'plugin:dialog|open';
const kClipboardWriter = 'plugin:clipboard-manager|write_text';

/** Lets the user choose one folder; answers with its absolute path, or null when cancelled. */
export async function pickFolder(): Promise<string | null> {
  const answer = await call(kFolderPicker, { options: { directory: true, multiple: false } });
  return expectOptionalText(kFolderPicker, answer);
}

/** Puts `text` on the system clipboard; settles once it is there. */
export async function writeClipboardText(text: string): Promise<void> {
  await call(kClipboardWriter, { text });
}

/** Hides the popup window. */
export async function hidePopup(): Promise<void> {
  await call('hide_popup');
}

/** Whether the stored projects folder exists as a folder; a missing one lists as empty. */
export async function projectsRootExists(): Promise<boolean> {
  const answer = await call('projects_root_exists');
  if (typeof answer === 'boolean') return answer;
  throw new Error(`projects_root_exists answered with ${describe(answer)}, expected a boolean`);
}

/** One placeholder of a user's snippet: its name and the value its field starts with. */
export interface SnippetField {
  readonly name: string;
  readonly default: string;
}

/** One snippet of the user's own files. */
export interface UserSnippet {
  readonly description: string;
  readonly command: string;
  readonly tags: readonly string[];
  /** The distinct placeholders, in order of first appearance; empty for a plain command. */
  readonly fields: readonly SnippetField[];
  /** The command cut at its placeholders: texts, and places in `fields`; empty for a plain command. */
  readonly parts: readonly (string | number)[];
}

export interface UserCategory {
  readonly name: string;
  readonly snippets: readonly UserSnippet[];
}

/** The user's snippets; `version` changes whenever the native side has read the files again. */
export interface UserSnippets {
  readonly version: number;
  readonly categories: readonly UserCategory[];
  /** One line per skipped file, as "junk.cheat: not text". */
  readonly notes: readonly string[];
}

function isTextList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((item) => typeof item === 'string');
}

function isUserSnippet(value: unknown): value is UserSnippet {
  if (typeof value !== 'object' || value === null) return false;
  const snippet = value as Record<string, unknown>;
  return (
    typeof snippet.description === 'string' &&
    typeof snippet.command === 'string' &&
    isTextList(snippet.tags) &&
    Array.isArray(snippet.fields) &&
    snippet.fields.every((field: unknown) => {
      const f = field as Record<string, unknown> | null;
      return typeof f === 'object' && f !== null && typeof f.name === 'string' && typeof f.default === 'string';
    }) &&
    Array.isArray(snippet.parts) &&
    snippet.parts.every(
      (part: unknown) =>
        typeof part === 'string' ||
        (typeof part === 'number' && Number.isInteger(part) && part >= 0 && part < (snippet.fields as unknown[]).length),
    )
  );
}

/** The user's snippets from their cheat sheets and pet's file, with the files that were skipped. */
export async function listSnippets(): Promise<UserSnippets> {
  const answer = await call('list_snippets');
  const library = answer as Record<string, unknown> | null;
  if (
    typeof library === 'object' &&
    library !== null &&
    typeof library.version === 'number' &&
    isTextList(library.notes) &&
    Array.isArray(library.categories) &&
    library.categories.every((category: unknown) => {
      const c = category as Record<string, unknown> | null;
      return typeof c === 'object' && c !== null && typeof c.name === 'string' && Array.isArray(c.snippets) && c.snippets.every(isUserSnippet);
    })
  ) {
    return library as unknown as UserSnippets;
  }
  throw new Error(`list_snippets answered with ${describe(answer)} of an unexpected shape`);
}

/** The version of the user's snippets: it changes whenever the native side has read the files again. */
export async function snippetsVersion(): Promise<number> {
  const answer = await call('snippets_version');
  if (typeof answer === 'number') return answer;
  throw new Error(`snippets_version answered with ${describe(answer)}, expected a number`);
}

/** Adds a snippet to the user's own file; rejects with the reason when nothing was written. */
export async function addSnippet(description: string, command: string, category: string): Promise<void> {
  await call('add_snippet', { description, command, category });
}

/** Opens the user's snippets folder in the file manager, creating it when missing. */
export async function openSnippetsFolder(): Promise<string | null> {
  return await launch('open_snippets_folder');
}

/** Opens the folder `path` in the user's editor; rejects with the reason when it cannot start. */
export async function openEditorAt(path: string): Promise<string | null> {
  return await launch('open_editor_at', { path });
}

/** Opens the folder `path` in the user's file manager; rejects with the reason when it cannot start. */
export async function openFolderAt(path: string): Promise<string | null> {
  return await launch('open_folder_at', { path });
}

/** The git branch of each project of the stored folder that is a repository, by project name. */
export async function projectBranches(): Promise<Map<string, string>> {
  const answer = await call('project_branches');
  if (answer !== null && typeof answer === 'object' && !Array.isArray(answer)) {
    const entries = Object.entries(answer as Record<string, unknown>);
    if (entries.every(([, branch]) => typeof branch === 'string')) return new Map(entries as [string, string][]);
  }
  throw new Error(`project_branches answered with ${describe(answer)}, expected an object of strings`);
}

/** The folders opened last, most recent first, and what is wrong with the user's config file, one line each. */
export interface RecentProjects {
  readonly paths: readonly string[];
  readonly configErrors: readonly string[];
}

export async function recentProjects(): Promise<RecentProjects> {
  const answer = await call('recent_projects');
  if (answer !== null && typeof answer === 'object' && !Array.isArray(answer)) {
    const { paths, config_errors: configErrors } = answer as { paths?: unknown; config_errors?: unknown };
    if (isTextList(paths) && isTextList(configErrors)) return { paths, configErrors };
  }
  throw new Error(`recent_projects answered with ${describe(answer)}, expected {paths, config_errors}`);
}

function usageScores(cmd: string, answer: unknown): Map<string, number> {
  if (answer !== null && typeof answer === 'object' && !Array.isArray(answer)) {
    const entries = Object.entries(answer as Record<string, unknown>);
    if (entries.every(([, score]) => typeof score === 'number')) return new Map(entries as [string, number][]);
  }
  throw new Error(`${cmd} answered with ${describe(answer)}, expected an object of numbers`);
}

/** How often and how lately each kept use key was acted on (frecency), by key. */
export async function usage(): Promise<Map<string, number>> {
  return usageScores('usage', await call('usage'));
}

/** Records one use of `key` (a copy, a launch) and answers with the usage after it. */
export async function recordUse(key: string): Promise<Map<string, number>> {
  return usageScores('record_use', await call('record_use', { key }));
}
