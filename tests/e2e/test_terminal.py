"""End-to-end test of opening the user's terminal in a folder.

Stand-in programs named like real terminals are the only programs on the
application's PATH; each records its name, arguments and working directory.
The page asks for a terminal through the bridge (`open_terminal_at`), as a
click on a project row does. `DetachedTerminalTest` checks that a terminal is
the user's own: its session, descriptors and environment, and that it
outlives the application and the signals a shell sends to its jobs. Run with
`python3 tests/e2e/test_terminal.py -v`.
"""

import json
import os
import shutil
import signal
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

    def call_at_pace(self, folder):
        # The application opens one terminal for a folder asked for twice
        # within half a second; these cases are each meant to open one. The
        # previous call was handled by the time its answer came.
        time.sleep(max(0.0, getattr(self, "last_answer", 0.0) + 0.6 - time.monotonic()))
        answer = self.app.call("open_terminal_at", {"path": folder})
        self.last_answer = time.monotonic()
        return answer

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
                if expected is None:
                    self.assertEqual(self.call_at_pace(folder),
                                     {"error": "no terminal found: install one or set `terminal` in config.toml"})
                    time.sleep(0.8)
                    self.assertEqual(len(self.launches()), before)
                    continue
                self.assertEqual(self.call_at_pace(folder), {"ok": None})
                wait_until(lambda: len(self.launches()) > before, what="the terminal to start")
                time.sleep(0.1)
                launches = self.launches()[before:]
                self.assertEqual(launches, [{"program": expected[0], "argv": expected[1], "cwd": folder}])

        # Every terminal has ended; the application has reaped them all.
        pid = self.app.app_pids()[0]
        wait_until(lambda: not self.zombie_children(pid), what="the finished terminals to be reaped")


# A terminal that records what it was given and then stays, as a terminal
# window does, until it is ended.
LASTING_STAND_IN = """#!/usr/bin/python3
import json, os, sys, time
descriptors = {{}}
for name in os.listdir("/proc/self/fd"):
    try:
        descriptors[name] = os.readlink("/proc/self/fd/" + name)
    except OSError:
        pass  # the listing's own descriptor, closed by now
report = {{"pid": os.getpid(), "sid": os.getsid(0), "pgid": os.getpgid(0), "cwd": os.getcwd(),
          "descriptors": descriptors, "environment": dict(os.environ)}}
path = os.path.join({records!r}, str(os.getpid()) + ".json")
with open(path + ".part", "w") as record:
    json.dump(report, record)
os.rename(path + ".part", path)
# A terminal may write to its standard error long after its start, as GTK's
# warnings do; a write that fails ends this stand-in.
for _ in range(6000):
    sys.stderr.write("still here\\n")
    sys.stderr.flush()
    time.sleep(0.1)
"""

# The variables the application sets for itself, to keep the GL stack out.
OWN_VARIABLES = ("GDK_GL", "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_WEB_RENDER_DEVICE_FILE")


def running(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class DetachedTerminalTest(unittest.TestCase):
    def setUp(self):
        self.desktop = self.enterContext(Desktop(with_tray=False))
        root = self.desktop.root
        self.records = root / "terminals"
        self.records.mkdir()
        script = self.desktop.stub_bin / "xdg-terminal-exec"
        script.write_text(LASTING_STAND_IN.format(records=str(self.records)))
        script.chmod(0o755)
        self.folder = root / "project"
        self.folder.mkdir()
        for name in OWN_VARIABLES:
            self.desktop.env.pop(name, None)
        self.desktop.env["BRINDLEWICK_E2E_USERS_OWN"] = "kept"
        self.addCleanup(self.end_terminals)

    def terminals(self):
        return [json.loads(path.read_text()) for path in sorted(self.records.glob("*.json"))]

    def end_terminals(self):
        for terminal in self.terminals():
            if running(terminal["pid"]):
                os.kill(terminal["pid"], signal.SIGKILL)

    def open_terminal(self, app):
        before = len(self.terminals())
        self.assertEqual(app.call("open_terminal_at", {"path": str(self.folder)}), {"ok": None})
        wait_until(lambda: len(self.terminals()) > before, what="the terminal to start")
        return self.terminals()[-1]

    def test_a_terminal_outlives_the_application_and_its_shells_signals(self):
        cases = [
            # (what, whom the signal is sent to, signal)
            ("the application ended with SIGTERM", "application", signal.SIGTERM),
            ("the application interrupted with SIGINT", "application", signal.SIGINT),
            ("Ctrl+C in the starting shell: SIGINT to the process group", "group", signal.SIGINT),
            ("a hang-up of the starting shell: SIGHUP to the process group", "group", signal.SIGHUP),
        ]
        for what, whom, number in cases:
            with self.subTest(what):
                with AppSession(self.desktop) as app:
                    pid = app.app_pids()[0]
                    terminal = self.open_terminal(app)
                    self.assertNotEqual(terminal["sid"], os.getsid(pid), "the terminal has a session of its own")
                    self.assertEqual(terminal["sid"], terminal["pid"])
                    self.assertEqual(terminal["cwd"], str(self.folder))
                    # Standard error is a pipe, read for the start's report and
                    # then into /dev/null by a drain that outlives the application.
                    self.assertEqual({fd: target for fd, target in terminal["descriptors"].items() if fd != "2"},
                                     {"0": "/dev/null", "1": "/dev/null"})
                    self.assertTrue(terminal["descriptors"]["2"].startswith("pipe:"), terminal["descriptors"])
                    if whom == "application":
                        os.kill(pid, number)
                    else:
                        os.killpg(os.getpgid(pid), number)
                    wait_until(lambda: not running(pid), what="the application to end")
                # Long enough past the start window for the terminal to write
                # with the application gone.
                time.sleep(2.5)
                self.assertTrue(running(terminal["pid"]), "the terminal is still running")

    def test_a_terminal_gets_the_users_environment_not_the_applications(self):
        cases = [
            # (what, variables the user set, the terminal's expected values of OWN_VARIABLES)
            ("none of them set by the user", {}, {}),
            ("GDK_GL set by the user", {"GDK_GL": "gles"}, {"GDK_GL": "gles"}),
        ]
        for what, users, expected in cases:
            with self.subTest(what):
                env = dict(self.desktop.env)
                self.desktop.env.update(users)
                try:
                    with AppSession(self.desktop) as app:
                        pid = app.app_pids()[0]
                        environment = self.open_terminal(app)["environment"]
                        # The program's own process does without a GL driver
                        # (when the user has not asked for GL).
                        if not users:
                            maps = Path(f"/proc/{pid}/maps").read_text().splitlines()
                            drivers = {line.split()[-1] for line in maps
                                       if any(library in line for library in ("libLLVM", "_dri.so", "libgallium"))}
                            self.assertEqual(drivers, set())
                finally:
                    self.desktop.env = env
                self.assertEqual({name: environment[name] for name in OWN_VARIABLES if name in environment}, expected)
                self.assertEqual(environment.get("BRINDLEWICK_E2E_USERS_OWN"), "kept")
                self.assertEqual(environment.get("DISPLAY"), self.desktop.env["DISPLAY"])

    def test_a_folder_asked_for_twice_in_quick_succession_opens_one_terminal(self):
        with AppSession(self.desktop) as app:
            # A double click on a project row: two calls, one right after the other.
            answers = app.execute_async(
                "const [path, done] = arguments;"
                "const bridge = window.webkit.messageHandlers.bridge;"
                "const call = () => bridge.postMessage({cmd: 'open_terminal_at', args: {path}});"
                "(async () => { const first = call(); const second = call();"
                "  done([await first, await second]); })();", str(self.folder))
            self.assertEqual(answers, [None, None])
            wait_until(lambda: self.terminals(), what="the terminal to start")
            time.sleep(1.0)
            self.assertEqual(len(self.terminals()), 1)
            # Asked for again later, the folder opens a second terminal.
            self.open_terminal(app)
            self.assertEqual(len(self.terminals()), 2)


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
