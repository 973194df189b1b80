"""End-to-end tests that each act of the user says what became of it, with
stand-in programs in place of terminals and file managers, and a stand-in
clipboard manager.

`LaunchReportTest`: a terminal that fails at once is reported in the popup's
notice line and the next terminal is tried once; a Wayland-only terminal is
skipped on X11; a launch that fails leaves Recent as it was; "Open snippets
folder" goes through the configured file manager. `RunInProjectTest`: a
snippet run in a project chosen with the keyboard runs in its folder, and
the shell is left open. `ChoiceSnippetTest`: pet's choice placeholder is
offered as a choice and only the chosen value is copied.
`ClipboardManagerTest`: the copied text outlives the program under a
clipboard manager. Run with `python3 tests/e2e/test_acts.py -v`.
"""

import json
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
import harness  # noqa: E402
from harness import wait_until  # noqa: E402
from test_app import DesktopTestCase  # noqa: E402
from tray_hosts import App  # noqa: E402

RECORDING = """#!/usr/bin/python3
import json, os, sys
with open({record!r}, "a") as record:
    record.write(json.dumps({{"program": os.path.basename(sys.argv[0]), "argv": sys.argv[1:], "cwd": os.getcwd()}}) + "\\n")
"""

# A program that cannot show its window: it says so on standard error, as
# real ones do, and exits at once.
FAILING = """#!/bin/sh
echo "{name}: cannot open display" >&2
echo "try --help" >&2
exit {status}
"""


class StandInProgramsTestCase(DesktopTestCase):
    """A desktop whose only programs are stand-ins, with two projects and
    the user's own snippets."""

    def prepare(self, desktop):
        self.record = desktop.root / "launches.jsonl"
        self.on_path = desktop.root / "programs"
        self.elsewhere = desktop.root / "opt"
        tools = desktop.root / "tools"
        for folder in (self.on_path, self.elsewhere, tools):
            folder.mkdir()
        # Only the stand-ins, WebDriver (which starts the application) and
        # the tools the test drives the desktop with are on the application's
        # PATH: no program of this machine answers in their place.
        for tool in ("WebKitWebDriver", "xdotool", "xprop", "xwininfo", "xclip", "import"):
            (tools / tool).symlink_to(shutil.which(tool))
        desktop.env["PATH"] = f"{self.on_path}:{tools}"

        self.projects = desktop.root / "code"
        for name in ("alpha", "beta"):
            (self.projects / name).mkdir(parents=True)
        settings = desktop.app_data_dir / "settings.json"
        settings.parent.mkdir(parents=True)
        settings.write_text(json.dumps({"projects_root": str(self.projects)}))
        self.recent_file = desktop.home / ".local/state/brindlewick/recent.json"
        self.config = desktop.root / "config/brindlewick/config.toml"
        self.snippets_folder = desktop.root / "config/brindlewick/snippets"
        # The folder's link shows under the user's own snippets.
        self.snippets_folder.mkdir(parents=True)
        (self.snippets_folder / "my.cheat").write_text("% mine\n\n# Say hello\necho hello\n")

    def install(self, recording=(), failing=(), links=()):
        """Puts stand-ins on PATH: `recording` ones record their start and
        end well, `failing` ones (name, status) exit at once with an error,
        and `links` (name, target) are Debian-style alternatives: a link,
        through a second one, to a recording stand-in named `target` off PATH."""
        for folder in (self.on_path, self.elsewhere):
            shutil.rmtree(folder)
            folder.mkdir()
        for name in recording:
            (self.on_path / name).write_text(RECORDING.format(record=str(self.record)))
        for name, status in failing:
            (self.on_path / name).write_text(FAILING.format(name=name, status=status))
        for name, target in links:
            script = self.elsewhere / target
            script.write_text(RECORDING.format(record=str(self.record)))
            script.chmod(0o755)
            alternative = self.elsewhere / "alternatives" / name
            alternative.parent.mkdir(exist_ok=True)
            alternative.symlink_to(script)
            (self.on_path / name).symlink_to(alternative)
        for script in self.on_path.iterdir():
            if not script.is_symlink():
                script.chmod(0o755)

    def launches(self):
        return [json.loads(line) for line in self.record.read_text().splitlines()] if self.record.exists() else []

    def recent(self):
        return [entry["path"] for entry in json.loads(self.recent_file.read_text())] if self.recent_file.exists() else []

    def notice(self):
        return self.app.texts(".launch-error")

    def wait_notice(self, text):
        wait_until(lambda: self.notice() == [text], timeout=15, what=f"the notice {text!r}, not {self.notice()!r}")

    def open_project(self, name):
        self.app.click_text(".row", name)


class LaunchReportTest(StandInProgramsTestCase):
    def test_a_failed_launch_is_reported_and_the_next_terminal_tried(self):
        self.show_popup()
        wait_until(lambda: "Projects" in self.app.texts(".category-name"), what="the projects section")
        self.app.click_text(".category-header", "Projects")
        wait_until(lambda: "alpha" in self.app.texts(".row .command-name"), what="the project rows")

        # x-terminal-emulator is foot, which needs Wayland: on this X11
        # desktop it is skipped. kitty fails at once; xterm is tried next.
        self.install(recording=["xterm"], failing=[("kitty", 1)], links=[("x-terminal-emulator", "foot")])
        self.open_project("alpha")
        self.wait_notice("kitty exited with status 1: kitty: cannot open display; opened xterm instead")
        self.assertEqual(self.launches(), [{"program": "xterm", "argv": [], "cwd": str(self.projects / "alpha")}])
        wait_until(lambda: self.recent() == [str(self.projects / "alpha")], what="alpha in the recent list")
        self.desktop.screenshot("launch-retried")

        # The only terminal fails: the line says why, Recent stays as it was.
        self.install(failing=[("kitty", 1)])
        self.open_project("beta")
        self.wait_notice("kitty exited with status 1: kitty: cannot open display")
        self.desktop.screenshot("launch-failed")
        time.sleep(0.5)
        self.assertEqual(self.recent(), [str(self.projects / "alpha")])

        # Two that fail: both are named, a third is not tried.
        self.install(recording=["xterm"], failing=[("kitty", 1), ("alacritty", 2)])
        answer = self.app.call("open_terminal_at", {"path": str(self.projects / "beta")})
        self.assertEqual(answer, {"error": "no terminal could be started: alacritty exited with status 2: alacritty: cannot open display;"
                                           " kitty exited with status 1: kitty: cannot open display"})
        self.assertEqual(len(self.launches()), 1)

        # None at all.
        self.install()
        time.sleep(0.6)
        self.assertEqual(self.app.call("open_terminal_at", {"path": str(self.projects / "beta")}),
                         {"error": "no terminal found: install one or set `terminal` in config.toml"})
        self.assertEqual(self.recent(), [str(self.projects / "alpha")])
        # The application's standard error (WebDriver's log) has the same lines.
        log = (self.desktop.root / f"webdriver-{self.app.port}.log").read_text(errors="replace")
        self.assertIn("brindlewick: kitty exited with status 1: kitty: cannot open display; opened xterm instead\n", log)
        self.assertIn("brindlewick: kitty exited with status 1: kitty: cannot open display\n", log)

    def test_open_snippets_folder_uses_the_file_manager_and_reports_its_failure(self):
        self.show_popup()
        link = wait_until(lambda: self.app.find_all(".snippets-folder-link"), what="the snippets folder link")[0]

        # The configured file manager, as for a project.
        self.install(recording=["stand-in-files", "xdg-open"])
        self.config.parent.mkdir(parents=True, exist_ok=True)
        self.config.write_text('file_manager = ["stand-in-files", "--new-window", "{path}"]\n')
        self.app.click(link)
        wait_until(lambda: self.launches(), what="the file manager to start")
        self.assertEqual(self.launches(), [{"program": "stand-in-files", "argv": ["--new-window", str(self.snippets_folder)],
                                            "cwd": str(self.snippets_folder)}])
        self.assertEqual(self.notice(), [])

        # Without one, xdg-open; when it finds no handler, the line says so.
        self.config.unlink()
        self.install(failing=[("xdg-open", 3)])
        self.app.click(link)
        self.wait_notice("xdg-open exited with status 3: xdg-open: cannot open display")
        self.assertEqual(len(self.launches()), 1)
        self.assertEqual(self.recent(), [])


# A terminal that records how it was started, then runs what it was given
# to run (the arguments after its own two), with nothing to read.
RUNNING = """#!/usr/bin/python3
import json, os, sys
with open({record!r}, "a") as record:
    record.write(json.dumps({{"program": os.path.basename(sys.argv[0]), "argv": sys.argv[1:], "cwd": os.getcwd()}}) + "\\n")
program = sys.argv[{skip}:]
if program:
    os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
    os.execv(program[0], program)
"""


class RunInProjectTest(StandInProgramsTestCase):
    """A snippet run in a project from the keyboard: Alt+Enter, the chooser,
    and a terminal that really runs it in the project's folder."""

    def prepare(self, desktop):
        super().prepare(desktop)
        self.ran = desktop.root / "ran.txt"
        (self.snippets_folder / "my.cheat").write_text(f"% mine\n\n# Where am I\npwd > '{self.ran}'; echo \"$0\" >> '{self.ran}'\n")
        desktop.env["SHELL"] = "/bin/sh"

    def run_snippet_in(self, project):
        self.ran.unlink(missing_ok=True)
        self.show_popup()
        wait_until(lambda: self.desktop.active_window() == self.popup, what="the popup's focus")
        wait_until(lambda: "mine" in self.app.texts(".category-name"), what="the own snippets")
        self.desktop.xdotool("type", "--delay", "30", "where am")
        wait_until(lambda: self.app.texts(".row.highlighted .command-name") == ["Where am I"], what="the snippet highlighted")
        self.desktop.xdotool("key", "alt+Return")
        wait_until(lambda: self.app.texts(".chooser-row .command-name"), what="the project chooser")
        self.desktop.screenshot("run-in-chooser")
        self.desktop.xdotool("type", "--delay", "30", project)
        wait_until(lambda: self.app.texts(".chooser-row.highlighted .command-name") == [project], what=f"{project} highlighted")
        self.desktop.xdotool("key", "Return")

    def test_a_snippet_runs_in_the_chosen_project_and_the_shell_stays(self):
        snippet = f"pwd > '{self.ran}'; echo \"$0\" >> '{self.ran}'"
        beta = str(self.projects / "beta")
        # The configured terminal takes the command where {command} stands.
        (self.on_path / "stand-in-term").write_text(RUNNING.format(record=str(self.record), skip=3))
        (self.on_path / "stand-in-term").chmod(0o755)
        self.config.write_text('terminal = ["stand-in-term", "--dir", "{path}", "{command}"]\n')
        self.run_snippet_in("beta")
        wait_until(lambda: self.ran.exists() and len(self.ran.read_text().splitlines()) == 2, what="the snippet to run")
        # It ran in the project, in the user's shell, with nothing added to it.
        self.assertEqual(self.ran.read_text(), f"{beta}\n/bin/sh\n")
        self.assertEqual(self.launches(), [{"program": "stand-in-term", "cwd": beta,
                                            "argv": ["--dir", beta, "/bin/sh", "-c", 'eval "$1"; exec "$0"', "/bin/sh", snippet]}])
        wait_until(lambda: self.recent() == [beta], what="beta in the recent list")
        self.wait_popup(False)

        # A known terminal without {command} gets it through its own option.
        self.config.unlink()
        self.record.unlink()
        self.install(recording=["xterm"])
        self.run_snippet_in("alpha")
        wait_until(lambda: len(self.launches()) == 1, what="xterm to start")
        self.assertEqual(self.launches(), [{"program": "xterm", "cwd": str(self.projects / "alpha"),
                                            "argv": ["-e", "/bin/sh", "-c", 'eval "$1"; exec "$0"', "/bin/sh", snippet]}])


PET_CHOICE = """[[snippets]]
  description = "Deploy"
  command = "deploy --env <env=|_staging_||_production_|>"
  tag = []
  output = ""
"""


class ChoiceSnippetTest(DesktopTestCase):
    def prepare(self, desktop):
        pet = desktop.root / "config" / "pet"
        pet.mkdir(parents=True)
        (pet / "snippet.toml").write_text(PET_CHOICE)

    def test_a_pet_choice_copies_the_chosen_value(self):
        self.show_popup()
        wait_until(lambda: self.desktop.active_window() == self.popup, what="the popup's focus")
        wait_until(lambda: "pet" in self.app.texts(".category-name"), what="pet's section")
        self.app.click_text(".category-header", "pet")
        wait_until(lambda: "Deploy" in self.app.texts(".row .command-name"), what="the pet row")
        self.app.click_text(".row", "Deploy")
        wait_until(lambda: self.app.texts(".snippet-preview") == ["deploy --env staging"], what="the first choice chosen")
        self.desktop.screenshot("snippets-choice")
        self.desktop.xdotool("key", "Down")
        wait_until(lambda: self.app.texts(".snippet-preview") == ["deploy --env production"], what="the next choice")
        self.desktop.xdotool("key", "Return")
        wait_until(lambda: self.desktop.clipboard() == "deploy --env production", what="the chosen value copied")


class ClipboardManagerTest(harness.FoundPopupChecks, unittest.TestCase):
    """The program started directly (one instance, which `--quit` reaches),
    used from the keyboard, under a stand-in clipboard manager."""

    def setUp(self):
        self.desktop = self.enterContext(harness.Desktop())
        self.status = self.desktop.root / "clipboard-manager.txt"
        # Debian's python3, which has python3-xlib.
        self.desktop._spawn(["/usr/bin/python3", str(Path(__file__).with_name("clipboard_manager.py")), str(self.status)])
        wait_until(lambda: self.status.exists() and "ready" in self.status.read_text(), what="the clipboard manager")
        self.app = self.enterContext(App(self.desktop))
        self.desktop.tray_icon_window()

    def brindlewick(self, *args):
        return subprocess.run([harness.app_binary(), *args], env=self.desktop.env, capture_output=True, text=True,
                              timeout=30, stdin=subprocess.DEVNULL)

    def test_the_copied_text_outlives_the_program(self):
        self.assertEqual(self.brindlewick("--show").returncode, 0)
        self.wait_popup(True)
        wait_until(lambda: self.desktop.active_window() == self.popup, what="the popup's focus")
        # Enter copies the first row the search finds.
        self.desktop.xdotool("type", "--delay", "30", "git status")
        time.sleep(0.5)
        self.desktop.xdotool("key", "Return")
        wait_until(lambda: self.desktop.clipboard().startswith("git "), what="a command on the clipboard")
        copied = self.desktop.clipboard()

        self.assertEqual(self.brindlewick("--quit").returncode, 0)
        self.assertEqual(self.app.process.wait(timeout=15), 0)
        self.assertIn("saved " + copied, self.status.read_text().splitlines())
        self.assertEqual(self.desktop.clipboard(), copied)


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
