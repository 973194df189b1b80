#!/usr/bin/env python3
"""Start-up time, memory and bridge round trip of the Brindlewick binary,
next to WebKitGTK's MiniBrowser showing the same built page.

Prints figures; asserts nothing. Everything runs on one private X11 desktop
(Xvfb, openbox, trayer; see tests/e2e/harness.py):

* start-up: the time from asking WebKitWebDriver for a session (which starts
  the program) to the page's load event, read from the page's own
  performance.timing.loadEventStart. The application loads its page itself;
  MiniBrowser is sent to the page served on 127.0.0.1 right after the
  session exists.
* memory: each program started plainly (no WebDriver) with the page shown,
  then left idle for 5 s; the PSS of its process and all its descendants
  (UI, web, network, sandbox helpers) from /proc/PID/smaps_rollup.
* bridge round trip: 1,000 sequential get_projects_root calls from the page.
  WebKit rounds performance.now() to whole milliseconds, so single calls are
  timed in batches of 10 and each batch's mean stands for its calls.

    python3 bench/app/run_bench.py [--runs 5] [--app build/default/native/linux/brindlewick]
"""

import argparse
import functools
import http.server
import os
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.dont_write_bytecode = True

import harness  # noqa: E402
from harness import AppSession, Desktop, wait_until  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
IDLE_SECONDS = 5
ROUND_TRIPS = 1000
BATCH = 10


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    requests = 0

    def log_message(self, *args):
        pass

    def end_headers(self):
        # Every run loads the page afresh, as the application does.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_GET(self):
        super().do_GET()
        type(self).requests += 1


def serve_dist():
    """The built page on 127.0.0.1, as MiniBrowser's source; returns its URL and the server."""
    handler = functools.partial(QuietHandler, directory=str(ROOT / "dist"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f"http://127.0.0.1:{server.server_address[1]}/index.html", server


def descendants(pid):
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            parent = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(parent, []).append(int(entry.name))
    found, queue = [], [pid]
    while queue:
        current = queue.pop()
        found.append(current)
        queue.extend(children.get(current, []))
    return found


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
                    break
        except OSError:
            pass
    return total


def process_names(pids):
    names = []
    for pid in pids:
        try:
            names.append(Path(f"/proc/{pid}/comm").read_text().strip())
        except OSError:
            pass
    return names


class Session(AppSession):
    """A WebDriver session on any WebKitGTK browser binary."""

    def __init__(self, desktop, binary, args):
        super().__init__(desktop)
        self.binary = binary
        self.browser_args = args

    def start(self):
        self.start_driver()

    def open(self):
        self.request_session(args=self.browser_args)


def startup_ms(desktop, binary, url=None):
    session = Session(desktop, binary, ["--automation"])
    session.start()
    try:
        started = time.time()
        session.open()
        if url:
            session._session("POST", "/url", {"url": url})
        wait_until(lambda: session.execute("return document.readyState === 'complete' && performance.timing.loadEventStart > 0"),
                   timeout=30, interval=0.01, what="the load event")
        load_event = session.execute("return performance.timing.loadEventStart")
        return load_event - started * 1000
    finally:
        session.stop()


def idle_memory(desktop, argv, shown, env=None):
    """Starts `argv` plainly, waits for `shown`, idles, and measures PSS.
    Returns the PSS in KiB, the processes' names and the milliseconds from
    the start to the moment `shown` saw the page."""
    started = time.time()
    process = subprocess.Popen(argv, env=env or desktop.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        seen = shown(process)
        time.sleep(IDLE_SECONDS)
        pids = descendants(process.pid)
        return pss_kib(pids), process_names(pids), (seen - started) * 1000
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def app_memory(desktop, binary):
    marker = desktop.app_data_dir

    def shown(process):
        # The page asks for the projects folder as soon as its script runs,
        # which creates the app data folder.
        wait_until(lambda: marker.exists() or process.poll() is not None, timeout=30, interval=0.002,
                   what="the page's first call")
        seen = time.time()
        desktop.xdotool("mousemove", "--window", desktop.tray_icon_window(), 8, 8, "click", 1)
        wait_until(lambda: desktop.geometry(desktop.popup_window()).viewable, what="the popup")
        return seen

    if marker.exists():
        subprocess.run(["rm", "-rf", str(marker)], check=True)
    return idle_memory(desktop, [binary], shown)


def minibrowser_memory(desktop, url, run):
    QuietHandler.requests = 0

    def shown(process):
        wait_until(lambda: QuietHandler.requests >= 3 or process.poll() is not None, timeout=30, interval=0.002,
                   what="the page's files")
        return time.time()

    # A fresh profile each time, so that nothing comes from an earlier run.
    profile = desktop.root / f"minibrowser-{run}"
    env = dict(desktop.env, XDG_CACHE_HOME=str(profile / "cache"), XDG_DATA_HOME=str(profile / "data"))
    return idle_memory(desktop, [MINIBROWSER, url], shown, env)


def round_trips(desktop):
    with AppSession(desktop) as session:
        batches = session.execute_async(f"""
const done = arguments[arguments.length - 1];
(async () => {{
  const bridge = window.webkit.messageHandlers.bridge;
  const batches = [];
  for (let b = 0; b < {ROUND_TRIPS // BATCH}; b++) {{
    const start = performance.now();
    for (let i = 0; i < {BATCH}; i++)
      await bridge.postMessage({{cmd: 'get_projects_root', args: {{}}}});
    batches.push(performance.now() - start);
  }}
  done(batches);
}})();""", timeout=120)
    per_call = sorted(total / BATCH for total in batches)
    return statistics.median(per_call), per_call[int(len(per_call) * 0.99) - 1], sum(batches) / ROUND_TRIPS


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--app", default=os.environ.get("BRINDLEWICK_APP") or str(ROOT / "build/default/native/linux/brindlewick"))
    options = parser.parse_args()
    os.environ["BRINDLEWICK_APP"] = os.path.abspath(options.app)
    harness.run_in_private_session_bus()
    binary = harness.app_binary()
    if not (ROOT / "dist" / "index.html").exists():
        sys.exit("dist/index.html is missing: build the page first (npm run build)")

    url, server = serve_dist()
    startup = {"app": [], "MiniBrowser": []}
    memory = {"app": [], "MiniBrowser": []}
    plain_start = {"app": [], "MiniBrowser": []}
    processes = {}
    with Desktop() as desktop:
        for run in range(options.runs):
            startup["app"].append(startup_ms(desktop, binary))
            startup["MiniBrowser"].append(startup_ms(desktop, MINIBROWSER, url))
            for name, measure in (("app", lambda: app_memory(desktop, binary)),
                                  ("MiniBrowser", lambda: minibrowser_memory(desktop, url, run))):
                kib, processes[name], seen_ms = measure()
                memory[name].append(kib)
                plain_start[name].append(seen_ms)
            print(f"run {run + 1}/{options.runs}: start-up app {startup['app'][-1]:.0f} ms, MiniBrowser {startup['MiniBrowser'][-1]:.0f} ms;"
                  f" PSS app {memory['app'][-1] / 1024:.1f} MiB, MiniBrowser {memory['MiniBrowser'][-1] / 1024:.1f} MiB", flush=True)
        median_trip, p99_trip, mean_trip = round_trips(desktop)
    server.shutdown()

    print()
    print(f"{'':28}{'app':>12}{'MiniBrowser':>14}{'ratio':>8}")
    app_start, mb_start = statistics.median(startup["app"]), statistics.median(startup["MiniBrowser"])
    print(f"{'start-up to load (median)':28}{app_start:>9.0f} ms{mb_start:>11.0f} ms{app_start / mb_start:>8.2f}   goal <= 1.00")
    app_mem, mb_mem = statistics.median(memory["app"]) / 1024, statistics.median(memory["MiniBrowser"]) / 1024
    print(f"{'PSS after 5 s idle (median)':28}{app_mem:>8.1f} MiB{mb_mem:>10.1f} MiB{app_mem / mb_mem:>8.2f}   goal <= 0.80")
    print(f"{'plain start (median)':28}{statistics.median(plain_start['app']):>9.0f} ms{statistics.median(plain_start['MiniBrowser']):>11.0f} ms"
          "         (app: until its page script has run; MiniBrowser: until its page files were requested)")
    print(f"processes measured: app {sorted(processes['app'])}, MiniBrowser {sorted(processes['MiniBrowser'])}")
    print(f"bridge round trip, get_projects_root x {ROUND_TRIPS}: median {median_trip:.3f} ms, p99 {p99_trip:.3f} ms"
          f" (per call, batches of {BATCH}), mean {mean_trip:.3f} ms   goal: median < 0.3 ms")


if __name__ == "__main__":
    main()
