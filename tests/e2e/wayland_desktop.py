"""A private Wayland desktop for end-to-end tests: headless sway.

`WaylandDesktop` starts sway without any hardware (wlroots' headless backend,
pixman rendering, no input devices) with one output of 1280 × 800 logical
pixels, XWayland for X11 clients, and swaybar at the top with its tray on
every output; swaybar is the StatusNotifierItem host (and sway's own
org.kde.StatusNotifierWatcher). sway runs in its own `dbus-run-session`, so
the application, the bar and the tests share a private session bus.

sway refuses to run as root, and test machines often run the tests as root.
Everything on this desktop (sway, the application, WebKitWebDriver, and the
tools that talk to the compositor or the bus: swaymsg, grim, wtype, wl-paste,
gdbus) then runs as the unprivileged `nobody` account through `setpriv`, with
HOME and XDG_RUNTIME_DIR in fresh folders that it owns; no user is created.
Run as any other user, the tools run as that user.

Positions come from `swaymsg -t get_tree` and from screenshots (`grim`): a
layer-shell surface is in no tree that sway reports, so where the popup is
is read from the screen itself.
"""

import json
import os
import pwd
import grp
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from harness import app_binary, artifacts_dir, stop_processes, wait_until
from tray_hosts import Bus, stop_process

OUTPUT_WIDTH = 1280
OUTPUT_HEIGHT = 800
OUTPUT_NAME = "HEADLESS-1"
WATCHER_NAME = "org.kde.StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
# The page's background, which fills the whole popup.
POPUP_BACKGROUND = "#1a1a2e"
# The desktop's own background: what sway paints where no window is.
DESKTOP_BACKGROUND = "#204060"

BAR_CONFIG = """\
bar {{
    swaybar_command {command}
    position {position}
    tray_output *
    tray_padding 4
    colors {{
        background #000000
    }}
}}"""

# A bar that starts only once the test lets it: sway starts it at once, as
# it starts every bar, and it waits for `go` before it runs swaybar.
LATE_BAR = """\
#!/bin/sh
while [ ! -e "{go}" ]; do sleep 0.05; done
exec swaybar "$@"
"""

SWAY_CONFIG = """\
output {output} resolution {width}x{height} position 0 0 scale {scale} bg {background} solid_color
xwayland enable
default_border none
focus_follows_mouse no
{bar}
# The session's environment, for the tests and the programs they start.
exec env > {environment}
"""


def virtual_pointer_binary() -> str:
    path = os.environ.get("BRINDLEWICK_VIRTUAL_POINTER") or str(Path(app_binary()).with_name("virtual_pointer"))
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"the test pointer {path} does not exist; build it or set BRINDLEWICK_VIRTUAL_POINTER")
    return path


class Account:
    """Who runs the desktop: `nobody` when the tests run as root, else the
    current user as it is."""

    def __init__(self):
        self.dropping = os.geteuid() == 0
        if self.dropping:
            self.uid = pwd.getpwnam("nobody").pw_uid
            self.gid = grp.getgrnam("nogroup").gr_gid
        else:
            self.uid, self.gid = os.getuid(), os.getgid()

    def wrap(self, argv):
        if not self.dropping:
            return list(argv)
        return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", *argv]

    def own(self, path: Path):
        if self.dropping:
            os.chown(path, self.uid, self.gid)


class WaylandDesktop:
    """Headless sway with swaybar and XWayland. Use as a context manager.

    `scale` is the output's scale: the output keeps its 1280 × 800 logical
    pixels, and has `scale` times as many device pixels each way. Without
    `bar`, the desktop has no tray host and no StatusNotifierWatcher. With
    `bar="late"` the bar (and with it the watcher) starts only at
    start_bar()."""

    def __init__(self, scale=1, bar=True):
        self.scale = scale
        # The output's size in logical pixels.
        self.width, self.height = OUTPUT_WIDTH, OUTPUT_HEIGHT
        self.bar = bar
        self.account = Account()
        self.processes = []
        self.sway = None
        self.root = Path(tempfile.mkdtemp(prefix="brindlewick-wayland-"))
        self.account.own(self.root)
        self.root.chmod(0o755)
        self.home = self.root / "home"
        self.runtime_dir = self.root / "runtime"
        self.data_home = self.root / "data"
        self.config_home = self.root / "config"
        self.stub_bin = self.root / "bin"
        self.shots = self.root / "shots"
        for folder in (self.home, self.runtime_dir, self.data_home, self.config_home, self.root / "cache",
                       self.stub_bin, self.shots):
            folder.mkdir(mode=0o700)
            self.account.own(folder)
        self.stub_bin.chmod(0o755)
        self.env = {name: value for name, value in os.environ.items()
                    if name not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GDK_BACKEND",
                                    "GTK_MODULES", "SWAYSOCK", "XAUTHORITY", "BRINDLEWICK_BACKEND")
                    and not name.startswith("XDG_")}
        self.env.update({
            "HOME": str(self.home),
            "USER": pwd.getpwuid(self.account.uid).pw_name,
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_CACHE_HOME": str(self.root / "cache"),
            "NO_AT_BRIDGE": "1",
            "GTK_USE_PORTAL": "0",
            "PATH": f"{self.stub_bin}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "WLR_BACKENDS": "headless",
            "WLR_LIBINPUT_NO_DEVICES": "1",
            "WLR_RENDERER": "pixman",
        })

    @property
    def app_data_dir(self) -> Path:
        return self.data_home / "dev.brindlewick.app"

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def wrap(self, argv):
        """`argv` as the desktop's account runs it."""
        return self.account.wrap(argv)

    def log_path(self, name) -> Path:
        return self.root / f"{Path(name).name}.log"

    def log(self, name) -> str:
        try:
            return self.log_path(name).read_text(errors="replace")
        except OSError:
            return ""

    def _spawn(self, argv, env=None, **kwargs):
        with open(self.log_path(argv[0]), "a") as log:
            kwargs.setdefault("stdin", subprocess.DEVNULL)
            process = subprocess.Popen(self.wrap(argv), env=env or self.env, stdout=log, stderr=log,
                                       start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _start(self):
        environment = self.root / "session.env"
        config = self.root / "sway.config"
        bar_command = "swaybar"
        if self.bar == "late":
            bar_command = self.root / "late-bar"
            bar_command.write_text(LATE_BAR.format(go=self.root / "bar-go"))
            bar_command.chmod(0o755)
        config.write_text(SWAY_CONFIG.format(output=OUTPUT_NAME, width=OUTPUT_WIDTH * self.scale,
                                             height=OUTPUT_HEIGHT * self.scale, scale=self.scale,
                                             background=DESKTOP_BACKGROUND, environment=environment,
                                             bar=BAR_CONFIG.format(command=bar_command, position="top") if self.bar else ""))
        config.chmod(0o644)
        self.sway = self._spawn(["dbus-run-session", "--", "sway", "--config", str(config)])

        def session_environment():
            if self.sway.poll() is not None:
                raise RuntimeError(f"sway ended ({self.sway.returncode}): {self.log('dbus-run-session')}")
            try:
                text = environment.read_text()
            except OSError:
                return None
            return text if "SWAYSOCK=" in text else None

        text = wait_until(session_environment, timeout=20, what="sway")
        session = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
        for name in ("WAYLAND_DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"):
            if name in session:
                self.env[name] = session[name]
        if self.bar is True:
            self._wait_for_bar()
        # A headless sway has no input devices, and a seat without a keyboard
        # gives no client the keyboard focus. A virtual keyboard that lives
        # as long as the desktop stands in for the real one; the wtype runs
        # that type text come and go beside it.
        self._spawn(["wtype", "-s", str(24 * 3600 * 1000)])
        wait_until(lambda: any(device.get("type") == "keyboard" for device in self.swaymsg("-t", "get_inputs")),
                   what="the keyboard")

    def _wait_for_bar(self):
        # swaybar's tray registers the host with its watcher once it runs.
        wait_until(lambda: "<true>" in self.gdbus_call(WATCHER_NAME, "/StatusNotifierWatcher",
                                                       "org.freedesktop.DBus.Properties.Get", WATCHER_NAME,
                                                       "IsStatusNotifierHostRegistered", check=False),
                   timeout=20, what="swaybar's tray")
        wait_until(lambda: self.work_area()[1] > 0, what="the bar to take its room")

    def start_bar(self):
        """Lets the late bar start, and waits until its tray is up."""
        (self.root / "bar-go").touch()
        self._wait_for_bar()

    def bar_pids(self):
        """The desktop's swaybar processes, found by the session's runtime
        folder."""
        marker = f"XDG_RUNTIME_DIR={self.runtime_dir}".encode()
        pids = []
        for entry in Path("/proc").iterdir():
            if entry.name.isdigit():
                try:
                    if Path(os.readlink(entry / "exe")).name == "swaybar" and \
                            marker in (entry / "environ").read_bytes().split(b"\0"):
                        pids.append(int(entry.name))
                except OSError:
                    continue
        return pids

    def restart_bar(self):
        """Ends the bar, as a crash would, waits until its watcher has left
        the bus, and has sway start it again."""
        for pid in self.bar_pids():
            os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not self.bar_pids(), what="the bar to end")
        wait_until(lambda: not Bus(self).owner(WATCHER_NAME), what="the watcher to leave the bus")
        # A reload starts every configured bar that is not running.
        self.swaymsg("reload")
        self._wait_for_bar()

    def move_bar(self, position):
        """Moves the bar to the `position` edge (top or bottom), as a person
        does in sway's config, and waits until it has its room there."""
        config = self.root / "sway.config"
        config.write_text(re.sub(r"^    position \w+$", f"    position {position}", config.read_text(), flags=re.M))
        self.swaymsg("reload")
        wait_until(lambda: (self.work_area()[1] > 0) == (position == "top") and self.work_area()[3] < self.height,
                   what=f"the bar at the {position}")

    def close(self):
        stop_processes(self.processes)
        shutil.rmtree(self.root, ignore_errors=True)

    # Tools, run as the desktop's account.

    def run(self, argv, check=True, input=None, capture_all=False):
        """The standard output of `argv`, or with `capture_all` the whole
        completed process."""
        result = subprocess.run(self.wrap(argv), env=self.env, capture_output=True, text=True, input=input, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({result.returncode}): {result.stderr!r}")
        return result if capture_all else result.stdout

    def swaymsg(self, *args):
        return json.loads(self.run(["swaymsg", "--raw", *args]))

    def tree(self):
        return self.swaymsg("-t", "get_tree")

    def views(self):
        """Every window sway manages, depth first, as get_tree gives them."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and (node.get("pid") or node.get("app_id") or node.get("window")):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(self.tree())
        return found

    def focused_view(self):
        return next((view for view in self.views() if view.get("focused")), None)

    def work_area(self):
        """(x, y, width, height) of what the bar leaves free on the output: its
        workspace's rectangle, in logical pixels."""
        for output in self.swaymsg("-t", "get_outputs"):
            if output["name"] == OUTPUT_NAME:
                workspace = output.get("current_workspace")
                for node in self.tree()["nodes"]:
                    for child in node.get("nodes", []):
                        if child.get("type") == "workspace" and child.get("name") == workspace:
                            rect = child["rect"]
                            return rect["x"], rect["y"], rect["width"], rect["height"]
        return 0, 0, self.width, self.height

    def xwayland_servers(self):
        """The desktop's XWayland server processes: wlroots starts one, detached
        from sway, for the first X11 client, with the display's name as its
        first argument."""
        display = self.env.get("DISPLAY", "").encode()
        servers = []
        for entry in Path("/proc").iterdir():
            if entry.name.isdigit():
                try:
                    argv = (entry / "cmdline").read_bytes().split(b"\0")
                except OSError:
                    continue
                if argv[0].endswith(b"Xwayland") and len(argv) > 1 and argv[1] == display:
                    servers.append(int(entry.name))
        return servers

    def gdbus_call(self, destination, path, method, *args, check=True):
        return Bus(self).call(destination, path, method, *args, check=check)

    def registered_items(self):
        answer = self.gdbus_call(WATCHER_NAME, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                                 WATCHER_NAME, "RegisteredStatusNotifierItems", check=False)
        return re.findall(r"'([^']+)'", answer)

    def name_of_process(self, pid):
        """The unique bus name of the connection that process `pid` opened."""
        return Bus(self).name_of_process(pid)

    def activate_item(self, item, x, y):
        """What swaybar does on a left click on the item's icon: Activate with
        the click point in the layout's logical pixels."""
        return self.gdbus_call(item, "/StatusNotifierItem", f"{ITEM_INTERFACE}.Activate", x, y)

    def screenshot(self, name=None) -> Path:
        """A grim screenshot of the whole output (in device pixels); kept in
        the artifacts folder when it has a name."""
        path = self.shots / f"{name or 'shot'}-{time.monotonic_ns()}.png"
        self.run(["grim", "-o", OUTPUT_NAME, str(path)])
        if name:
            shutil.copyfile(path, artifacts_dir() / f"{name}.png")
        return path

    def painted_box(self, shot: Path, colour: str, region=None):
        """(x, y, width, height) around every pixel of `colour` in `shot`
        (within `region`, device pixels), or None when there is none."""
        argv = ["convert", str(shot)]
        if region:
            x, y, width, height = region
            argv += ["-crop", f"{width}x{height}+{x}+{y}", "+repage"]
        argv += ["-fill", "black", "+opaque", colour, "-fill", "white", "-opaque", colour,
                 "-format", "%@ %[fx:maxima.intensity]", "info:"]
        answer = subprocess.run(argv, capture_output=True, text=True, check=True).stdout.split()
        if len(answer) < 2 or float(answer[1]) == 0:
            return None
        width, height, x, y = map(int, re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", answer[0]).groups())
        if region:
            x, y = x + region[0], y + region[1]
        return x, y, width, height

    def set_scale(self, scale, width=OUTPUT_WIDTH, height=OUTPUT_HEIGHT):
        """Gives the output another scale while the desktop runs, with as many
        device pixels as it takes for a logical size of `width` × `height`
        (by default, the size it has)."""
        self.swaymsg("output", OUTPUT_NAME, "resolution", f"{width * scale}x{height * scale}", "scale", str(scale))
        self.scale = scale
        self.width, self.height = width, height
        wait_until(lambda: any(output["name"] == OUTPUT_NAME and output["scale"] == scale
                                 and output["rect"]["width"] == width for output in self.swaymsg("-t", "get_outputs")),
                   what="the new scale")

    def popup_pixels(self, name):
        """A picture of the popup alone (its box in device pixels, found by
        the page's background), or None while no popup shows."""
        shot = self.screenshot()
        box = self.painted_box(shot, POPUP_BACKGROUND)
        if not box:
            return None
        x, y, width, height = box
        path = self.shots / f"{name}-{time.monotonic_ns()}.png"
        subprocess.run(["convert", str(shot), "-crop", f"{width}x{height}+{x}+{y}", "+repage", str(path)], check=True)
        return path

    @staticmethod
    def differing_pixels(first: Path, second: Path):
        """How many pixels of two pictures differ by more than a little: more
        than the size difference when their sizes differ."""
        result = subprocess.run(["compare", "-metric", "AE", "-fuzz", "10%", str(first), str(second), "null:"],
                                capture_output=True, text=True)
        try:
            return int(float(result.stderr.split()[0]))
        except (IndexError, ValueError):
            return None

    def popup_box(self):
        """Where the popup is on the screen, in device pixels, or None."""
        return self.painted_box(self.screenshot(), POPUP_BACKGROUND)

    def tray_icon_point(self):
        """The centre of the tray's icon on the bar, in logical pixels: the
        bar paints only the workspace button at its left and the tray's icons
        at its right, so the icon is what is painted in its right half."""
        bar_height = self.work_area()[1] * self.scale
        width = self.width * self.scale
        shot = self.screenshot()
        argv = ["convert", str(shot), "-crop", f"{width // 2}x{bar_height}+{width // 2}+0", "+repage",
                "-fuzz", "8%", "-fill", "black", "-opaque", "#000000", "-format", "%@", "info:"]
        answer = subprocess.run(argv, capture_output=True, text=True, check=True).stdout
        match = re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)", answer)
        if not match:
            return None
        box_width, box_height, x, y = map(int, match.groups())
        if box_width < 4 or box_height < 4 or box_width >= width // 2:
            return None
        return ((width // 2 + x + box_width // 2) // self.scale, (y + box_height // 2) // self.scale)

    def press_at(self, x, y):
        """A left click at (x, y) in logical pixels, by a virtual pointer
        that comes for the click and goes (a headless sway has no pointer
        device of its own)."""
        self.run([virtual_pointer_binary(), str(x), str(y), str(self.width), str(self.height)])

    def wtype(self, *args):
        """One wtype run: text, keys (-k), modifiers (-M, -m) and pauses (-s)
        in order. A sequence that depends on the focus staying where it is
        goes in one run: each run adds a keyboard for its time, and sway
        then takes the keyboard focus away and gives it back. Debian 12's
        wtype (0.4) sends keys whose symbol has a control character
        (BackSpace, Delete, Return, Escape) as that Unicode character, which
        no toolkit takes for the key; letters, digits, space and the arrow
        keys work."""
        self.run(["wtype", *[str(arg) for arg in args]])

    def type_text(self, text):
        self.wtype(text)

    def clipboard(self):
        return self.run(["wl-paste", "--no-newline"], check=False)

    def open_other_window(self):
        """An ordinary Wayland window (the foot terminal) that takes the focus
        when it maps, as a newly started application does."""
        before = {view["id"] for view in self.views()}
        self._spawn(["foot", "--app-id", "otherwindow", "sleep", "600"])
        return wait_until(lambda: next((view for view in self.views()
                                        if view["id"] not in before and view.get("app_id") == "otherwindow"), None),
                          what="the other window")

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


class WaylandApp:
    """The application started directly on the desktop, as a session's
    autostart starts it; `backend` sets BRINDLEWICK_BACKEND when given."""

    def __init__(self, desktop: WaylandDesktop, binary, backend=None, args=()):
        self.desktop = desktop
        self.binary = binary
        self.env = dict(desktop.env)
        if backend:
            self.env["BRINDLEWICK_BACKEND"] = backend
        self.args = list(args)
        self.process = None

    def __enter__(self):
        self.process = self.desktop._spawn([self.binary, *self.args], env=self.env)
        return self

    def __exit__(self, *exc):
        stop_process(self.process)

    def running(self):
        return self.process.poll() is None

    def pid(self):
        """The application's own process: setpriv execs it in place."""
        return self.process.pid

    def bus_name(self):
        return wait_until(lambda: self.desktop.name_of_process(self.pid()), what="the application on the bus")


class CompositorSession:
    """For desktops whose compositor (not sway) runs in a D-Bus session of
    its own: starting it, and joining its session once it is up."""

    def _spawn_compositor(self, command):
        """Starts `command` in a new D-Bus session, which first writes its
        environment to the returned file."""
        environment = self.root / "session.env"
        self.compositor = self._spawn(["dbus-run-session", "--", "sh", "-c",
                                       f'env > "{environment}.part" && mv "{environment}.part" "{environment}"'
                                       f" && exec {command}"])
        return environment

    def _join_compositor_session(self, environment):
        session = dict(line.split("=", 1) for line in environment.read_text().splitlines() if "=" in line)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = session["DBUS_SESSION_BUS_ADDRESS"]
        self.env["WAYLAND_DISPLAY"] = self.SOCKET


class NoLayerShellDesktop(CompositorSession, WaylandDesktop):
    """A Wayland desktop whose compositor has no layer-shell protocol, as
    GNOME's has not: headless weston with XWayland. It has no tray host, no
    bar and no IPC; X11 windows are found through XWayland with xdotool."""

    SOCKET = "brindlewick-weston"

    def __init__(self):
        super().__init__(bar=False)

    def _start(self):
        environment = self._spawn_compositor(f"weston --backend=headless-backend.so --xwayland --socket={self.SOCKET}"
                                             f" --width={OUTPUT_WIDTH} --height={OUTPUT_HEIGHT} --idle-time=0")

        def x_display():
            if self.compositor.poll() is not None:
                raise RuntimeError(f"weston ended ({self.compositor.returncode}): {self.log('dbus-run-session')}")
            match = re.search(r"xserver listening on display (:\d+)", self.log("dbus-run-session"))
            return match.group(1) if match and environment.exists() else None

        self.env["DISPLAY"] = wait_until(x_display, timeout=20, what="weston and its XWayland")
        self._join_compositor_session(environment)

    def x11_windows(self, class_name):
        return self.run(["xdotool", "search", "--classname", class_name], check=False).split()


class KWinDesktop(CompositorSession, WaylandDesktop):
    """KDE's compositor, KWin 5.27, on a virtual output of 1280 × 800, with
    XWayland; its layer shell is version 3, without on-demand keyboard. It
    has no panel, so no tray host. Debian's kwin_wayland carries a file
    capability (CAP_SYS_RESOURCE) that a container may refuse to run, so the
    desktop runs a copy without it.

    KWin has no command line of its own for its windows: windows() runs a
    KWin script that prints every window KWin manages, layer surfaces
    included, into KWin's log."""

    SOCKET = "brindlewick-kwin"

    def __init__(self):
        super().__init__(bar=False)

    def _start(self):
        kwin = self.root / "kwin_wayland"
        # A copy of the file alone: no capability comes with it.
        shutil.copyfile(shutil.which("kwin_wayland") or "/usr/bin/kwin_wayland", kwin)
        kwin.chmod(0o755)
        # Scripts' print() goes to KWin's log only with this category on.
        self.env["QT_LOGGING_RULES"] = "kwin_scripting.debug=true;js.debug=true"
        environment = self._spawn_compositor(f'"{kwin}" --virtual --xwayland --socket={self.SOCKET}'
                                             f" --width={OUTPUT_WIDTH} --height={OUTPUT_HEIGHT}")

        def started():
            if self.compositor.poll() is not None:
                raise RuntimeError(f"kwin_wayland ended ({self.compositor.returncode}): {self.log('dbus-run-session')}")
            return environment.exists() and (self.runtime_dir / self.SOCKET).exists()

        wait_until(started, timeout=30, what="kwin_wayland")
        self._join_compositor_session(environment)
        self.env.pop("QT_LOGGING_RULES")
        wait_until(lambda: Bus(self).owner("org.kde.KWin"), timeout=20, what="KWin on the bus")

    def windows(self):
        """Every window KWin manages, each as a dict of its resource name,
        x, y, width, height and whether it is the active one."""
        script = self.root / f"windows-{time.monotonic_ns()}.js"
        marker = f"window-{time.monotonic_ns()}"
        script.write_text(
            "var windows = workspace.clientList();\n"
            "for (var i = 0; i < windows.length; i++) {\n"
            "    var w = windows[i];\n"
            "    var g = w.frameGeometry;\n"
            f'    print("{marker}", w.resourceName, g.x, g.y, g.width, g.height, w.active);\n'
            "}\n"
            f'print("{marker}-end");\n')
        script.chmod(0o644)
        self.gdbus_call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.loadScript", str(script), marker)
        self.gdbus_call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.start")
        log = wait_until(lambda: (lambda text: text if f"{marker}-end" in text else None)(self.log("dbus-run-session")),
                         what="KWin's script")
        found = []
        for line in log.splitlines():
            parts = line.split()
            if marker in parts and len(parts) - parts.index(marker) == 7:
                name, x, y, width, height, active = parts[parts.index(marker) + 1:]
                found.append({"name": name, "x": int(x), "y": int(y), "width": int(width), "height": int(height),
                              "active": active == "true"})
        self.gdbus_call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.unloadScript", marker, check=False)
        return found
