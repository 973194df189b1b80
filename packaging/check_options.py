"""Checks that the manual page and the bash, zsh and fish completions name
every option that `brindlewick --help` lists, short forms included, and no
other, and that each completion file is valid for its shell where that shell
is installed.

    python3 packaging/check_options.py PATH/TO/brindlewick
"""

import re
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else "brindlewick"


def listed_options():
    usage = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True, check=True).stdout
    options = set()
    for short, long in re.findall(r"^  (?:(-[a-z]), )?(--[a-z-]+)", usage, re.MULTILINE):
        options |= {long, short} - {""}
    return options


def manual_options(text):
    """The options that the manual page's OPTIONS section gives a paragraph."""
    section = re.search(r"^\.SH OPTIONS\n(.*?)^\.SH ", text, re.MULTILINE | re.DOTALL).group(1)
    tags = re.findall(r"^\.TP\n(.*)$", section, re.MULTILINE)
    return {option.replace("\\-", "-") for tag in tags for option in re.findall(r"(?:\\-){1,2}[a-z][a-z-]*", tag)}


def synopsis_options(text):
    synopsis = re.search(r"^\.SH SYNOPSIS\n(.*?)^\.SH ", text, re.MULTILINE | re.DOTALL).group(1)
    return {option.replace("\\-", "-") for option in re.findall(r"(?:\\-){1,2}[a-z][a-z-]*", synopsis)}


class ShippedOptionsTest(unittest.TestCase):

    def test_the_help_lists_options(self):
        self.assertLessEqual({"--toggle", "-h", "--help"}, listed_options())

    def test_each_file_names_every_option_and_no_other(self):
        expected = listed_options()
        manual = (HERE / "brindlewick.1").read_text()
        found_by_file = {
            "brindlewick.1 OPTIONS": manual_options(manual),
            "brindlewick.1 SYNOPSIS": synopsis_options(manual),
            "completions/brindlewick.bash": set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)",
                                                           re.search(r"compgen -W '([^']*)'", (HERE / "completions/brindlewick.bash").read_text()).group(1))),
            "completions/_brindlewick": set(re.findall(r"\)(--?[a-z][a-z-]*)\[", (HERE / "completions/_brindlewick").read_text())),
            "completions/brindlewick.fish": {("-" if flag == "s" else "--") + name for flag, name in
                                             re.findall(r" -([sl]) ([a-z][a-z-]*)(?= -[sld] )", (HERE / "completions/brindlewick.fish").read_text())},
        }
        for name, found in found_by_file.items():
            with self.subTest(file=name):
                self.assertEqual(found, expected)

    def test_completions_parse_in_their_shells(self):
        checks = [("bash", "completions/brindlewick.bash"), ("zsh", "completions/_brindlewick"),
                  ("fish", "completions/brindlewick.fish")]
        for shell, name in checks:
            with self.subTest(shell=shell):
                if not shutil.which(shell):
                    self.skipTest(f"{shell} is not installed")
                result = subprocess.run([shell, "-n", str(HERE / name)], capture_output=True, text=True)
                self.assertEqual((result.returncode, result.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
