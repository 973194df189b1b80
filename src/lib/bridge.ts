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

/** Opens a terminal in the folder `path`. */
export async function openTerminalAt(path: string): Promise<void> {
  await call('open_terminal_at', { path });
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
