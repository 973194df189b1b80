"""End-to-end tests of the program's life on a desktop: one instance and its
command line, trays that come late, go and come back, the tray menu, Start at
login, a desktop without a tray, and faults of the popup and the store.

Run one class with `python3 tests/e2e/test_lifecycle.py -v CommandLineTest`.
"""

import os
import re
import subprocess
import time
import unittest
from pathlib import Path

import harness
from harness import AppSession, Desktop, wait_until
from tray_hosts import App, Bus, SniWatcher, XfcePanel


# The tray menu, top to bottom; the first item names the hotkey.
TRAY_MENU = ["Show Brindlewick  Ctrl+Alt+Space", "Open snippets folder", "Start at login", "Quit"]


class LifecycleTestCase(harness.FoundPopupChecks, unittest.TestCase):

    def brindlewick(self, *args, timeout=30):
        """Runs the program once more, as a user or a key binding would."""
        return subprocess.run([harness.app_binary(), *args], env=self.desktop.env, capture_output=True, text=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)

    def instances(self):
        binary = harness.app_binary()
        return [pid for pid in AppSession(self.desktop).app_pids()] if binary else []

    def work_area(self):
        values = [int(v) for v in self.desktop.run(["xprop", "-root", "_NET_WORKAREA"]).split("=")[1].split(",")[:4]]
        return tuple(values)


class CommandLineTest(LifecycleTestCase):
    """One instance per session; the options act on it."""

    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.app = self.enterContext(App(self.desktop))
        self.desktop.tray_icon_window()

    def test_options_answered_at_once(self):
        usage = self.brindlewick("--help")
        self.assertEqual(usage.returncode, 0)
        for option in ("--toggle", "--show", "--hide", "--quit", "--version", "-h, --help"):
            self.assertIn(f"\n  {option} ", usage.stdout)
        self.assertEqual(usage.stderr, "")
        cases = [
            (["-h"], 0, usage.stdout, ""),
            (["--version"], 0, "brindlewick 0.1.0\n", ""),
            (["--verbose"], 2, "", 'brindlewick: unknown option "--verbose"; see brindlewick --help\n'),
            (["--show", "--hide"], 2, "", "brindlewick: --show and --hide cannot be used together; see brindlewick --help\n"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                result = self.brindlewick(*args)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (status, out, err))
        self.assertTrue(self.app.running())

    def test_a_second_start_shows_the_popup_at_the_top_centre_and_ends(self):
        self.assertFalse(self.popup_visible())
        second = self.brindlewick()
        self.assertEqual((second.returncode, second.stderr), (0, ""))
        self.wait_popup(True)
        x, y, width, _ = self.work_area()
        popup = self.desktop.geometry(self.popup)
        self.assertEqual((popup.x, popup.y), (x + (width - 380) // 2, y))
        self.assertEqual(len(self.instances()), 1, "no second process stays")

    def test_toggle_show_hide_and_quit_act_on_the_running_instance(self):
        steps = [("--toggle", True), ("--toggle", False), ("--show", True), ("--show", True), ("--hide", False),
                 ("--hide", False), ("--show", True)]
        for option, visible in steps:
            with self.subTest(option=option):
                result = self.brindlewick(option)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "", ""))
                self.wait_popup(visible)
        quit = self.brindlewick("--quit")
        self.assertEqual((quit.returncode, quit.stderr), (0, ""))
        self.assertEqual(self.app.process.wait(timeout=10), 0)

    def test_a_hide_and_a_show_at_once_leave_the_popup_shown(self):
        # The focus-out that the hide brings comes after the show: it is no
        # loss of focus of the shown popup.
        self.assertEqual(self.brindlewick("--show").returncode, 0)
        self.wait_popup(True)
        wait_until(lambda: self.desktop.active_window() == self.popup, what="the popup's focus")
        for _ in range(3):
            hidden, shown = self.brindlewick("--hide"), self.brindlewick("--show")
            self.assertEqual((hidden.returncode, shown.returncode), (0, 0))
            self.wait_popup(True)
            self.assert_popup_stays(True, seconds=1)

    def test_quit_and_hide_without_an_instance_do_nothing(self):
        self.brindlewick("--quit")
        self.app.process.wait(timeout=10)
        for option in ("--quit", "--hide"):
            with self.subTest(option=option):
                result = self.brindlewick(option, timeout=15)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(self.instances(), [])

    def test_a_quit_sent_while_the_first_start_is_under_way_ends_it(self):
        self.brindlewick("--quit")
        self.app.process.wait(timeout=10)
        program_proper = os.path.realpath(Path(harness.app_binary()).with_name("brindlewick-app"))

        def starting(process):
            try:
                return os.path.realpath(f"/proc/{process.pid}/exe") == program_proper
            except OSError:
                return False

        for attempt in range(3):
            with self.subTest(attempt=attempt):
                start = self.desktop._spawn([harness.app_binary()])
                # The front found no instance and became the program proper,
                # which takes a while to own the name.
                wait_until(lambda: starting(start), interval=0.005, what="the program proper to start")
                quit = self.brindlewick("--quit")
                self.assertEqual((quit.returncode, quit.stderr), (0, ""))
                self.assertEqual(start.wait(timeout=20), 0)
                self.assertEqual(self.instances(), [])

    def test_show_starts_the_program_when_none_runs(self):
        self.brindlewick("--quit")
        self.app.process.wait(timeout=10)
        shown = subprocess.Popen([harness.app_binary(), "--show"], env=self.desktop.env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        self.desktop.processes.append(shown)
        self._popup = None
        self.wait_popup(True)
        self.assertEqual(self.brindlewick("--quit").returncode, 0)
        self.assertEqual(shown.wait(timeout=10), 0)

    def test_automation_stays_apart_from_the_running_instance(self):
        session = AppSession(self.desktop)
        try:
            session.start()
            self.assertEqual(len(self.instances()), 2)
            # --quit reaches the user's instance only.
            self.assertEqual(self.brindlewick("--quit").returncode, 0)
            self.assertEqual(self.app.process.wait(timeout=10), 0)
            self.assertEqual(len(self.instances()), 1)
            self.assertEqual(session.call("get_projects_root"), {"ok": None})
        finally:
            session.stop()


class PopupMenuTest(LifecycleTestCase):
    """A menu of the popup's own is no loss of focus."""

    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.app = self.enterContext(App(self.desktop))
        self.desktop.tray_icon_window()
        self.assertEqual(self.brindlewick("--show").returncode, 0)
        self.wait_popup(True)
        wait_until(lambda: self.desktop.active_window() == self.popup,
                   what="the popup to take the focus")

    def menus(self):
        return [window for window in self.desktop.find_windows(class_name="brindlewick", only_visible=True)
                if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in self.desktop.window_type(window)]

    def test_right_click_keeps_the_popup_and_only_the_search_field_has_a_menu(self):
        # Below the search field: no menu at all.
        self.desktop.xdotool("mousemove", "--window", self.popup, 190, 300, "click", 3)
        self.assert_popup_stays(True)
        self.assertEqual(self.menus(), [])

        # In the search field: cut, copy and paste; the popup stays meanwhile.
        self.desktop.xdotool("mousemove", "--window", self.popup, 100, 24, "click", 3)
        wait_until(self.menus, what="the search field's menu")
        self.assert_popup_stays(True)
        self.desktop.xdotool("key", "Escape")
        wait_until(lambda: not self.menus(), what="the menu to close")
        self.assert_popup_stays(True)

        # Focus that goes to another window still hides it.
        other = self.desktop.open_other_window()
        self.desktop.xdotool("mousemove", "--window", other, 20, 20, "click", 1)
        self.wait_popup(False)


NO_TRAY_LINE = "brindlewick: no system tray was found; `brindlewick --toggle` opens the popup (bind it to a key)"


class TrayLifeTest(LifecycleTestCase):
    """Trays that start after the program, go away and come back."""

    def xembed_icons(self):
        """Our icons that trayer has embedded."""
        try:
            return [self.desktop.tray_icon_window()] if self._embedded() else []
        except AssertionError:
            return []

    def _embedded(self):
        panels = self.desktop.find_windows(name="panel")
        if not panels:
            return False
        tree = self.desktop.run(["xwininfo", "-id", str(panels[0]), "-tree"], check=False)
        return any(f"0x{window:x}" in tree for window in self.desktop.find_windows(class_name="brindlewick"))

    def test_a_tray_that_starts_later_gets_the_icon_and_until_then_stderr_says_how_to_open_the_popup(self):
        self.desktop = self.enterContext(Desktop(with_tray=False))
        app = self.enterContext(App(self.desktop))
        wait_until(lambda: NO_TRAY_LINE in self.desktop.log(app.binary), timeout=15, what="the no-tray line")
        self.assertTrue(app.running())
        self.desktop.start_trayer()
        icon = self.desktop.tray_icon_window()
        self.desktop.xdotool("mousemove", "--window", icon, 8, 8, "click", 1)
        self.wait_popup(True)
        time.sleep(4)
        self.assertEqual(self.desktop.log(app.binary).count(NO_TRAY_LINE), 1)

    def test_a_watcher_that_appears_goes_and_comes_back_moves_the_one_icon(self):
        self.desktop = self.enterContext(Desktop())
        app = self.enterContext(App(self.desktop))
        wait_until(self._embedded, what="the XEmbed icon")

        watcher = SniWatcher(self.desktop)
        self.assertEqual(watcher.wait_for_item(), app.bus_name())
        wait_until(lambda: not self._embedded(), what="the XEmbed icon to go")
        Bus(self.desktop).item_call(watcher.wait_for_item(), "Activate", 640, 10)
        self.wait_popup(True)
        Bus(self.desktop).item_call(watcher.wait_for_item(), "Activate", 640, 10)
        self.wait_popup(False)

        watcher.stop()
        wait_until(self._embedded, what="the XEmbed icon to come back")
        again = SniWatcher(self.desktop)
        self.assertEqual(again.wait_for_item(), app.bus_name())
        wait_until(lambda: not self._embedded(), what="the XEmbed icon to go again")
        self.assertTrue(app.running())
        self.assertNotIn(NO_TRAY_LINE, self.desktop.log(app.binary))


class TrayMenuTest(LifecycleTestCase):
    """The right button's menu on the XEmbed icon."""

    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.app = self.enterContext(App(self.desktop))
        self.icon = self.desktop.tray_icon_window()
        self.autostart = self.desktop.root / "config" / "autostart" / "brindlewick.desktop"

    def open_menu(self):
        self.desktop.xdotool("mousemove", "--window", self.icon, 8, 8, "click", 3)
        return wait_until(lambda: [w for w in self.desktop.find_windows(class_name="brindlewick", only_visible=True)
                                   if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in self.desktop.window_type(w)], what="the tray menu")[0]

    def choose(self, label):
        """Opens the menu with the right button and picks the item `label`."""
        position = TRAY_MENU.index(label) + 1
        self.open_menu()
        self.desktop.xdotool("key", *(["Down"] * position), "Return")

    def brightness(self, window):
        """The mean brightness of `window` on screen, from 0 (black) to 1."""
        picture = self.desktop.root / "window.png"
        self.desktop.run(["import", "-window", str(window), str(picture)])
        return float(self.desktop.run(["convert", str(picture), "-colorspace", "gray", "-scale", "1x1!", "-format", "%[fx:mean]", "info:"]))

    def test_the_menu_is_drawn_in_the_desktop_theme(self):
        # The program runs GTK without a theme while nothing it draws shows,
        # and loads the desktop's (here GTK's own Adwaita: a light menu) for
        # the menu each time it opens. Without a theme the menu is black.
        for _ in range(2):
            menu = self.open_menu()
            # The first picture may come before the menu is drawn.
            wait_until(lambda: self.brightness(menu) > 0.8, what="a light menu")
            self.desktop.xdotool("key", "Escape")
            wait_until(lambda: not self.desktop.geometry(menu).viewable, what="the menu to close")

    def test_show_start_at_login_and_quit(self):
        self.choose(TRAY_MENU[0])
        self.wait_popup(True)
        x, y, width, _ = self.work_area()
        popup = self.desktop.geometry(self.popup)
        self.assertEqual((popup.x, popup.y), (x + (width - 380) // 2, y))

        self.choose("Start at login")
        wait_until(self.autostart.exists, what="the autostart entry")
        exec_line = next(line for line in self.autostart.read_text().splitlines() if line.startswith("Exec="))
        self.assertEqual(exec_line, f"Exec={harness.app_binary()}", "a build folder's program starts by its path")
        self.assertIn("[Desktop Entry]\nType=Application\nName=Brindlewick\n", self.autostart.read_text())
        self.choose("Start at login")
        wait_until(lambda: not self.autostart.exists(), what="the autostart entry to go")

        self.choose("Quit")
        self.assertEqual(self.app.process.wait(timeout=10), 0)


class SniMenuTest(LifecycleTestCase):
    """The same menu for StatusNotifierItem hosts: the item's Menu, over com.canonical.dbusmenu."""

    def setUp(self):
        self.desktop = self.enterContext(Desktop(with_tray=False))
        self.bus = Bus(self.desktop)
        self.watcher = SniWatcher(self.desktop)
        self.app = self.enterContext(App(self.desktop))
        self.item = self.watcher.wait_for_item()
        self.autostart = self.desktop.root / "config" / "autostart" / "brindlewick.desktop"

    def menu_call(self, method, *args):
        # "--" ends gdbus's own options, so that -1 is an argument.
        return self.desktop.run(["gdbus", "call", "--session", "--dest", self.item, "--object-path", "/MenuBar",
                                 "--method", f"com.canonical.dbusmenu.{method}", "--", *[str(arg) for arg in args]])

    def layout(self):
        return self.menu_call("GetLayout", 0, -1, "@as []")

    def item_id(self, label):
        layout = self.layout()
        match = re.search(r"\((\d+), \{[^}]*'label': <'" + re.escape(label) + r"'>", layout)
        self.assertIsNotNone(match, layout)
        return int(match.group(1))

    def click(self, label):
        self.menu_call("Event", self.item_id(label), "clicked", "<0>", 0)

    def test_the_item_offers_the_menu_and_its_items_act(self):
        properties = self.bus.item_properties(self.item)
        self.assertIn("'Menu': <objectpath '/MenuBar'>", properties)
        layout = self.layout()
        labels = re.findall(r"'label': <'([^']*)'>", layout)
        self.assertEqual(labels, TRAY_MENU)

        self.click(TRAY_MENU[0])
        self.wait_popup(True)
        # The folder is made when missing, then handed to the file manager.
        self.click("Open snippets folder")
        wait_until((self.autostart.parent.parent / "brindlewick" / "snippets").is_dir, what="the snippets folder")
        self.click("Start at login")
        wait_until(self.autostart.exists, what="the autostart entry")
        self.assertRegex(self.layout(), r"'label': <'Start at login'>[^}]*'toggle-state': <1>|'toggle-state': <1>[^}]*'label': <'Start at login'>")
        self.click("Start at login")
        wait_until(lambda: not self.autostart.exists(), what="the autostart entry to go")
        self.click("Quit")
        self.assertEqual(self.app.process.wait(timeout=10), 0)


class XfcePanelLifeTest(LifecycleTestCase):
    """Under a real StatusNotifierItem host, xfce4-panel: the menu from the
    panel, and the command line."""

    def setUp(self):
        self.desktop = self.enterContext(Desktop(with_tray=False))
        self.panel = XfcePanel(self.desktop)
        self.panel.start()
        self.app = self.enterContext(App(self.desktop))
        wait_until(self.panel.icon_rectangle, what="the icon in the panel's status tray")

    def test_toggle_from_the_command_line_and_quit_from_the_panel_menu(self):
        self.assertEqual(self.brindlewick("--toggle").returncode, 0)
        self.wait_popup(True)
        x, y, width, _ = self.work_area()
        popup = self.desktop.geometry(self.popup)
        self.assertEqual((popup.x, popup.y), (x + (width - 380) // 2, y))
        self.assertEqual(self.brindlewick("--toggle").returncode, 0)
        self.wait_popup(False)

        ix, iy, iw, ih = self.panel.icon_rectangle()
        self.desktop.xdotool("mousemove", ix + iw // 2, iy + ih // 2, "click", 3)
        # The panel builds the menu from the item's Menu and shows it itself.
        wait_until(lambda: [w for w in self.desktop.find_windows(only_visible=True, name="")
                            if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in self.desktop.window_type(w)], what="the panel's menu of the icon")
        time.sleep(0.3)
        self.desktop.screenshot("xfce-panel-tray-menu")
        self.desktop.xdotool("key", *(["Down"] * (TRAY_MENU.index("Quit") + 1)), "Return")
        self.assertEqual(self.app.process.wait(timeout=10), 0)


class StoreFaultTest(LifecycleTestCase):
    """A settings write that fails reaches the page as an error; the earlier folder stays."""

    def test_a_failed_write_is_an_error_and_the_earlier_folder_stays(self):
        self.desktop = self.enterContext(Desktop())
        session = self.enterContext(AppSession(self.desktop))
        first = self.desktop.root / "first"
        first.mkdir()
        self.assertEqual(session.call("set_projects_root", {"path": str(first)}), {"ok": None})
        settings = self.desktop.app_data_dir / "settings.json"
        settings.chmod(0o444)
        answer = session.call("set_projects_root", {"path": "/elsewhere"})
        self.assertEqual(answer, {"error": f"cannot save the settings to {settings}: Permission denied"})
        self.assertEqual(session.call("get_projects_root"), {"ok": str(first)})

        for args, error in [({"path": "/p/" + "x" * 5000}, "the path is longer than 4096 bytes"),
                            ({"path": "/p", "pad": "x" * (2 * 1024 * 1024)}, "invalid bridge message: larger than 1024 KiB")]:
            with self.subTest(error=error):
                self.assertIn(error, session.call("set_projects_root", args).get("error", ""))
        self.assertEqual(session.call("get_projects_root"), {"ok": str(first)})


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
