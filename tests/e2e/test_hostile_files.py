"""Hostile files in the user's folders against the real Brindlewick binary.

Other programs and people write the files Brindlewick reads. Each round puts
one hostile file in place of each of them (a FIFO, a link to /dev/zero, a
file of gigabytes, TOML that nests forty thousand levels deep, hundreds of
thousands of pet entries, twenty thousand cheat sheets, a my.cheat with a NUL
byte) and leaves temporary files of a killed write behind. Then the program
must start, show the popup at once, answer the page, open its tray menu,
change none of the files, say which file it skipped (on standard error or
in the page's notes), and clear away the temporary files. State files that
are partly damaged and kept as links among dotfiles are written through the
page: the good entries stay, the damaged text is kept beside the file as
NAME.damaged, and the links stay links.

    python3 tests/e2e/test_hostile_files.py -v
"""

import contextlib
import json
import os
import sys
import time
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from harness import AppSession, Desktop, PopupChecks, wait_until  # noqa: E402

GiB = 1 << 30
MiB = 1 << 20
DEEP_KEY = "a" + ".a" * 40000 + " = 1\n"


def fifo(path: Path):
    os.mkfifo(path)


def dev_zero(path: Path):
    path.symlink_to("/dev/zero")


def sparse(size):
    def make(path: Path):
        with open(path, "wb") as file:
            file.truncate(size)
    return make


def text(content: bytes):
    return lambda path: path.write_bytes(content)


def linked_to(target: str, content: bytes):
    """A link to a file elsewhere under the desktop's root, as dotfiles are kept."""
    def make(path: Path):
        real = path.parents[2] / target
        real.parent.mkdir(parents=True, exist_ok=True)
        real.write_bytes(content)
        path.symlink_to(os.path.relpath(real, path.parent))
    return make


def many_cheat_sheets(count):
    def make(folder: Path):
        folder.mkdir(parents=True, exist_ok=True)
        for i in range(count):
            (folder / f"sheet{i:05}.cheat").write_text(f"% many\n# Sheet {i}\necho {i}\n")
    return make


def rss_mib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


@contextlib.contextmanager
def call_flood(test, desktop, app, count=10_000):
    """The page sends `count` projects_area calls at once, as a page bug or a
    runaway loop would, while the popup is shown and the tray menu opened."""
    root = desktop.root / "projects"
    for name in ("api", "site", "tools"):
        (root / name / ".git").mkdir(parents=True)
    test.assertIn("ok", app.call("set_projects_root", {"path": str(root)}))
    pid = app.app_pids()[0]
    before = rss_mib(pid)
    started = time.monotonic()
    app.execute(
        "window.floodAnswers = {ok: 0, busy: 0, other: []};"
        "for (let i = 0; i < arguments[0]; ++i)"
        "  window.webkit.messageHandlers.bridge.postMessage({cmd: 'projects_area', args: {}}).then("
        "    () => ++window.floodAnswers.ok,"
        "    error => String(error && error.message || error).startsWith('busy:')"
        "      ? ++window.floodAnswers.busy : window.floodAnswers.other.push(String(error)));",
        count)
    yield
    answers = {}

    def all_answered():
        answers.update(app.execute("return window.floodAnswers;"))
        return answers["ok"] + answers["busy"] + len(answers["other"]) == count
    wait_until(all_answered, timeout=120, what=f"answers to all {count} calls")
    print(f"\n{count} projects_area calls: {answers['ok']} answered, {answers['busy']} refused as busy, "
          f"all in {time.monotonic() - started:.2f} s; RSS {before:.0f} MiB before, {rss_mib(pid):.0f} MiB after",
          file=sys.stderr)
    test.assertEqual(answers["other"], [])
    test.assertGreater(answers["ok"], 0)


USR_SPELLINGS = ["/usr" + "/." * i for i in range(40)]


@contextlib.contextmanager
def timed_walk(test, desktop, app):
    """One projects_area over the roots of config.toml, its time printed."""
    started = time.monotonic()
    area = app.call("projects_area")
    seconds = time.monotonic() - started
    test.assertIn("ok", area, area)
    paths = [project["path"] for project in area["ok"]["projects"]]
    test.assertEqual(len(paths), len(set(paths)), "a project was listed twice")
    test.assertTrue(all(path.startswith("/usr/") for path in paths), paths[:5])
    print(f"\nprojects_area over {len(USR_SPELLINGS)} spellings of /usr at depth 4: {seconds:.2f} s, "
          f"{len(paths)} projects", file=sys.stderr)
    yield


@contextlib.contextmanager
def folder_not_utf8(test, desktop, app):
    """A project folder named in Latin-1 is listed, run in and kept as recent."""
    root = desktop.root / "projects"
    folder = os.fsencode(root) + b"/caf\xe9"
    os.makedirs(folder + b"/.git")
    test.assertIn("ok", app.call("set_projects_root", {"path": str(root)}))
    launches = desktop.install_stand_in_terminal()
    area = app.call("projects_area")["ok"]
    test.assertEqual([project["name"] for project in area["projects"]], ["caf\ufffd"])
    path = area["projects"][0]["path"]
    test.assertEqual(app.call("run_in_project", {"path": path, "command": "true"}), {"ok": None})
    launch = json.loads(wait_until(lambda: launches.exists() and launches.read_text(), what="the terminal").splitlines()[0])
    test.assertEqual(os.fsencode(launch["cwd"]), folder)
    test.assertEqual(app.call("projects_area")["ok"]["recent"], [path])
    yield


PARTLY_DAMAGED_USAGE = b'[{"key": "command:ls", "count": 2, "last": 5}, {"key": 7, "count": 1, "last": 1}]'
PARTLY_DAMAGED_PINS = b'["/work/api", 3]'


@contextlib.contextmanager
def damaged_state(test, desktop, app):
    """Writes to damaged state files kept as links among dotfiles: the good
    entries stay, each damaged text is kept beside the file the link names,
    and each link stays a link."""
    root = desktop.root
    test.assertIn("command:ls", app.call("usage")["ok"])
    used = app.call("record_use", {"key": "command:pwd"})
    test.assertEqual(sorted(used["ok"]), ["command:ls", "command:pwd"], used)
    test.assertEqual(app.call("pin_project", {"path": "/work/web", "pinned": True}), {"ok": ["/work/api", "/work/web"]})
    # A second write finds the file whole and keeps no copy of it.
    test.assertIn("ok", app.call("record_use", {"key": "command:date"}))

    test.assertIn("command:pwd", (root / "dotfiles/usage.json").read_text())
    test.assertEqual((root / "dotfiles/usage.json.damaged").read_bytes(), PARTLY_DAMAGED_USAGE)
    test.assertEqual((root / "dotfiles/pins.json.damaged").read_bytes(), PARTLY_DAMAGED_PINS)
    for name in ("usage.json.damaged", "pins.json.damaged"):
        test.assertFalse((root / "state/brindlewick" / name).exists(), f"{name} went beside the link")
    yield


# Where each file lives under the desktop's root.
PLACES = {
    "config.toml": "config/brindlewick/config.toml",
    "pet config.toml": "config/pet/config.toml",
    "snippet.toml": "config/pet/snippet.toml",
    "recent.json": "state/brindlewick/recent.json",
    "pins.json": "state/brindlewick/pins.json",
    "usage.json": "state/brindlewick/usage.json",
    "autostart": "config/autostart/brindlewick.desktop",
    "my.cheat": "config/brindlewick/snippets/my.cheat",
    "navi": "data/navi/cheats/many",
}

# One round per row: what each file is, and the text that must name the
# skipped file (on standard error or in the page's notes).
ROUNDS = [
    ("fifos and gigabytes", {
        "config.toml": (fifo, "config.toml: cannot be read: not a regular file"),
        "snippet.toml": (text(b"[[snippets]]\n" * 299_000), "snippet.toml: only the first 20000 snippets are read, 279000 more are left out"),
        "recent.json": (sparse(48 * MiB), "recent.json: skipped: larger than 1 MiB"),
        "pins.json": (fifo, "pins.json: skipped: not a regular file"),
        "usage.json": (sparse(48 * MiB), "usage.json: skipped: larger than 1 MiB"),
        "autostart": (sparse(GiB), "brindlewick.desktop: skipped: larger than 64 KiB"),
        "my.cheat": (text(b"% mine\n# A\nls\0\n"), "my.cheat: not text"),
        "navi": (many_cheat_sheets(20_000), None),
    }),
    # A load rather than a file: what the round does while the popup is shown.
    ("a flood of bridge calls", {}, call_flood),
    ("forty spellings of one projects folder", {
        "config.toml": (text(("[projects]\nroots = [" + ", ".join(f'"{root}"' for root in USR_SPELLINGS) + "]\ndepth = 4\n").encode()), None),
    }, timed_walk),
    ("a folder whose name is not UTF-8", {}, folder_not_utf8),
    ("devices and deep TOML", {
        "config.toml": (dev_zero, "config.toml: cannot be read: not a regular file"),
        "pet config.toml": (text(DEEP_KEY.encode()), None),
        "snippet.toml": (text(("[[snippets]]\ncommand = \"ls\"\n" + DEEP_KEY).encode()), "snippet.toml: not valid TOML (line 3): too deeply nested"),
        "recent.json": (fifo, "recent.json: skipped: not a regular file"),
        "pins.json": (sparse(GiB), "pins.json: skipped: larger than 256 KiB"),
        "usage.json": (fifo, "usage.json: skipped: not a regular file"),
        "my.cheat": (dev_zero, "my.cheat: cannot be read"),
    }),
    # Written through the page: the links stay links, so the files here do not change.
    ("damaged state files kept as links", {
        "usage.json": (linked_to("dotfiles/usage.json", PARTLY_DAMAGED_USAGE), "usage.json: damaged; kept as"),
        "pins.json": (linked_to("dotfiles/pins.json", PARTLY_DAMAGED_PINS), "pins.json: damaged; kept as"),
        "recent.json": (text(b'[{"path": "/work/api", "ti'), None),
    }, damaged_state),
    ("a huge config and deep config", {
        "config.toml": (text(b"terminal = [\"kitty\"]\n" + DEEP_KEY.encode()), "config.toml:2: too deeply nested"),
        "pet config.toml": (sparse(100 * MiB), None),
        "my.cheat": (sparse(5 * MiB), "my.cheat: larger than 4 MiB"),
        "autostart": (fifo, "brindlewick.desktop: skipped: not a regular file"),
    }),
]

# What a write cut short by SIGKILL leaves beside the program's own files.
LITTER = [
    "data/dev.brindlewick.app/settings.json.tmp-4242-0",
    "data/dev.brindlewick.app/.settings.json.Ab12Cd",
    "state/brindlewick/.recent.json.Xy34Zw",
    "state/brindlewick/.pins.json.Mn78Op",
    "state/brindlewick/.usage.json.Gh90Ij",
    "state/brindlewick/.usage.json.damaged.Kl12Mn",
    "config/brindlewick/snippets/.my.cheat.Qr56St",
    "config/autostart/.brindlewick.desktop.Uv34Wx",
]


def fingerprint(path: Path):
    """What the file is and holds, without reading a FIFO or a device."""
    try:
        info = path.lstat()
    except FileNotFoundError:
        return None
    if path.is_symlink():
        return ("link", os.readlink(path))
    if path.is_dir():
        return ("folder", sorted(p.name for p in path.iterdir()))
    return (info.st_mode, info.st_size, info.st_mtime_ns)


class HostileFilesTest(PopupChecks, unittest.TestCase):
    def test_each_hostile_file_is_skipped_with_a_note_and_nothing_stalls(self):
        for label, files, *load in ROUNDS:
            with self.subTest(label):
                self.run_round(files, load[0] if load else None)

    def run_round(self, files, load=None):
        with Desktop() as desktop:
            self.desktop = desktop
            desktop.env["XDG_STATE_HOME"] = str(desktop.root / "state")
            made = {}
            for name, (make, _) in files.items():
                path = desktop.root / PLACES[name]
                path.parent.mkdir(parents=True, exist_ok=True)
                make(path)
                made[name] = path
            old = time.time() - 300
            for relative in LITTER:
                path = desktop.root / relative
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text("left by a killed write")
                os.utime(path, (old, old))
            before = {name: fingerprint(path) for name, path in made.items()}

            with AppSession(desktop) as app:
                self.popup = desktop.popup_window()
                icon = desktop.tray_icon_window()

                # The page's calls are answered; the snippets answer carries the notes.
                snippets = app.call("list_snippets")
                self.assertIn("ok", snippets, snippets)
                self.assertIn("ok", app.call("projects_area"))
                self.assertIn("ok", app.call("get_projects_root"))
                notes = snippets["ok"]["notes"]

                with load(self, desktop, app) if load else contextlib.nullcontext():
                    # The popup shows at once: no file is read on the way.
                    started = time.monotonic()
                    desktop.xdotool("mousemove", "--window", icon, 8, 8, "click", 1)
                    self.wait_popup(True)
                    shown = time.monotonic() - started
                    print(f"\nthe popup showed in {shown * 1000:.0f} ms", file=sys.stderr)
                    self.assertLess(shown, 1.0, "the popup took more than a second to show")

                    # The tray menu opens, and closes again.
                    desktop.xdotool("mousemove", "--window", icon, 8, 8, "click", 3)
                    wait_until(lambda: [w for w in desktop.find_windows(class_name="brindlewick", only_visible=True)
                                        if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in desktop.window_type(w)], what="the tray menu")
                    desktop.xdotool("key", "Escape")

                # "+" refuses a my.cheat it could not show, and changes nothing.
                if "my.cheat" in files:
                    added = app.call("add_snippet", {"description": "D", "command": "echo d", "category": ""})
                    self.assertIn("error", added)

                log = lambda: desktop.log(f"webdriver-{app.port}") + "\n".join(notes)  # noqa: E731
                for name, (_, marker) in files.items():
                    if marker:
                        wait_until(lambda: marker in log(), timeout=5, what=f"a note that names {name}: {marker!r}")
                wait_until(lambda: not any((desktop.root / relative).exists() for relative in LITTER),
                           timeout=5, what="the temporary files of killed writes to be removed")
                self.assertTrue(app.app_pids(), "the program ended")

            after = {name: fingerprint(path) for name, path in made.items()}
            self.assertEqual(after, before, "a hostile file was changed")

    def test_a_burst_of_launches_is_bounded(self):
        """A page that asks for hundreds of terminals at once (a bug, or a
        runaway loop) starts a few; the others are refused at once, saying
        why, and one thread watches every program started."""
        with Desktop() as desktop:
            record = desktop.root / "starts"
            terminal = desktop.stub_bin / "stand-in-terminal"
            terminal.write_text(f"#!/bin/sh\necho started >> '{record}'\nexec sleep 30\n")
            terminal.chmod(0o755)
            config = desktop.root / "config/brindlewick/config.toml"
            config.parent.mkdir(parents=True)
            config.write_text('terminal = ["stand-in-terminal", "-e", "{command}"]\n')
            project = desktop.root / "project"
            project.mkdir()
            with AppSession(desktop) as app:
                (pid,) = app.app_pids()
                threads_before = len(os.listdir(f"/proc/{pid}/task"))
                answers = app.execute_async(
                    "const [path, count, done] = arguments;"
                    "const calls = Array.from({length: count}, (_, i) =>"
                    "  window.webkit.messageHandlers.bridge.postMessage({cmd: 'run_in_project', args: {path, command: `echo ${i}`}}));"
                    "Promise.allSettled(calls).then(results => done(results.map(r => r.status === 'fulfilled' ? 'ok' : r.reason.message)));",
                    str(project), 300, timeout=120)
                tasks = [Path(f"/proc/{pid}/task") / task for task in os.listdir(f"/proc/{pid}/task")]
                threads_during = len(tasks)
                watchers = [task for task in tasks if (task / "comm").read_text().strip() == "child-watcher"]
                started = answers.count("ok")
                refusals = {answer for answer in answers if answer != "ok"}
                print(f"launch burst: {started} of {len(answers)} started, threads {threads_before} -> {threads_during}",
                      file=sys.stderr)
                self.assertGreaterEqual(started, 1)
                self.assertLessEqual(started, 30, "at most a minute's worth of starts")
                clear = {"not started: 4 programs are still starting; try again when they have",
                         "not started: 30 programs were started within a minute; try again in a moment"}
                # A bridge that sheds a flood itself may answer "busy" first.
                self.assertEqual({answer for answer in refusals if answer not in clear and "busy" not in answer}, set())
                wait_until(lambda: record.exists() and len(record.read_text().splitlines()) == started,
                           what="each started terminal to run")
                self.assertEqual(len(watchers), 1, "one thread watches every program")
                self.assertLess(threads_during - threads_before, 10, "no thread for each call or program")
                self.assertTrue(app.app_pids(), "the program ended")


if __name__ == "__main__":
    harness.run_in_private_session_bus()
    unittest.main()
