#!/usr/bin/env python3
"""A soak of the running Brindlewick binary: a thousand popup toggles and ten
thousand bridge calls, with the memory of its processes before and after.

Prints figures; asserts nothing. The application runs on a private X11 desktop
(Xvfb, openbox, trayer; see tests/e2e/harness.py), started through
WebKitWebDriver so that the page can make the calls:

* toggles: left clicks on the tray icon with xdotool, each followed until the
  popup has been mapped or unmapped;
* bridge calls, from the page, in groups of overlapping calls: get_projects_root,
  list_projects on a folder of 60 sub-folders, set_dialog_open, platform
  operations outside the grant, and calls with argument errors;
* both in rounds, toggles and calls alternating; the memory is read after
  every round;
* memory: RSS and PSS (from /proc/PID/smaps_rollup) of the application's UI
  process and of its WebKit web and network processes, after a warm-up (so
  that what is allocated once is not counted as growth) and after the soak,
  once at its end and once more after an idle pause.

    python3 bench/app/soak.py [--rounds 10] [--toggles 1000] [--calls 10000] [--app PATH]
"""

import argparse
import os
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.dont_write_bytecode = True

import harness  # noqa: E402
from harness import AppSession, Desktop, wait_until  # noqa: E402
from run_bench import descendants  # noqa: E402

# The goal, 5 MB, in KiB as /proc counts.
GOAL_KIB = 5_000_000 / 1024
SETTLE_SECONDS = 3
IDLE_SECONDS = 15
GROUP = 25

# One round of bridge calls, made by the page: the mix is chosen by position
# so that every round makes the same calls; each group of calls overlaps.
CALLS_JS = r"""
const [count, group, root, done] = arguments;
const bridge = window.webkit.messageHandlers.bridge;
const kinds = [
  [30, i => ({cmd: "get_projects_root", args: {}}), "ok"],
  [30, i => ({cmd: "list_projects", args: {}}), "ok"],
  [15, i => ({cmd: "set_dialog_open", args: {open: i % 2 === 0}}), "ok"],
  [15, i => [{cmd: "plugin:dialog|save", args: {options: {}}},
             {cmd: "plugin:clipboard-manager|read_text", args: {}},
             {cmd: "plugin:window|set_position", args: {label: "main", value: {Physical: {x: 0, y: 0}}}}][i % 3], "error"],
  [10, i => [{cmd: "set_projects_root", args: {path: 5}}, {cmd: "open_terminal_at", args: {}},
             {cmd: "set_dialog_open", args: {open: "yes"}}, {cmd: "list_projects ", args: {}}][i % 4], "error"],
];
const plan = kinds.flatMap(([share, make, expect]) => Array.from({length: share}, () => [make, expect]));
(async () => {
  const tally = {ok: 0, error: 0, unexpected: 0, projects: 0};
  const started = performance.now();
  for (let first = 0; first < count; first += group) {
    const calls = [];
    for (let i = first; i < Math.min(count, first + group); i++) {
      const [make, expect] = plan[i % plan.length];
      const message = make(i);
      calls.push(bridge.postMessage(message).then(value => {
        tally.ok++;
        if (message.cmd === "list_projects") tally.projects = value.length;
        if (expect !== "ok" || (message.cmd === "get_projects_root" && value !== root)) tally.unexpected++;
      }, () => {
        tally.error++;
        if (expect !== "error") tally.unexpected++;
      }));
    }
    await Promise.all(calls);
  }
  await bridge.postMessage({cmd: "set_dialog_open", args: {open: false}});
  tally.ms = performance.now() - started;
  done(tally);
})();
"""


def memory(pid):
    """{name: (RSS KiB, PSS KiB)} of the UI process and its descendants."""
    figures = {}
    for process in descendants(pid):
        try:
            name = Path(f"/proc/{process}/comm").read_text().strip()
            rollup = Path(f"/proc/{process}/smaps_rollup").read_text().splitlines()
        except OSError:
            continue
        values = {line.split(":")[0]: int(line.split()[1]) for line in rollup[1:] if line.split()[-1] == "kB"}
        label = "UI" if process == pid else {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}.get(name, name)
        rss, pss = figures.get(label, (0, 0))
        figures[label] = (rss + values.get("Rss", 0), pss + values.get("Pss", 0))
    return figures


def total(figures):
    return tuple(sum(values[i] for values in figures.values()) for i in (0, 1))


def mib(kib):
    return f"{kib / 1024:8.1f}"


def signed_mib(kib):
    return f"{kib / 1024:+8.2f}"


class Soak:
    def __init__(self, desktop, session):
        self.desktop = desktop
        self.session = session
        self.icon = desktop.tray_icon_window()
        self.popup = desktop.popup_window()
        self.toggles = 0
        self.missed = 0

    def visible(self):
        return self.desktop.geometry(self.popup).viewable

    def toggle(self, count):
        state = self.visible()
        for _ in range(count):
            self.desktop.xdotool("mousemove", "--window", self.icon, 8, 8, "click", 1)
            try:
                wait_until(lambda: self.visible() != state, timeout=5, interval=0.01, what="the popup to toggle")
                state = not state
                self.toggles += 1
            except AssertionError:
                # Counted, not fatal: the figures are what this run is for.
                self.missed += 1
                state = self.visible()

    def calls(self, count, root):
        return self.session.execute_async(CALLS_JS, count, GROUP, root, timeout=300)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--toggles", type=int, default=1000)
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--app", default=os.environ.get("BRINDLEWICK_APP") or str(ROOT / "build/default/native/linux/brindlewick"))
    options = parser.parse_args()
    os.environ["BRINDLEWICK_APP"] = os.path.abspath(options.app)
    harness.run_in_private_session_bus()

    with Desktop() as desktop:
        projects = desktop.root / "Projects"
        for number in range(60):
            (projects / f"project-{number:02d}").mkdir(parents=True)
        for number in range(5):
            (projects / f"file-{number}.txt").write_text("not a project")
        desktop.app_data_dir.mkdir(parents=True)
        (desktop.app_data_dir / "settings.json").write_text('{\n  "projects_root": "' + str(projects) + '"\n}')

        with AppSession(desktop) as session:
            pid = session.app_pids()[0]
            soak = Soak(desktop, session)

            # Warm-up: the first shows and calls allocate what stays for the
            # life of the process (fonts, the page's layers, caches).
            soak.toggle(20)
            warm = soak.calls(500, str(projects))
            if soak.visible():
                soak.toggle(1)
            time.sleep(SETTLE_SECONDS)
            before = memory(pid)
            soak.toggles = soak.missed = 0

            toggles_per_round = options.toggles // options.rounds
            calls_per_round = options.calls // options.rounds
            tally = {"ok": 0, "error": 0, "unexpected": 0}
            toggle_seconds = call_seconds = 0.0
            print(f"Brindlewick soak: {options.toggles} popup toggles and {options.calls} bridge calls in {options.rounds} rounds"
                  f" (list_projects answers {warm['projects']} projects)")
            print(f"{'round':>5} {'toggles':>8} {'calls':>7}   RSS MiB: {'UI':>8} {'web':>8} {'network':>8}   PSS MiB: {'total':>8}")
            for round_number in range(1, options.rounds + 1):
                started = time.monotonic()
                soak.toggle(toggles_per_round)
                toggle_seconds += time.monotonic() - started
                started = time.monotonic()
                answers = soak.calls(calls_per_round, str(projects))
                call_seconds += time.monotonic() - started
                for key in tally:
                    tally[key] += answers[key]
                figures = memory(pid)
                print(f"{round_number:>5} {soak.toggles:>8} {tally['ok'] + tally['error']:>7}            "
                      + " ".join(mib(figures.get(name, (0, 0))[0]) for name in ("UI", "web", "network"))
                      + f"            {mib(total(figures)[1])}", flush=True)
            if soak.visible():
                soak.toggle(1)

            time.sleep(SETTLE_SECONDS)
            after = memory(pid)
            time.sleep(IDLE_SECONDS)
            idle = memory(pid)
            alive = session.app_pids() == [pid]

    print()
    print(f"toggles: {soak.toggles} done, {soak.missed} missed, {toggle_seconds:.1f} s"
          f" ({toggle_seconds / max(1, soak.toggles + soak.missed) * 1000:.0f} ms each, with the xdotool and xwininfo runs)")
    print(f"bridge calls: {tally['ok'] + tally['error']} answered ({tally['ok']} values, {tally['error']} errors,"
          f" {tally['unexpected']} unexpected), {call_seconds:.1f} s; application still running: {'yes' if alive else 'NO'}")
    print()
    print(f"{'memory (MiB)':<16}{'RSS before':>11}{'after':>9}{'growth':>9}{'idle':>9}{'growth':>9}"
          f"{'PSS before':>13}{'after':>9}{'growth':>9}{'idle':>9}{'growth':>9}")
    names = [name for name in ("UI", "web", "network") if name in before] + sorted(set(before) - {"UI", "web", "network"})
    rows = [(name, before.get(name, (0, 0)), after.get(name, (0, 0)), idle.get(name, (0, 0))) for name in names]
    rows.append(("total", total(before), total(after), total(idle)))
    for name, first, last, rested in rows:
        columns = ""
        for i, width in ((0, 11), (1, 13)):
            columns += (f"{mib(first[i]):>{width}}{mib(last[i]):>9}{signed_mib(last[i] - first[i]):>9}"
                        f"{mib(rested[i]):>9}{signed_mib(rested[i] - first[i]):>9}")
        print(f"{name:<16}{columns}")
    growth = total(idle)[0] - total(before)[0]
    print(f"\ngrowth of the total RSS after the idle pause: {growth / 1024:+.2f} MiB   goal: under 5 MB ({GOAL_KIB / 1024:.2f} MiB)"
          f" ({'met' if growth < GOAL_KIB else 'not met'})")


if __name__ == "__main__":
    main()
