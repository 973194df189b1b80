"""End-to-end tests of the popup from the keyboard: real key events from
xdotool on the private desktop, the clipboard read back with xclip, and the
terminal launch recorded by a stand-in terminal.

Run with `python3 tests/e2e/test_keys.py -v KeysTest`.
"""

import json
import sys
import unittest

sys.dont_write_bytecode = True
import harness  # noqa: E402
from harness import wait_until  # noqa: E402
from test_app import DesktopTestCase  # noqa: E402


class KeysTest(DesktopTestCase):
    def prepare(self, desktop):
        self.root = desktop.root / "code"
        (self.root / "alpha").mkdir(parents=True)
        desktop.app_data_dir.mkdir(parents=True)
        (desktop.app_data_dir / "settings.json").write_text(json.dumps({"projects_root": str(self.root)}, indent=2))
        self.launches = desktop.install_stand_in_terminal()

    def keys(self, *names):
        self.desktop.xdotool("key", "--delay", 40, *names)

    def type(self, text):
        self.desktop.xdotool("type", "--delay", 40, text)

    def search_text(self):
        return self.app.execute("return document.querySelector('.search-input').value")

    def open_by_icon(self):
        """Shows the popup with a click on its icon and waits until it has the keyboard, nothing more."""
        self.click_icon()
        self.wait_popup(True)
        wait_until(lambda: self.desktop.active_window() == self.popup,
                   what="the popup to take the focus")

    def row_names(self):
        return self.app.texts(".row .command-name")

    def test_a_fuzzy_search_typed_right_after_an_icon_click_then_enter_copies_hides_and_keeps_the_use(self):
        self.open_by_icon()
        self.type("gdst")
        wait_until(lambda: self.search_text() == "gdst", what="the typed search")
        # Found as fzf finds it, and highlighted as the best row.
        wait_until(lambda: self.app.texts(".row.highlighted .command-name") == ["Diff staged"], what="the best row")
        self.keys("Return")
        wait_until(lambda: self.desktop.clipboard() == "git diff --staged", what="the command on the clipboard")
        # Enter acts and hides, as a launcher does.
        self.wait_popup(False)
        usage = self.desktop.home / ".local/state/brindlewick/usage.json"
        wait_until(usage.exists, what="the usage file")
        entries = json.loads(usage.read_text())
        self.assertEqual([(entry["key"], entry["count"]) for entry in entries], [("command:git diff --staged", 1)])
        # Typed words may match different fields.
        self.open_by_icon()
        self.type("kill 5173")
        wait_until(lambda: self.row_names() == ["Kill port 5173"], what="the one matching row")

    def test_down_down_enter_takes_the_second_row(self):
        self.open_by_icon()
        self.type("stash")
        wait_until(lambda: self.row_names() == ["Stash", "Stash pop"], what="the rows of the search")
        self.keys("Down", "Down")
        wait_until(lambda: self.app.texts(".row.highlighted .command-name") == ["Stash pop"], what="the highlight")
        self.keys("Return")
        wait_until(lambda: self.desktop.clipboard() == "git stash pop", what="the second row's command on the clipboard")

    def test_escape_clears_the_search_then_hides_the_popup(self):
        self.open_by_icon()
        self.type("git")
        wait_until(lambda: self.search_text() == "git", what="the typed search")
        self.keys("Escape")
        wait_until(lambda: self.search_text() == "", what="the search to clear")
        self.assert_popup_stays(True)
        self.keys("Escape")
        self.wait_popup(False)
        # Hidden by the page, not by a focus loss: the icon shows it again at once.
        self.open_by_icon()

    def test_each_show_selects_the_old_search_and_lists_folders_made_meanwhile(self):
        self.open_by_icon()
        self.type("alp")
        # "al" already puts alpha first: the whole text must have arrived before the popup hides.
        wait_until(lambda: self.search_text() == "alp" and self.row_names()[:1] == ["alpha"], what="the project row first")
        self.click_icon()
        self.wait_popup(False)

        (self.root / "beta").mkdir()
        self.open_by_icon()
        field = self.app.execute("const f = document.activeElement;"
                                 "return [f.className, f.selectionStart, f.selectionEnd, f.value]")
        self.assertEqual(field, ["search-input", 0, 3, "alp"])
        # Typing replaces the selected old search; the new folder is there and opens.
        self.type("beta")
        wait_until(lambda: self.row_names()[:1] == ["beta"], what="the folder made while the popup was hidden")
        self.keys("Return")
        launch = json.loads(wait_until(lambda: self.launches.exists() and self.launches.read_text(), what="the terminal launch"))
        self.assertEqual(launch["cwd"], str(self.root / "beta"))


    def test_a_projects_folder_removed_meanwhile_shows_folder_not_found(self):
        self.open_by_icon()
        wait_until(lambda: self.app.texts(".category-count")[:1] == ["1"], what="the projects section")
        self.keys("Escape")
        self.wait_popup(False)
        (self.root / "alpha").rmdir()
        self.root.rmdir()
        self.open_by_icon()
        wait_until(lambda: self.app.texts(".section-note") == ["Folder not found"], what="the line for a missing folder")
        self.assertEqual(self.app.texts(".category-count")[0], "0")
        self.assertEqual(len(self.app.find_all(".category-header .gear-btn")), 1)


    def test_tab_goes_round_the_search_and_the_buttons_each_with_a_focus_ring_and_a_focused_button_takes_its_key(self):
        # A cheat sheet of one's own, so that "Open snippets folder" shows under it.
        snippets = self.desktop.root / "config" / "brindlewick" / "snippets"
        snippets.mkdir(parents=True)
        (snippets / "mine.cheat").write_text("% mine\n\n# Say hello\necho hello\n")
        self.open_by_icon()
        wait_until(lambda: self.app.find_all(".snippets-folder-link"), what="the snippets folder link")
        focused = ("const f = document.activeElement;"
                   "return [f.getAttribute('aria-label') || f.textContent,"
                   "        f.classList.contains('search-input') || getComputedStyle(f).outlineStyle !== 'none']")
        # Shift+Tab comes from GTK as ISO_Left_Tab, which WebKitGTK hands the page as an
        # "Unidentified" key on the Tab key.
        steps = [
            (["Tab"], ["New snippet", True]),
            (["Tab"], ["Change projects folder", True]),
            (["Tab"], ["Open snippets folder", True]),
            (["Tab"], ["Search commands and projects", True]),
            (["shift+Tab"], ["Open snippets folder", True]),
            (["shift+Tab", "shift+Tab", "shift+Tab"], ["Search commands and projects", True]),
        ]
        for keys, expected in steps:
            self.keys(*keys)
            wait_until(lambda: self.app.execute(focused) == expected, what=f"the focus after {' '.join(keys)}: {expected}")
        # The page kept every Tab: GTK moved the focus out of the web view for none of them.
        self.assertEqual(self.desktop.active_window(), self.popup)
        # A focused button takes its own key, not the list's: space on "+" opens the new-snippet form.
        self.keys("Tab", "space")
        wait_until(lambda: self.app.find_all(".new-snippet-form"), what="the new-snippet form")
        self.keys("Escape")
        wait_until(lambda: self.app.execute("return document.activeElement.className") == "search-input",
                   what="the search to have the focus again")
        self.assert_popup_stays(True)

    def test_a_long_name_ends_in_an_ellipsis_with_the_whole_name_as_title(self):
        long = "a-project-with-a-name-far-too-long-for-the-popup-" + "x" * 60
        (self.root / long).mkdir()
        self.open_by_icon()
        self.type("far-too-long")
        wait_until(lambda: self.row_names() == [long], what="the long row")
        row = self.app.execute("const r = document.querySelector('.row').getBoundingClientRect();"
                               "const n = document.querySelector('.row .command-name');"
                               "return {x: r.x, y: r.y, right: r.right, cut: n.scrollWidth > n.clientWidth,"
                               "        sideways: document.querySelector('main').scrollWidth > 380}")
        self.assertEqual((row["cut"], row["sideways"]), (True, False))
        self.assertLessEqual(row["right"], 380)
        popup = self.desktop.geometry(self.popup)
        self.desktop.xdotool("mousemove", popup.x + int(row["x"]) + 60, popup.y + int(row["y"]) + 10)
        wait_until(lambda: self.app.execute("return document.querySelector('.row').title") == long,
                   what="the whole name as the row's title")


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
