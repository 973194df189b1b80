"""End-to-end tests of the StatusNotifierItem tray and its XEmbed fallback.

Run one class with `python3 tests/e2e/test_tray_sni.py -v WatcherTest`, or all
of them through CTest (`ctest --preset default -L e2e`). BRINDLEWICK_APP names
the binary and BRINDLEWICK_SNI_WATCHER the tests' own watcher.
"""

import re
import subprocess
import time
import unittest
from pathlib import Path

import harness
from harness import Desktop, wait_until
from tray_hosts import App, Bus, SniWatcher, TwoMonitorDesktop, XfcePanel

ICON_PNG = Path(__file__).resolve().parents[2] / "icons" / "32x32.png"


class TrayTestCase(harness.FoundPopupChecks, unittest.TestCase):

    def wait_popup_focused(self):
        wait_until(lambda: self.desktop.active_window() == self.popup,
                   what="the popup to take the focus")


class WatcherTest(TrayTestCase):
    """The item against the tests' own watcher, driven with gdbus."""

    def setUp(self):
        self.desktop = self.enterContext(Desktop(with_tray=False))
        self.bus = Bus(self.desktop)
        self.watcher = SniWatcher(self.desktop)
        self.app = self.enterContext(App(self.desktop))
        self.item = self.watcher.wait_for_item()

    def activate(self, x=100, y=10):
        self.assertEqual(self.bus.item_call(self.item, "Activate", x, y).strip(), "()")

    def test_item_registers_its_unique_name_and_offers_the_default_icon(self):
        self.assertEqual(self.item, self.app.bus_name())
        properties = self.bus.item_properties(self.item)
        for name, value in [("Category", "'ApplicationStatus'"), ("Id", "'brindlewick'"), ("Title", "'Brindlewick'"),
                            ("Status", "'Active'"), ("ItemIsMenu", "false")]:
            with self.subTest(property=name):
                self.assertIn(f"'{name}': <{value}>", properties)

        pixmap = re.search(r"'IconPixmap': <\[\((\d+), (\d+), \[byte ([^\]]*)\]\)\]>", properties)
        self.assertIsNotNone(pixmap, properties[:400])
        self.assertEqual((int(pixmap.group(1)), int(pixmap.group(2))), (32, 32))
        argb = bytes(int(value, 16) for value in pixmap.group(3).split(", "))
        rgba = subprocess.run(["convert", str(ICON_PNG), "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
        self.assertEqual(len(rgba), 32 * 32 * 4)
        # ARGB32 in network byte order: each pixel's alpha byte comes first.
        expected = b"".join(rgba[i + 3:i + 4] + rgba[i:i + 3] for i in range(0, len(rgba), 4))
        self.assertEqual(argb, expected)

    def test_activate_toggles_the_popup_and_the_other_methods_change_nothing(self):
        self.assertFalse(self.popup_visible())
        self.activate()
        self.wait_popup(True)
        self.wait_popup_focused()
        popup = self.desktop.geometry(self.popup)
        self.assertEqual((popup.width, popup.height), (380, 500))

        for method, args in [("SecondaryActivate", (100, 10)), ("ContextMenu", (100, 10)), ("Scroll", (1, "vertical"))]:
            with self.subTest(method=method):
                self.assertEqual(self.bus.item_call(self.item, method, *args).strip(), "()")
                self.assert_popup_stays(True, seconds=0.3)

        self.activate()
        self.wait_popup(False)
        # A host that sends Activate only for a double click sends one call
        # per double click: each one toggles.
        self.activate()
        self.wait_popup(True)
        self.activate()
        self.wait_popup(False)

    def test_a_restarted_watcher_gets_the_item_again_once_its_host_is_there(self):
        self.watcher.stop()
        self.assertTrue(self.app.running())

        # The panel's new watcher takes the name before its tray registers as
        # the host: the item waits for the host and does not fall back.
        restarted = SniWatcher(self.desktop, host=False)
        time.sleep(0.5)
        self.assertEqual(restarted.items(), [])
        restarted.register_host()
        self.assertEqual(restarted.wait_for_item(), self.item)

        self.activate()
        self.wait_popup(True)


class FallbackTest(TrayTestCase):
    """Without a usable StatusNotifierWatcher the icon goes to the XEmbed tray."""

    def test_without_watcher_or_host_the_icon_goes_to_the_xembed_tray(self):
        for host in ("no watcher", "a watcher without a host"):
            with self.subTest(host=host), Desktop() as desktop:
                self.desktop = desktop
                watcher = SniWatcher(desktop, host=False) if host != "no watcher" else None
                with App(desktop):
                    self._popup = None
                    icon = desktop.tray_icon_window()
                    desktop.xdotool("mousemove", "--window", icon, 8, 8, "click", 1)
                    self.wait_popup(True)
                    if watcher:
                        self.assertEqual(watcher.items(), [])


class PlacementTest(TrayTestCase):
    """Activate(x, y) at points on two monitors with panels at the top of one
    and the bottom of the other: the popup lies inside the work area of the
    monitor under the point, next to its panel."""

    def setUp(self):
        self.desktop = self.enterContext(TwoMonitorDesktop())
        self.bus = Bus(self.desktop)
        self.watcher = SniWatcher(self.desktop)
        self.app = self.enterContext(App(self.desktop))
        self.item = self.watcher.wait_for_item()

    def test_popup_lies_in_the_work_area_of_the_clicked_monitor_next_to_its_panel(self):
        left, right = TwoMonitorDesktop.WORK_AREAS
        cases = [
            # (what, click point, work area, expected top-left corner)
            ("top panel", (640, 10), left, (450, 32)),
            ("top panel, icon near the left edge", (40, 10), left, (0, 32)),
            ("top panel, icon near the right edge of the first monitor", (1270, 10), left, (900, 32)),
            ("bottom panel of the second monitor", (1920, 790), right, (1730, 268)),
            ("bottom panel, icon near the left edge of the second monitor", (1290, 790), right, (1280, 268)),
            ("bottom panel, icon near the right edge of the screen", (2550, 790), right, (2180, 268)),
        ]
        for what, (x, y), (ax, ay, aw, ah), expected in cases:
            with self.subTest(what):
                self.bus.item_call(self.item, "Activate", x, y)
                self.wait_popup(True)
                popup = self.desktop.geometry(self.popup)
                self.assertEqual((popup.x, popup.y), expected)
                self.assertTrue(ax <= popup.x and popup.x + popup.width <= ax + aw and
                                ay <= popup.y and popup.y + popup.height <= ay + ah,
                                f"{popup} lies inside the work area {(ax, ay, aw, ah)}")
                self.bus.item_call(self.item, "Activate", x, y)
                self.wait_popup(False)


    def test_a_point_inside_the_icon_opens_the_popup_under_the_pointer(self):
        # waybar before 0.9.23 sends the point inside the icon; on X11 the
        # pointer, still on the icon after the click, says where it was.
        cases = [
            # (what, pointer, expected top-left corner)
            ("top panel of the first monitor", (1000, 10), (810, 32)),
            ("bottom panel of the second monitor", (2000, 790), (1810, 268)),
        ]
        for what, (x, y), expected in cases:
            with self.subTest(what):
                self.desktop.xdotool("mousemove", x, y)
                self.bus.item_call(self.item, "Activate", 10, 15)
                self.wait_popup(True)
                popup = self.desktop.geometry(self.popup)
                self.assertEqual((popup.x, popup.y), expected)
                self.bus.item_call(self.item, "Activate", 10, 15)
                self.wait_popup(False)


class XfcePanelTest(TrayTestCase):
    """A real StatusNotifierItem host: xfce4-panel's status tray."""

    def setUp(self):
        self.desktop = self.enterContext(Desktop(with_tray=False))
        self.panel = XfcePanel(self.desktop)
        self.panel.start()
        self.app = self.enterContext(App(self.desktop))

    def click_icon(self):
        x, y, width, height = wait_until(self.panel.icon_rectangle, what="the icon in the panel's status tray")
        point = (x + width // 2, y + height // 2)
        self.desktop.xdotool("mousemove", *point, "click", 1)
        return point

    def test_icon_in_the_status_tray_toggles_the_popup_below_the_panel_and_survives_a_panel_restart(self):
        click = self.click_icon()
        self.wait_popup(True)
        self.wait_popup_focused()
        panel = self.desktop.geometry(self.panel.window())
        popup = self.desktop.geometry(self.popup)
        self.assertEqual((popup.x, popup.y), (click[0] - 190, panel.y + panel.height), "just below the panel")
        self.desktop.screenshot("xfce-panel-popup-open")

        self.click_icon()
        self.wait_popup(False)

        self.panel.stop()
        self.assertTrue(self.app.running())
        self.panel.start()
        self.click_icon()
        self.wait_popup(True)
        self.click_icon()
        self.wait_popup(False)


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
