#!/usr/bin/env python3
"""Keystroke and show latency of the popup, in the program's own WebKit.

Prints figures; asserts nothing. The program runs on a private X11 desktop
(Xvfb, openbox, trayer; see tests/e2e/harness.py), started by WebKitWebDriver
with its automation switch, with a projects folder of 5,000 sub-folders, so
that a search can show about 5,000 rows (projects plus the catalog).

* keystroke -> painted: keys are sent one at a time through WebDriver to the
  search field (WebKitWebDriver hands them to the view as key events). The
  page measures from each keydown to the first task after the next animation
  frame, that is after the rendering update that shows the new result. Words
  are typed key by key and erased again, so the figures include the
  keystrokes that show or hide thousands of rows. Typing starts half a second
  after the projects show, as a person's would, not in the same few
  milliseconds, while the page still makes its search entries.
* popup shown -> search focused and painted: the popup is hidden and shown
  again by clicks on its tray icon (xdotool). The time runs from just before
  the click is sent to the first task after the next animation frame after
  the page has learnt of the show (the document becoming visible or the
  window gaining the focus) and has focused and selected the search field.
  It includes starting xdotool.
* hotkey -> search focused and painted: the same, with the popup shown by
  the global hotkey instead of the icon. xdotool sends the whole chord at
  once (key --delay 0 ctrl+alt+space), so that the time runs from the
  press that completes it, as a click is one event: by default xdotool
  sleeps 6 ms after each key of a chord, twice before the space goes down,
  which is no time of the program's.
* `brindlewick --toggle` and `--version` wall time: the front program run as
  a key binding runs it, against an ordinary (not automated) instance, which
  alone answers the command line; after each `--toggle`, a `gdbus call` of
  org.freedesktop.DBus.Peer.Ping to the same instance, the least a new
  process can spend on one message to it, and the ratio of each pair; and
  `--toggle` -> popup mapped on that instance, polled over one X connection
  of this process every half millisecond (xwininfo, a process for each
  look, took the CPU from the program and the window manager being timed).
* rofi's cold start to its window mapped, for comparison, when rofi is
  installed (`apt-get install rofi`).

The benchmark learns that a figure is ready from the page itself (a
WebDriver script that the page answers when it has it), not by asking every
few milliseconds: each question runs a script in the page, and those
scripts took a third of its main thread while it typed. The probes also
close the message channels they use (see CLOSE_PORTS).

WebKit gives performance.now() whole milliseconds here, so every figure is
a whole number of milliseconds.

    python3 bench/app/keys_bench.py [--projects 5000] [--rounds 4] [--shows 40]
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.dont_write_bytecode = True

import harness  # noqa: E402
from harness import AppSession, Desktop, wait_until  # noqa: E402
from tray_hosts import App  # noqa: E402

WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"]
# Typed key by key, then erased: broad and narrow searches, the word
# words in different fields ("echo 12"), and a search that finds nothing.
TYPED = ["alpha", "e", "echo 12", "kill", "git st", "zzz", "4711"]

# The first task after a frame is a message to a port of a new channel. WebKit keeps
# every open port in the network process and asks it, for each one, whether it is
# still active at each garbage collection: ports left open would make that traffic grow
# with every keystroke and take the CPU from the frames being timed, so each channel
# is closed once it has delivered its message.
CLOSE_PORTS = """
function closePorts(channel) {
  channel.port1.close();
  channel.port2.close();
}
"""

KEY_PROBE = CLOSE_PORTS + """
const probe = window.__keysBench = { samples: [], waiting: null };
// Calls `done` once `count` keystrokes have been measured.
probe.wait = (count, done) => {
  probe.waiting = () => {
    if (probe.samples.length < count) return;
    probe.waiting = null;
    done(true);
  };
  probe.waiting();
};
let started = null;
window.addEventListener('keydown', () => { started = performance.now(); }, true);
// After the page's own handler: the document is up to date; then its styles
// and layout, and then the next frame.
window.addEventListener('input', () => {
  const t0 = started;
  started = null;
  if (t0 === null) return;
  const updated = performance.now();
  void document.body.offsetHeight;
  const laidOut = performance.now();
  requestAnimationFrame(() => {
    const frame = performance.now();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      probe.samples.push({
        update: updated - t0, layout: laidOut - t0, frame: frame - t0, painted: performance.now() - t0,
        rows: document.querySelectorAll('.row').length,
      });
      closePorts(channel);
      probe.waiting?.();
    };
    channel.port2.postMessage(null);
  });
});
"""

# Registered after the page's own listeners, so it runs after the page has
# focused the search field for the show.
SHOW_PROBE = CLOSE_PORTS + """
window.__showBench = null;
window.__showWaiter = null;
// Calls `done` with the show's figures once it is painted.
window.__showWait = (done) => {
  if (window.__showBench !== null) done(window.__showBench);
  else window.__showWaiter = done;
};
if (!window.__showProbe) {
  window.__showProbe = true;
  const record = () => {
    if (window.__showBench !== null || window.__showArmed !== true) return;
    window.__showArmed = false;
    const learnt = performance.timeOrigin + performance.now();
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        const input = document.querySelector('.search-input');
        window.__showBench = {
          learnt,
          at: performance.timeOrigin + performance.now(),
          focused: document.activeElement === input,
          selected: input.selectionStart === 0 && input.selectionEnd === input.value.length,
        };
        closePorts(channel);
        window.__showWaiter?.(window.__showBench);
      };
      channel.port2.postMessage(null);
    });
  };
  document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'visible') record(); });
  window.addEventListener('focus', record);
}
window.__showArmed = true;
"""

BACKSPACE = "\ue003"
# How long after the projects show typing starts.
SETTLE_S = 0.5


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, int(-(-fraction * len(ordered) // 1)) - 1))]


def summary(values):
    return (f"median {statistics.median(values):5.1f} ms   p95 {percentile(values, 0.95):5.1f} ms"
            f"   p99 {percentile(values, 0.99):5.1f} ms   max {max(values):5.1f} ms")


def make_projects(desktop, count):
    root = desktop.root / "projects"
    root.mkdir()
    for i in range(count):
        (root / f"{WORDS[i % len(WORDS)]}-{i:04d}").mkdir()
    desktop.app_data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.app_data_dir / "settings.json").write_text(json.dumps({"projects_root": str(root)}, indent=2))


def click_icon(desktop, icon):
    desktop.xdotool("mousemove", "--window", icon, 8, 8, "click", 1)


def visible(desktop, popup):
    try:
        return desktop.geometry(popup).viewable
    except RuntimeError:
        return None


class MapState:
    """A window's map state, read over one Xlib connection of this process."""

    class _Attributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("window_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                    ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                    ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                    ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    IS_VIEWABLE = 2
    _ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self, display_name):
        self._xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        self._xlib.XOpenDisplay.restype = ctypes.c_void_p
        self._xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        # A failed look (the window gone) answers "not viewable" instead of ending this process.
        self._on_error = self._ERROR_HANDLER(lambda display, event: 0)
        self._xlib.XSetErrorHandler(self._on_error)
        self._display = self._xlib.XOpenDisplay(display_name.encode())
        if not self._display:
            raise RuntimeError(f"cannot open the display {display_name}")

    def viewable(self, window):
        attributes = self._Attributes()
        if not self._xlib.XGetWindowAttributes(self._display, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == self.IS_VIEWABLE

    def wait(self, window, viewable, timeout=10):
        deadline = time.perf_counter() + timeout
        while self.viewable(window) != viewable:
            if time.perf_counter() > deadline:
                raise AssertionError(f"timed out waiting for the popup to be {'shown' if viewable else 'hidden'}")
            time.sleep(0.0005)


def measure_keys(session, rounds):
    session.execute(KEY_PROBE)
    field = harness._element_id(session.find(".search-input"))
    sent = 0
    for _ in range(rounds):
        for word in TYPED:
            for key in list(word) + [BACKSPACE] * len(word):
                session._session("POST", f"/element/{field}/value", {"text": key})
                sent += 1
                # The page says when the keystroke is measured: asking it every few
                # milliseconds would run a script in it between the key and its frame.
                session.execute_async("window.__keysBench.wait(arguments[0], arguments[1])", sent, timeout=10)
    return session.execute("return window.__keysBench.samples")


def measure_shows(desktop, session, icon, popup, shows):
    samples, learnt, right = [], [], 0
    for _ in range(shows):
        click_icon(desktop, icon)
        wait_until(lambda: visible(desktop, popup) is False, what="the popup to hide")
        session.execute(SHOW_PROBE)
        started = time.time() * 1000
        click_icon(desktop, icon)
        shown = wait_for_show(session)
        samples.append(shown["at"] - started)
        learnt.append(shown["learnt"] - started)
        right += shown["focused"] and shown["selected"]
    return samples, learnt, right


def wait_for_show(session):
    """The figures of the show just asked for, once the page says it is painted: asking it every
    few milliseconds would run a script in it while it shows."""
    return session.execute_async("window.__showWait(arguments[0])", timeout=10)


def press_hotkey(desktop):
    desktop.xdotool("key", "--delay", "0", "ctrl+alt+space")


def measure_hotkey_shows(desktop, session, popup, shows):
    samples, right = [], 0
    for _ in range(shows):
        state = wait_until(lambda: session.execute("return document.visibilityState"), what="the page's state")
        if state == "visible":
            time.sleep(0.45)  # past the 300 ms in which a press after a focus loss only hides
            press_hotkey(desktop)
            wait_until(lambda: session.execute("return document.visibilityState") == "hidden", what="the popup to hide")
        time.sleep(0.45)
        session.execute(SHOW_PROBE)
        started = time.time() * 1000
        press_hotkey(desktop)
        shown = wait_for_show(session)
        samples.append(shown["at"] - started)
        right += shown["focused"] and shown["selected"]
    return samples, right


def wall_ms(desktop, argv):
    started = time.perf_counter()
    result = subprocess.run(argv, env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = (time.perf_counter() - started) * 1000
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} exited with {result.returncode}")
    return elapsed


# The least a message to the running instance costs from a new process: one
# D-Bus call that the instance's bus thread answers, from GLib's own tool.
PING = ["gdbus", "call", "--session", "--dest", harness.IDENTIFIER, "--object-path", "/dev/brindlewick/app",
        "--method", "org.freedesktop.DBus.Peer.Ping"]


class WatchedApp(App):
    """The instance with main_loop_watch preloaded, when it is built beside the
    program: `log` then gets what held the instance's main thread (see
    bench/app/main_loop_watch.cpp). Only the instance's start sees the library;
    the front programs that the figures time run as users run them."""

    def __init__(self, desktop, binary, log):
        super().__init__(desktop, binary)
        library = Path(binary).resolve().parents[2] / "bench" / "libmain_loop_watch.so"
        self.log = log if library.exists() else None
        self.preload = {"LD_PRELOAD": str(library), "BRINDLEWICK_LOOP_WATCH": str(log)} if self.log else {}

    def __enter__(self):
        saved = dict(self.desktop.env)
        self.desktop.env.update(self.preload)
        try:
            return super().__enter__()
        finally:
            self.desktop.env.clear()
            self.desktop.env.update(saved)


def main_thread_while(log, since, until):
    """The longest stretch (wall ms, CPU ms) that the instance's main loop spent
    away from its poll between the monotonic times `since` and `until`, and
    the answers of 100 KB or more that it gave the page then (wall ms, CPU ms,
    bytes); None without the watch."""
    if log is None or not log.exists():
        return None
    longest, answers = (0.0, 0.0), []
    for line in log.read_text().splitlines():
        kind, *numbers = line.split()
        start, wall, cpu = (int(n) for n in numbers[:3])
        if not since * 1e6 <= start <= until * 1e6:
            continue
        if kind == "busy" and wall / 1000 > longest[0]:
            longest = (wall / 1000, cpu / 1000)
        elif kind == "answer" and int(numbers[3]) >= 100_000:
            answers.append((wall / 1000, cpu / 1000, int(numbers[3])))
    return longest, answers


def measure_command_line(desktop, binary, runs):
    """--version and --toggle wall times, a gdbus call to the same instance
    after each --toggle (the pair's ratio), and --toggle -> popup mapped,
    against an ordinary instance; with what held its main thread meanwhile
    (main_thread_while)."""
    version = [wall_ms(desktop, [binary, "--version"]) for _ in range(runs)]
    toggles, mapped, pings = [], [], []
    map_state = MapState(desktop.env["DISPLAY"])
    watch = WatchedApp(desktop, binary, desktop.root / f"main_loop_watch-{time.monotonic_ns()}.log")
    with watch:
        desktop.tray_icon_window()
        popup = None
        first = time.monotonic()
        for i in range(runs):
            started = time.perf_counter()
            toggles.append(wall_ms(desktop, [binary, "--toggle"]))
            if popup is None:
                popup = wait_until(lambda: desktop.popup_window(), what="the popup")
            map_state.wait(popup, viewable=i % 2 == 0)
            if i % 2 == 0:
                mapped.append((time.perf_counter() - started) * 1000)
            pings.append(wall_ms(desktop, PING))
        held = main_thread_while(watch.log, first, time.monotonic())
    return version, toggles, mapped, pings, held


def rofi_cold_start_ms(desktop, runs=10):
    """rofi started cold to its window mapped, or nothing without rofi."""
    if not shutil.which("rofi"):
        return None
    times = []
    for _ in range(runs):
        started = time.perf_counter()
        rofi = subprocess.Popen(["rofi", "-show", "run"], env=desktop.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            desktop.run(["xdotool", "search", "--sync", "--onlyvisible", "--class", "rofi"])
            times.append((time.perf_counter() - started) * 1000)
        finally:
            rofi.terminate()
            rofi.wait()
    return times


def xdotool_ms(desktop, runs=20):
    """How long starting xdotool takes, which the show figures include."""
    times = []
    for _ in range(runs):
        started = time.perf_counter()
        subprocess.run(["xdotool", "getmouselocation"], env=desktop.env, stdout=subprocess.DEVNULL, check=True)
        times.append((time.perf_counter() - started) * 1000)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--projects", type=int, default=5000)
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--shows", type=int, default=40)
    parser.add_argument("--command-runs", type=int, default=20)
    parser.add_argument("--app", default=os.environ.get("BRINDLEWICK_APP") or str(ROOT / "build/default/native/linux/brindlewick"))
    options = parser.parse_args()
    options.app = os.path.abspath(options.app)
    os.environ["BRINDLEWICK_APP"] = options.app
    harness.run_in_private_session_bus()

    with Desktop() as desktop:
        make_projects(desktop, options.projects)
        with AppSession(desktop) as session:
            icon, popup = desktop.tray_icon_window(), desktop.popup_window()
            click_icon(desktop, icon)
            wait_until(lambda: session.execute("return document.visibilityState") == "visible", what="the popup")
            wait_until(lambda: session.execute("return document.querySelector('.category-count')?.textContent")
                       == str(options.projects), timeout=30, what="the projects")
            catalog = session.execute("return Array.from(document.querySelectorAll('.category-count')).slice(1)"
                                      ".reduce((sum, node) => sum + Number(node.textContent), 0)")
            rows = options.projects + catalog
            # A person reads the popup before typing: by then the page has done what it does
            # while idle after a long list arrives (its search entries are made ahead).
            time.sleep(SETTLE_S)
            keys = measure_keys(session, options.rounds)
            shows, learnt, right = measure_shows(desktop, session, icon, popup, options.shows)
            hotkey_shows, hotkey_right = measure_hotkey_shows(desktop, session, popup, options.shows)
        spawn = statistics.median(xdotool_ms(desktop))

        # The popup's figures first: a command line run that fails on a busy machine loses none of them.
        print(f"Popup in the program's own WebKit, {rows:,} rows ({options.projects:,} projects + {catalog} commands)")
        print(f"keystroke ({len(keys)} keys), from keydown:")
        print(f"  -> document updated          {summary([k['update'] for k in keys])}")
        print(f"  -> styles and layout         {summary([k['layout'] for k in keys])}")
        print(f"  -> next frame begins         {summary([k['frame'] for k in keys])}")
        print(f"  -> painted                   {summary([k['painted'] for k in keys])}   goal: p99 < 16 ms")
        print(f"  row elements in the document: at most {max(k['rows'] for k in keys):,}   goal: about 300 at most")
        print(f"show ({len(shows)} shows), from the icon click:")
        print(f"  -> page learns of the show   {summary(learnt)}")
        print(f"  -> search focused, painted   {summary(shows)}   goal: p95 < 40 ms")
        print(f"  search focused with its text selected after {right} of {len(shows)} shows")
        print(f"  (starting xdotool for the click: median {spawn:.1f} ms of each figure)")
        print(f"hotkey ({len(hotkey_shows)} presses of Ctrl+Alt+Space), from the key:")
        print(f"  -> search focused, painted   {summary(hotkey_shows)}   goal: p95 < 40 ms")
        print(f"  search focused with its text selected after {hotkey_right} of {len(hotkey_shows)} presses", flush=True)

        try:
            version, toggles, mapped, pings, held = measure_command_line(desktop, options.app, options.command_runs)
        except AssertionError as error:
            print(f"command line: not measured ({error})")
            return
        rofi = rofi_cold_start_ms(desktop)

    print(f"command line (the front program, {len(toggles)} runs each):")
    print(f"  --version wall time          {summary(version)}   goal: median < 10 ms")
    print(f"  --toggle wall time           {summary(toggles)}   goal: median < 15 ms")
    print(f"  gdbus call to the instance   {summary(pings)}")
    ratios = [toggle / ping for toggle, ping in zip(toggles, pings)]
    print(f"  --toggle / gdbus call, pair by pair: median {statistics.median(ratios):.2f}   goal: at most 1.00")
    print(f"  --toggle -> popup mapped     {summary(mapped)}   goal (to painted): p95 < 60 ms")
    if held is None:
        print("  instance's main thread: not watched (build the main_loop_watch target)")
    else:
        (wall, cpu), answers = held
        print(f"  instance's main thread while the --toggle runs went: longest away from its poll {wall:.1f} ms ({cpu:.1f} ms on the CPU)")
        for wall, cpu, size in answers:
            print(f"    an answer of {size / 1000:,.0f} KB made into the page's value by WebKit: {wall:.1f} ms ({cpu:.1f} ms on the CPU)")
    if rofi is None:
        print("rofi cold start: rofi is not installed (apt-get install rofi)")
    else:
        print(f"rofi cold start -> mapped      {summary(rofi)}")

if __name__ == "__main__":
    main()
