"""End-to-end test of the Debian package. CPack builds it as the README says;
lintian and the size limit judge it. Where this machine may be changed (root,
and BRINDLEWICK_MAY_INSTALL_PACKAGES=1, which CI sets on its throw-away
machine), apt-get installs it, its menu entry starts the installed program,
man and bash find their files, and it is removed again without a trace.

Run with `python3 tests/e2e/test_package.py -v`; BRINDLEWICK_BUILD_DIR names
the configured build folder (build/default by default).
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness
from harness import Desktop, wait_until

INSTALLED_BINARY = Path("/usr/bin/brindlewick")
INSTALLED_APP = Path("/usr/libexec/brindlewick/brindlewick-app")
DESKTOP_ENTRY = Path("/usr/share/applications/brindlewick.desktop")
METAINFO = Path("/usr/share/metainfo/dev.brindlewick.app.metainfo.xml")
MAY_INSTALL = "BRINDLEWICK_MAY_INSTALL_PACKAGES"
SIZE_LIMIT = 4_000_000
VERSION = "0.1.0"


def build_dir() -> Path:
    folder = os.environ.get("BRINDLEWICK_BUILD_DIR")
    return Path(folder) if folder else Path(__file__).resolve().parents[2] / "build" / "default"


def package_installed(name="brindlewick") -> bool:
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", name], capture_output=True, text=True)
    return "install ok installed" in status.stdout


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=600, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, argv))} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result.stdout


def control_fields(deb: Path, *names) -> dict:
    text = run(["dpkg-deb", "-f", str(deb), *names])
    return dict(re.findall(r"^(\S+): (.*(?:\n .*)*)", text, re.MULTILINE))


def build_id(binary: Path) -> str:
    return re.search(r"Build ID: ([0-9a-f]+)", run(["readelf", "-n", str(binary)])).group(1)


def apt_get(*args, **kwargs):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return run(["apt-get", "-o", "DPkg::Lock::Timeout=120", "-y", *args], env=env, **kwargs)


def installed_instances(desktop: Desktop):
    """The installed program proper running on this desktop's display."""
    display = f"DISPLAY={desktop.env['DISPLAY']}".encode()
    pids = []
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and os.path.realpath(entry / "exe") == str(INSTALLED_APP) and \
                    display in (entry / "environ").read_bytes().split(b"\0"):
                pids.append(int(entry.name))
        except OSError:
            continue
    return pids


class DebPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.output = Path(tempfile.mkdtemp(prefix="brindlewick-deb-"))
        cls.addClassCleanup(shutil.rmtree, cls.output, ignore_errors=True)
        run(["cpack", "--config", str(build_dir() / "CPackConfig.cmake"), "-B", str(cls.output)])
        architecture = run(["dpkg", "--print-architecture"]).strip()
        cls.deb = cls.output / f"brindlewick_{VERSION}_{architecture}.deb"
        cls.dbgsym = cls.output / f"brindlewick-dbgsym_{VERSION}_{architecture}.ddeb"

    def test_package_is_small_complete_and_lintian_clean(self):
        self.assertEqual(sorted(path.name for path in self.output.glob("*deb")), sorted([self.deb.name, self.dbgsym.name]))
        self.assertLess(self.deb.stat().st_size, SIZE_LIMIT)

        fields = control_fields(self.deb, "Package", "Version", "Section", "Depends", "Description")
        self.assertEqual((fields["Package"], fields["Version"], fields["Section"]), ("brindlewick", VERSION, "devel"))
        depends = {entry.split()[0] for entry in fields["Depends"].split(", ")}
        for library in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0", "libbrotli1", "libglib2.0-0",
                        "libgtk-layer-shell0"):
            self.assertIn(library, depends)
        summary, *extended = fields["Description"].splitlines()
        self.assertGreater(len(extended), 3, "an extended description under the summary")

        contents = run(["dpkg-deb", "-c", str(self.deb)])
        for path in ["./usr/bin/brindlewick", "./usr/libexec/brindlewick/brindlewick-app",
                     "./usr/share/man/man1/brindlewick.1.gz",
                     "./usr/share/doc/brindlewick/copyright",
                     "./usr/share/doc/brindlewick/changelog.gz",
                     "./usr/share/bash-completion/completions/brindlewick",
                     "./usr/share/zsh/vendor-completions/_brindlewick",
                     "./usr/share/fish/vendor_completions.d/brindlewick.fish",
                     "./usr/share/metainfo/dev.brindlewick.app.metainfo.xml",
                     "./usr/share/applications/brindlewick.desktop",
                     "./usr/share/icons/hicolor/32x32/apps/brindlewick.png",
                     "./usr/share/icons/hicolor/128x128/apps/brindlewick.png",
                     "./usr/share/icons/hicolor/256x256/apps/brindlewick.png",
                     "./usr/share/icons/hicolor/scalable/apps/brindlewick.svg"]:
            self.assertIn(f" {path}\n", contents)

        # The debug symbols are those of the shipped binaries, which carry none.
        unpacked = self.output / "unpacked"
        run(["dpkg-deb", "-x", str(self.deb), str(unpacked)])
        binaries = [unpacked / "usr/bin/brindlewick", unpacked / "usr/libexec/brindlewick/brindlewick-app"]
        debug = control_fields(self.dbgsym, "Package", "Depends", "Section", "Build-Ids")
        self.assertEqual((debug["Package"], debug["Depends"], debug["Section"]),
                         ("brindlewick-dbgsym", f"brindlewick (= {VERSION})", "debug"))
        self.assertEqual(sorted(debug["Build-Ids"].split()), sorted(build_id(binary) for binary in binaries))
        for binary in binaries:
            with self.subTest(binary=binary.name):
                self.assertNotIn(".debug_info", run(["readelf", "-S", "-W", str(binary)]))

        # lintian's errors and warnings, for both packages; its notes (hardening
        # of the build flags and such) are left to the build.
        report = subprocess.run(["lintian", str(self.deb), str(self.dbgsym)], capture_output=True, text=True, timeout=300)
        self.assertEqual(re.findall(r"^[EW]: .*", report.stdout, re.MULTILINE), [])
        self.assertEqual(report.returncode, 0, report.stderr)

    def test_deb_installs_starts_from_its_menu_entry_and_is_removed_cleanly(self):
        if os.geteuid() != 0 or os.environ.get(MAY_INSTALL) != "1":
            self.skipTest(f"installing a package needs root and {MAY_INSTALL}=1 (a machine that may be changed)")
        if package_installed():
            self.skipTest("a brindlewick package is already installed here; the test leaves it alone")

        apt_get("install", "--no-install-recommends", f"./{self.deb.name}", f"./{self.dbgsym.name}", cwd=self.output)
        try:
            self.assertTrue(package_installed() and package_installed("brindlewick-dbgsym"))
            installed = run(["dpkg", "-L", "brindlewick", "brindlewick-dbgsym"]).split()
            self.check_installed_files()
            self.check_menu_entry_starts_the_installed_program()
        finally:
            apt_get("remove", "brindlewick", "brindlewick-dbgsym")
        self.assertFalse(package_installed() or package_installed("brindlewick-dbgsym"))
        left = [path for path in installed if "brindlewick" in path and os.path.lexists(path)]
        self.assertEqual(left, [], "the package's own files and folders are gone")

    def check_installed_files(self):
        # gdb finds each binary's symbols by its build id.
        for binary in (INSTALLED_BINARY, INSTALLED_APP):
            with self.subTest(debug_symbols_of=binary.name):
                identifier = build_id(binary)
                self.assertTrue(Path(f"/usr/lib/debug/.build-id/{identifier[:2]}/{identifier[2:]}.debug").is_file())
        self.assertEqual(run(["man", "-w", "brindlewick"]).strip(), "/usr/share/man/man1/brindlewick.1.gz")
        manual = run(["man", "-P", "cat", "brindlewick"], env=dict(os.environ, MANWIDTH="100"))
        for text in ("Ctrl+Enter", "[projects] depth", "pins.json", "-h, --help"):
            self.assertIn(text, manual)
        # bash-completion loads the program's completion when it is first asked for it.
        completion = run(["bash", "-c", "source /usr/share/bash-completion/bash_completion && __load_completion brindlewick "
                          "&& COMP_WORDS=(brindlewick --to) COMP_CWORD=1 && _brindlewick && echo \"${COMPREPLY[*]}\""])
        self.assertEqual(completion, "--toggle\n")
        self.assertEqual(run(["desktop-file-validate", str(DESKTOP_ENTRY)]), "")
        self.assertRegex(run(["appstreamcli", "validate", "--pedantic", "--no-net", str(METAINFO)]),
                         r"^[^\n]*Validation was successful\.\n*$")
        self.assertEqual(run([str(INSTALLED_BINARY), "-h"]), run([str(INSTALLED_BINARY), "--help"]))
        self.assertEqual(run([str(INSTALLED_BINARY), "--version"]), f"brindlewick {VERSION}\n")

    def check_menu_entry_starts_the_installed_program(self):
        entry = dict(line.split("=", 1) for line in DESKTOP_ENTRY.read_text().splitlines() if "=" in line)
        self.assertTrue(Path(f"/usr/share/icons/hicolor/scalable/apps/{entry['Icon']}.svg").is_file())
        with Desktop() as desktop:
            # As a menu starts it: GLib reads the entry's Exec and finds the program on PATH.
            desktop._spawn(["gio", "launch", str(DESKTOP_ENTRY)])
            try:
                pid = wait_until(lambda: next(iter(installed_instances(desktop)), None), what="the installed program")
                icon = desktop.tray_icon_window()
                desktop.xdotool("mousemove", "--window", icon, 8, 8, "click", 1)
                popup = desktop.popup_window()
                wait_until(lambda: desktop.geometry(popup).viewable, what="the installed program's popup")
                run([str(INSTALLED_BINARY), "--quit"], env=desktop.env)
                wait_until(lambda: pid not in installed_instances(desktop), what="the installed program to end")
            finally:
                for pid in installed_instances(desktop):
                    os.kill(pid, signal.SIGKILL)


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
