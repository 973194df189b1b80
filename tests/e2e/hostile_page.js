// The page-side attacker, loaded into the real program's page with the
// program's own list of native calls (`signatures`: [{name, arguments:
// [{name, type}]}], printed by the call_signatures tool).
// `window.hostile.run(phase, options)` sends one phase's messages and resolves
// with what happened to them; every message carries the answer it must get:
// "ok" (with the value), "error", or "either" where WebKit's own conversion
// decides (text with lone surrogates).
window.hostile = (signatures => {
  const bridge = window.webkit.messageHandlers.bridge;
  const MiB = 1 << 20;

  const NATIVE = signatures.map(signature => signature.name);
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

  // Whether a value has an argument type of the call table.
  const HAS_TYPE = {
    string: value => typeof value === "string",
    path: value => typeof value === "string",
    boolean: value => typeof value === "boolean",
    object: isObject,
  };
  const SIGNATURE = new Map(signatures.map(signature => [signature.name, signature]));
  // The native calls whose answer is known and that change nothing.
  const KNOWN_READS = new Set(["get_projects_root", "list_projects", "set_dialog_open"]);
  // A native call that would pass the argument check: it would be carried out.
  const wellTypedNativeCall = message => {
    const signature = isObject(message) && typeof message.cmd === "string" ? SIGNATURE.get(message.cmd) : undefined;
    if (!signature || !(isObject(message.args) || message.args == null))
      return false;
    const args = argsOf(message);
    return signature.arguments.every(argument => HAS_TYPE[argument.type](own(args, argument.name)));
  };
  // The arguments as the application reads them: missing and null mean none.
  const argsOf = message => (message.args === undefined || message.args === null ? {} : message.args);

  // A well-formed call of an operation the page is allowed to do and that
  // does something: any native call past its argument check but the known
  // reads (storing a projects folder, starting a program, writing a snippet,
  // hiding the popup...), opening a folder picker or writing the clipboard.
  // The hostile script never sends one (the generator draws again), since
  // the application would rightly carry it out; the check is kept wide,
  // ignoring which of these the application would reject for other reasons.
  function allowedOperation(message) {
    if (!isObject(message) || typeof message.cmd !== "string")
      return false;
    if (wellTypedNativeCall(message))
      return !KNOWN_READS.has(message.cmd);
    const args = argsOf(message);
    switch (message.cmd) {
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
        ...signatures.flatMap(({ name, arguments: args }) => args.map(argument =>
          [name, argument.name, value => !HAS_TYPE[argument.type](value)])),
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
})(window.hostileSignatures);
