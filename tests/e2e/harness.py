"""A private X11 desktop for end-to-end tests of the real Brindlewick binary.

`Desktop` starts Xvfb, the openbox window manager and the trayer system tray,
with temporary HOME, XDG_RUNTIME_DIR and XDG_DATA_HOME folders. `AppSession`
starts WebKitWebDriver, which starts the application with its automation
switch, and drives the popup's page through WebDriver. The X11 side (clicking
the tray icon, typing, reading the clipboard and window geometry) goes through
xdotool, xclip and xwininfo.

The whole test process runs inside `dbus-run-session`, so that the
application, the tray and the file chooser share a private session bus;
`run_in_private_session_bus()` re-executes the test script that way.
"""

import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
from dataclasses import dataclass
from pathlib import Path

SCREEN_WIDTH = 1280
SCREEN_HEIGHT = 800
TRAY_HEIGHT = 32
IDENTIFIER = "dev.brindlewick.app"

_BUS_MARK = "BRINDLEWICK_E2E_PRIVATE_BUS"


def run_in_private_session_bus():
    """Re-executes this process under dbus-run-session, once."""
    if os.environ.get(_BUS_MARK) == "1":
        return
    os.environ[_BUS_MARK] = "1"
    argv = ["dbus-run-session", "--", sys.executable, *sys.argv]
    os.execvp(argv[0], argv)


def app_binary() -> str:
    path = os.environ.get("BRINDLEWICK_APP")
    if not path:
        here = Path(__file__).resolve().parents[2]
        path = str(here / "build" / "default" / "native" / "linux" / "brindlewick")
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"the application binary {path} does not exist; build it or set BRINDLEWICK_APP")
    return path


def artifacts_dir() -> Path:
    folder = Path(os.environ.get("BRINDLEWICK_ARTIFACTS") or Path(__file__).resolve().parents[2] / "artifacts" / "e2e")
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def wait_until(condition, timeout=10.0, interval=0.05, what="condition"):
    """Polls `condition` until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def start_notification_server(desktop):
    """Starts the stand-in desktop notification server on the session bus.
    Returns a function that gives the notifications it got so far, each
    {"app": ..., "summary": ..., "body": ...}."""
    script = Path(__file__).with_name("notification_server.py")
    desktop._spawn([str(script)])
    lines = lambda: desktop.log(script.name).splitlines()  # noqa: E731
    wait_until(lambda: "ready" in lines(), what="the stand-in notification server")
    return lambda: [json.loads(line) for line in lines() if line.startswith("{")]


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@dataclass
class Geometry:
    x: int
    y: int
    width: int
    height: int
    viewable: bool


def stop_processes(processes):
    """Ends `processes` (each the leader of its own process group), the last
    started first: SIGTERM to every group, then SIGKILL to any that is still
    there after 5 s. Empties the list."""
    for process in reversed(processes):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
    for process in reversed(processes):
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    processes.clear()


class Desktop:
    """Xvfb + openbox + trayer with a temporary home. Use as a context manager."""

    def __init__(self, with_tray=True, fail_on_app_warnings=True):
        self.with_tray = with_tray
        # Normal use writes no warning; one that creeps in fails the test.
        self.fail_on_app_warnings = fail_on_app_warnings
        self.processes = []
        self.root = Path(tempfile.mkdtemp(prefix="brindlewick-e2e-"))
        self.home = self.root / "home"
        self.runtime_dir = self.root / "runtime"
        self.data_home = self.root / "data"
        self.stub_bin = self.root / "bin"
        for folder in (self.home, self.runtime_dir, self.data_home, self.stub_bin):
            folder.mkdir(mode=0o700)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": str(self.home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CONFIG_HOME": str(self.root / "config"),
            "XDG_CACHE_HOME": str(self.root / "cache"),
            "NO_AT_BRIDGE": "1",
            "GTK_USE_PORTAL": "0",
            "PATH": f"{self.stub_bin}:{os.environ.get('PATH', '/usr/bin:/bin')}",
        })
        for name in ("WAYLAND_DISPLAY", "GTK_MODULES", "GDK_BACKEND"):
            self.env.pop(name, None)

    @property
    def app_data_dir(self) -> Path:
        return self.data_home / IDENTIFIER

    def __enter__(self):
        # Now and then a fresh server's socket vanishes before the first
        # client connects (seen on a machine shared with other suites); a
        # second server on another display does not have the problem.
        for attempt in range(3):
            try:
                self._start()
                return self
            except AssertionError:
                self._stop_processes()
                if attempt == 2:
                    self.close()
                    raise
            except BaseException:
                self.close()
                raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _spawn(self, argv, **kwargs):
        with open(self.log_path(argv[0]), "a") as log:
            process = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                       start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def log_path(self, name) -> Path:
        return self.root / f"{Path(name).name}.log"

    def log(self, name) -> str:
        try:
            return self.log_path(name).read_text(errors="replace")
        except OSError:
            return ""

    def _start_xvfb(self):
        # A random display number far from the usual :0 and :99, since other
        # test suites on the same machine start servers there.
        for _ in range(20):
            number = random.randint(200, 899)
            if Path(f"/tmp/.X{number}-lock").exists() or Path(f"/tmp/.X11-unix/X{number}").exists():
                continue
            read_end, write_end = os.pipe()
            server = self._spawn(["Xvfb", f":{number}", "-displayfd", str(write_end),
                                  "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
                                  "-nolisten", "tcp", "+extension", "COMPOSITE"], pass_fds=(write_end,))
            os.close(write_end)
            with os.fdopen(read_end) as ready:
                started = ready.readline().strip()
            if started == str(number):
                self.env["DISPLAY"] = f":{number}"
                return
            server.wait()
            self.processes.remove(server)
        raise RuntimeError(f"Xvfb did not start: {self.log('Xvfb')}")

    def _start(self):
        self._start_xvfb()

        openbox = self._spawn(["openbox", "--sm-disable"])
        try:
            wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
                       what="openbox")
        except AssertionError as error:
            raise AssertionError(f"{error} (exit status {openbox.poll()}): {self.log('openbox')}\nXvfb on {self.env['DISPLAY']} (exit status {self.processes[0].poll()}): {self.log('Xvfb')}") from None
        if self.with_tray:
            self.start_trayer()

    def start_trayer(self):
        """Starts the XEmbed tray; also later, as a panel that starts after the program."""
        trayer = self._spawn(["trayer", "--edge", "top", "--align", "center", "--widthtype", "request",
                              "--height", str(TRAY_HEIGHT), "--SetDockType", "true", "--SetPartialStrut", "true",
                              "--transparent", "false", "--tint", "0x303040", "--expand", "false"])
        wait_until(lambda: self.find_windows(name="panel"), what="trayer")
        return trayer

    def close(self):
        self._stop_processes()
        warnings = self.app_warnings()
        shutil.rmtree(self.root, ignore_errors=True)
        if warnings and self.fail_on_app_warnings:
            raise AssertionError("the application wrote GLib/GTK/WebKit warnings:\n" + "\n".join(warnings))

    # Warnings and criticals of GLib and the libraries over it, as g_log
    # writes them: "(brindlewick:123): Gdk-CRITICAL **: ..." or, for the
    # default domain, "(brindlewick:123): WARNING **: ...".
    # FIXME: the web process writes a GLib-GObject-CRITICAL (g_object_ref)
    # now and then around the folder picker; only the program's own process
    # is checked until that is found.
    _APP_WARNING = re.compile(r"^\(?brindlewick:\d+\)?: (?:[\w.-]+-)?(?:WARNING|CRITICAL) \*\*")

    def app_warnings(self):
        """Lines of GLib/GTK/WebKit warnings in the application's output (its
        own log, and WebKitWebDriver's, which the application inherits)."""
        lines = []
        for log in sorted(self.root.glob("*.log")):
            if log.name.startswith(("brindlewick", "webdriver-")) or log.name in (Path(app_binary()).name + ".log",):
                lines += [line for line in log.read_text(errors="replace").splitlines() if self._APP_WARNING.search(line)]
        return lines

    def _stop_processes(self):
        stop_processes(self.processes)

    # X11 helpers.

    def run(self, argv, check=True, input=None) -> str:
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True, input=input, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({result.returncode}): {result.stderr.strip()}")
        return result.stdout

    def xdotool(self, *args):
        return self.run(["xdotool", *[str(arg) for arg in args]])

    def active_window(self):
        """The window that has the focus, or None while the window manager
        names none (it has not yet, or the focus is passing)."""
        answer = self.run(["xdotool", "getactivewindow"], check=False).strip()
        return int(answer) if answer.isdigit() else None

    def find_windows(self, name=None, class_name=None, only_visible=False):
        argv = ["xdotool", "search"]
        if only_visible:
            argv.append("--onlyvisible")
        if name is not None:
            argv += ["--name", name]
        if class_name is not None:
            argv += ["--classname", class_name]
        return [int(line) for line in self.run(argv, check=False).split()]

    def geometry(self, window: int) -> Geometry:
        info = self.run(["xwininfo", "-id", str(window)])

        def field(label):
            return int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))

        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"),
                        "Map State: IsViewable" in info)

    def window_type(self, window: int) -> str:
        return self.run(["xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE"], check=False)

    def popup_window(self) -> int:
        """The application's popup: its one window of the utility type."""
        return wait_until(lambda: next((window for window in self.find_windows(class_name="brindlewick")
                                        if "_NET_WM_WINDOW_TYPE_UTILITY" in self.window_type(window)), None),
                          what="the popup window")

    def tray_icon_window(self) -> int:
        """The application's icon, embedded in trayer's window."""
        panel = wait_until(lambda: self.find_windows(name="panel"), what="trayer")[0]

        def embedded():
            tree = self.run(["xwininfo", "-id", str(panel), "-children"], check=False)
            children = {int(match, 16) for match in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.MULTILINE)}
            for window in self.find_windows(class_name="brindlewick"):
                if window in children or self._parent(window) in children:
                    return window
            return None

        return wait_until(embedded, what="the tray icon in trayer")

    def _parent(self, window: int):
        tree = self.run(["xwininfo", "-id", str(window), "-children"], check=False)
        match = re.search(r"Parent window id: (0x[0-9a-f]+)", tree)
        return int(match.group(1), 16) if match else None

    def clipboard(self) -> str:
        return self.run(["xclip", "-o", "-selection", "clipboard"], check=False)

    def set_clipboard(self, text: str):
        # xclip keeps serving the selection from the background until someone
        # else takes it over.
        process = subprocess.Popen(["xclip", "-i", "-selection", "clipboard"], env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        process.stdin.write(text.encode())
        process.stdin.close()
        self.processes.append(process)

    def screenshot(self, name: str):
        self.run(["import", "-window", "root", str(artifacts_dir() / f"{name}.png")])

    def open_other_window(self) -> int:
        """An ordinary application window to move the focus to."""
        self._spawn(["xmessage", "-geometry", "300x120+40+600", "-name", "otherwindow", "another application"])
        return wait_until(lambda: self.find_windows(class_name="otherwindow", only_visible=True), what="xmessage")[0]

    def install_stand_in_terminal(self) -> Path:
        """Puts a terminal first on PATH that records its folder and arguments."""
        record = self.root / "terminal-launches.jsonl"
        script = self.stub_bin / "xdg-terminal-exec"
        script.write_text(
            "#!/usr/bin/env python3\n"
            "import json, os, sys\n"
            f"with open({str(record)!r}, 'a') as f:\n"
            "    f.write(json.dumps({'cwd': os.getcwd(), 'argv': sys.argv[1:]}) + '\\n')\n")
        script.chmod(0o755)
        return record


class WebDriverError(RuntimeError):
    pass


class AppSession:
    """The application started by WebKitWebDriver, with its page under WebDriver."""

    def __init__(self, desktop: Desktop):
        self.desktop = desktop
        self.binary = app_binary()
        self.port = free_port()
        self.session_id = None
        self.driver = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.start_driver()
        self.request_session()
        self.wait_for_page()

    def start_driver(self):
        with open(self.desktop.root / f"webdriver-{self.port}.log", "w") as log:
            # A desktop whose programs run as another account (the Wayland
            # one, when the tests run as root) wraps the command line.
            wrap = getattr(self.desktop, "wrap", list)
            self.driver = subprocess.Popen(wrap(["WebKitWebDriver", f"--port={self.port}"]), env=self.desktop.env,
                                           stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                           start_new_session=True)
        wait_until(self._driver_ready, what="WebKitWebDriver")

    def request_session(self, args=("--automation",), timeout=60):
        """WebKitWebDriver starts the application with `args` and connects to it."""
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.binary, "args": list(args)},
        }}}
        self.session_id = self._request("POST", "/session", capabilities, timeout=timeout)["sessionId"]

    def stop(self):
        if self.session_id:
            try:
                self._request("DELETE", f"/session/{self.session_id}")
            except Exception:
                pass
            self.session_id = None
        if self.driver:
            if self.driver.poll() is None:
                os.killpg(self.driver.pid, signal.SIGTERM)
                try:
                    self.driver.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.killpg(self.driver.pid, signal.SIGKILL)
                    self.driver.wait()
            self.driver = None
        # WebDriver ends the application with the session; wait until it has.
        wait_until(lambda: not self.app_pids(), timeout=10, what="the application to end")

    def app_pids(self):
        # The front program becomes the program proper beside it, in place.
        binaries = {os.path.realpath(self.binary), os.path.realpath(Path(self.binary).with_name("brindlewick-app"))}
        pids = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if os.path.realpath(entry / "exe") in binaries and \
                        f"DISPLAY={self.desktop.env['DISPLAY']}".encode() in (entry / "environ").read_bytes().split(b"\0"):
                    pids.append(int(entry.name))
            except OSError:
                continue
        return pids

    def _driver_ready(self):
        try:
            return self._request("GET", "/status").get("ready", True) is not None
        except (OSError, WebDriverError):
            return False

    def _request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            payload = json.loads(error.read() or b"{}").get("value", {})
            raise WebDriverError(f"{payload.get('error')}: {payload.get('message')}") from None

    def _session(self, method, path, body=None, timeout=60):
        return self._request(method, f"/session/{self.session_id}{path}", body, timeout)

    # Page helpers.

    def execute(self, script, *args):
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=60):
        return self._session("POST", "/execute/async", {"script": script, "args": list(args)}, timeout=timeout)

    def wait_for_page(self):
        wait_until(lambda: self.execute(
            "return document.readyState === 'complete' && location.href === 'brindlewick://localhost/index.html'"
            " && !!document.querySelector('.search-input')"), timeout=30, what="the page")

    def call(self, cmd, args=None):
        """One bridge call from the page: {"ok": value} or {"error": message}."""
        return self.execute_async(
            "const [cmd, args, done] = arguments;"
            "window.webkit.messageHandlers.bridge.postMessage({cmd, args}).then("
            "  value => done({ok: value === undefined ? null : value}),"
            "  error => done({error: String(error && error.message || error)}));",
            cmd, {} if args is None else args)

    def find(self, css):
        return self._session("POST", "/element", {"using": "css selector", "value": css})

    def find_all(self, css):
        return self._session("POST", "/elements", {"using": "css selector", "value": css})

    def click(self, element):
        self._session("POST", f"/element/{_element_id(element)}/click", {})

    def click_css(self, css):
        self.click(self.find(css))

    def click_text(self, css, text):
        """Clicks the first element matching `css` whose text contains `text`."""
        for element in self.find_all(css):
            if text in self._session("GET", f"/element/{_element_id(element)}/text"):
                self.click(element)
                return
        raise AssertionError(f"no {css} with text {text!r}")

    def texts(self, css):
        return self.execute("return Array.from(document.querySelectorAll(arguments[0]), e => e.textContent)", css)


class PopupChecks:
    """Checks on the popup's visibility for a test case that has `desktop`
    and `popup` (the popup's window, or None while it does not exist yet)."""

    def popup_visible(self):
        """Whether the popup is shown; None while that cannot be told."""
        if self.popup is None:
            return False
        try:
            return self.desktop.geometry(self.popup).viewable
        except RuntimeError:
            # xwininfo fails when the window manager destroys the frame of a
            # window that is being hidden just as it is asked.
            return None

    def wait_popup(self, visible):
        wait_until(lambda: self.popup_visible() == visible, what=f"the popup to be {'shown' if visible else 'hidden'}")

    def assert_popup_stays(self, visible, seconds=0.6):
        """The popup keeps its state for a while (events have been handled)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertEqual(self.popup_visible(), visible)
            time.sleep(0.05)


def _element_id(element):
    return next(iter(element.values()))


class FoundPopupChecks(PopupChecks):
    """PopupChecks for a test case that finds the popup's window on its
    desktop: the program's utility window, once it exists (it may first
    appear when shown). Set `_popup` to None when the program restarts."""

    _popup = None

    @property
    def popup(self):
        if self._popup is None:
            self._popup = next((window for window in self.desktop.find_windows(class_name="brindlewick")
                                if "_NET_WM_WINDOW_TYPE_UTILITY" in self.desktop.window_type(window)), None)
        return self._popup
