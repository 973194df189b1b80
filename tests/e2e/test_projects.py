"""End-to-end tests of opening projects in the editor and the file manager,
and of projects found below several folders and pinned.

A config file names stand-in programs for the editor and the file manager;
each records its working directory and arguments. The keys go to the popup as
a user's keyboard sends them (xdotool), the branch chip comes from a real
.git/HEAD and a worktree's .git file, and the Recent section from the state
file the application writes. Run with
`python3 tests/e2e/test_projects.py -v ProjectActionsTest` (or ProjectRootsTest).
"""

import json
import sys
import unittest

sys.dont_write_bytecode = True
import harness  # noqa: E402
from harness import start_notification_server, wait_until  # noqa: E402
from test_app import DesktopTestCase  # noqa: E402

STAND_IN = """#!/usr/bin/python3
import json, os, sys
with open({record!r}, "a") as record:
    record.write(json.dumps({{"program": os.path.basename(sys.argv[0]), "argv": sys.argv[1:], "cwd": os.getcwd()}}) + "\\n")
"""


class ProjectActionsTest(DesktopTestCase):
    def prepare(self, desktop):
        self.root = desktop.root / "code"
        self.alpha = self.root / "alpha"
        self.beta = self.root / "beta"
        self.gamma = self.root / "gamma"
        for folder in (self.alpha / ".git", self.beta, self.gamma, desktop.root / "shared.git/worktrees/beta"):
            folder.mkdir(parents=True)
        (self.alpha / ".git/HEAD").write_text("ref: refs/heads/main\n")
        # A linked worktree: .git is a file naming the repository's own folder.
        (desktop.root / "shared.git/worktrees/beta/HEAD").write_text("ref: refs/heads/feature/login\n")
        (self.beta / ".git").write_text("gitdir: ../../shared.git/worktrees/beta\n")

        self.record = desktop.root / "launches.jsonl"
        # xdg-open stands in for the file manager the desktop would pick.
        for name in ("stand-in-editor", "stand-in-files", "xdg-open"):
            script = desktop.stub_bin / name
            script.write_text(STAND_IN.format(record=str(self.record)))
            script.chmod(0o755)
        config = desktop.root / "config/brindlewick/config.toml"
        config.parent.mkdir(parents=True)
        config.write_text('editor = ["stand-in-editor", "--new-window", "{path}"]\n'
                          'file_manager = ["stand-in-files"]\n')

        settings = desktop.app_data_dir / "settings.json"
        settings.parent.mkdir(parents=True)
        settings.write_text('{\n  "projects_root": ' + json.dumps(str(self.root)) + "\n}")
        self.recent_file = desktop.home / ".local/state/brindlewick/recent.json"

    def launches(self):
        return [json.loads(line) for line in self.record.read_text().splitlines()] if self.record.exists() else []

    def wait_launch(self, count):
        wait_until(lambda: len(self.launches()) >= count, what="the stand-in to start")
        return self.launches()[count - 1]

    def rows(self):
        """Section name to the (name, branch chip) of each of its rows."""
        return self.app.execute(
            "return Object.fromEntries(Array.from(document.querySelectorAll('.category'), section => ["
            "  section.querySelector('.category-name')?.textContent,"
            "  Array.from(section.querySelectorAll('.commands > .row'), row => ["
            "    row.querySelector('.command-name').textContent,"
            "    row.querySelector('.branch-chip')?.textContent ?? null])]))")

    def test_keys_open_the_editor_and_file_manager_and_recent_lists_them(self):
        self.show_popup()
        wait_until(lambda: "Projects" in self.app.texts(".category-name"), what="the projects section")
        self.app.click_text(".category-header", "Projects")
        wait_until(lambda: self.rows().get("Projects") == [["alpha", "main"], ["beta", "feature/login"], ["gamma", None]],
                   what="the rows with their branch chips")
        self.assertNotIn("Recent", self.rows())
        self.desktop.screenshot("projects-branches")

        # Ctrl+Enter: the editor, on the first project row.
        wait_until(lambda: self.desktop.active_window() == self.popup, what="the popup's focus")
        self.app.click_css(".search-input")
        self.desktop.xdotool("key", "--clearmodifiers", "ctrl+Return")
        self.assertEqual(self.wait_launch(1), {"program": "stand-in-editor", "argv": ["--new-window", str(self.alpha)],
                                              "cwd": str(self.alpha)})
        wait_until(lambda: self.rows().get("Recent") == [["alpha", "main"]], what="alpha in the Recent section")

        # Shift+Enter while searching: the file manager, on the first match.
        self.desktop.xdotool("type", "--delay", "20", "gam")
        wait_until(lambda: self.app.texts(".row .command-name")[:1] == ["gamma"], what="the search to match gamma first")
        self.desktop.xdotool("key", "--clearmodifiers", "shift+Return")
        self.assertEqual(self.wait_launch(2), {"program": "stand-in-files", "argv": [str(self.gamma)], "cwd": str(self.gamma)})

        # With the search cleared, Recent lists both, most recent first, above Projects.
        self.desktop.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        wait_until(lambda: self.rows().get("Recent") == [["gamma", None], ["alpha", "main"]], what="gamma, then alpha, in Recent")
        self.assertEqual(self.app.texts(".category-name")[:2], ["Recent", "Projects"])
        recent = json.loads(self.recent_file.read_text())
        self.assertEqual([entry["path"] for entry in recent], [str(self.gamma), str(self.alpha)])
        self.desktop.screenshot("projects-recent")

        # A program that cannot start says why, in the popup; nothing is recorded.
        config = self.desktop.root / "config/brindlewick/config.toml"
        config.write_text('editor = ["no-such-editor-anywhere"]\n')
        self.desktop.xdotool("key", "--clearmodifiers", "ctrl+Return")
        wait_until(lambda: self.app.texts(".launch-error") == ["cannot start no-such-editor-anywhere: not found on PATH"],
                   what="the launch error")
        self.assertEqual(len(self.launches()), 2)

        # A wrong key is shown in the Projects section and falls back to its
        # default alone: the file manager of the same file is still used.
        config.write_text('file_manager = ["stand-in-files"]\neditor = "stand-in-editor"\nterminal = []\neditr = ["x"]\n')
        self.desktop.xdotool("key", "--clearmodifiers", "shift+Return")
        self.assertEqual(self.wait_launch(3), {"program": "stand-in-files", "argv": [str(self.gamma)], "cwd": str(self.gamma)})
        wait_until(lambda: self.app.texts(".config-error") != [], what="the config error line")
        expected = ["config.toml:2: expected `editor` to be a non-empty array of strings, such as [\"program\", \"{path}\"]",
                    "config.toml:3: expected `terminal` to be a non-empty array of strings, such as [\"program\", \"{path}\"]",
                    "config.toml:4: unknown key `editr`; did you mean `editor`?"]
        self.assertEqual(self.app.texts(".config-error-text"), expected[:1])
        self.assertEqual(self.app.texts(".config-error-more"), ["+2 more"])
        self.assertEqual(self.app.execute("return document.querySelector('.config-error').title").split("\n"), expected)
        # The application's standard error goes to WebDriver's log, with the file's whole path.
        self.assertIn(f"brindlewick: {config}:2: expected `editor`",
                      (self.desktop.root / f"webdriver-{self.app.port}.log").read_text(errors="replace"))

    def test_failures_the_popup_cannot_show_are_notified_and_a_late_one_is_not_recent(self):
        notifications = start_notification_server(self.desktop)
        scripts = {
            # A terminal that fails at once; Enter hides the popup before it does.
            "stand-in-terminal": "echo 'stand-in-terminal version 1.0' >&2; echo 'stand-in-terminal: cannot open display' >&2; exit 1",
            # A file manager that gives up after the start window, as xdg-open does without one.
            "slow-files": "sleep 3; echo 'slow-files: no method available for opening' >&2; exit 3",
        }
        for name, script in scripts.items():
            (self.desktop.stub_bin / name).write_text("#!/bin/sh\n" + script + "\n")
            (self.desktop.stub_bin / name).chmod(0o755)
        config = self.desktop.root / "config/brindlewick/config.toml"
        config.write_text('terminal = ["stand-in-terminal"]\nfile_manager = ["slow-files"]\n')

        self.show_popup()
        wait_until(lambda: self.desktop.active_window() == self.popup, what="the popup's focus")
        self.app.click_css(".search-input")
        self.desktop.xdotool("type", "--delay", "20", "alpha")
        wait_until(lambda: self.app.texts(".row .command-name")[:1] == ["alpha"], what="the search to match alpha first")
        self.desktop.xdotool("key", "--clearmodifiers", "Return")
        self.wait_popup(False)
        wait_until(lambda: notifications() != [], what="the notification of the failed terminal")
        self.assertEqual(notifications(), [{"app": "Brindlewick", "summary": "A program did not start",
                                            "body": "stand-in-terminal exited with status 1: stand-in-terminal: cannot open display"}])

        # The file manager starts as far as the page can tell, then fails: the
        # notification says so, and the open is taken back from Recent.
        self.show_popup()
        self.app.click_css(".search-input")
        self.desktop.xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        self.desktop.xdotool("type", "--delay", "20", "gam")
        wait_until(lambda: self.app.texts(".row .command-name")[:1] == ["gamma"], what="the search to match gamma first")
        self.desktop.xdotool("key", "--clearmodifiers", "shift+Return")
        wait_until(lambda: self.recent_file.exists() and str(self.gamma) in self.recent_file.read_text(), what="gamma in recent.json")
        wait_until(lambda: len(notifications()) == 2, timeout=20, what="the notification of the late failure")
        self.assertEqual(notifications()[1], {"app": "Brindlewick", "summary": "A program failed after it started",
                                              "body": "slow-files exited with status 3"})
        wait_until(lambda: str(self.gamma) not in self.recent_file.read_text(), what="gamma taken back from recent.json")


class ProjectRootsTest(DesktopTestCase):
    def prepare(self, desktop):
        self.code = desktop.root / "code"
        self.src = desktop.home / "src"
        repositories = {
            self.code / "api": "main",
            self.src / "github.com/ada/web": "dev",
            self.src / "gitlab.com/bo/tool": "fix",
            # Skipped: inside a repository, hidden, or below node_modules.
            self.src / "github.com/ada/web/packages/inner": "inner",
            self.src / ".cache/repo": "cache",
            self.src / "github.com/node_modules/dep": "dep",
        }
        for folder, branch in repositories.items():
            (folder / ".git").mkdir(parents=True)
            (folder / ".git/HEAD").write_text(f"ref: refs/heads/{branch}\n")
        (self.src / "github.com/ada/notes").mkdir(parents=True)
        # A link back up: followed once, no loop.
        (self.src / "github.com/ada/up").symlink_to(self.src)
        config = desktop.root / "config/brindlewick/config.toml"
        config.parent.mkdir(parents=True)
        config.write_text('[projects]\nroots = ["~/src"]\ndepth = 3\n')
        settings = desktop.app_data_dir / "settings.json"
        settings.parent.mkdir(parents=True)
        settings.write_text('{\n  "projects_root": ' + json.dumps(str(self.code)) + "\n}")
        self.pins_file = desktop.home / ".local/state/brindlewick/pins.json"

    def rows(self, section):
        return self.app.execute(
            "const section = Array.from(document.querySelectorAll('.category'))"
            "  .find(s => s.querySelector('.category-name')?.textContent === arguments[0]);"
            "return section ? Array.from(section.querySelectorAll('.commands > .row'), row => ["
            "  row.querySelector('.command-name').textContent,"
            "  row.querySelector('.project-relative')?.textContent ?? null,"
            "  row.querySelector('.branch-chip')?.textContent ?? null]) : null", section)

    def test_repositories_below_several_folders_are_listed_and_one_is_pinned_with_ctrl_p(self):
        self.show_popup()
        wait_until(lambda: "Projects" in self.app.texts(".category-name"), what="the projects section")
        self.app.click_text(".category-header", "Projects")
        wait_until(lambda: self.rows("Projects") == [["api", None, "main"], ["web", "github.com/ada/web", "dev"],
                                                     ["tool", "gitlab.com/bo/tool", "fix"]],
                   what="the repositories of both folders, each with its path and branch")
        self.desktop.screenshot("projects-roots")

        # Ctrl+P pins the highlighted project (the header, api, then web): it shows under Pinned
        # and is kept in pins.json.
        wait_until(lambda: self.desktop.active_window() == self.popup, what="the popup's focus")
        self.app.click_css(".search-input")
        self.desktop.xdotool("key", "--clearmodifiers", "Down", "Down", "Down", "ctrl+p")
        wait_until(lambda: self.rows("Pinned") == [["web", "github.com/ada/web", "dev"]], what="web in the Pinned section")
        self.assertEqual(self.app.texts(".category-name")[:2], ["Pinned", "Projects"])
        self.assertEqual(json.loads(self.pins_file.read_text()), [str(self.src / "github.com/ada/web")])


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
