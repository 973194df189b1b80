"""Checks that the manual page keeps up with the program: a paragraph for
every key of the popup that the README's Keys table lists, for every key
that config.toml is read for (with its default), and for every state file the
program keeps.

    python3 packaging/check_manual.py
"""

import re
import unittest
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[1]
# The arrows as the manual page writes them, in groff's glyph names.
GLYPHS = {"↓": r"\(da", "↑": r"\(ua", "→": r"\(->", "←": r"\(<-"}


def section(name):
    text = (SOURCE / "packaging/brindlewick.1").read_text()
    return re.search(rf"^\.SH {name}\n(.*?)(?=^\.SH |\Z)", text, re.MULTILINE | re.DOTALL).group(1)


def paragraphs(name):
    """The tag line of each tagged paragraph of a section, with its text."""
    return {match.group(1): match.group(2)
            for match in re.finditer(r"^\.TP\n([^\n]*)\n(.*?)(?=^\.TP|^\.PP|\Z)", section(name), re.MULTILINE | re.DOTALL)}


def readme_keys():
    readme = (SOURCE / "README.md").read_text()
    table = re.search(r"^## Keys\n.*?^\| key \| what it does \|\n\|[-|]+\|\n((?:\|[^\n]*\n)+)", readme, re.MULTILINE | re.DOTALL)
    keys = set()
    for row in table.group(1).splitlines():
        cell = row.split("|")[1].strip().removesuffix(" on a header")
        if cell != "any text":
            keys |= {key.strip() for key in cell.split(" / ")}
    return keys


def config_keys():
    """Every key that the config's reader looks up: its table of keys, and the hotkey."""
    code = (SOURCE / "native/core/config/user_config.cpp").read_text()
    table = re.search(r"kConfigKeys\[\] = \{(.*?)\n\};", code, re.DOTALL).group(1)
    keys = set(re.findall(r'\{ "([a-z_.]+)", ', table)) | set(re.findall(r'table\.get\("([a-z_]+)"\)', code))
    # A key of a table is written as the manual writes it: "[projects] depth".
    return {re.sub(r"^([a-z_]+)\.", r"[\1] ", key) for key in keys if "." in key or f'"{key}.' not in table}


class ManualPageTest(unittest.TestCase):

    def test_every_key_of_the_popup_has_a_paragraph(self):
        keys = readme_keys()
        self.assertLessEqual({"Enter", "Ctrl+Enter", "Shift+Enter", "Alt+Enter", "Ctrl+P", "Escape", "↓"}, keys)
        tags = " ".join(paragraphs("KEYS"))
        for key in sorted(keys):
            with self.subTest(key=key):
                self.assertRegex(tags, rf"(?<![\w+]){re.escape(GLYPHS.get(key, key))}(?![\w+])")

    def test_every_config_key_has_a_paragraph_with_its_default(self):
        keys = config_keys()
        self.assertLessEqual({"hotkey", "terminal", "[projects] roots", "[projects] depth"}, keys)
        described = paragraphs("CONFIGURATION")
        for key in sorted(keys):
            with self.subTest(key=key):
                self.assertIn(f".B {key}", described)
                self.assertIn("Default: ", " ".join(described[f".B {key}"].split()))

    def test_every_file_read_and_written_is_named(self):
        written = (SOURCE / "native/core/base/state_file.h").read_text()
        state_files = set(re.findall(r'\{ FileHome::ProgramState, "", "([a-z]+\.json)" \}', written))
        self.assertLessEqual({"recent.json", "pins.json", "usage.json"}, state_files)
        named = " ".join(paragraphs("FILES"))
        for path in sorted({f"$XDG_STATE_HOME/brindlewick/{name}" for name in state_files} | {
                "$XDG_CONFIG_HOME/brindlewick/config.toml", "$XDG_CONFIG_HOME/brindlewick/snippets/my.cheat",
                "$XDG_DATA_HOME/navi/cheats", "$XDG_CONFIG_HOME/pet/snippet.toml",
                "$XDG_DATA_HOME/dev.brindlewick.app/settings.json", "$XDG_CONFIG_HOME/autostart/brindlewick.desktop"}):
            with self.subTest(path=path):
                self.assertIn(path, named)


if __name__ == "__main__":
    unittest.main()
