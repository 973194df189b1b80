"""End-to-end tests of the Brindlewick binary on a private X11 desktop.

Run one class with `python3 tests/e2e/test_app.py -v TrayPopupTest`, or all of
them through CTest (`ctest --preset default -L e2e`). BRINDLEWICK_APP names the
binary; screenshots go to artifacts/e2e/.
"""

import json
import os
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
import harness  # noqa: E402
from harness import AppSession, Desktop, wait_until  # noqa: E402

# Longer than the 300 ms in which an icon click after a focus-loss hide is
# ignored.
PAST_DEBOUNCE_S = 0.45


class DesktopTestCase(harness.PopupChecks, unittest.TestCase):
    """Starts a desktop and the application for each test."""

    def setUp(self):
        self.desktop = self.enterContext(Desktop())
        self.prepare(self.desktop)
        self.app = self.enterContext(AppSession(self.desktop))
        self.icon = self.desktop.tray_icon_window()
        self.popup = self.desktop.popup_window()

    def prepare(self, desktop):
        """Runs before the application starts."""

    def click_icon(self, button=1):
        self.desktop.xdotool("mousemove", "--window", self.icon, 8, 8, "click", button)

    def show_popup(self):
        self.click_icon()
        self.wait_popup(True)
        # WebDriver clicks need the page on screen.
        wait_until(lambda: self.app.execute("return document.visibilityState") == "visible", what="the page to show")

    def move_focus_elsewhere(self):
        other = self.desktop.open_other_window()
        self.desktop.xdotool("mousemove", "--window", other, 20, 20, "click", 1)
        return other


class TrayPopupTest(DesktopTestCase):
    def test_left_click_toggles_popup_just_below_the_icon(self):
        self.assertFalse(self.popup_visible(), "the popup starts hidden")
        self.desktop.screenshot("popup-closed")

        self.click_icon()
        self.wait_popup(True)
        icon = self.desktop.geometry(self.icon)
        popup = self.desktop.geometry(self.popup)
        work_area_top = int(self.desktop.run(["xprop", "-root", "_NET_WORKAREA"]).split("=")[1].split(",")[1])
        self.assertEqual((popup.width, popup.height), (380, 500))
        self.assertEqual(popup.x, icon.x - 190)
        # Right under the icon; a tray that is a pixel taller than the icon
        # keeps the popup off the panel.
        self.assertEqual(popup.y, max(icon.y + icon.height, work_area_top))
        wait_until(lambda: self.desktop.active_window() == self.popup,
                   what="the popup to take the focus")
        self.desktop.screenshot("popup-open")

        self.click_icon()
        self.wait_popup(False)
        # Hiding by a click is no focus loss: a click right after it counts.
        self.click_icon()
        self.wait_popup(True)

    def test_only_the_left_button_release_acts(self):
        self.click_icon(button=3)
        self.click_icon(button=2)
        self.assert_popup_stays(False)

        self.desktop.xdotool("mousemove", "--window", self.icon, 8, 8, "mousedown", 1)
        self.assert_popup_stays(False)
        self.desktop.xdotool("mouseup", 1)
        self.wait_popup(True)

        # The right button opens the tray menu, not the popup.
        self.click_icon(button=3)
        wait_until(lambda: [window for window in self.desktop.find_windows(class_name="brindlewick", only_visible=True)
                            if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in self.desktop.window_type(window)], what="the tray menu")
        self.desktop.xdotool("key", "Escape")

    def test_focus_loss_hides_and_a_click_right_after_is_ignored(self):
        # The other window opens first: a window manager gives a new window
        # the focus, and the focus loss under test is the click below, not
        # that one.
        other = self.desktop.open_other_window()
        self.show_popup()
        # One xdotool run: the icon click follows the focus change within
        # milliseconds.
        self.desktop.xdotool("mousemove", "--window", other, 20, 20, "click", 1,
                             "mousemove", "--window", self.icon, 8, 8, "click", 1)
        self.wait_popup(False)
        self.assert_popup_stays(False)

        time.sleep(PAST_DEBOUNCE_S)
        self.click_icon()
        self.wait_popup(True)

    def test_open_dialog_keeps_popup_on_focus_loss(self):
        self.show_popup()
        self.assertEqual(self.app.call("set_dialog_open", {"open": True}), {"ok": None})
        self.move_focus_elsewhere()
        self.assert_popup_stays(True)
        # Icon clicks still toggle the popup.
        self.click_icon()
        self.wait_popup(False)

        self.assertEqual(self.app.call("set_dialog_open", {"open": False}), {"ok": None})
        time.sleep(PAST_DEBOUNCE_S)
        self.show_popup()
        self.move_focus_elsewhere()
        self.wait_popup(False)


class PageTest(DesktopTestCase):
    FETCH = ("const [path, done] = arguments;"
             "fetch(path).then(r => r.text().then(body => done({status: r.status, type: r.headers.get('content-type'), body})),"
             "                 e => done({error: String(e)}));")

    def fetch(self, path):
        return self.app.execute_async(self.FETCH, path)

    def test_page_files_are_served_with_their_media_types(self):
        self.show_popup()
        script, stylesheet = self.app.execute(
            "return [document.querySelector('script[type=module]').getAttribute('src'),"
            "        document.querySelector('link[rel=stylesheet]').getAttribute('href')]")
        self.assertRegex(script, r"^/assets/index-[\w-]+\.js$")
        self.assertRegex(stylesheet, r"^/assets/index-[\w-]+\.css$")
        # The module ran and the stylesheet applies.
        self.assertTrue(self.app.execute("return getComputedStyle(document.querySelector('.search-input')).borderRadius !== '0px'"))

        index = self.fetch("/index.html")
        self.assertEqual((index["status"], index["type"]), (200, "text/html"))

        cases = [
            (script, "text/javascript", None),
            (stylesheet, "text/css", None),
            ("/no/such/file.js", "text/html", index["body"]),
            ("/INDEX.HTML", "text/html", index["body"]),
        ]
        for path, media_type, body in cases:
            with self.subTest(path=path):
                served = self.fetch(path)
                self.assertEqual((served["status"], served["type"]), (200, media_type))
                if body is not None:
                    self.assertEqual(served["body"], body)
                else:
                    self.assertGreater(len(served["body"]), 100)

    def test_navigation_away_from_the_page_is_refused(self):
        for target in ("https://example.com/", "brindlewick://elsewhere/index.html", "about:blank"):
            with self.subTest(target=target):
                self.app.execute("setTimeout(() => { location.href = arguments[0]; }, 0); window.open(arguments[0]);", target)
                time.sleep(0.5)
                self.assertEqual(self.app.execute("return location.href"), "brindlewick://localhost/index.html")
        self.assertEqual(self.app.call("get_projects_root"), {"ok": None})


class ClipboardTest(DesktopTestCase):
    def test_clicking_a_command_copies_it_and_marks_the_row(self):
        self.show_popup()
        self.app.click_text(".category-header", "Git - Basics")
        wait_until(lambda: self.app.texts(".row .command-name"), what="the category to expand")
        self.desktop.screenshot("popup-category-expanded")

        cases = [("Clone", "git clone "), ("Commit", 'git commit -m ""')]
        for name, command in cases:
            with self.subTest(name=name):
                self.app.click_text(".row", name)
                wait_until(lambda: self.desktop.clipboard() == command, what=f"{command!r} on the clipboard")
                self.assertEqual(self.app.texts(".row.copied .command-name"), [name])
                self.assertEqual(self.app.texts(".row.copied .copied-badge"), ["\u2713"])
                if name == "Clone":
                    self.desktop.screenshot("popup-row-copied")


class ProjectsTest(DesktopTestCase):
    def prepare(self, desktop):
        self.root = desktop.root / "My Projects"
        for name in ("Beta", "alpha", "gamma", ".git"):
            (self.root / name).mkdir(parents=True)
        (self.root / "notes.txt").write_text("not a project")
        (self.root / "linked").symlink_to(self.root / "alpha")
        self.launches = desktop.install_stand_in_terminal()

    def choose_folder_in_picker(self, folder):
        picker = wait_until(lambda: self.desktop.find_windows(name="Choose a Folder", only_visible=True),
                            what="the folder picker")[0]
        wait_until(lambda: self.desktop.active_window() == picker, what="the picker's focus")
        self.assertTrue(self.popup_visible(), "the popup stays open while the picker shows")
        self.desktop.xdotool("key", "--clearmodifiers", "ctrl+l")
        self.desktop.xdotool("type", "--delay", "5", str(folder))
        # The location bar completes a folder name with a selected "/";
        # without it, Return chooses the typed folder itself.
        time.sleep(0.4)
        self.desktop.xdotool("key", "Delete", "Return")
        wait_until(lambda: not self.desktop.find_windows(name="Choose a Folder", only_visible=True),
                   what="the picker to close")

    def project_section_names(self):
        return self.app.texts(".category-name")

    def test_chosen_folder_lists_projects_persists_and_opens_terminals(self):
        self.show_popup()
        self.app.click_css(".set-projects-btn")
        self.choose_folder_in_picker(self.root)
        wait_until(lambda: "Projects" in self.project_section_names(), what="the projects section")
        self.assertTrue(self.popup_visible())

        # The setting is written off the main thread, beside the listing.
        settings = self.desktop.app_data_dir / "settings.json"
        wait_until(settings.exists, what="the setting written")
        self.assertEqual(settings.read_bytes(), ('{\n  "projects_root": ' + json.dumps(str(self.root)) + "\n}").encode())

        self.app.click_text(".category-header", "Projects")
        wait_until(lambda: self.app.texts(".row .command-name") == ["alpha", "Beta", "gamma"],
                   what="the sorted project rows")

        self.app.click_text(".row", "Beta")
        launch = json.loads(wait_until(lambda: self.launches.exists() and self.launches.read_text(),
                                       what="the terminal launch"))
        project = str(self.root / "Beta")
        self.assertEqual(launch, {"cwd": project, "argv": [f"--dir={project}"]})
        # The folder goes into the recent list once the terminal has started.
        recent = self.desktop.home / ".local/state/brindlewick/recent.json"
        wait_until(lambda: recent.exists() and project in recent.read_text(), what="the project in the recent list")

        # A restarted application shows the same folder.
        self.app.stop()
        self.app = self.enterContext(AppSession(self.desktop))
        self.popup = self.desktop.popup_window()
        self.icon = self.desktop.tray_icon_window()
        self.assertEqual(self.app.call("get_projects_root"), {"ok": str(self.root)})
        self.show_popup()
        wait_until(lambda: "Projects" in self.project_section_names(), what="the projects section after a restart")
        # The project opened before the restart is listed as recent, above the projects.
        wait_until(lambda: self.project_section_names()[:2] == ["Recent", "Projects"], what="the Recent section")
        self.assertEqual(self.app.texts(".category-count")[:2], ["1", "3"])

    def test_gear_button_changes_the_folder_and_cancel_keeps_it(self):
        other = self.desktop.root / "Other"
        (other / "zeta").mkdir(parents=True)
        self.assertEqual(self.app.call("set_projects_root", {"path": str(self.root)}), {"ok": None})
        self.app.stop()
        self.app = self.enterContext(AppSession(self.desktop))
        self.popup = self.desktop.popup_window()
        self.icon = self.desktop.tray_icon_window()
        self.show_popup()
        wait_until(lambda: "Projects" in self.project_section_names(), what="the projects section")

        self.app.click_css(".gear-btn")
        self.choose_folder_in_picker(other)
        self.app.click_text(".category-header", "Projects")
        wait_until(lambda: self.app.texts(".row .command-name") == ["zeta"], what="the new folder's projects")

        self.app.click_css(".gear-btn")
        wait_until(lambda: self.desktop.find_windows(name="Choose a Folder", only_visible=True), what="the folder picker")
        self.desktop.xdotool("key", "Escape")
        wait_until(lambda: not self.desktop.find_windows(name="Choose a Folder", only_visible=True),
                   what="the picker to close")
        self.assertEqual(self.app.call("get_projects_root"), {"ok": str(other)})
        # The page has turned the dialog flag off again: focus loss hides.
        self.move_focus_elsewhere()
        self.wait_popup(False)


class BridgeTest(DesktopTestCase):
    def test_refused_and_unknown_calls_fail(self):
        cases = [
            ("plugin:dialog|save", {"options": {}}, "dialog.save not allowed"),
            ("plugin:dialog|message", {"message": "hi"}, "dialog.message not allowed"),
            ("plugin:clipboard-manager|read_text", {}, "clipboard-manager.read_text not allowed"),
            ("plugin:window|set_position", {"label": "main", "value": {"Physical": {"x": 0, "y": 0}}}, "not allowed"),
            ("List_projects", {}, "command List_projects not found"),
        ]
        for cmd, args, message in cases:
            with self.subTest(cmd=cmd):
                answer = self.app.call(cmd, args)
                self.assertIn("error", answer)
                self.assertIn(message, answer["error"])

    def test_argument_errors_change_nothing(self):
        self.desktop.set_clipboard("before")
        wait_until(lambda: self.desktop.clipboard() == "before", what="the clipboard")
        settings = self.desktop.app_data_dir / "settings.json"
        cases = [
            ("set_projects_root", {"path": None}, "invalid args `path` for command `set_projects_root`"),
            ("set_projects_root", {}, "missing required key path"),
            ("open_terminal_at", {"path": 7}, "invalid args `path` for command `open_terminal_at`"),
            ("set_dialog_open", {"open": "true"}, "invalid args `open` for command `set_dialog_open`"),
            ("set_dialog_open", {}, "missing required key open"),
            ("plugin:clipboard-manager|write_text", {"text": 5}, "invalid args `text`"),
            ("plugin:dialog|open", {"options": {"directory": False}}, "single folder"),
        ]
        for cmd, args, message in cases:
            with self.subTest(cmd=cmd, args=args):
                answer = self.app.call(cmd, args)
                self.assertIn("error", answer)
                self.assertIn(message, answer["error"])

        self.assertFalse(settings.exists())
        self.assertEqual(self.app.call("get_projects_root"), {"ok": None})
        self.assertEqual(self.desktop.clipboard(), "before")
        self.assertFalse(self.desktop.find_windows(name="Choose a Folder", only_visible=True))
        # The dialog flag is still off: losing the focus hides the popup.
        self.show_popup()
        self.move_focus_elsewhere()
        self.wait_popup(False)

    def test_malformed_messages_are_answered_with_an_error(self):
        for message in ("list_projects", ["list_projects"], {"cmd": 5}, {"cmd": "list_projects", "args": [1]}):
            with self.subTest(message=message):
                answer = self.app.execute_async(
                    "const [message, done] = arguments;"
                    "window.webkit.messageHandlers.bridge.postMessage(message).then(v => done({ok: v}), e => done({error: e.message}));",
                    message)
                self.assertIn("invalid bridge message", answer.get("error", ""))


class StartupTest(unittest.TestCase):
    def run_app(self, args=(), env=None):
        return subprocess.run([harness.app_binary(), *args], env=env, capture_output=True, text=True, timeout=60)

    def test_fatal_start_up_failures(self):
        no_display = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        cases = [
            ([], dict(no_display), 101, "error while running the application: cannot open the X11 display (DISPLAY is not set)\n"),
            ([], dict(no_display, DISPLAY=":999"), 101, "error while running the application: cannot open the X11 display :999\n"),
            (["--verbose"], dict(no_display), 2, 'brindlewick: unknown option "--verbose"; see brindlewick --help\n'),
        ]
        for args, env, status, message in cases:
            with self.subTest(args=args, display=env.get("DISPLAY")):
                result = self.run_app(args, env)
                self.assertEqual((result.returncode, result.stderr), (status, message))

    def test_without_the_switch_webdriver_gets_no_session(self):
        with Desktop() as desktop:
            session = AppSession(desktop)
            session.start_driver()
            with self.assertRaises(OSError):  # the request times out
                session.request_session(args=[], timeout=8)
            self.assertEqual(len(session.app_pids()), 1, "the application runs, just without automation")
            session.stop()


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
