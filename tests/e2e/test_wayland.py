"""End-to-end tests of the Brindlewick binary on a Wayland desktop: headless
sway with swaybar as the tray host.

Run one class with `python3 tests/e2e/test_wayland.py -v LayerShellPopupTest`,
or all of them through CTest (`ctest --preset default -L e2e`).

There is no pointer on a headless sway, so a click on the icon is what
swaybar makes of one: it calls the item's Activate(x, y) over D-Bus with the
click point in the layout's logical pixels. The tests do the same, at the
middle of the icon that swaybar paints.
"""

import json
import re
import subprocess
import time
import unittest

import harness
from harness import AppSession, app_binary, wait_until
from tray_hosts import Bus
from wayland_desktop import OUTPUT_HEIGHT, OUTPUT_WIDTH, KWinDesktop, NoLayerShellDesktop, WaylandApp, WaylandDesktop

POPUP_WIDTH = 380
POPUP_HEIGHT = 500
# Longer than the 300 ms in which an icon click after a focus-loss hide is
# ignored.
PAST_DEBOUNCE_S = 0.45


class SwayTestCase(unittest.TestCase):
    scale = 1

    def start_desktop(self):
        self.desktop = self.enterContext(WaylandDesktop(scale=self.scale))

    def item(self, pid):
        """The application's bus name, once swaybar's watcher has its item.
        Asked again each time: the first connection of the program's process
        may be its start's, which goes when the program proper takes over."""
        def registered():
            name = self.desktop.name_of_process(pid)
            items = self.desktop.registered_items()
            return name if name and any(entry == name or entry.startswith(name + "/") for entry in items) else None

        return wait_until(registered, timeout=20, what="the item to register with swaybar's watcher")

    def click_icon(self):
        """Activate where swaybar shows the icon, as swaybar does on a click."""
        point = wait_until(self.desktop.tray_icon_point, what="the icon on the bar")
        self.assertEqual(self.desktop.activate_item(self.item_name, *point).strip(), "()")
        return point

    def popup_box(self):
        """The popup's rectangle on the screen in logical pixels, or None."""
        box = self.desktop.popup_box()
        return tuple(value // self.scale for value in box) if box else None

    def wait_popup(self, visible):
        return wait_until(lambda: (self.popup_box() if visible else self.popup_box() is None),
                          what=f"the popup to be {'shown' if visible else 'hidden'}")


class PageSessionTestCase(SwayTestCase):
    """The program started by WebDriver on sway, with `environment` added to
    the desktop's."""

    environment = {}

    def setUp(self):
        self.start_desktop()
        self.desktop.env.update(self.environment)
        self.app = self.enterContext(AppSession(self.desktop))
        self.item_name = self.item(self.app.app_pids()[0])

    def show_popup(self):
        click = self.click_icon()
        box = self.wait_popup(True)
        wait_until(lambda: self.app.execute("return document.visibilityState") == "visible", what="the page to show")
        return click, box

    def picker(self):
        """The program's folder picker window as sway lists it, or None."""
        return next((view for view in self.desktop.views()
                     if view.get("pid") in self.app.app_pids() and view.get("name") == "Choose a Folder"), None)


class LayerShellPopupTest(PageSessionTestCase):
    """The Wayland backend: the popup is a layer surface under swaybar's icon."""

    def test_activate_at_the_icon_opens_the_popup_under_it_as_a_layer_surface(self):
        self.assertIsNone(self.popup_box(), "the popup starts hidden")
        click, box = self.show_popup()
        _, bar_bottom, _, _ = self.desktop.work_area()
        expected_x = min(max(click[0] - 190, 0), OUTPUT_WIDTH - POPUP_WIDTH)
        self.assertEqual(box, (expected_x, bar_bottom, POPUP_WIDTH, POPUP_HEIGHT))
        self.desktop.screenshot("wayland-popup-open")
        # A layer surface is no window of sway's, and no X11 client ran.
        self.assertEqual([view for view in self.desktop.views() if view.get("pid") in self.app.app_pids()], [])
        self.assertEqual(self.desktop.xwayland_servers(), [])

        self.click_icon()
        self.wait_popup(False)
        self.click_icon()
        self.wait_popup(True)

    def test_a_point_inside_the_icon_opens_the_popup_at_the_trays_end(self):
        # waybar before 0.9.23 sends the point inside the icon, 10, 15 on
        # every click; the popup goes to the bar's right end, where the tray
        # is, below the bar.
        self.assertEqual(self.desktop.activate_item(self.item_name, 10, 15).strip(), "()")
        box = self.wait_popup(True)
        _, bar_bottom, _, _ = self.desktop.work_area()
        self.assertEqual(box, (OUTPUT_WIDTH - POPUP_WIDTH, bar_bottom, POPUP_WIDTH, POPUP_HEIGHT))
        self.desktop.activate_item(self.item_name, 10, 15)
        self.wait_popup(False)

        # A point beyond the output is no screen position either.
        self.desktop.activate_item(self.item_name, OUTPUT_WIDTH + 200, 10)
        self.assertEqual(self.wait_popup(True), (OUTPUT_WIDTH - POPUP_WIDTH, bar_bottom, POPUP_WIDTH, POPUP_HEIGHT))
        self.desktop.activate_item(self.item_name, 10, 15)
        self.wait_popup(False)

        # A host that sends real positions keeps the popup under the click.
        self.desktop.activate_item(self.item_name, 300, 10)
        self.assertEqual(self.wait_popup(True), (110, bar_bottom, POPUP_WIDTH, POPUP_HEIGHT))
        self.desktop.activate_item(self.item_name, 10, 15)
        self.wait_popup(False)

        # With the bar at the bottom, sway says so: the popup opens above it,
        # at its right end, and under a real click point above it too.
        self.desktop.move_bar("bottom")
        _, _, _, free_height = self.desktop.work_area()
        self.desktop.activate_item(self.item_name, 10, 15)
        self.assertEqual(self.wait_popup(True), (OUTPUT_WIDTH - POPUP_WIDTH, free_height - POPUP_HEIGHT, POPUP_WIDTH, POPUP_HEIGHT))
        self.desktop.screenshot("wayland-popup-bottom-bar")
        self.desktop.activate_item(self.item_name, 10, 15)
        self.wait_popup(False)
        self.desktop.activate_item(self.item_name, 300, OUTPUT_HEIGHT - 10)
        self.assertEqual(self.wait_popup(True), (110, free_height - POPUP_HEIGHT, POPUP_WIDTH, POPUP_HEIGHT))

    def test_typing_reaches_the_search_field(self):
        self.show_popup()
        # The page does not put the caret into the field by itself; the test
        # does, so that what is tested is the keys' way from the compositor
        # to the page.
        self.app.execute("document.querySelector('.search-input').focus()")
        self.desktop.type_text("clone")
        wait_until(lambda: self.app.execute("return document.querySelector('.search-input').value") == "clone",
                   what="the typed text in the search field")
        self.assertTrue(self.app.execute("return document.activeElement === document.querySelector('.search-input')"))

    def test_another_window_taking_the_focus_hides_it_unless_a_dialog_is_open(self):
        self.show_popup()
        self.assertEqual(self.app.call("set_dialog_open", {"open": True}), {"ok": None})
        self.desktop.open_other_window()
        time.sleep(0.6)
        self.assertIsNotNone(self.popup_box(), "a dialog of the page keeps the popup open")
        self.assertEqual(self.app.call("set_dialog_open", {"open": False}), {"ok": None})
        self.click_icon()
        self.wait_popup(False)

        time.sleep(PAST_DEBOUNCE_S)
        self.show_popup()
        other = self.desktop.open_other_window()
        self.wait_popup(False)
        wait_until(lambda: (self.desktop.focused_view() or {}).get("id") == other["id"], what="the other window's focus")

        time.sleep(PAST_DEBOUNCE_S)
        self.show_popup()

    def test_a_copy_stays_on_the_wayland_clipboard_after_the_popup_hides(self):
        self.show_popup()
        self.app.click_text(".category-header", "Git - Basics")
        wait_until(lambda: self.app.texts(".row .command-name"), what="the category to expand")
        self.app.click_text(".row", "Clone")
        wait_until(lambda: self.desktop.clipboard() == "git clone ", what="the copy on the clipboard")

        self.desktop.open_other_window()
        self.wait_popup(False)
        self.assertEqual(self.desktop.clipboard(), "git clone ")

    def test_the_folder_picker_gets_the_keyboard_and_hands_it_back(self):
        _, box = self.show_popup()
        self.app.click_css(".set-projects-btn")

        wait_until(lambda: (self.picker() or {}).get("focused"), what="the folder picker with the focus")
        # sway tiles the picker over the whole output; the popup steps below
        # it, so that nothing of the picker (its Select button) is covered.
        self.desktop.screenshot("wayland-folder-picker")
        self.wait_popup(False)
        self.assertEqual(self.app.execute("return document.visibilityState"), "visible", "the popup is still shown")
        # Closed as its window's close button closes it.
        self.desktop.swaymsg(f"[con_id={self.picker()['id']}]", "kill")
        wait_until(lambda: self.picker() is None, what="the picker to close")
        self.assertEqual(self.wait_popup(True), box, "the popup comes back where it was")

        # The popup has the keyboard again.
        self.app.execute("document.querySelector('.search-input').focus()")
        self.desktop.type_text("branch")
        wait_until(lambda: self.app.execute("return document.querySelector('.search-input').value") == "branch",
                   what="the typed text in the search field")

    def test_a_project_opens_a_terminal(self):
        root = self.desktop.root / "My Projects"
        for name in ("Beta", "alpha"):
            (root / name).mkdir(parents=True)
        launches = self.desktop.install_stand_in_terminal()
        self.assertEqual(self.app.call("set_projects_root", {"path": str(root)}), {"ok": None})
        self.app.execute("location.reload()")
        self.app.wait_for_page()
        self.show_popup()

        self.app.click_text(".category-header", "Projects")
        wait_until(lambda: self.app.texts(".row .command-name") == ["alpha", "Beta"], what="the project rows")
        self.app.click_text(".row", "Beta")
        launch = json.loads(wait_until(lambda: launches.exists() and launches.read_text(), what="the terminal launch"))
        self.assertEqual(launch["cwd"], str(root / "Beta"))


class ExclusiveKeyboardTest(PageSessionTestCase):
    """Layer shell 3 (KWin 5.27) has no on-demand keyboard: the popup holds
    the keyboard while it shows and hides on a press outside it. sway is told
    to be taken for version 3."""

    environment = {"BRINDLEWICK_LAYER_SHELL_VERSION": "3"}

    def test_typing_reaches_the_page_and_a_press_outside_hides_the_popup(self):
        _, box = self.show_popup()
        self.app.execute("document.querySelector('.search-input').focus()")
        self.desktop.type_text("clone")
        wait_until(lambda: self.app.execute("return document.querySelector('.search-input').value") == "clone",
                   what="the typed text in the search field")

        # A press inside the popup is the popup's own.
        x, y, width, height = box
        self.desktop.press_at(x + width // 2, y + height - 20)
        time.sleep(PAST_DEBOUNCE_S)
        self.assertIsNotNone(self.popup_box(), "a press inside keeps the popup")

        # A press on the desktop beside it hides it, and so does a press on
        # the bar.
        self.desktop.press_at(100, 400)
        self.wait_popup(False)
        time.sleep(PAST_DEBOUNCE_S)
        self.show_popup()
        self.desktop.press_at(600, 5)
        self.wait_popup(False)

        # Nothing of the catcher stays: the desktop takes presses again, and
        # another window gets the keyboard.
        time.sleep(PAST_DEBOUNCE_S)
        self.show_popup()
        self.desktop.press_at(100, 400)
        self.wait_popup(False)
        other = self.desktop.open_other_window()
        wait_until(lambda: (self.desktop.focused_view() or {}).get("id") == other["id"], what="the other window's focus")
        self.assertNotIn("layer shell version", self.desktop.log(harness.app_binary()))

    def test_the_folder_picker_gets_the_keyboard_and_the_pointer_and_hands_them_back(self):
        self.show_popup()
        self.app.click_css(".set-projects-btn")

        wait_until(lambda: (self.picker() or {}).get("focused"), what="the folder picker with the focus")
        # Its presses are its own while it shows.
        rect = self.picker()["rect"]
        self.desktop.press_at(rect["x"] + 20, rect["y"] + rect["height"] // 2)
        time.sleep(PAST_DEBOUNCE_S)
        # The popup, stepped below the picker, is still shown.
        self.assertEqual(self.app.execute("return document.visibilityState"), "visible",
                         "a press on the picker keeps the popup")
        self.assertTrue(self.picker()["focused"])
        self.desktop.swaymsg(f"[con_id={self.picker()['id']}]", "kill")
        wait_until(lambda: self.picker() is None, what="the picker to close")
        self.wait_popup(True)

        # The popup has the keyboard again, and a press outside hides it.
        self.app.execute("document.querySelector('.search-input').focus()")
        self.desktop.type_text("branch")
        wait_until(lambda: self.app.execute("return document.querySelector('.search-input').value") == "branch",
                   what="the typed text in the search field")
        self.desktop.press_at(100, 400)
        self.wait_popup(False)


class NoTrayHostTest(SwayTestCase):
    """Without a bar there is no StatusNotifierWatcher; Wayland has no XEmbed
    tray to fall back to."""

    def test_without_a_tray_host_the_program_stays_on_wayland(self):
        self.desktop = self.enterContext(WaylandDesktop(bar=False))
        app = self.enterContext(WaylandApp(self.desktop, app_binary()))
        wait_until(lambda: "no system tray was found" in self.desktop.log(app.binary), timeout=20,
                   what="the note that no tray shows the icon")
        self.assertTrue(app.running(), self.desktop.log(app.binary))
        # It made no X11 connection: XWayland, which starts for the first X11
        # client, never started. (A bar that comes later gets the icon:
        # LateBarTest.)
        self.assertEqual(self.desktop.xwayland_servers(), [])


class LateBarTest(SwayTestCase):
    """A bar that starts after the program (`exec brindlewick` winning the
    race at login), and a bar that restarts: each new watcher gets the item."""

    def test_a_later_bar_and_a_restarted_bar_get_the_item(self):
        self.desktop = self.enterContext(WaylandDesktop(bar="late"))
        app = self.enterContext(WaylandApp(self.desktop, app_binary()))
        # The bar comes after the program's own look for a tray, which finds
        # none.
        wait_until(lambda: "no system tray was found" in self.desktop.log(app.binary), timeout=20,
                   what="the note that no tray shows the icon")
        self.assertTrue(app.running(), self.desktop.log(app.binary))

        self.desktop.start_bar()
        self.item_name = self.item(app.pid())
        self.click_icon()
        self.wait_popup(True)
        self.click_icon()
        self.wait_popup(False)

        for restart in range(2):
            with self.subTest(restart=restart):
                self.desktop.restart_bar()
                self.assertEqual(self.item(app.pid()), self.item_name)
                self.click_icon()
                self.wait_popup(True)
                self.click_icon()
                self.wait_popup(False)
        self.assertTrue(app.running(), self.desktop.log(app.binary))


class ScaledOutputTest(SwayTestCase):
    """At output scale 2 the popup's buffer has twice its size each way; at
    scale 4 the same output is smaller than the popup."""

    scale = 2

    def test_the_popup_is_drawn_at_the_outputs_full_resolution_and_fits_a_smaller_output(self):
        self.start_desktop()
        app = self.enterContext(WaylandApp(self.desktop, app_binary()))
        self.item_name = self.item(app.pid())
        self.click_icon()
        self.wait_popup(True)
        shot = self.desktop.screenshot("wayland-popup-scale-2")
        x, y, width, height = self.desktop.painted_box(shot, "#1a1a2e")
        self.assertEqual((width, height), (2 * POPUP_WIDTH, 2 * POPUP_HEIGHT))
        self.assertEqual(y, 2 * self.desktop.work_area()[1])
        box = self.popup_box()

        # The same 2560 × 1600 pixels at scale 4: 640 × 400 logical pixels,
        # less than the popup's height below the bar. The popup that shows
        # follows: it stays at the icon's end, as tall as the bar leaves room
        # for (the page scrolls inside it).
        self.desktop.set_scale(4, width=640, height=400)
        self.scale = 4
        _, bar_bottom, _, free_height = self.desktop.work_area()
        fitted = (640 - POPUP_WIDTH, bar_bottom, POPUP_WIDTH, free_height)
        wait_until(lambda: self.popup_box() == fitted, what="the popup to fit the small output")
        self.desktop.screenshot("wayland-popup-small-output")

        # Shown as it is on screen: one click hides it, the next shows it
        # again, fitted.
        self.click_icon()
        self.wait_popup(False)
        time.sleep(PAST_DEBOUNCE_S)
        self.click_icon()
        self.assertEqual(self.wait_popup(True), fitted)

        # Back at 1280 × 800, the popup that shows is whole again, where it
        # was on the small output.
        self.desktop.set_scale(2)
        self.scale = 2
        wait_until(lambda: self.popup_box() == (640 - POPUP_WIDTH, box[1], POPUP_WIDTH, POPUP_HEIGHT),
                   what="the popup whole again")


class ScaleChangeTest(SwayTestCase):
    """The output's scale changes while the program runs: the popup is drawn
    at the new scale, pixel for pixel as a fresh start at that scale draws it."""

    # A caret that blinks differs a little; a blurred or blank page differs
    # in tens of thousands of pixels.
    SAME_PICTURE = 2000

    def open_and_picture(self, name):
        """Opens the popup with a click on the icon and returns its picture,
        once the page is drawn."""
        self.click_icon()
        self.wait_popup(True)
        # The page is drawn when a picture no longer changes over the last
        # few screenshots, about a second, but for the caret's blinking: on
        # a loaded machine the search field's focus ring can come a moment
        # after the list is drawn.
        pictures = [self.desktop.popup_pixels(name)]

        def settled():
            pictures.append(self.desktop.popup_pixels(name))
            recent = pictures[-4:]
            if len(recent) < 4 or not all(recent):
                return None
            for earlier in recent[:-1]:
                differing = self.desktop.differing_pixels(earlier, recent[-1])
                if differing is None or differing >= self.SAME_PICTURE:
                    return None
            return recent[-1]

        return wait_until(settled, timeout=30, interval=0.3, what="the popup's page to be drawn")

    def close(self):
        self.click_icon()
        self.wait_popup(False)

    def fresh_picture(self, scale):
        with WaylandDesktop(scale=scale) as desktop:
            self.desktop = desktop
            app = WaylandApp(desktop, app_binary())
            with app:
                self.item_name = self.item(app.pid())
                picture = self.open_and_picture(f"fresh-{scale}")
                kept = harness.artifacts_dir() / f"wayland-popup-fresh-scale-{scale}.png"
                kept.write_bytes(picture.read_bytes())
                return kept

    @staticmethod
    def below_search_row(picture):
        """The picture without its top eighth: the search row, whose focus
        ring and caret come when the compositor gives the popup the keyboard,
        which on a loaded machine can be after the page is drawn."""
        cropped = picture.with_name(f"{picture.stem}-list.png")
        subprocess.run(["convert", str(picture), "-gravity", "South", "-crop", "100%x87%+0+0", "+repage", str(cropped)],
                       check=True)
        return cropped

    def assert_same_picture(self, picture, reference):
        differing = self.desktop.differing_pixels(self.below_search_row(picture), self.below_search_row(reference))
        self.assertIsNotNone(differing, "the pictures could not be compared")
        self.assertLess(differing, self.SAME_PICTURE, f"{picture} differs from {reference}")

    def test_a_scale_change_redraws_the_popup_as_a_fresh_start_draws_it(self):
        reference_2 = self.fresh_picture(2)

        self.start_desktop()
        app = self.enterContext(WaylandApp(self.desktop, app_binary()))
        self.item_name = self.item(app.pid())
        reference_1 = self.open_and_picture("scale-1")
        self.close()

        self.desktop.set_scale(2)
        picture = self.open_and_picture("changed-to-2")
        (harness.artifacts_dir() / "wayland-popup-changed-to-scale-2.png").write_bytes(picture.read_bytes())
        self.assert_same_picture(picture, reference_2)

        self.close()
        self.desktop.set_scale(1)
        picture = self.open_and_picture("changed-back-to-1")
        self.assert_same_picture(picture, reference_1)


class XWaylandFallbackTest(SwayTestCase):
    """BRINDLEWICK_BACKEND=x11 runs on the same desktop through XWayland."""

    def test_forced_x11_backend_runs_through_xwayland(self):
        self.start_desktop()
        app = self.enterContext(WaylandApp(self.desktop, app_binary(), backend="x11"))
        self.item_name = self.item(app.pid())
        self.click_icon()

        def popup_view():
            return next((view for view in self.desktop.views()
                         if view.get("pid") == app.pid() and view.get("shell") == "xwayland"), None)

        view = wait_until(popup_view, what="the popup as an XWayland window")
        rect = view["rect"]
        self.assertEqual((rect["width"], rect["height"]), (POPUP_WIDTH, POPUP_HEIGHT))
        self.assertTrue(0 <= rect["x"] <= OUTPUT_WIDTH - POPUP_WIDTH and 0 <= rect["y"] <= OUTPUT_HEIGHT - POPUP_HEIGHT)
        self.desktop.screenshot("xwayland-popup-open")
        self.assertNotEqual(self.desktop.xwayland_servers(), [])

        self.click_icon()
        wait_until(lambda: popup_view() is None, what="the popup to hide")


# KWin names a layer surface after the executable: the program proper runs
# as brindlewick-app behind the `brindlewick` that users type.
KWIN_NAMES = ("brindlewick", "brindlewick-app")


class KWinTest(unittest.TestCase):
    """KDE Plasma's compositor (KWin 5.27, layer shell 3): the popup is a
    layer surface at the top centre after --toggle, with exclusive keyboard,
    and nothing on standard error about it."""

    def test_toggle_maps_the_popup_at_the_top_centre_with_the_keyboard(self):
        desktop = self.enterContext(KWinDesktop())
        binary = app_binary()
        app = WaylandApp(desktop, binary)
        # The client's side of the protocol, to see which keyboard mode the
        # popup asks for.
        app.env["WAYLAND_DEBUG"] = "1"
        self.enterContext(app)
        # The running program takes the application's name on the bus; the
        # --toggle that follows goes to it.
        wait_until(lambda: Bus(desktop).owner("dev.brindlewick.app"), timeout=20, what="the program on the bus")

        toggled = desktop.run([binary, "--toggle"], check=False, capture_all=True)
        self.assertEqual((toggled.returncode, toggled.stderr), (0, ""))

        def popup():
            return next((window for window in desktop.windows()
                         if window["name"] in KWIN_NAMES and window["width"] == POPUP_WIDTH), None)

        window = wait_until(popup, timeout=15, interval=0.5, what="the popup in KWin's windows")
        self.assertEqual((window["x"], window["y"], window["height"]), ((OUTPUT_WIDTH - POPUP_WIDTH) // 2, 0, POPUP_HEIGHT))
        self.assertTrue(window["active"], "the popup has the keyboard")
        # The catcher of presses outside covers the output below it.
        self.assertIn((0, 0, OUTPUT_WIDTH, OUTPUT_HEIGHT), [(w["x"], w["y"], w["width"], w["height"])
                                                            for w in desktop.windows() if w["name"] in KWIN_NAMES])

        log = desktop.log(binary)
        self.assertRegex(log, r'global\(\d+, "zwlr_layer_shell_v1", 3\)', "KWin offers layer shell 3")
        self.assertRegex(log, r'get_layer_surface\(.*"brindlewick"\)')
        popup_surface = re.search(r'get_layer_surface\(new id (zwlr_layer_surface_v1@\d+),.*"brindlewick"\)', log).group(1)
        self.assertIn(f"{popup_surface}.set_keyboard_interactivity(1)", log, "exclusive keyboard")
        # Only the protocol's own lines, the note that there is no tray and the
        # one that says how to bind the hotkey where no portal offers it.
        others = [line for line in log.splitlines()
                  if line.strip() and not re.match(r"\[\s*\d+\.\d+\]", line) and "no system tray was found" not in line
                  and "offers no global" not in line]
        self.assertEqual(others, [])

        desktop.run([binary, "--toggle"])
        wait_until(lambda: popup() is None, timeout=15, interval=0.5, what="the popup to hide")


class NoLayerShellTest(unittest.TestCase):
    """A Wayland compositor without layer shell (as GNOME's): the program
    runs on X11 through XWayland, unless told to use Wayland."""

    def test_the_program_takes_xwayland_and_forcing_wayland_is_refused(self):
        desktop = self.enterContext(NoLayerShellDesktop())
        binary = app_binary()
        # First, with no instance running (a running one would only be asked to show its popup).
        forced = desktop.run(["env", "BRINDLEWICK_BACKEND=wayland", binary], check=False, capture_all=True)
        self.assertEqual((forced.returncode, forced.stderr.splitlines()[-1:]),
                         (101, ["error while running the application: BRINDLEWICK_BACKEND=wayland: the compositor"
                                " does not offer the layer-shell protocol, which the popup needs"]))

        app = self.enterContext(WaylandApp(desktop, binary))
        wait_until(lambda: desktop.x11_windows("brindlewick"), timeout=20, what="the popup's X11 window")
        self.assertTrue(app.running())
        # One line says why the popup is an X11 window here; GTK, which never
        # opened the Wayland display, has nothing to warn about.
        wait_until(lambda: "no system tray was found" in desktop.log(binary), timeout=20, what="the tray's note")
        lines = [line for line in desktop.log(binary).splitlines()
                 if "no system tray was found" not in line and "offers no global" not in line]
        self.assertEqual(lines, ["brindlewick: the Wayland compositor offers no layer shell, so the popup is an X11 window"
                                 " (through XWayland) that the compositor places where it likes"])


if __name__ == "__main__":
    # The desktop brings its own session bus.
    unittest.main()
