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
import pathlib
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
# The page-side attacker.
HOSTILE_JS = pathlib.Path(__file__).with_name("hostile_page.js")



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
        signatures = json.loads(subprocess.run([os.environ["BRINDLEWICK_CALL_SIGNATURES"]], check=True,
                                               capture_output=True, text=True).stdout)
        self.assertIn("list_snippets", [signature["name"] for signature in signatures])
        self.app.execute("window.hostileSignatures = arguments[0];" + HOSTILE_JS.read_text(), signatures)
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
