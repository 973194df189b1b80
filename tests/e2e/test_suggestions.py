"""navi's suggestion lines and the shell's history in the real program: a
`$` line's command, run by the real program with the user's shell, fills the
choices of a placeholder; a snippet run in a project is in the history of the
real bash left open in the terminal, so that ↑ brings it back."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))

from harness import wait_until  # noqa: E402
from test_app import DesktopTestCase  # noqa: E402

FILES = """% files

# Show a file
cat <file>
$ file: ls *.txt
"""

# A terminal that runs its program in a pseudo-terminal, waits for the
# shell's prompt, then presses ↑ and Enter, and ends the shell.
PTY_TERMINAL = """#!/usr/bin/python3
import os, pty, select, sys, time
argv = [a for a in sys.argv[1:] if not a.startswith("--dir=")]
pid, fd = pty.fork()
if pid == 0:
    os.execvp(argv[0], argv)

def settle(quiet):
    end = time.monotonic() + 10
    while time.monotonic() < end:
        if not select.select([fd], [], [], quiet)[0]:
            return
        try:
            os.read(fd, 65536)
        except OSError:
            return

settle(0.5)
for keys, quiet in ((b"\\x1b[A", 0.3), (b"\\r", 0.5), (b"exit\\r", 0.3)):
    os.write(fd, keys)
    settle(quiet)
os.waitpid(pid, 0)
"""


@unittest.skipUnless(shutil.which("bash"), "bash is not installed")
class SuggestionsTest(DesktopTestCase):
    def prepare(self, desktop):
        self.snippets_folder = desktop.root / "config" / "brindlewick" / "snippets"
        self.snippets_folder.mkdir(parents=True)
        (self.snippets_folder / "files.cheat").write_text(FILES)
        # The suggestion runs in the cheat sheet's folder.
        for name in ("alpha.txt", "beta.txt"):
            (self.snippets_folder / name).write_text("")
        terminal = desktop.stub_bin / "xdg-terminal-exec"
        terminal.write_text(PTY_TERMINAL)
        terminal.chmod(0o755)
        desktop.env["SHELL"] = shutil.which("bash")
        self.project = desktop.root / "project"
        self.project.mkdir()

    def test_a_suggestion_fills_the_choices_and_a_run_snippet_is_in_the_shells_history(self):
        self.show_popup()
        wait_until(lambda: self.desktop.active_window() == self.popup, what="the popup's focus")
        wait_until(lambda: "files" in self.app.texts(".category-name"), what="the own snippets")
        self.desktop.xdotool("type", "--delay", "30", "show a file")
        wait_until(lambda: self.app.texts(".row.highlighted .command-name") == ["Show a file"], what="the snippet highlighted")
        self.desktop.xdotool("key", "Return")
        wait_until(lambda: self.app.texts(".snippet-suggest-command") == ["$ ls *.txt"], what="the suggestion's command")
        wait_until(lambda: self.app.texts(".snippet-choices [role=option]") == ["alpha.txt", "beta.txt"], what="the suggested choices")
        self.desktop.screenshot("snippets-suggestions")
        self.desktop.xdotool("key", "Down", "Down")
        wait_until(lambda: self.app.texts(".snippet-preview") == ["cat beta.txt"], what="the second choice chosen")
        self.desktop.xdotool("key", "Return")
        wait_until(lambda: self.desktop.clipboard() == "cat beta.txt", what="the chosen value copied")

        # A snippet run in a project, then ↑ and Enter in the shell left open:
        # it runs a second time, from the shell's own history.
        ran = self.desktop.root / "ran.txt"
        snippet = f"echo \"it's $((1 + 1))\" >> '{ran}'"
        self.assertEqual(self.app.call("run_in_project", {"path": str(self.project), "command": snippet}), {"ok": None})
        wait_until(lambda: ran.exists() and ran.read_text() == "it's 2\nit's 2\n", timeout=15,
                   what=f"the snippet run again from the history, not {ran.read_text() if ran.exists() else None!r}")
        # bash writes its history file as it ends.
        history = self.desktop.home / ".bash_history"
        wait_until(lambda: history.exists() and "exit" in history.read_text().splitlines(), what="the shell to end")
        self.assertEqual(history.read_text().splitlines()[:2], [snippet, snippet], "bash kept the snippet and its run from ↑")


if __name__ == "__main__":
    unittest.main()
