"""The shell's history in the real program: a command that a real bash
appends to its history file while the program runs is found by the popup's
search on the next show, goes into the new-snippet form with Ctrl+S, and
Enter copies it to the real clipboard."""

import os
import random
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))

from harness import wait_until  # noqa: E402
from test_app import DesktopTestCase  # noqa: E402


@unittest.skipUnless(shutil.which("bash"), "bash is not installed")
class ShellHistoryTest(DesktopTestCase):
    def prepare(self, desktop):
        # The user logs in with bash and keeps its history where HISTFILE says.
        self.histfile = desktop.home / ".history" / "bash"
        self.histfile.parent.mkdir()
        desktop.env["SHELL"] = shutil.which("bash")
        desktop.env["HISTFILE"] = str(self.histfile)

    def test_a_command_bash_appends_is_found_and_copied(self):
        # Typed after the program started, so only a show that reads the file again finds it.
        command = f"echo brindle-{random.randrange(10**9)}"
        bash = subprocess.run(["bash", "-ic", f"history -s '{command}'; history -a"], env=self.desktop.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
        self.assertEqual(bash.returncode, 0, bash.stderr)
        self.assertIn(command, self.histfile.read_text().splitlines())

        self.show_popup()
        wait_until(lambda: self.desktop.active_window() == self.popup, what="the popup's focus")
        self.desktop.xdotool("type", "--delay", "30", command.removeprefix("echo "))
        wait_until(lambda: self.app.texts(".row.highlighted .command-code") == [command], what="the history row highlighted")
        wait_until(lambda: "Shell history" in self.app.texts(".category-name"), what="the shell history section")

        # Ctrl+S puts it in the new-snippet form, where Alt+P makes the selected word a placeholder;
        # Escape leaves without saving.
        self.desktop.xdotool("key", "ctrl+s")
        command_field = "document.querySelectorAll('.new-snippet-form .snippet-input')[1]"
        wait_until(lambda: self.app.execute(f"return {command_field}?.value ?? null") == command, what="the form with the command")
        self.app.execute(f"const input = {command_field}; input.focus(); input.setSelectionRange(5, input.value.length)")
        self.desktop.xdotool("key", "alt+p")
        wait_until(lambda: self.app.execute(f"return {command_field}.value") == f"echo <value={command[5:]}>", what="the placeholder")
        self.desktop.xdotool("key", "Escape")
        wait_until(lambda: self.app.texts(".new-snippet-form") == [], what="the form to close")
        self.assertEqual(list((self.desktop.root / "config").rglob("*.toml")) + list((self.desktop.root / "config").rglob("*.cheat")), [],
                         "nothing saved")

        # Enter copies the first row the search shows: the command.
        self.desktop.xdotool("key", "Return")
        wait_until(lambda: self.desktop.clipboard() == command, what="the command copied")
        self.wait_popup(False)


if __name__ == "__main__":
    unittest.main()
