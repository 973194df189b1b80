"""The user's own snippets in the real program: real cheat sheets, a real pet
file, real keys (xdotool) and the real clipboard (xclip)."""

import os
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(__file__))

from harness import wait_until  # noqa: E402
from test_app import DesktopTestCase  # noqa: E402

DEPLOY = """% deploy

# Tail the log
ssh <host=prod.example.com> journalctl -fu app

# Restart app
systemctl restart app
"""

PET = """[[snippets]]
  description = "Disk usage"
  command = "df -h"
  tag = ["storage"]
  output = ""
"""

NAVI = """% docker
# List running containers
docker ps --format '{{.Names}}'
"""


class SnippetsTest(DesktopTestCase):
    def prepare(self, desktop):
        config = desktop.root / "config"
        self.user_folder = config / "brindlewick" / "snippets"
        self.user_folder.mkdir(parents=True)
        (config / "pet").mkdir(parents=True)
        navi = desktop.data_home / "navi" / "cheats" / "community"
        navi.mkdir(parents=True)
        self.files = {
            self.user_folder / "deploy.cheat": DEPLOY.encode(),
            self.user_folder / "junk.cheat": bytes(range(256)) * 4,
            config / "pet" / "snippet.toml": PET.encode(),
            navi / "docker.cheat": NAVI.encode(),
        }
        for path, content in self.files.items():
            path.write_bytes(content)
        self.stamps = {path: path.stat().st_mtime_ns for path in self.files}

    def key(self, *keys):
        self.desktop.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.desktop.xdotool("type", "--delay", "20", text)

    def click_titled(self, css, title_css, title):
        """Clicks the first `css` element whose `title_css` part reads exactly
        `title` (by its text content: a title cut by an ellipsis still counts)."""
        index = self.app.execute(
            "return Array.from(document.querySelectorAll(arguments[0]))"
            ".findIndex(e => e.querySelector(arguments[1])?.textContent === arguments[2])", css, title_css, title)
        self.assertGreaterEqual(index, 0, f"no {css} titled {title!r}")
        self.app.click(self.app.find_all(css)[index])

    def section_names(self):
        return self.app.texts(".category-name")

    def show_with_focus(self):
        self.show_popup()
        wait_until(lambda: self.desktop.active_window() == self.popup,
                   what="the popup to take the focus")
        wait_until(lambda: self.app.execute("return document.activeElement.className") == "search-input",
                   what="the search field to take the focus")

    def test_files_show_copy_fill_placeholders_and_follow_edits_without_being_rewritten(self):
        self.show_with_focus()
        wait_until(lambda: {"deploy", "docker", "pet"} <= set(self.section_names()), what="the own sections")
        names = self.section_names()
        # Own sections come before the built-in catalog, the user's folder first, then navi's, then pet's.
        self.assertEqual(names[:3], ["deploy", "docker", "pet"])
        self.assertEqual(names[3], "Git - Basics")
        self.assertEqual(self.app.texts(".skipped-note"), ["Skipped: junk.cheat: not text"])
        self.desktop.screenshot("snippets-sections")

        # A pet snippet copies on click, like a built-in row.
        self.click_titled(".category-header", ".category-name", "pet")
        wait_until(lambda: "Disk usage" in self.app.texts(".row .command-name"), what="the pet rows")
        self.click_titled(".row", ".command-name", "Disk usage")
        wait_until(lambda: self.desktop.clipboard() == "df -h", what="'df -h' on the clipboard")

        # A plain snippet from the keyboard: search, then Enter on the first row.
        self.type("restart app")
        wait_until(lambda: self.app.texts(".row .command-name")[:1] == ["Restart app"], what="the search")
        self.key("Return")
        wait_until(lambda: self.desktop.clipboard() == "systemctl restart app", what="the plain snippet copied")
        # Enter acts and hides, as a launcher does.
        self.wait_popup(False)

        # A placeholder filled from the keyboard: the default is selected, so typing replaces it.
        self.show_with_focus()
        self.key("Escape")
        wait_until(lambda: self.app.execute("return document.querySelector('.search-input').value") == "",
                   what="the search to clear")
        self.type("tail the log")
        wait_until(lambda: self.app.texts(".row .command-name")[:1] == ["Tail the log"], what="the search")
        self.key("Return")
        wait_until(lambda: self.app.texts(".snippet-preview") == ["ssh prod.example.com journalctl -fu app"],
                   what="the placeholder form")
        self.desktop.screenshot("snippets-placeholder-form")
        self.type("web1")
        wait_until(lambda: self.app.texts(".snippet-preview") == ["ssh web1 journalctl -fu app"], what="the preview")
        self.key("Return")
        wait_until(lambda: self.desktop.clipboard() == "ssh web1 journalctl -fu app", what="the filled command copied")
        wait_until(lambda: not self.app.find_all(".snippet-form"), what="the list to come back")
        self.assertTrue(self.popup_visible())

        # An edit on disk shows on the next show, without a restart.
        self.click_icon()
        self.wait_popup(False)
        deploy = self.user_folder / "deploy.cheat"
        time.sleep(0.05)
        edited = DEPLOY + "\n# Check the disk\ndf -h /srv\n"
        deploy.write_text(edited)
        self.files[deploy] = edited.encode()
        self.stamps[deploy] = deploy.stat().st_mtime_ns
        self.show_with_focus()
        # The search text is kept from the last show; Escape empties it.
        self.key("Escape")
        wait_until(lambda: self.app.execute("return document.querySelector('.search-input').value") == "",
                   what="the search to clear")
        self.click_titled(".category-header", ".category-name", "deploy")
        wait_until(lambda: "Check the disk" in self.app.texts(".row .command-name"), what="the edited file")

        # Nothing of the user's files was rewritten, moved or deleted.
        for path, content in self.files.items():
            with self.subTest(path=path.name):
                self.assertEqual(path.read_bytes(), content)
                self.assertEqual(path.stat().st_mtime_ns, self.stamps[path])
        self.assertEqual(sorted(p.name for p in self.user_folder.iterdir()), ["deploy.cheat", "junk.cheat"])


if __name__ == "__main__":
    unittest.main()
