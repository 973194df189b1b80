"""End-to-end test of opening the user's terminal in a folder.

Stand-in programs named like real terminals are the only programs on the
application's PATH; each records its name, arguments and working directory.
The page asks for a terminal through the bridge (`open_terminal_at`), as a
click on a project row does. Run with `python3 tests/e2e/test_terminal.py -v`.
"""

import json
import shutil
import time
import unittest
from pathlib import Path

import harness
from harness import AppSession, Desktop, wait_until

STAND_IN = """#!/usr/bin/python3
import json, os, sys
with open({record!r}, "a") as record:
    record.write(json.dumps({{"program": os.path.basename(sys.argv[0]), "argv": sys.argv[1:], "cwd": os.getcwd()}}) + "\\n")
"""


class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop(with_tray=False))
        root = self.desktop.root
        self.record = root / "launches.jsonl"
        self.on_path = root / "terminals"
        self.elsewhere = root / "opt"
        tools = root / "tools"
        for folder in (self.on_path, self.elsewhere, tools):
            folder.mkdir()
        # Nothing but the stand-ins (and WebDriver, which starts the
        # application) is on the application's PATH, so that no terminal
        # installed on this machine can answer in their place.
        (tools / "WebKitWebDriver").symlink_to(shutil.which("WebKitWebDriver"))
        self.desktop.env["PATH"] = f"{self.on_path}:{tools}"

        projects = root / "projects"
        self.alpha = projects / "Alpha Project"
        self.dash = projects / "-n --version"
        for folder in (self.alpha, self.dash):
            folder.mkdir(parents=True)
        self.app = self.enterContext(AppSession(self.desktop))

    def install(self, programs):
        """Puts stand-ins on PATH: a name alone is a program of that name; a
        pair (name, target) is a link, through a second link as Debian's
        alternatives make them, to a stand-in named `target` off PATH."""
        for folder in (self.on_path, self.elsewhere):
            shutil.rmtree(folder)
            folder.mkdir()
        for program in programs:
            name, target = program if isinstance(program, tuple) else (program, None)
            script = self.elsewhere / target if target else self.on_path / name
            script.write_text(STAND_IN.format(record=str(self.record)))
            script.chmod(0o755)
            if target:
                alternative = self.elsewhere / "alternatives" / name
                alternative.parent.mkdir(exist_ok=True)
                alternative.symlink_to(script)
                (self.on_path / name).symlink_to(alternative)

    def launches(self):
        return [json.loads(line) for line in self.record.read_text().splitlines()] if self.record.exists() else []

    def zombie_children(self, pid):
        zombies = []
        for stat in Path("/proc").glob("[0-9]*/stat"):
            try:
                fields = stat.read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if fields[0] == "Z" and int(fields[1]) == pid:
                zombies.append(stat.parent.name)
        return zombies

    def test_the_users_terminal_opens_in_the_folder(self):
        alpha, dash = str(self.alpha), str(self.dash)
        cases = [
            # (what, programs on PATH, folder, expected program and arguments or None)
            ("xdg-terminal-exec comes first", ["xdg-terminal-exec", ("x-terminal-emulator", "konsole"), "gnome-terminal"],
             alpha, ("xdg-terminal-exec", [f"--dir={alpha}"])),
            ("x-terminal-emulator linked to Debian's gnome-terminal wrapper", [("x-terminal-emulator", "gnome-terminal.wrapper"), "kitty"],
             alpha, ("x-terminal-emulator", [f"--working-directory={alpha}"])),
            ("x-terminal-emulator linked to konsole", [("x-terminal-emulator", "konsole")],
             alpha, ("x-terminal-emulator", ["--workdir", alpha])),
            ("x-terminal-emulator linked to a terminal nobody knows", [("x-terminal-emulator", "zutty")],
             alpha, ("x-terminal-emulator", [])),
            ("the known terminals, in their order", ["xterm", "kitty", "konsole"],
             alpha, ("konsole", ["--workdir", alpha])),
            ("wezterm takes a subcommand", ["wezterm"], alpha, ("wezterm", ["start", "--cwd", alpha])),
            ("xfce4-terminal", ["xfce4-terminal"], alpha, ("xfce4-terminal", [f"--working-directory={alpha}"])),
            ("a folder named like options", ["kitty"], dash, ("kitty", ["--directory", dash])),
            ("a folder named like options, as the flag's next argument", ["alacritty"], dash,
             ("alacritty", ["--working-directory", dash])),
            ("xterm has only its working directory", ["xterm"], alpha, ("xterm", [])),
            ("no terminal at all", [], alpha, None),
        ]
        for what, programs, folder, expected in cases:
            with self.subTest(what):
                self.install(programs)
                before = len(self.launches())
                self.assertEqual(self.app.call("open_terminal_at", {"path": folder}), {"ok": None})
                if expected is None:
                    time.sleep(0.8)
                    self.assertEqual(len(self.launches()), before)
                    continue
                wait_until(lambda: len(self.launches()) > before, what="the terminal to start")
                time.sleep(0.1)
                launches = self.launches()[before:]
                self.assertEqual(launches, [{"program": expected[0], "argv": expected[1], "cwd": folder}])

        # Every terminal has ended; the application has reaped them all.
        pid = self.app.app_pids()[0]
        wait_until(lambda: not self.zombie_children(pid), what="the finished terminals to be reaped")


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
