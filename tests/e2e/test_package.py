"""End-to-end test of the Debian package: it builds with CPack, installs with
apt-get on this machine, runs from /usr/bin, and is removed again.

It changes the machine's installed packages, so it needs root and refuses to
touch a brindlewick package that was installed before it ran. Run with
`python3 tests/e2e/test_package.py -v`; BRINDLEWICK_BUILD_DIR names the
configured build folder (build/default by default).
"""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness
from harness import Desktop, wait_until
from tray_hosts import App

INSTALLED_BINARY = Path("/usr/bin/brindlewick")


def build_dir() -> Path:
    folder = os.environ.get("BRINDLEWICK_BUILD_DIR")
    return Path(folder) if folder else Path(__file__).resolve().parents[2] / "build" / "default"


def package_installed() -> bool:
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "brindlewick"], capture_output=True, text=True)
    return "install ok installed" in status.stdout


def run(argv, **kwargs):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=600, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, argv))} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result.stdout


class DebPackageTest(unittest.TestCase):
    def test_deb_installs_starts_from_its_installed_path_and_is_removed(self):
        if os.geteuid() != 0:
            self.skipTest("installing a package needs root")
        if package_installed():
            self.skipTest("a brindlewick package is already installed here; the test leaves it alone")

        output = Path(tempfile.mkdtemp(prefix="brindlewick-deb-"))
        self.addCleanup(shutil.rmtree, output, ignore_errors=True)
        run(["cpack", "--config", str(build_dir() / "CPackConfig.cmake"), "-B", str(output)])
        debs = sorted(output.glob("brindlewick_*.deb"))
        architecture = run(["dpkg", "--print-architecture"]).strip()
        self.assertEqual([deb.name for deb in debs], [f"brindlewick_0.1.0_{architecture}.deb"])
        deb = debs[0]

        fields = dict(line.split(": ", 1) for line in run(["dpkg-deb", "-f", str(deb), "Package", "Version", "Depends"]).splitlines())
        self.assertEqual((fields["Package"], fields["Version"]), ("brindlewick", "0.1.0"))
        depends = {entry.split()[0] for entry in fields["Depends"].split(", ")}
        for library in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0", "libbrotli1", "libglib2.0-0",
                        "libgtk-layer-shell0"):
            self.assertIn(library, depends)

        contents = run(["dpkg-deb", "-c", str(deb)])
        for path in ["./usr/bin/brindlewick", "./usr/libexec/brindlewick/brindlewick-app",
                     "./usr/share/man/man1/brindlewick.1.gz",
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

        apt = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        run(["apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y", f"./{deb.name}"], cwd=output, env=apt)
        try:
            self.assertTrue(package_installed())
            # The menu entry starts the installed program and finds its icon.
            entry = dict(line.split("=", 1) for line in
                         Path("/usr/share/applications/brindlewick.desktop").read_text().splitlines() if "=" in line)
            self.assertEqual(shutil.which(entry["Exec"].split()[0], path="/usr/bin"), str(INSTALLED_BINARY))
            self.assertTrue(Path(f"/usr/share/icons/hicolor/scalable/apps/{entry['Icon']}.svg").is_file())
            # What a command-line program ships with, where the system looks.
            self.assertEqual(run(["man", "-w", "brindlewick"]).strip(), "/usr/share/man/man1/brindlewick.1.gz")
            self.assertIn("Validation was successful",
                          run(["appstreamcli", "validate", "--no-net", "/usr/share/metainfo/dev.brindlewick.app.metainfo.xml"]))
            self.assertEqual(run([str(INSTALLED_BINARY), "--version"]), "brindlewick 0.1.0\n")
            with Desktop() as desktop, App(desktop, binary=str(INSTALLED_BINARY)) as app:
                icon = desktop.tray_icon_window()
                desktop.xdotool("mousemove", "--window", icon, 8, 8, "click", 1)
                popup = desktop.popup_window()
                wait_until(lambda: desktop.geometry(popup).viewable, what="the installed program's popup")
                self.assertTrue(app.running())
        finally:
            run(["apt-get", "-o", "DPkg::Lock::Timeout=120", "remove", "-y", "brindlewick"], env=apt)
        self.assertFalse(package_installed())
        self.assertFalse(INSTALLED_BINARY.exists())


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
