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

/** Stores `path` as the projects folder. */
export async function setProjectsRoot(path: string): Promise<void> {
  await call('set_projects_root', { path });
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

/**
 * Opens a terminal in the folder `path` running `command` in the user's shell, which stays open
 * after it; rejects with the reason when no terminal starts.
 */
export async function runInProject(path: string, command: string): Promise<string | null> {
  return await launch('run_in_project', { path, command });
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
/** What went wrong while the popup was hidden and the desktop could not show it; each is given once. */
export async function takeNotices(): Promise<string[]> {
  const notices = await call('take_notices');
  if (!isTextList(notices)) throw new Error('take_notices: unexpected answer');
  return [...notices];
}

export async function hidePopup(): Promise<void> {
  await call('hide_popup');
}

/**
 * One placeholder of a user's snippet: its name, the value its field starts with, and the command
 * of a navi `$` line that suggests its values, when the user's cheat sheet has one.
 */
export interface SnippetField {
  readonly name: string;
  readonly default: string;
  readonly suggest?: string;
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
      return (
        typeof f === 'object' &&
        f !== null &&
        typeof f.name === 'string' &&
        typeof f.default === 'string' &&
        (f.suggest === undefined || typeof f.suggest === 'string')
      );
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

/**
 * One project as the native side found it: its folder's name, its path (which is what opens it),
 * its path below its projects folder (the name itself for a direct sub-folder) and its git branch.
 */
export interface Project {
  readonly name: string;
  readonly path: string;
  readonly relative: string;
  readonly branch?: string;
}

/** Everything the projects area shows, in one answer. */
export interface ProjectsAreaState {
  /** The projects folder chosen with the gear, or null while none is set. */
  readonly root: string | null;
  /** Whether that folder exists; a missing one lists as empty. */
  readonly rootExists: boolean;
  readonly projects: readonly Project[];
  /** Paths of projects opened recently, most recent first. */
  readonly recent: readonly string[];
  /** Paths of pinned projects, in the order pinned. */
  readonly pinned: readonly string[];
  /** Why the list was cut short, or null. */
  readonly note: string | null;
  /** What is wrong with the user's config file, one line each. */
  readonly configErrors: readonly string[];
  /** The version of `projects`, which the native side does not send again while it holds; null when it gave none. */
  readonly projectsVersion: string | null;
}

/** A list of projects that the page holds, and its version. */
export interface HeldProjects {
  readonly version: string;
  readonly projects: readonly Project[];
}

function isProject(value: unknown): boolean {
  if (typeof value !== 'object' || value === null) return false;
  const p = value as Record<string, unknown>;
  return (
    typeof p.name === 'string' &&
    typeof p.path === 'string' &&
    (p.relative === undefined || typeof p.relative === 'string') &&
    (p.branch === undefined || typeof p.branch === 'string')
  );
}

function isOptionalText(value: unknown): value is string | null {
  return value === null || typeof value === 'string';
}

/**
 * The projects area: the stored folder, the projects of all projects folders, recent and pinned
 * paths. The list of projects is left out of the answer while it is `held`'s, which then stands.
 */
export async function projectsArea(held?: HeldProjects): Promise<ProjectsAreaState> {
  const answer = await call('projects_area', held === undefined ? {} : { known: held.version });
  const a = answer as Record<string, unknown> | null;
  if (
    typeof a === 'object' &&
    a !== null &&
    !Array.isArray(a) &&
    isOptionalText(a.root) &&
    typeof a.root_exists === 'boolean' &&
    (a.projects_version === undefined || typeof a.projects_version === 'string') &&
    (Array.isArray(a.projects) ? a.projects.every(isProject) : a.projects === undefined && held !== undefined && a.projects_version === held.version) &&
    isTextList(a.recent) &&
    isTextList(a.pinned) &&
    isOptionalText(a.note) &&
    isTextList(a.config_errors)
  ) {
    const projects =
      a.projects === undefined
        ? held!.projects
        : (a.projects as { name: string; path: string; relative?: string; branch?: string }[]).map((p) => ({
            name: p.name,
            path: p.path,
            relative: p.relative ?? p.name,
            ...(p.branch === undefined ? {} : { branch: p.branch }),
          }));
    const projectsVersion = (a.projects_version as string | undefined) ?? null;
    return { root: a.root, rootExists: a.root_exists, projects, recent: a.recent, pinned: a.pinned, note: a.note, configErrors: a.config_errors, projectsVersion };
  }
  throw new Error(`projects_area answered with ${describe(answer)} of an unexpected shape`);
}

/** Pins or unpins the project at `path`; answers the pinned paths as they now are. */
export async function pinProject(path: string, pinned: boolean): Promise<string[]> {
  const answer = await call('pin_project', { path, pinned });
  if (isTextList(answer)) return answer;
  throw new Error(`pin_project answered with ${describe(answer)}, expected an array of strings`);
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

/** One command of the shells' history: how often it was run, and when last (seconds since the epoch, 0 when unknown). */
export interface HistoryEntry {
  readonly command: string;
  readonly uses: number;
  readonly last: number;
}

/** The shells' history as the native side holds it; `entries` is absent when the page already holds this version. */
export interface ShellHistory {
  readonly version: string;
  readonly entries?: readonly HistoryEntry[];
}

function isHistoryEntry(value: unknown): boolean {
  const entry = value as Record<string, unknown> | null;
  return (
    typeof entry === 'object' &&
    entry !== null &&
    typeof entry.command === 'string' &&
    typeof entry.uses === 'number' &&
    typeof entry.last === 'number'
  );
}

/**
 * The commands of the user's shell history, newest first, for the search alone. `known` is the
 * version the page holds ('' for none): the list comes only when it changed since.
 */
export async function shellHistory(known: string): Promise<ShellHistory> {
  const answer = await call('shell_history', { known });
  const history = answer as Record<string, unknown> | null;
  if (
    typeof history === 'object' &&
    history !== null &&
    typeof history.version === 'string' &&
    (history.entries === undefined || (Array.isArray(history.entries) && history.entries.every(isHistoryEntry)))
  ) {
    return history as unknown as ShellHistory;
  }
  throw new Error(`shell_history answered with ${describe(answer)} of an unexpected shape`);
}

/** One value a suggestion command offers: its line as printed, and what choosing it fills in. */
export interface SuggestedChoice {
  readonly line: string;
  readonly value: string;
}

/** What a placeholder's suggestion command printed: header lines, the choices, and whether a chosen value goes through a map. */
export interface SuggestedValues {
  readonly header: readonly string[];
  readonly choices: readonly SuggestedChoice[];
  readonly map: boolean;
  readonly cut: boolean;
}

function isSuggestedValues(value: unknown): value is SuggestedValues {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return (
    isTextList(v.header) &&
    Array.isArray(v.choices) &&
    v.choices.every((choice: unknown) => {
      const c = choice as Record<string, unknown> | null;
      return typeof c === 'object' && c !== null && typeof c.line === 'string' && typeof c.value === 'string';
    }) &&
    typeof v.map === 'boolean' &&
    typeof v.cut === 'boolean'
  );
}

/**
 * Runs the suggestion command of the placeholder `name` of the snippet `command` (the native side
 * finds it in the user's cheat sheets) for the form `form`; null when suggestions are turned off.
 * Rejects with the reason when the command fails, takes too long or is cancelled.
 */
export async function suggestValues(command: string, name: string, form: string): Promise<SuggestedValues | null> {
  const answer = await call('suggest_values', { command, name, form });
  if (answer === null || isSuggestedValues(answer)) return answer;
  throw new Error(`suggest_values answered with ${describe(answer)} of an unexpected shape`);
}

/** `value` put through the placeholder's `--map` command. */
export async function mapSuggestion(command: string, name: string, value: string, form: string): Promise<string> {
  const answer = await call('map_suggestion', { command, name, value, form });
  if (typeof answer === 'string') return answer;
  throw new Error(`map_suggestion answered with ${describe(answer)}, expected a string`);
}

/** Stops the suggestion commands that the form `form` started. */
export async function cancelSuggestions(form: string): Promise<void> {
  await call('cancel_suggestions', { form });
}
