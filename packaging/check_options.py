"""Checks that the manual page and the bash, zsh and fish completions name
every option that `brindlewick --help` lists, and no other, and that each
completion file is valid for its shell where that shell is installed.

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
    return set(re.findall(r"^  (--[a-z-]+)", usage, re.MULTILINE))


class ShippedOptionsTest(unittest.TestCase):

    def test_the_help_lists_options(self):
        self.assertIn("--toggle", listed_options())

    def test_each_file_names_every_option_and_no_other(self):
        expected = listed_options()
        files = {
            "brindlewick.1": r"\\fB\\-\\-([a-z-]+)|\.B \\-\\-([a-z-]+)",
            "completions/brindlewick.bash": r"--([a-z-]+)",
            "completions/_brindlewick": r"--([a-z-]+)\[",
            "completions/brindlewick.fish": r"-l ([a-z-]+) -d",
        }
        for name, pattern in files.items():
            with self.subTest(file=name):
                text = (HERE / name).read_text()
                found = {"--" + next(group for group in match if group) if isinstance(match, tuple) else "--" + match
                         for match in re.findall(pattern, text)}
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
