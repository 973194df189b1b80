"""End-to-end test of what a screen reader reads: the real program with the
accessibility bus on, read through AT-SPI (pyatspi), as Orca reads it.

Run with `python3 tests/e2e/test_a11y.py -v ScreenReaderTest`.
"""

import os
import subprocess
import sys
import unittest

try:
    import pyatspi
except ImportError:
    # The AT-SPI client comes from Debian (python3-pyatspi), for Debian's own
    # Python: run there when another Python started the test.
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise

sys.dont_write_bytecode = True
import harness  # noqa: E402
from harness import wait_until  # noqa: E402
from test_app import DesktopTestCase  # noqa: E402


def walk(node, depth=0, limit=40):
    """Every accessible under `node`, depth first; a broken child is skipped."""
    if node is None or depth > limit:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for index in range(count):
        try:
            child = node.getChildAtIndex(index)
        except Exception:
            continue
        yield from walk(child, depth + 1, limit)


class ScreenReaderTest(DesktopTestCase):
    def prepare(self, desktop):
        # The desktop's own accessibility bus, with its socket in the desktop's
        # runtime folder, so that no other test run shares it.
        desktop.env.pop("NO_AT_BRIDGE", None)
        # The session bus starts the launcher on the first call to it, with
        # the environment it is given here.
        subprocess.run(["dbus-update-activation-environment",
                        *(f"{name}={desktop.env[name]}" for name in ("HOME", "XDG_RUNTIME_DIR", "DISPLAY", "XDG_CACHE_HOME"))],
                       env=desktop.env, check=True)

        def bus_address():
            result = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                                     "--method", "org.a11y.Bus.GetAddress"], env=desktop.env, capture_output=True, text=True)
            return result.stdout.strip()[2:-3] if result.returncode == 0 else None

        address = wait_until(bus_address, timeout=20, what="the accessibility bus")
        desktop.env["AT_SPI_BUS_ADDRESS"] = address
        os.environ["AT_SPI_BUS_ADDRESS"] = address
        # The program talks to the accessibility bus only when told that
        # assistive technology runs, as a desktop with Orca on tells it.
        for name in ("IsEnabled", "ScreenReaderEnabled"):
            subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                            "--method", "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", name, "<true>"],
                           env=desktop.env, check=True, stdout=subprocess.DEVNULL)

    def app_root(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and "brindlewick" in (app.name or "").lower():
                return app
        return None

    def find(self, predicate):
        root = self.app_root()
        if root is None:
            return None
        for node in walk(root):
            try:
                if predicate(node):
                    return node
            except Exception:
                continue
        return None

    def describe_tree(self):
        lines = []
        for node in walk(self.app_root()):
            try:
                lines.append(f"{node.getRoleName()} {node.name!r}")
            except Exception:
                pass
        return "\n".join(lines[:200])

    def text_of(self, node):
        try:
            return node.queryText().getText(0, -1)
        except NotImplementedError:
            return node.name

    def test_the_search_points_at_the_highlighted_option_and_the_live_region_speaks(self):
        self.show_popup()
        wait_until(lambda: self.app.execute("return document.activeElement.className") == "search-input", what="the focused search")
        self.desktop.xdotool("type", "--delay", 40, "git st")
        wait_until(lambda: self.app.execute("return document.querySelector('.search-input').value") == "git st", what="the typed search")
        self.desktop.xdotool("key", "Down")
        highlighted = "return document.querySelector('.row.highlighted')?.getAttribute('aria-label')"
        second = self.app.execute("return document.querySelectorAll('.categories .row')[1].getAttribute('aria-label')")
        wait_until(lambda: self.app.execute(highlighted) == second, what="the second row highlighted")

        entry = wait_until(lambda: self.find(lambda n: n.getRole() in (pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_ENTRY)
                                             and n.name == "Search commands and projects"),
                           timeout=20, what="the search field in the accessibility tree")

        # The one selected option is the highlighted row, named as a person needs it:
        # its name, its command, what it does; no glyphs.
        def selected_names():
            root = self.app_root()
            return [n.name for n in walk(root)
                    if n.getRole() == pyatspi.ROLE_LIST_ITEM and n.getState().contains(pyatspi.STATE_SELECTED)]

        wait_until(lambda: selected_names() == [second], timeout=10, what=f"{second!r} as the one selected option")
        self.assertRegex(second, r"^[^,]+, git st[a-z]+ ?[a-z]*, .+$")
        header = self.find(lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name.startswith("Git - "))
        self.assertNotIn("\u25bc", header.name)

        # Enter copies; the live region says so.
        region = self.find(lambda n: n.getRole() == pyatspi.ROLE_STATUS_BAR and n.getAttributes() is not None
                           and "live:polite" in n.getAttributes())
        self.assertIsNotNone(region, "a polite live region")
        command = self.app.execute("return document.querySelector('.row.highlighted .command-code').textContent")
        self.desktop.xdotool("key", "Return")
        wait_until(lambda: self.text_of(region) == f"Copied {command.strip()}", timeout=10,
                   what="the live region to announce the copy")


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
