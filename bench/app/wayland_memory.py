#!/usr/bin/env python3
"""Memory of the Brindlewick binary on a Wayland desktop (headless sway with
swaybar, see tests/e2e/wayland_desktop.py), on its Wayland backend and on
its X11 backend through XWayland, and without the environment variables
that keep the GL stack out of the program (GDK_GL,
WEBKIT_DISABLE_DMABUF_RENDERER, WEBKIT_WEB_RENDER_DEVICE_FILE, which it sets
for itself unless they are set already), or with only one of them.

Prints figures; asserts nothing. For each configuration the program starts
plainly on a fresh desktop (XWayland starts only when an X11 client comes),
its popup is opened with Activate at the tray icon as swaybar does, and after
5 s idle the PSS of the program and all its descendants (UI, web and network
processes) is read from /proc/PID/smaps_rollup; the XWayland server's own PSS
is given beside it. PSS shares pages among all the processes that map them,
so other WebKit programs on the machine lower it; the private part (USS,
Private_Clean + Private_Dirty) does not depend on them and is given too.
The configurations take turns, run after run, so that a change in the
machine's load falls on all of them alike.

    python3 bench/app/wayland_memory.py [--runs 3] [--app build/default/native/linux/brindlewick]
"""

import argparse
import os
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.dont_write_bytecode = True

import harness  # noqa: E402
from harness import wait_until  # noqa: E402
from run_bench import descendants  # noqa: E402
from wayland_desktop import WaylandApp, WaylandDesktop  # noqa: E402

IDLE_SECONDS = 5
# The program sets these for itself unless they are set already; set as
# here they are off.
GL_SETTINGS = {
    "GDK_GL": ("disable", ""),
    "WEBKIT_DISABLE_DMABUF_RENDERER": ("1", "0"),
    "WEBKIT_WEB_RENDER_DEVICE_FILE": ("/dev/null", ""),
}
ALL_OFF = {name: off for name, (_, off) in GL_SETTINGS.items()}
ALL_ON = {name: on for name, (on, _) in GL_SETTINGS.items()}
CONFIGURATIONS = [
    # (name, BRINDLEWICK_BACKEND, environment)
    # On Wayland the program leaves the render device to WebKit.
    ("wayland", "wayland", {}),
    ("wayland, all three as on X11", "wayland", ALL_ON),
    ("x11 through XWayland", "x11", {}),
    ("wayland, none of the three", "wayland", ALL_OFF),
    *[(f"wayland, only {name}={on}", "wayland", dict(ALL_OFF, **{name: on})) for name, (on, _) in GL_SETTINGS.items()],
    ("x11 through XWayland, none of the three", "x11", ALL_OFF),
]


def process_names(pids):
    names = []
    for pid in pids:
        try:
            names.append(Path(f"/proc/{pid}/comm").read_text().strip())
        except OSError:
            pass
    return names


def memory_kib(pids):
    """(PSS, USS) of `pids` together, in KiB."""
    pss = uss = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                field, _, rest = line.partition(":")
                if field == "Pss":
                    pss += int(rest.split()[0])
                elif field in ("Private_Clean", "Private_Dirty"):
                    uss += int(rest.split()[0])
        except OSError:
            pass
    return pss, uss


def measure(binary, backend, extra):
    """(PSS, USS) of the program's processes and of XWayland in KiB, the
    program's process names, and whether the popup showed."""
    with WaylandDesktop() as desktop:
        app = WaylandApp(desktop, binary, backend=backend)
        app.env.update(extra)
        with app:
            name = wait_until(lambda: desktop.name_of_process(app.pid()), timeout=30, what="the program on the bus")
            wait_until(lambda: any(entry.startswith(name) for entry in desktop.registered_items()), timeout=30,
                       what="the item")
            point = wait_until(desktop.tray_icon_point, what="the icon")
            desktop.activate_item(name, *point)
            if backend == "x11":
                shown = wait_until(lambda: any(view.get("pid") == app.pid() for view in desktop.views()),
                                   timeout=30, what="the popup")
            else:
                shown = wait_until(desktop.popup_box, timeout=30, what="the popup")
            time.sleep(IDLE_SECONDS)
            pids = descendants(app.pid())
            return memory_kib(pids), memory_kib(desktop.xwayland_servers()), process_names(pids), bool(shown)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--app", default=os.environ.get("BRINDLEWICK_APP") or str(ROOT / "build/default/native/linux/brindlewick"))
    options = parser.parse_args()
    os.environ["BRINDLEWICK_APP"] = os.path.abspath(options.app)
    binary = harness.app_binary()

    figures = {name: {"program": [], "xwayland": []} for name, _, _ in CONFIGURATIONS}
    for run in range(options.runs):
        for name, backend, extra in CONFIGURATIONS:
            program, xwayland, names, shown = measure(binary, backend, extra)
            figures[name]["program"].append(program)
            figures[name]["xwayland"].append(xwayland)
            print(f"run {run + 1}/{options.runs}, {name}: program PSS {program[0] / 1024:.1f} MiB, USS {program[1] / 1024:.1f} MiB"
                  f" ({', '.join(sorted(names))}); XWayland PSS {xwayland[0] / 1024:.1f} MiB, USS {xwayland[1] / 1024:.1f} MiB;"
                  f" popup shown: {shown}", flush=True)

    def median(values, index):
        return statistics.median(value[index] for value in values) / 1024

    print()
    print(f"{'after 5 s idle, median of ' + str(options.runs):40}{'program PSS':>12}{'USS':>8}{'XWayland PSS':>14}{'USS':>8}")
    for name, _, _ in CONFIGURATIONS:
        program, xwayland = figures[name]["program"], figures[name]["xwayland"]
        print(f"{name:40}{median(program, 0):>8.1f} MiB{median(program, 1):>8.1f}{median(xwayland, 0):>10.1f} MiB"
              f"{median(xwayland, 1):>8.1f}")

if __name__ == "__main__":
    main()
