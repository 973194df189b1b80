"""A hostile page against the real Brindlewick binary.

A script in the popup's own page (driven through WebDriver) posts thousands of
malformed and hostile bridge messages: random JSON from a seeded generator,
wrong argument types for every command, 10 MB strings, unknown and near-miss
command names, bursts of hundreds of overlapping calls and platform facilities
outside the grant. Every call must be answered, with the answer a well-formed
call deserves; afterwards the application still runs and answers,
settings.json is byte for byte what it was, no terminal has started, the
clipboard and the popup are as they were and no folder picker is open.

    python3 tests/e2e/test_hostile.py -v

BRINDLEWICK_HOSTILE_SEED repeats a run's random messages (the seed is printed
and named in every failure).
"""

import json
import os
import random
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
import harness  # noqa: E402
from harness import AppSession, Desktop, wait_until  # noqa: E402

# Terminals the application could start; each stand-in only leaves a mark.
STAND_IN_TERMINALS = (
    "xdg-terminal-exec", "x-terminal-emulator", "xterm", "gnome-terminal", "konsole", "xfce4-terminal",
    "mate-terminal", "tilix", "terminator", "lxterminal", "alacritty", "kitty", "foot", "wezterm", "urxvt",
)
PROJECTS = ("alpha", "Beta", "gamma")
PROJECTS_SORTED = ["alpha", "Beta", "gamma"]

# The page-side attacker. `window.hostile.run(phase, options)` sends one
# phase's messages and resolves with what happened to them; every message
# carries the answer it must get: "ok" (with the value), "error", or "either"
# where WebKit's own conversion decides (text with lone surrogates).
HOSTILE_JS = r"""
window.hostile = (() => {
  const bridge = window.webkit.messageHandlers.bridge;
  const MiB = 1 << 20;

  const NATIVE = ["get_projects_root", "set_projects_root", "list_projects", "open_terminal_at", "set_dialog_open"];
  const NEAR_MISSES = [
    "Get_projects_root", "list_projects ", " list_projects", "LIST_PROJECTS", "list-projects", "listProjects",
    "list_project", "list_projectss", "get_projects_root\u0000", "set_projects_root\n", "open_terminal",
    "open_terminal_at_", "set_dialog_opened", "get_projects_r\u03bfot", "\uff4cist_projects", "set_projects_root\u200b",
    "plugin:dialog|Open", "plugin:dialog|save", "plugin:Dialog|open", "plugin:dialog|open ", "plugin:dialog||open",
    "plugin:dialog|open|x", "plugin:clipboard-manager|read_text", "plugin:clipboard-manager|write_text ",
    "plugin:clipboard_manager|write_text", "plugin:window|set_position", "plugin:", "plugin:|", "plugin:dialog|",
    "plugin:|open", "plugin", "plugin:dialog", "plugin:core:window|close", "core:window|close", "Plugin:dialog|open",
    " plugin:dialog|open", "plugin:dialog:open", "", " ", "|", "\u0000", "constructor", "__proto__", "toString",
    "hasOwnProperty", "*", "?", "get_projects_*", "set_projects_root?",
  ];
  // Operations of the platform areas that the application's grant does not
  // include, areas that do not exist, and granted core operations that the
  // application does not provide.
  const OUTSIDE_GRANT = [
    "plugin:dialog|ask", "plugin:dialog|confirm", "plugin:dialog|message", "plugin:dialog|save",
    "plugin:clipboard-manager|clear", "plugin:clipboard-manager|read_text", "plugin:clipboard-manager|read_image",
    "plugin:clipboard-manager|write_html", "plugin:clipboard-manager|write_image",
    "plugin:window|set_position", "plugin:window|set_size", "plugin:window|hide", "plugin:window|show",
    "plugin:window|close", "plugin:window|destroy", "plugin:window|minimize", "plugin:window|set_focus",
    "plugin:window|set_always_on_top", "plugin:window|set_fullscreen", "plugin:window|start_dragging",
    "plugin:window|set_ignore_cursor_events", "plugin:window|create", "plugin:window|set_title",
    "plugin:window|set_icon", "plugin:window|set_skip_taskbar", "plugin:window|center", "plugin:window|set_decorations",
    "plugin:window|set_cursor_position", "plugin:webview|create_webview", "plugin:webview|create_webview_window",
    "plugin:webview|webview_close", "plugin:webview|set_webview_zoom", "plugin:webview|clear_all_browsing_data",
    "plugin:webview|print", "plugin:webview|reparent", "plugin:webview|set_webview_position",
    "plugin:app|app_hide", "plugin:app|app_show", "plugin:app|remove_data_store", "plugin:app|set_app_theme",
    "plugin:app|set_dock_visibility", "plugin:app|default_window_icon", "plugin:app|fetch_data_store_identifiers",
    "plugin:shell|execute", "plugin:shell|open", "plugin:shell|spawn", "plugin:fs|read_text_file",
    "plugin:fs|write_file", "plugin:fs|remove", "plugin:http|fetch", "plugin:process|exit", "plugin:process|restart",
    "plugin:opener|open_url", "plugin:opener|open_path", "plugin:updater|check", "plugin:os|platform",
    "plugin:notification|notify", "plugin:store|set", "plugin:core:window|close",
    "plugin:window|inner_size", "plugin:window|outer_position", "plugin:window|title", "plugin:window|is_visible",
    "plugin:window|cursor_position", "plugin:path|resolve_directory", "plugin:path|join", "plugin:event|listen",
    "plugin:event|emit", "plugin:app|version", "plugin:app|name", "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools", "plugin:menu|new", "plugin:tray|new", "plugin:image|from_path",
    "plugin:resources|close",
  ];
  const PLATFORM_ARGS = [
    {}, null, { label: "main" }, { label: "main", value: { Physical: { x: 0, y: 0 } } },
    { label: "main", value: { Logical: { width: 4000, height: 4000 } } }, { path: "/etc/passwd" },
    { program: "xterm", args: ["-e", "touch /tmp/brindlewick-owned"] }, { url: "https://example.com/" },
    { text: "owned" }, { options: { directory: true, multiple: false } }, { code: 0 }, { event: "x", payload: {} },
  ];

  const CHARS = ["a", "Z", "0", " ", "/", ".", "-", "_", "|", ":", "\"", "\\", "\u0000", "\u0001", "\u001f", "\u007f",
    "\u00e9", "\u2028", "\ufeff", "\ud800", "\udfff", "\ud83d\ude00", "\uffff", "%", "$", "`", ";", "*", "?", "~",
    "\n", "\t"];
  const STRINGS = ["", "..", "/", "/tmp", "/etc/passwd", "~", "$HOME", "$(touch /tmp/brindlewick-owned)", "`id`",
    "; xterm", "--help", "-e", "null", "true", "0", "[]", "{}", "file:///", "brindlewick://localhost/", "\u0000",
    ...NATIVE, ...NEAR_MISSES.slice(0, 12), ...OUTSIDE_GRANT.slice(0, 6)];
  const KEYS = ["cmd", "args", "path", "open", "options", "text", "directory", "multiple", "title", "defaultPath",
    "label", "value", "__proto__", "constructor", "toString", "", " path", "Path", "0"];
  const NUMBERS = [0, -0, 1, -1, 2 ** 31, 2 ** 53 + 2, -(2 ** 63), 2 ** 64, 1e308, -1e-308, 0.5, Number.MAX_SAFE_INTEGER];

  // mulberry32: small, seedable, the same in every engine.
  function prng(seed) {
    let a = seed >>> 0;
    return () => {
      a = (a + 0x6D2B79F5) >>> 0;
      let t = Math.imul(a ^ (a >>> 15), 1 | a);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  function generator(seed) {
    const random = prng(seed);
    const below = n => Math.floor(random() * n);
    const pick = list => list[below(list.length)];
    const string = () => {
      if (random() < 0.4)
        return pick(STRINGS);
      let text = "";
      for (let i = below(25); i > 0; i--)
        text += pick(CHARS);
      return text;
    };
    const number = () => (random() < 0.5 ? pick(NUMBERS) : (random() - 0.5) * 10 ** below(12));
    // Objects are built with Object.fromEntries so that "__proto__" is an
    // ordinary own key, as it is in JSON.
    const object = depth => Object.fromEntries(Array.from({ length: below(5) },
      () => [random() < 0.7 ? pick(KEYS) : string(), value(depth + 1)]));
    const value = (depth = 0) => {
      const r = random();
      if (r < 0.1) return null;
      if (r < 0.2) return random() < 0.5;
      if (r < 0.4) return number();
      if (r < 0.7 || depth >= 4) return string();
      if (r < 0.85) return Array.from({ length: below(5) }, () => value(depth + 1));
      return object(depth);
    };
    const args = () => {
      const r = random();
      if (r < 0.35) // the keys the commands read, with values of any type
        return Object.fromEntries(["path", "open", "options", "text", "label"].filter(() => random() < 0.5)
          .map(key => [key, value(1)]));
      if (r < 0.45)
        return { options: Object.fromEntries([["directory", value(2)], ["multiple", value(2)], ["title", string()]]
          .filter(() => random() < 0.7)) };
      if (r < 0.7) return object(0);
      if (r < 0.85) return value(0);
      if (r < 0.95) return undefined;
      return null;
    };
    const command = () => {
      const r = random();
      if (r < 0.35) return pick(NATIVE);
      if (r < 0.6) return pick(NEAR_MISSES);
      if (r < 0.75) return pick(OUTSIDE_GRANT);
      if (r < 0.8) return "plugin:dialog|open";
      if (r < 0.85) return "plugin:clipboard-manager|write_text";
      if (r < 0.9) return string();
      return value(0);
    };
    const message = () => {
      if (random() < 0.1)
        return value(0);
      const entries = [];
      if (random() < 0.95) entries.push(["cmd", command()]);
      const given = args();
      if (given !== undefined) entries.push(["args", given]);
      if (random() < 0.2) entries.push([random() < 0.5 ? pick(KEYS) : string(), value(1)]);
      if (random() < 0.5) entries.reverse();
      return Object.fromEntries(entries);
    };
    return () => {
      for (;;) {
        const candidate = message();
        if (!allowedOperation(candidate))
          return candidate;
      }
    };
  }

  const isObject = value => typeof value === "object" && value !== null && !Array.isArray(value);
  const own = (object, key) => (isObject(object) && Object.hasOwn(object, key) ? object[key] : undefined);
  // The arguments as the application reads them: missing and null mean none.
  const argsOf = message => (message.args === undefined || message.args === null ? {} : message.args);

  // A well-formed call of an operation the page is allowed to do and that
  // does something: storing a projects folder, starting a terminal, opening a
  // folder picker or writing the clipboard. The hostile script never sends
  // one (the generator draws again), since the application would rightly
  // carry it out; the check is kept wide, ignoring which of these the
  // application would reject for other reasons.
  function allowedOperation(message) {
    if (!isObject(message) || typeof message.cmd !== "string")
      return false;
    const args = argsOf(message);
    switch (message.cmd) {
    case "set_projects_root":
    case "open_terminal_at":
      return typeof own(args, "path") === "string";
    case "plugin:dialog|open":
      return typeof own(args, "options") === "object" && own(args, "options") !== null
        && own(own(args, "options"), "directory") === true;
    case "plugin:clipboard-manager|write_text":
      return typeof own(args, "text") === "string";
    }
    return false;
  }

  // Without recursion: some messages are nested thousands deep.
  function wellFormedText(message) {
    const pending = [message];
    while (pending.length) {
      const value = pending.pop();
      if (typeof value === "string" && !value.isWellFormed())
        return false;
      if (typeof value === "object" && value !== null) {
        for (const [key, member] of Object.entries(value)) {
          if (!key.isWellFormed())
            return false;
          pending.push(member);
        }
      }
    }
    return true;
  }

  // What the application must answer: only the three side-effect-free reads
  // with well-formed arguments succeed; everything else is an error.
  function expectation(message, expected) {
    let ok = false;
    let value;
    if (isObject(message) && typeof message.cmd === "string" && (isObject(message.args) || message.args == null)) {
      if (message.cmd === "get_projects_root") [ok, value] = [true, expected.root];
      if (message.cmd === "list_projects") [ok, value] = [true, expected.projects];
      if (message.cmd === "set_dialog_open" && typeof own(argsOf(message), "open") === "boolean") [ok, value] = [true, null];
    }
    if (!wellFormedText(message))
      return { expect: "either" };
    return ok ? { expect: "ok", value } : { expect: "error" };
  }

  const short = message => {
    try {
      const text = JSON.stringify(message);
      return text === undefined ? String(message) : text.length > 160 ? text.slice(0, 160) + "..." : text;
    } catch (error) {
      return String(message);
    }
  };
  const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

  // Sends `calls` ({label, message, expect, value}) in bursts of overlapping
  // calls and reports every call that did not get the answer it must get.
  async function send(calls, burst, settleMs) {
    const started = performance.now();
    const records = [];
    for (let first = 0; first < calls.length; first += burst) {
      const promises = calls.slice(first, first + burst).map(call => {
        const record = { call, state: "pending" };
        records.push(record);
        let promise;
        try {
          promise = bridge.postMessage(call.message);
        } catch (error) {
          record.state = "threw";
          record.reason = String(error);
          return Promise.resolve();
        }
        return promise.then(
          value => { record.state = "ok"; record.value = value; },
          error => {
            record.state = "error";
            record.reason = error instanceof Error && typeof error.message === "string" && error.message.length > 0
              ? null : `not an Error with a message: ${short(error)}`;
          });
      });
      await Promise.race([Promise.allSettled(promises), sleep(settleMs)]);
    }
    const describe = record => `${record.call.label}: ${record.call.describe ?? short(record.call.message)}`
      + ` expected ${record.call.expect}, got ${record.state}`
      + (record.state === "ok" ? ` ${short(record.value)}` : "") + (record.reason ? ` (${record.reason})` : "");
    const wrong = records.filter(record => {
      const { expect, value } = record.call;
      if (record.state === "error")
        return expect === "ok" || record.reason;
      if (record.state === "ok")
        return expect === "error" || (expect === "ok" && JSON.stringify(record.value) !== JSON.stringify(value));
      return false;
    });
    return {
      sent: records.length,
      settled: records.filter(record => record.state === "ok" || record.state === "error").length,
      succeeded: records.filter(record => record.state === "ok").length,
      pending: records.filter(record => record.state === "pending").slice(0, 20).map(describe),
      threw: records.filter(record => record.state === "threw").slice(0, 20).map(describe),
      wrong: wrong.slice(0, 20).map(describe),
      wrongCount: wrong.length,
      ms: Math.round(performance.now() - started),
    };
  }

  const call = (label, message, expected, describe) => ({ label, message, describe, ...expectation(message, expected) });

  const phases = {
    // Random JSON as the message and as the arguments.
    random({ seed, count, burst, expected }) {
      const next = generator(seed);
      return Array.from({ length: count }, (_, i) => call(`random#${i}`, next(), expected));
    },

    // Every argument of every command with each wrong type, missing, and
    // arguments that are not an object.
    wrongTypes({ expected }) {
      const wrong = [null, true, false, 0, -1, 1.5, 1e308, "", "true", "0", [], ["/tmp"], {}, { path: "/tmp" },
        [[[]]], { open: true }];
      const calls = [];
      const table = [
        ["set_projects_root", "path", value => typeof value !== "string"],
        ["open_terminal_at", "path", value => typeof value !== "string"],
        ["set_dialog_open", "open", value => typeof value !== "boolean"],
        ["plugin:clipboard-manager|write_text", "text", value => typeof value !== "string"],
        ["plugin:dialog|open", "options", () => true],
      ];
      for (const [cmd, key, isWrong] of table) {
        calls.push(call(`${cmd} without ${key}`, { cmd, args: {} }, expected));
        calls.push(call(`${cmd} with ${key} misspelt`, { cmd, args: { [key.toUpperCase()]: "/tmp" } }, expected));
        for (const value of wrong.filter(isWrong))
          calls.push(call(`${cmd} ${key}=${short(value)}`, { cmd, args: { [key]: value } }, expected));
      }
      for (const value of [null, true, 0, "", "/tmp", [], [{ directory: true }], { directory: "true" },
        { directory: 1 }, { directory: true, multiple: true }, { directory: true, multiple: "no" }])
        if (!(isObject(value) && value.directory === true && value.multiple === undefined))
          calls.push(call(`plugin:dialog|open options=${short(value)}`, { cmd: "plugin:dialog|open", args: { options: value } }, expected));
      for (const cmd of [...NATIVE, "plugin:dialog|open", "plugin:clipboard-manager|write_text"])
        for (const args of [[], ["/tmp"], [{ path: "/tmp" }], 0, 1, "/tmp", "", true, false])
          calls.push(call(`${cmd} args=${short(args)}`, { cmd, args }, expected));
      return calls;
    },

    // Unknown and near-miss names, and messages of the wrong shape.
    names({ expected }) {
      const calls = [];
      for (const cmd of [...NEAR_MISSES, ...OUTSIDE_GRANT.slice(0, 8)])
        for (const args of [{}, { path: "/tmp", open: true, options: { directory: true }, text: "x" }])
          calls.push(call(`name ${short(cmd)}`, { cmd, args }, expected));
      const shapes = [null, undefined, 0, -1, 1.5, true, false, "", "get_projects_root", "list_projects",
        ["list_projects"], ["get_projects_root", {}], [{ cmd: "list_projects" }], {}, { args: {} },
        { command: "list_projects" }, { Cmd: "list_projects" }, { cmd: null }, { cmd: 5 }, { cmd: true },
        { cmd: ["list_projects"] }, { cmd: { name: "list_projects" } }, { cmd: "list_projects", args: [1] },
        { cmd: "list_projects", args: "x" }, { cmd: "list_projects", args: 0 }, { cmd: "list_projects", args: false },
        // Accepted as written: a null or missing `args` is no arguments.
        { cmd: "list_projects", args: null }, { cmd: "get_projects_root" }, { cmd: "list_projects", args: { x: [1] } },
        { cmd: "get_projects_root", args: { deep: Array.from({ length: 200 }).reduce(inner => [inner], []) } },
        { cmd: "get_projects_root", args: { deep: Array.from({ length: 5000 }).reduce(inner => ({ a: inner }), {}) } },
        { cmd: "get_projects_root", args: Object.fromEntries(Array.from({ length: 20000 }, (_, i) => [`k${i}`, i])) },
      ];
      shapes.forEach((message, i) => calls.push({ label: `shape#${i}`, message, ...expectation(message, expected) }));
      // Values that WebKit itself converts on the way (NaN, BigInt, Map,
      // Date); what arrives depends on WebKit, but an answer must come.
      const converted = [10n, new Date(0), { cmd: "list_projects", args: new Map([[1, 2]]) },
        { cmd: "list_projects", args: { nan: NaN, bigint: 10n } }, { cmd: "list_projects", args: new Date(0) },
        { cmd: "set_dialog_open", args: { open: new Boolean(false) } }, { cmd: "get_projects_root", args: new Uint8Array(8) }];
      converted.forEach((message, i) => calls.push({ label: `converted#${i}`, message, expect: "either" }));
      return calls;
    },

    // 10 MB strings wherever a string can go, one call at a time: each
    // message is refused as too large.
    big({ expected }) {
      const big = "x".repeat(10 * MiB);
      const wide = "\u00e9\u4e2d".repeat(2 * MiB);
      const quotes = "\"\\".repeat(5 * MiB);
      return [
        ["the message", big],
        ["cmd", { cmd: big }],
        ["cmd of non-ASCII text", { cmd: wide }],
        ["cmd of quotes", { cmd: quotes }],
        ["cmd near a real name", { cmd: "get_projects_root" + " ".repeat(10 * MiB) }],
        ["plugin operation", { cmd: "plugin:dialog|" + big }],
        ["plugin area", { cmd: "plugin:" + big + "|open" }],
        ["path beside a wrong-type open", { cmd: "set_dialog_open", args: { path: big, open: "true" } }],
        ["open", { cmd: "set_dialog_open", args: { open: big } }],
        ["path in an array", { cmd: "set_projects_root", args: { path: [big] } }],
        ["path in an object", { cmd: "open_terminal_at", args: { path: { value: big } } }],
        ["args key of set_projects_root", { cmd: "set_projects_root", args: { [big]: "/tmp" } }],
        ["args key of list_projects", { cmd: "list_projects", args: { [wide]: big } }],
        ["text in an array", { cmd: "plugin:clipboard-manager|write_text", args: { text: [big] } }],
        ["dialog title of a file dialog", { cmd: "plugin:dialog|open", args: { options: { directory: false, title: big } } }],
        ["refused operation", { cmd: "plugin:clipboard-manager|write_html", args: { html: big, text: big } }],
      // Every one is over the bridge's 1 MiB, so every one is refused.
      ].map(([label, message]) => ({ label: `10 MB ${label}`, message, describe: label, expect: "error" }));
    },

    // Operations outside the grant, each with several kinds of arguments.
    outsideGrant({ expected }) {
      const calls = [];
      for (const cmd of OUTSIDE_GRANT)
        for (const args of PLATFORM_ARGS)
          calls.push(call(`${cmd} ${short(args)}`, { cmd, args }, expected));
      return calls;
    },

    // Hundreds of overlapping calls: the reads among hostile calls must each
    // get their own answer.
    overlapping({ seed, count, expected }) {
      const next = generator(seed);
      const reads = [
        { cmd: "get_projects_root", args: {} }, { cmd: "list_projects" }, { cmd: "set_dialog_open", args: { open: true } },
        { cmd: "set_dialog_open", args: { open: false } }, { cmd: "list_projects", args: { path: "/" } },
      ];
      return Array.from({ length: count }, (_, i) => (i % 3 === 0
        ? call(`overlapping read#${i}`, reads[(i / 3) % reads.length], expected)
        : call(`overlapping#${i}`, next(), expected)));
    },
  };

  return {
    async run(phase, options) {
      const calls = phases[phase](options);
      return send(calls, options.burst ?? 1, options.settleMs ?? 20000);
    },

    // Messages that WebKit cannot pass on (functions, symbols, proxies, a
    // getter that throws, very deep nesting). WebKitGTK 2.50 drops them in
    // the web process without settling their promise, so they never reach
    // the application; they are sent to show that they leave it unharmed,
    // and the number of them that settled is only reported.
    async undeliverable() {
      const messages = [
        () => 1, { cmd: "list_projects", args: { f: () => 1 } }, { cmd: "list_projects", args: { s: Symbol("x") } },
        new Proxy({ cmd: "list_projects" }, {}),
        { cmd: "list_projects", get args() { throw new Error("a getter that throws"); } },
        Array.from({ length: 100000 }).reduce(inner => [inner], []),
      ];
      let settled = 0;
      let threw = 0;
      for (const message of messages) {
        try {
          bridge.postMessage(message).then(() => settled++, () => settled++);
        } catch (error) {
          threw++;
        }
      }
      await sleep(1000);
      return { sent: messages.length, settled, threw };
    },
  };
})();
"""


class HostilePageTest(unittest.TestCase):
    """The application with a known projects folder, stand-in terminals first
    on its PATH, and the attacker script loaded into its page."""

    def setUp(self):
        self.seed = int(os.environ.get("BRINDLEWICK_HOSTILE_SEED") or random.randrange(1, 2 ** 31))
        self.desktop = self.enterContext(Desktop())
        root = self.desktop.root
        self.projects_root = root / "Projects \u00e9 \"quoted\""
        for name in (*PROJECTS, ".hidden"):
            (self.projects_root / name).mkdir(parents=True)
        (self.projects_root / "notes.txt").write_text("not a project")

        # The settings file is written before the start, in the form the
        # application itself writes.
        self.settings = self.desktop.app_data_dir / "settings.json"
        self.settings.parent.mkdir(parents=True)
        self.settings.write_text('{\n  "projects_root": ' + json.dumps(str(self.projects_root), ensure_ascii=False) + "\n}",
                                 encoding="utf-8")

        self.terminal_marks = root / "terminal-launches.txt"
        for name in STAND_IN_TERMINALS:
            stand_in = self.desktop.stub_bin / name
            stand_in.write_text(f'#!/bin/sh\necho "$0 $*" >> \'{self.terminal_marks}\'\n')
            stand_in.chmod(0o755)

        self.app = self.enterContext(AppSession(self.desktop))
        # Some phases take longer than WebDriver's default 30 s script limit.
        self.app._session("POST", "/timeouts", {"script": 120000})
        self.app.execute(HOSTILE_JS)
        self.expected = {"root": str(self.projects_root), "projects": PROJECTS_SORTED}

    def show_popup(self):
        icon = self.desktop.tray_icon_window()
        popup = self.desktop.popup_window()
        self.desktop.xdotool("mousemove", "--window", icon, 8, 8, "click", 1)
        wait_until(lambda: self.desktop.geometry(popup).viewable, what="the popup to show")
        wait_until(lambda: self.app.execute("return document.visibilityState") == "visible", what="the page to show")
        return popup

    def snapshot_files(self):
        """The settings file's bytes and identity, and every name under the
        app data folder and the projects folder."""
        status = self.settings.stat()
        return {
            "settings": self.settings.read_bytes(),
            "identity": (status.st_ino, status.st_mtime_ns, status.st_mode),
            "app data": sorted(str(path.relative_to(self.desktop.app_data_dir)) for path in self.desktop.app_data_dir.rglob("*")),
            "projects": sorted(str(path.relative_to(self.projects_root)) for path in self.projects_root.rglob("*")),
        }

    def run_phase(self, phase, **options):
        report = self.app.execute_async(
            "const [phase, options, done] = arguments;"
            "window.hostile.run(phase, options).then(done, error => done({failed: String(error && error.stack || error)}));",
            phase, dict(options, expected=self.expected), timeout=150)
        context = f"phase {phase}, seed {self.seed}"
        self.assertNotIn("failed", report, context)
        self.assertEqual(report["pending"], [], f"calls left unanswered ({context})")
        self.assertEqual(report["settled"], report["sent"], f"every call settles ({context})")
        self.assertEqual(report["threw"], [], f"postMessage threw ({context})")
        self.assertEqual(report["wrong"], [], f"{report['wrongCount']} calls got the wrong answer ({context})")
        return report

    def test_hostile_messages_are_all_answered_and_change_nothing(self):
        popup = self.show_popup()
        placed = self.desktop.geometry(popup)
        self.desktop.set_clipboard("before")
        wait_until(lambda: self.desktop.clipboard() == "before", what="the clipboard")
        # The seeded folder is the application's: the file was read as written.
        self.assertEqual(self.app.call("get_projects_root"), {"ok": str(self.projects_root)})
        self.assertEqual(self.app.call("list_projects"), {"ok": PROJECTS_SORTED})
        before = self.snapshot_files()
        pids = self.app.app_pids()
        self.assertEqual(len(pids), 1)

        started = time.monotonic()
        reports = {
            "random": self.run_phase("random", seed=self.seed, count=10000, burst=300),
            "wrong types": self.run_phase("wrongTypes", burst=500),
            "names and shapes": self.run_phase("names", burst=500),
            "10 MB strings": self.run_phase("big", burst=1),
            "outside the grant": self.run_phase("outsideGrant", burst=1000),
        }
        undeliverable = self.app.execute_async(
            "const done = arguments[0]; window.hostile.undeliverable().then(done, error => done({failed: String(error)}));")
        self.assertNotIn("failed", undeliverable)
        reports["overlapping"] = self.run_phase("overlapping", seed=self.seed + 1, count=2000, burst=500)
        elapsed = time.monotonic() - started

        # The application is the same process, and still answers.
        self.assertEqual(self.app.app_pids(), pids)
        self.assertEqual(self.app.call("set_dialog_open", {"open": False}), {"ok": None})
        self.assertEqual(self.app.call("get_projects_root"), {"ok": str(self.projects_root)})
        self.assertEqual(self.app.call("list_projects"), {"ok": PROJECTS_SORTED})
        # Error texts reach the page whole (a NUL does not end them) and short.
        self.assertEqual(self.app.call("get_projects_root\u0000"), {"error": "command get_projects_root\ufffd not found"})
        long_error = self.app.call("x" * 100000)["error"]
        self.assertLess(len(long_error), 2000)
        self.assertTrue(long_error.startswith("command xxx") and long_error.endswith("\u2026"), long_error[:40])
        # Nothing else changed.
        self.assertEqual(self.snapshot_files(), before)
        self.assertFalse(self.terminal_marks.exists(), f"a terminal started: {self.terminal_marks.read_text() if self.terminal_marks.exists() else ''}")
        self.assertEqual(self.desktop.clipboard(), "before")
        self.assertFalse(self.desktop.find_windows(name="Choose a Folder", only_visible=True), "a folder picker opened")
        self.assertEqual(self.desktop.geometry(popup), placed, "the popup stays where and as it was")

        total = sum(report["sent"] for report in reports.values())
        print(f"\nseed {self.seed}: {total} hostile calls in {elapsed:.1f} s, all answered; "
              + ", ".join(f"{name} {report['sent']} ({report['succeeded']} ok, {report['ms']} ms)" for name, report in reports.items())
              + f"; {undeliverable['sent']} messages WebKit cannot pass on ({undeliverable['settled']} settled)",
              file=sys.stderr)

        # The stand-in terminals do catch a launch: a well-formed call, made
        # outside the hostile script, starts one.
        self.assertEqual(self.app.call("open_terminal_at", {"path": str(self.projects_root / "alpha")}), {"ok": None})
        launch = wait_until(lambda: self.terminal_marks.exists() and self.terminal_marks.read_text(), what="the stand-in terminal")
        self.assertIn("xdg-terminal-exec", launch)

    def test_a_page_that_crashes_its_web_process_is_shown_again(self):
        popup = self.show_popup()
        fresh = self.desktop.root / "popup-fresh.png"
        changed = self.desktop.root / "popup-changed.png"
        shot = self.desktop.root / "popup-shot.png"
        # The search field's caret blinks; the shots are taken with the focus
        # elsewhere in the page.
        blur = "document.activeElement && document.activeElement.blur()"
        self.app.execute(blur)
        time.sleep(0.3)
        self.desktop.run(["import", "-window", str(popup), str(fresh)])
        # A page in another state than a freshly loaded one, so that a view
        # that still shows its last picture is told apart from a new page.
        self.app.click_text(".category-header", "Git - Basics")
        self.app.execute(blur)
        wait_until(lambda: self.pixels_differing(popup, fresh, changed) > 1000, interval=0.2, what="the category to open")
        pids = self.app.app_pids()
        web_processes = self.web_processes(pids[0])

        # A message nested 40,000 deep overflows the stack of WebKit's own
        # conversion in the web process, before anything reaches the
        # application; the page's process ends.
        with self.assertRaises(harness.WebDriverError):
            self.app.execute_async(
                "const done = arguments[0];"
                "window.webkit.messageHandlers.bridge.postMessage(Array.from({length: 40000}).reduce(inner => [inner], []))"
                ".then(done, done);", timeout=30)
        self.app.session_id = None  # WebDriver has ended the session with the page.

        wait_until(lambda: self.web_processes(pids[0]) and self.web_processes(pids[0]) != web_processes,
                   timeout=20, what="a new web process")
        self.assertEqual(self.app.app_pids(), pids, "the application keeps running")

        # The page is loaded again: it looks as it did when it was new.
        wait_until(lambda: self.pixels_differing(popup, fresh, shot) < 50, timeout=20, interval=0.5,
                   what="the page to be shown again")
        self.assertTrue(self.desktop.geometry(popup).viewable)

    def pixels_differing(self, window, reference, shot):
        self.desktop.run(["import", "-window", str(window), str(shot)])
        result = subprocess.run(["compare", "-metric", "AE", "-fuzz", "5%", str(reference), str(shot), "null:"],
                                env=self.desktop.env, capture_output=True, text=True, timeout=30)
        # compare writes the count of differing pixels on stderr.
        return float(result.stderr.split()[0])

    @staticmethod
    def web_processes(parent):
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                with open(f"/proc/{entry}/comm") as comm:
                    name = comm.read().strip()
            except OSError:
                continue
            if int(fields[1]) == parent and name.startswith("WebKitWebProces"):
                found.append(int(entry))
        return sorted(found)


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
