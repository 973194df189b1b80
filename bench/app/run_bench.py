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
  the two programs in turn, at least three starts each. PSS and private
  dirty memory from /proc/PID/smaps_rollup, per process (the program's own,
  WebKit's web process and network process, and as "other" anything else it
  started) and in total, 5 s and 60 s after the page was shown. The tables
  give the median of the starts and the application's share of
  MiniBrowser's figure from the same run.
* steady memory figures: the PSS of a mapped file counts only the pages that
  are both in the page cache and mapped, so the same binary measures tens of
  MiB apart depending on how the system libraries sit in the cache. Before
  every start the bench therefore (1) waits until the previous start's
  program and WebKit processes on its desktop have exited, and (2) puts the
  same files into the same cache state for both programs: every file under
  /usr that a warm-up start of either program mapped (the WebKit,
  JavaScriptCore and GTK libraries, the GL stack with Mesa's drivers, LLVM,
  EGL and GLX, and the rest) has its cached pages dropped with
  posix_fadvise(POSIX_FADV_DONTNEED) and is then read once again, so that
  every start finds all of them cached and none mapped by an earlier start.
  The program's own binaries join them, written back to disk first: a
  binary linked a moment ago stays in the page cache as dirty pages until
  the kernel writes it back (vm.dirty_expire_centisecs: 30 s by default,
  10 minutes on some machines), and smaps counts a dirty file page that one
  process maps as that process's private dirty memory: the program's whole
  text, which for an installed binary is clean and shared.
  (3) Other programs on the machine that map the same libraries (another
  WebKit program, a build tool mapping ICU's data, an X server mapping
  LLVM) lower everyone's PSS while they run, so PSS still moves with what
  else the machine does. Beside it the bench prints "PSS alone": the PSS the
  program's processes would have if no other process mapped their pages,
  computed from the physical pages they map (/proc/PID/pagemap, which needs
  root): each resident page counts as 1/n for the n mappings of it among
  the measured processes, the kernel's shared zero page not at all. That
  figure is the steadier one to compare across runs; the goal is set on
  PSS, and PSS alone is printed beside it.
* bridge round trip: 1,000 sequential get_projects_root calls from the page.
  WebKit rounds performance.now() to whole milliseconds, so single calls are
  timed in batches of 10 and each batch's mean stands for its calls.

    python3 bench/app/run_bench.py [--runs 3] [--app build/default/native/linux/brindlewick]
"""

import argparse
import array
import collections
import ctypes
import functools
import http.server
import mmap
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

WEBKIT_DIR = Path("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1")
MINIBROWSER = str(WEBKIT_DIR / "MiniBrowser")
IDLE_SECONDS = (5, 60)
ROUND_TRIPS = 1000
BATCH = 10
ROLES = ("program", "web", "network", "other")
KINDS = ("pss", "alone", "dirty")
GOAL_PSS_RATIO = 0.6
PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
PRESENT = 1 << 63
FRAME_MASK = (1 << 55) - 1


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


def role_of(pid, root):
    """Which of a program's processes `pid` is."""
    if pid == root:
        return "program"
    try:
        name = Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "other"
    # The kernel keeps the first 15 characters of a process's name.
    if "WebKitWebProcess".startswith(name):
        return "web"
    if "WebKitNetworkProcess".startswith(name):
        return "network"
    return "other"


def rollup(pid):
    """PSS and private dirty memory of one process in KiB, or None once it has gone."""
    figures = {}
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                figures["pss"] = int(line.split()[1])
            elif line.startswith("Private_Dirty:"):
                figures["dirty"] = int(line.split()[1])
    except OSError:
        return None
    return figures if {"pss", "dirty"} <= figures.keys() else None


@functools.cache
def zero_page_frame():
    """The frame of the kernel's shared zero page, which PSS does not count:
    a read from fresh private anonymous memory maps it."""
    region = mmap.mmap(-1, PAGE_SIZE, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
    view = ctypes.c_char.from_buffer(region)
    _ = view.value
    with open("/proc/self/pagemap", "rb") as pagemap:
        pagemap.seek(ctypes.addressof(view) // PAGE_SIZE * 8)
        entry = int.from_bytes(pagemap.read(8), sys.byteorder)
    del view
    region.close()
    return entry & FRAME_MASK if entry & PRESENT else None


def resident_frames(pid):
    """The physical frames `pid` maps, one entry per mapping of a frame;
    device and kernel mappings left out, as PSS leaves them out."""
    ranges = []
    current = None
    try:
        for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
            fields = line.split()
            if "-" in fields[0] and not fields[0].endswith(":"):
                name = fields[5] if len(fields) > 5 else ""
                special = name.startswith("/dev/") or name in ("[vvar]", "[vvar_vclock]", "[vsyscall]")
                start, end = (int(value, 16) for value in fields[0].split("-"))
                current = None if special else (start, end)
            elif fields[0] == "Rss:" and current and int(fields[1]) > 0:
                ranges.append(current)
        frames = array.array("Q")
        with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
            for start, end in ranges:
                pagemap.seek(start // PAGE_SIZE * 8)
                entries = array.array("Q", pagemap.read((end - start) // PAGE_SIZE * 8))
                frames.extend(entry & FRAME_MASK for entry in entries if entry & PRESENT)
        return frames
    except OSError:
        return None


def memory_sample(root):
    """{role: {"pss": KiB, "alone": KiB, "dirty": KiB}} of `root` and its
    descendants, with the total, and the names of the processes measured."""
    sample = {role: dict.fromkeys(KINDS, 0) for role in (*ROLES, "total")}
    names = []
    pids = descendants(root)
    frames = {pid: resident_frames(pid) for pid in pids}
    mappings = collections.Counter()
    for pid_frames in frames.values():
        mappings.update(pid_frames or ())
    mappings.pop(zero_page_frame(), None)
    for pid in pids:
        figures = rollup(pid)
        if figures is None or frames[pid] is None:
            continue
        figures["alone"] = sum(1 / mappings[frame] for frame in frames[pid] if frame in mappings) * PAGE_SIZE / 1024
        role = role_of(pid, root)
        for kind in KINDS:
            sample[role][kind] += figures[kind]
            sample["total"][kind] += figures[kind]
        try:
            names.append(Path(f"/proc/{pid}/comm").read_text().strip())
        except OSError:
            pass
    return sample, names


def webkit_processes(desktop, binaries):
    """Live processes on `desktop`'s display of WebKit's own programs and of `binaries`."""
    mark = f"DISPLAY={desktop.env['DISPLAY']}".encode()
    binaries = {os.path.realpath(binary) for binary in binaries}
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            executable = os.readlink(entry / "exe")
            if not (executable.startswith(str(WEBKIT_DIR) + "/") or executable in binaries):
                continue
            if (entry / "stat").read_text().rsplit(")", 1)[1].split()[0] == "Z":
                continue
            if mark in (entry / "environ").read_bytes().split(b"\0"):
                found.append(int(entry.name))
        except OSError:
            continue
    return found


def wait_for_webkit_to_exit(desktop, binaries):
    """Waits until the programs started earlier on `desktop`, and the WebKit
    processes they started, have all exited."""
    wait_until(lambda: not webkit_processes(desktop, binaries), timeout=30, interval=0.1,
               what="the previous start's WebKit processes to exit")


def mapped_files(pids):
    """The regular files under /usr that `pids` map."""
    files = set()
    for pid in pids:
        try:
            lines = Path(f"/proc/{pid}/maps").read_text().splitlines()
        except OSError:
            continue
        for line in lines:
            fields = line.split(maxsplit=5)
            if len(fields) == 6 and fields[5].startswith("/usr/") and os.path.isfile(fields[5]):
                files.add(os.path.realpath(fields[5]))
    return files


class PageCache:
    """Puts a fixed set of files into one page-cache state: dropped, then read
    once, so that they are all cached and mapped by nobody from earlier."""

    def __init__(self):
        self.files = set()

    def add(self, files):
        self.files |= files

    def reset(self):
        for path in sorted(self.files):
            try:
                descriptor = os.open(path, os.O_RDONLY)
            except OSError:
                continue
            try:
                # Dirty pages would stay in the cache as they are.
                os.fsync(descriptor)
                # Pages that a running process maps stay in the cache; the
                # read below brings every other page back.
                os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
                while os.read(descriptor, 1 << 20):
                    pass
            finally:
                os.close(descriptor)

    def size_mib(self):
        return sum(os.path.getsize(path) for path in self.files) / (1 << 20)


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


def idle_memory(desktop, argv, shown, env=None, warm_up=False):
    """Starts `argv` plainly, waits for `shown`, and measures its memory after
    each of IDLE_SECONDS from then. Returns the samples ({seconds: sample}),
    the processes' names, the milliseconds from the start to the moment
    `shown` saw the page, and the files under /usr that the processes map."""
    started = time.time()
    process = subprocess.Popen(argv, env=env or desktop.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        seen = shown(process)
        samples, names = {}, []
        for seconds in IDLE_SECONDS[:1] if warm_up else IDLE_SECONDS:
            time.sleep(max(0.0, seen + seconds - time.time()))
            samples[seconds], names = memory_sample(process.pid)
        return samples, names, (seen - started) * 1000, mapped_files(descendants(process.pid))
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def app_memory(desktop, binary, warm_up=False):
    marker = desktop.app_data_dir

    def shown(process):
        # The page asks for the projects folder as soon as its script runs,
        # which creates the app data folder.
        wait_until(lambda: marker.exists() or process.poll() is not None, timeout=30, interval=0.002,
                   what="the page's first call")
        seen = time.time()
        # On a busy machine a click that comes while the icon is still being
        # embedded can be lost; a later one shows the popup.
        for attempt in range(3):
            try:
                desktop.xdotool("mousemove", "--window", desktop.tray_icon_window(), 8, 8, "click", 1)
                wait_until(lambda: desktop.geometry(desktop.popup_window()).viewable, timeout=10, what="the popup")
                return seen
            except (AssertionError, RuntimeError):
                # RuntimeError: the icon's window went while it was clicked.
                if attempt == 2:
                    raise

    if marker.exists():
        subprocess.run(["rm", "-rf", str(marker)], check=True)
    return idle_memory(desktop, [binary], shown, warm_up=warm_up)


def minibrowser_memory(desktop, url, run, warm_up=False):
    QuietHandler.requests = 0

    def shown(process):
        wait_until(lambda: QuietHandler.requests >= 3 or process.poll() is not None, timeout=30, interval=0.002,
                   what="the page's files")
        return time.time()

    # A fresh profile each time, so that nothing comes from an earlier run.
    profile = desktop.root / f"minibrowser-{run}"
    env = dict(desktop.env, XDG_CACHE_HOME=str(profile / "cache"), XDG_DATA_HOME=str(profile / "data"))
    return idle_memory(desktop, [MINIBROWSER, url], shown, env, warm_up=warm_up)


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


def mib(kib):
    return kib / 1024


def median_of(starts, seconds, role, kind):
    return statistics.median(start[seconds][role][kind] for start in starts)


def print_memory_table(memory, seconds, runs):
    print(f"memory {seconds} s after the page was shown, median of {runs} starts (MiB)")
    print(f"{'':12}{'PSS':^31}{'PSS alone':^31}{'private dirty':^31}")
    print(f"{'':12}" + f"{'app':>10}{'MiniBrowser':>13}{'ratio':>8}" * len(KINDS))
    shown_roles = [role for role in ROLES if role != "other"
                   or any(start[seconds]["other"]["pss"] for name in memory for start in memory[name])]
    for role in (*shown_roles, "total"):
        line = f"  {role:10}"
        for kind in KINDS:
            app, browser = median_of(memory["app"], seconds, role, kind), median_of(memory["MiniBrowser"], seconds, role, kind)
            ratio = f"{app / browser:.2f}" if browser else "-"
            line += f"{mib(app):>10.1f}{mib(browser):>13.1f}{ratio:>8}"
        if role == "total":
            line += f"   goal: PSS ratio <= {GOAL_PSS_RATIO:.2f}"
        print(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--app", default=os.environ.get("BRINDLEWICK_APP") or str(ROOT / "build/default/native/linux/brindlewick"))
    options = parser.parse_args()
    if options.runs < 3:
        parser.error("--runs must be at least 3: the memory figures are medians")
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
    cache = PageCache()
    # The front program `brindlewick` becomes the program proper beside it.
    binaries = (binary, str(Path(binary).with_name("brindlewick-app")), MINIBROWSER)
    cache.add({os.path.realpath(path) for path in binaries[:2] if os.path.isfile(path)})
    with Desktop() as desktop:
        def before_start():
            wait_for_webkit_to_exit(desktop, binaries)
            cache.reset()

        # Warm-up starts, not measured, find the files whose cache state is reset.
        for measure in (lambda: app_memory(desktop, binary, warm_up=True),
                        lambda: minibrowser_memory(desktop, url, "warm-up", warm_up=True)):
            wait_for_webkit_to_exit(desktop, binaries)
            cache.add(measure()[3])
        print(f"page cache: {len(cache.files)} files under /usr, {cache.size_mib():.0f} MiB, dropped and read again before every start",
              flush=True)

        for run in range(options.runs):
            before_start()
            startup["app"].append(startup_ms(desktop, binary))
            before_start()
            startup["MiniBrowser"].append(startup_ms(desktop, MINIBROWSER, url))
            for name, measure in (("app", lambda: app_memory(desktop, binary)),
                                  ("MiniBrowser", lambda: minibrowser_memory(desktop, url, run))):
                before_start()
                samples, processes[name], seen_ms, _ = measure()
                memory[name].append(samples)
                plain_start[name].append(seen_ms)
            figures = "; ".join(f"after {seconds} s " + ", ".join(
                f"{name} " + "/".join(f"{mib(memory[name][-1][seconds]['total'][kind]):.1f}" for kind in KINDS)
                for name in memory) for seconds in IDLE_SECONDS)
            print(f"run {run + 1}/{options.runs}: start-up app {startup['app'][-1]:.0f} ms, MiniBrowser {startup['MiniBrowser'][-1]:.0f} ms;"
                  f" total PSS/PSS alone/private dirty MiB {figures}", flush=True)
        wait_for_webkit_to_exit(desktop, binaries)
        median_trip, p99_trip, mean_trip = round_trips(desktop)
    server.shutdown()

    print()
    print(f"{'':28}{'app':>12}{'MiniBrowser':>14}{'ratio':>8}")
    app_start, mb_start = statistics.median(startup["app"]), statistics.median(startup["MiniBrowser"])
    print(f"{'start-up to load (median)':28}{app_start:>9.0f} ms{mb_start:>11.0f} ms{app_start / mb_start:>8.2f}   goal <= 1.00")
    print(f"{'plain start (median)':28}{statistics.median(plain_start['app']):>9.0f} ms{statistics.median(plain_start['MiniBrowser']):>11.0f} ms"
          "         (app: until its page script has run; MiniBrowser: until its page files were requested)")
    print()
    for seconds in IDLE_SECONDS:
        print_memory_table(memory, seconds, options.runs)
        print()
    print(f"processes measured: app {sorted(processes['app'])}, MiniBrowser {sorted(processes['MiniBrowser'])}")
    print(f"bridge round trip, get_projects_root x {ROUND_TRIPS}: median {median_trip:.3f} ms, p99 {p99_trip:.3f} ms"
          f" (per call, batches of {BATCH}), mean {mean_trip:.3f} ms   goal: median < 0.3 ms")


if __name__ == "__main__":
    main()
