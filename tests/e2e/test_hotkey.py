"""End-to-end tests of the ways to the popup from the keyboard: the front
program `brindlewick` that key bindings run, the global hotkey on X11 (a key
grab on the root window) and on Wayland (the GlobalShortcuts portal, here
the tests' own portal service on sway's session bus).

Run one class with `python3 tests/e2e/test_hotkey.py -v X11HotkeyTest`.
"""

import os
import re
import subprocess
import time
import unittest
from pathlib import Path

import harness
from harness import AppSession, Desktop, app_binary, start_notification_server, wait_until
from test_lifecycle import LifecycleTestCase
from test_wayland import PAST_DEBOUNCE_S, SwayTestCase
from tray_hosts import App
from wayland_desktop import WaylandApp

# Xlib's ControlMask | Mod1Mask: Ctrl+Alt, as the default hotkey holds it.
CTRL_ALT = 4 | 8
TAKEN_LINE = ("brindlewick: the hotkey Ctrl+Alt+Space is taken by another program; "
              "choose another with `hotkey` in config.toml (\"\" for none)")
# Libraries that only the program proper may load.
TOOLKIT_LIBRARIES = ("libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "libX11", "libgio-2.0", "libglib-2.0")


def helper_binary(variable, name) -> str:
    path = os.environ.get(variable) or str(Path(app_binary()).with_name(name))
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"{path} does not exist; build it or set {variable}")
    return path


def program_proper() -> str:
    return str(Path(app_binary()).with_name("brindlewick-app"))


class HotkeyTestCase(LifecycleTestCase):

    def write_config(self, text):
        config = self.desktop.root / "config" / "brindlewick" / "config.toml"
        config.parent.mkdir(parents=True, exist_ok=True)
        config.write_text(text)
        return config

    def start_app(self):
        self.app = self.enterContext(App(self.desktop))
        # The hotkey is taken in the same setup step that puts up the icon.
        self.desktop.tray_icon_window()
        wait_until(lambda: self.app.bus_name(), what="the application on the bus")
        return self.app

    def app_log(self):
        return self.desktop.log(app_binary())

    def grab_key(self, keysym="space", modifiers=CTRL_ALT):
        """Another client's grab of the key: "grabbed" or "taken"."""
        output = self.desktop.root / f"key_grabber-{time.monotonic_ns()}.out"
        with open(output, "w") as out:
            grabber = subprocess.Popen([helper_binary("BRINDLEWICK_KEY_GRABBER", "key_grabber"), keysym, str(modifiers)],
                                       env=self.desktop.env, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        self.desktop.processes.append(grabber)
        return wait_until(lambda: output.read_text().strip(), what="the key grabber")

    def show_item_label(self):
        """The tray menu's first label, as the exported menu has it."""
        layout = self.desktop.run(["gdbus", "call", "--session", "--dest", self.app.bus_name(), "--object-path",
                                   "/MenuBar", "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"])
        return re.search(r"'label': <'(Show Brindlewick[^']*)'>", layout).group(1)

    def press_hotkey(self):
        self.desktop.xdotool("key", "ctrl+alt+space")


class FrontProgramTest(HotkeyTestCase):
    """`brindlewick` forwards to the running instance without GTK or WebKit,
    and becomes the program proper, in place, when none runs."""

    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.start_app()

    def traced(self, *args):
        """Runs the front under strace: its result, and the files it opened
        and the programs it ran."""
        trace = self.desktop.root / f"strace-{time.monotonic_ns()}.txt"
        result = subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat,execve", "-o", str(trace), app_binary(), *args],
                                env=self.desktop.env, capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
        return result, trace.read_text()

    def test_the_front_links_and_opens_no_toolkit_library(self):
        linked = self.desktop.run(["ldd", app_binary()])
        for library in TOOLKIT_LIBRARIES:
            self.assertNotIn(library, linked)
        self.assertIn("libsystemd", linked, "the front speaks to the bus with sd-bus")

        cases = [
            (["--version"], 0, "brindlewick 0.1.0\n", ""),
            (["--bogus"], 2, "", 'brindlewick: unknown option "--bogus"; see brindlewick --help\n'),
            (["--toggle"], 0, "", ""),
            (["--hide"], 0, "", ""),
            (["--show"], 0, "", ""),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                result, trace = self.traced(*args)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (status, out, err))
                opened = [line for line in trace.splitlines() if "openat(" in line and "ENOENT" not in line]
                for library in TOOLKIT_LIBRARIES:
                    self.assertEqual([line for line in opened if library in line], [])
                self.assertEqual(trace.count("execve("), 1, "the front ran nothing else: " + trace)
        # The forwarded options reached the running instance.
        self.wait_popup(True)
        usage, trace = self.traced("--help")
        self.assertEqual(usage.returncode, 0)
        self.assertIn("\n  --toggle ", usage.stdout)
        self.assertEqual(trace.count("execve("), 1)

    def test_the_instance_answers_through_the_front(self):
        steps = [("--toggle", True), ("--toggle", False), ("--show", True), ("--hide", False), ((), True)]
        for option, visible in steps:
            with self.subTest(option=option):
                result = self.brindlewick(*((option,) if isinstance(option, str) else option))
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
                self.wait_popup(visible)
        self.assertEqual(len(self.instances()), 1, "no second process stays")
        self.assertEqual(self.brindlewick("--quit").returncode, 0)
        self.assertEqual(self.app.process.wait(timeout=10), 0)

    def test_the_instance_answers_command_lines_on_its_bus_interface(self):
        run = ["--dest", harness.IDENTIFIER, "--object-path", "/dev/brindlewick/CommandLine", "--method"]

        def call(method, *args):
            return subprocess.run(["gdbus", "call", "--session", *run, method, *args], env=self.desktop.env,
                                  capture_output=True, text=True, timeout=30)

        shown = call("dev.brindlewick.CommandLine.Run", '[b"--toggle"]')
        self.assertEqual((shown.returncode, shown.stdout.strip()), (0, "(0, @ay [], @ay [])"))
        self.wait_popup(True)
        # A mistake is answered as the front answers it, and acts on nothing.
        mistake = call("dev.brindlewick.CommandLine.Run", '[b"--hide", b"--bogus"]')
        self.assertEqual(mistake.returncode, 0)
        err = 'brindlewick: unknown option "--bogus"; see brindlewick --help\n'
        as_gdbus_prints = "[byte " + ", ".join(f"0x{byte:02x}" for byte in err.encode()) + "]"
        self.assertEqual(mistake.stdout.strip(), f"(2, @ay [], {as_gdbus_prints})")
        self.assert_popup_stays(True)
        for method, args, error in [("dev.brindlewick.CommandLine.Bogus", [], "UnknownMethod"),
                                    ("dev.brindlewick.CommandLine.Run", ['"--hide"'], "InvalidArgs")]:
            with self.subTest(method=method):
                answer = call(method, *args)
                self.assertNotEqual(answer.returncode, 0)
                self.assertIn(f"org.freedesktop.DBus.Error.{error}", answer.stderr)
        self.assertTrue(self.app.running())

    def test_without_an_instance_it_becomes_the_program_in_place(self):
        self.brindlewick("--quit")
        self.app.process.wait(timeout=10)
        for option in ("--quit", "--hide"):
            with self.subTest(option=option):
                result, trace = self.traced(option)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
                self.assertEqual(trace.count("execve("), 1, "nothing is started to be ended")
        shown = self.desktop._spawn([app_binary(), "--show"])
        self._popup = None
        self.wait_popup(True)
        self.assertEqual(os.path.realpath(f"/proc/{shown.pid}/exe"), os.path.realpath(program_proper()),
                         "the same process became the program proper")
        self.assertEqual(self.brindlewick("--quit").returncode, 0)
        self.assertEqual(shown.wait(timeout=10), 0)


class X11HotkeyTest(HotkeyTestCase):
    """Ctrl+Alt+Space, or the key that config.toml names, toggles the popup
    from whichever window has the focus."""

    def setUp(self):
        self.desktop = self.enterContext(Desktop())

    def test_the_hotkey_toggles_the_popup_focused_whatever_the_lock_keys(self):
        self.start_app()
        self.assertEqual(self.show_item_label(), "Show Brindlewick  Ctrl+Alt+Space")
        other = self.desktop.open_other_window()
        wait_until(lambda: self.desktop.active_window() == other, what="the other window's focus")
        for lock in (None, "Caps_Lock", "Num_Lock"):
            with self.subTest(lock=lock):
                if lock:
                    self.desktop.xdotool("key", lock)
                self.press_hotkey()
                self.wait_popup(True)
                wait_until(lambda: self.desktop.active_window() == self.popup,
                           what="the popup's focus")
                x, y, width, _ = self.work_area()
                popup = self.desktop.geometry(self.popup)
                self.assertEqual((popup.x, popup.y), (x + (width - 380) // 2, y), "at the top centre")
                time.sleep(PAST_DEBOUNCE_S)
                self.press_hotkey()
                self.wait_popup(False)
                self.assert_popup_stays(False)
                if lock:
                    self.desktop.xdotool("key", lock)
        self.assertNotIn("hotkey", self.app_log())

    def test_a_hotkey_taken_by_another_program_is_said_and_the_program_goes_on(self):
        notifications = start_notification_server(self.desktop)
        self.assertEqual(self.grab_key(), "grabbed")
        self.start_app()
        wait_until(lambda: TAKEN_LINE in self.app_log(), what="the line about the taken hotkey")
        self.assertEqual(self.app_log().count(TAKEN_LINE), 1)
        # A program started from a menu has no visible standard error: the desktop shows it.
        wait_until(lambda: notifications() != [], what="the notification")
        self.assertEqual(notifications(), [{"app": "Brindlewick", "summary": "The hotkey is not set",
                                            "body": TAKEN_LINE.removeprefix("brindlewick: ")}])
        self.assertTrue(self.app.running())
        self.assertEqual(self.show_item_label(), "Show Brindlewick", "the menu names no key that does not work")
        self.press_hotkey()
        self.assert_popup_stays(False)
        self.assertEqual(self.brindlewick("--toggle").returncode, 0)
        self.wait_popup(True)

    def test_an_empty_hotkey_grabs_nothing(self):
        self.write_config('hotkey = ""\n')
        self.start_app()
        self.assertEqual(self.grab_key(), "grabbed", "the key is free for others")
        self.press_hotkey()
        self.assert_popup_stays(False)
        # Nothing said about a hotkey. (WebKit's own processes may warn that
        # the accessibility bus was not there yet; that is no line of ours.)
        said = [line for line in self.app_log().splitlines()
                if line.strip() and not re.match(r"\*\* \(WebKit(Web|Network)Process:\d+\)", line)]
        self.assertEqual(said, [])

    def test_its_own_key_replaces_the_default(self):
        self.write_config('hotkey = "<Super><Shift>F9"\n')
        self.start_app()
        self.assertEqual(self.grab_key(), "grabbed", "Ctrl+Alt+Space stays free")
        self.assertEqual(self.show_item_label(), "Show Brindlewick  Shift+Super+F9")
        self.desktop.xdotool("key", "super+shift+F9")
        self.wait_popup(True)

    def test_a_bad_accelerator_is_a_config_error_and_the_default_applies(self):
        config = self.write_config('hotkey = "<Ctrl><Bogus>space"\n')
        error = ("config.toml:1: expected `hotkey` to be a key such as \"<Ctrl><Alt>space\", or \"\" for none: "
                 "\"<Bogus>\" is not a modifier (use <Ctrl>, <Alt>, <Shift> or <Super>)")
        session = self.enterContext(AppSession(self.desktop))
        session.wait_for_page()
        # As every config error: on standard error (WebDriver's log holds the
        # program's), and in the Projects section through the page's call.
        wait_until(lambda: f"brindlewick: {config.parent}/{error}" in self.desktop.log(f"webdriver-{session.port}"), what="the error line")
        self.assertEqual(session.call("projects_area")["ok"]["config_errors"], [error])
        self.assertEqual(self.grab_key(), "taken", "the default hotkey is held")


class PortalHotkeyTest(SwayTestCase):
    """On Wayland the hotkey is a shortcut of the GlobalShortcuts portal."""

    def portal_lines(self):
        return self.desktop.log("shortcuts_portal").splitlines()

    def test_the_portal_binds_the_shortcut_and_its_activation_toggles_the_popup(self):
        self.start_desktop()
        self.desktop._spawn([helper_binary("BRINDLEWICK_SHORTCUTS_PORTAL", "shortcuts_portal")])
        wait_until(lambda: "ready" in self.portal_lines(), what="the test portal")
        app = self.enterContext(WaylandApp(self.desktop, app_binary()))
        self.item_name = self.item(app.pid())
        wait_until(lambda: "bind toggle CTRL+ALT+space" in self.portal_lines(), what="the shortcut to be bound")
        self.assertTrue(any(line.startswith("session /org/freedesktop/portal/desktop/session/") for line in self.portal_lines()))
        press = ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "dev.brindlewick.TestPortal.Press")
        self.desktop.gdbus_call(*press)
        self.wait_popup(True)
        time.sleep(PAST_DEBOUNCE_S)
        self.desktop.gdbus_call(*press)
        self.wait_popup(False)
        self.assertNotIn("hotkey", self.desktop.log(app.binary))

    def test_without_the_portal_one_line_says_how_to_bind_the_key(self):
        self.start_desktop()
        # As in Debian's own sway session, XDG_CURRENT_DESKTOP is not set;
        # sway's IPC socket (SWAYSOCK) names the desktop.
        self.assertNotIn("XDG_CURRENT_DESKTOP", self.desktop.env)
        self.assertIn("SWAYSOCK", self.desktop.env)
        app = self.enterContext(WaylandApp(self.desktop, app_binary()))
        line = ("brindlewick: this desktop offers no global shortcut portal, so the hotkey Ctrl+Alt+Space is not set; "
                "add `bindsym Ctrl+Mod1+space exec brindlewick --toggle` to ~/.config/sway/config")
        wait_until(lambda: line in self.desktop.log(app.binary), timeout=40, what="the line on binding the key")
        self.assertTrue(app.running())


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
