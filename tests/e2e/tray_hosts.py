"""Tray hosts and screens for end-to-end tests of the StatusNotifierItem tray.

`SniWatcher` is the tests' own org.kde.StatusNotifierWatcher (sni_watcher,
built with the application); `XfcePanel` is a real xfce4-panel whose status
tray is a StatusNotifierItem host; `TwoMonitorDesktop` is a desktop on Xorg's
dummy driver with two monitors side by side, each with a work area of its
own. `App` starts the application the way a session does, without WebDriver.
"""

import collections
import ctypes
import ctypes.util
import os
import random
import re
import shutil
import signal
import subprocess
from pathlib import Path

from harness import Desktop, app_binary, wait_until

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"


def watcher_binary() -> str:
    path = os.environ.get("BRINDLEWICK_SNI_WATCHER")
    if not path:
        path = str(Path(app_binary()).with_name("sni_watcher"))
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"the test watcher {path} does not exist; build it or set BRINDLEWICK_SNI_WATCHER")
    return path


def stop_process(process, timeout=5):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


class Bus:
    """The private session bus, through gdbus."""

    def __init__(self, desktop: Desktop):
        self.desktop = desktop

    def call(self, destination, path, method, *args, check=True):
        return self.desktop.run(["gdbus", "call", "--session", "--dest", destination, "--object-path", path,
                                 "--method", method, *[str(arg) for arg in args]], check=check)

    def owner(self, name):
        """The unique name that owns `name`, or None."""
        answer = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner", name,
                           check=False)
        match = re.search(r"'(:[\d.]+)'", answer)
        return match.group(1) if match else None

    def name_of_process(self, pid):
        """The unique bus name of the connection that process `pid` opened
        last: the program's start asks for a running instance on a connection
        of its own, which lives on for a moment after the program proper,
        the same process, has opened its connection."""
        names = re.findall(r"'(:[\d.]+)'", self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus.ListNames"))
        for name in sorted(names, key=lambda name: [int(part) for part in name[1:].split(".")], reverse=True):
            answer = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.GetConnectionUnixProcessID", name, check=False)
            if re.search(rf"\(uint32 {pid},\)", answer):
                return name
        return None

    def item_call(self, item, method, *args):
        return self.call(item, "/StatusNotifierItem", f"{ITEM_INTERFACE}.{method}", *args)

    def item_properties(self, item) -> str:
        return self.call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.GetAll", ITEM_INTERFACE)

    def use_desktop_folders_for_activated_services(self):
        """Services that the bus starts on demand (xfconfd, the accessibility
        bus) get the desktop's temporary HOME and XDG folders, not the real ones."""
        names = ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "DISPLAY")
        variables = ", ".join(f"'{name}': '{self.desktop.env[name]}'" for name in names)
        self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.UpdateActivationEnvironment",
                  "{" + variables + "}")


class App:
    """The application started directly, as an autostart entry starts it."""

    def __init__(self, desktop: Desktop, binary=None):
        self.desktop = desktop
        self.binary = binary or app_binary()
        self.process = None

    def __enter__(self):
        self.process = self.desktop._spawn([self.binary])
        return self

    def __exit__(self, *exc):
        stop_process(self.process)

    def running(self):
        return self.process.poll() is None

    def bus_name(self):
        return wait_until(lambda: Bus(self.desktop).name_of_process(self.process.pid), what="the application on the bus")


class SniWatcher:
    """The tests' own StatusNotifierWatcher; `host=False` starts it without a host."""

    def __init__(self, desktop: Desktop, host=True):
        self.desktop = desktop
        self.output = desktop.root / f"sni_watcher-{random.randrange(1 << 30)}.out"
        argv = [watcher_binary()] + ([] if host else ["--no-host"])
        with open(self.output, "w") as output, open(desktop.log_path("sni_watcher"), "a") as log:
            self.process = subprocess.Popen(argv, env=desktop.env, stdin=subprocess.DEVNULL, stdout=output, stderr=log,
                                            start_new_session=True)
        desktop.processes.append(self.process)
        wait_until(lambda: "ready" in self.lines() or self.process.poll() is not None, what="the watcher")
        if self.process.poll() is not None:
            raise RuntimeError(f"the watcher ended: {desktop.log('sni_watcher')}")

    def lines(self):
        return self.output.read_text().splitlines()

    def items(self):
        """The bus names of the registered items."""
        return [line.split()[1] for line in self.lines() if line.startswith("item ")]

    def wait_for_item(self):
        return wait_until(lambda: next(iter(self.items()), None), what="an item to register with the watcher")

    def register_host(self):
        Bus(self.desktop).call(WATCHER_NAME, "/StatusNotifierWatcher", f"{WATCHER_NAME}.RegisterStatusNotifierHost",
                               "org.kde.StatusNotifierHost-test")

    def stop(self):
        stop_process(self.process)


# One top panel that holds only the status tray, centred between two
# separators that take up the rest, so that the tray's icons are the only
# things painted on it.
XFCE_PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="icon-size" type="uint" value="24"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
    <property name="plugin-3" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
  </property>
</channel>
"""


class XfcePanel:
    """xfce4-panel with a top panel that holds its status tray."""

    def __init__(self, desktop: Desktop):
        self.desktop = desktop
        self.process = None
        channels = Path(desktop.env["XDG_CONFIG_HOME"]) / "xfce4" / "xfconf" / "xfce-perchannel-xml"
        channels.mkdir(parents=True, exist_ok=True)
        (channels / "xfce4-panel.xml").write_text(XFCE_PANEL_CONFIG)
        # The panel reads its configuration through xfconfd, which the bus
        # starts on demand.
        Bus(desktop).use_desktop_folders_for_activated_services()

    def start(self):
        self.process = self.desktop._spawn(["xfce4-panel", "--disable-wm-check"])
        wait_until(lambda: Bus(self.desktop).owner(WATCHER_NAME), timeout=20, what="the panel's StatusNotifierWatcher")
        wait_until(self.window, what="the panel window")

    def stop(self):
        stop_process(self.process)
        wait_until(lambda: not Bus(self.desktop).owner(WATCHER_NAME), what="the panel's watcher to go")

    def window(self):
        """The panel's own window: the viewable one at the top of the screen."""
        for window in self.desktop.find_windows(class_name="xfce4-panel", only_visible=True):
            try:
                geometry = self.desktop.geometry(window)
            except RuntimeError:
                # A window that went away between the search and the query.
                continue
            if geometry.viewable and geometry.y == 0 and geometry.width > 100:
                return window
        return None

    def icon_rectangle(self):
        """Where the panel paints something other than its background, in
        screen coordinates: the status tray's one icon. None while it has none."""
        window = self.window()
        if not window:
            return None
        try:
            panel = self.desktop.geometry(window)
        except RuntimeError:
            return None
        pixels = subprocess.run(["import", "-window", str(window), "-depth", "8", "rgb:-"], env=self.desktop.env,
                                capture_output=True, timeout=30).stdout
        if len(pixels) != panel.width * panel.height * 3:
            return None
        colours = [pixels[i:i + 3] for i in range(0, len(pixels), 3)]
        background = collections.Counter(colours).most_common(1)[0][0]
        painted = {(i % panel.width, i // panel.width) for i, colour in enumerate(colours)
                   if _distance(colour, background) > 60}
        # A border line along the panel's edge is painted too, but it spans
        # the panel; an icon is a small patch.
        rows = collections.Counter(y for _, y in painted)
        columns = collections.Counter(x for x, _ in painted)
        painted = {(x, y) for x, y in painted if rows[y] < panel.width // 2 and columns[x] < panel.height - 1}
        if len(painted) < 20:
            return None
        xs = [x for x, _ in painted]
        ys = [y for _, y in painted]
        return (panel.x + min(xs), panel.y + min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)


def _distance(a, b):
    return sum(abs(x - y) for x, y in zip(a, b))


DUMMY_DRIVER = "/usr/lib/xorg/modules/drivers/dummy_drv.so"
DUMMY_XORG_CONFIG = """Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2560 800
  EndSubSection
EndSection
"""


class TwoMonitorDesktop(Desktop):
    """Two 1280 × 800 monitors side by side on Xorg's dummy driver (Xvfb has
    one RandR output, and GTK counts monitors by output). The left one is the
    primary monitor with a panel at its top, the right one has a panel at its
    bottom; the window manager publishes each monitor's work area as GNOME's
    does (_GTK_WORKAREAS_D0), since the one rectangle of _NET_WORKAREA cannot
    describe them."""

    MONITORS = [(0, 0, 1280, 800), (1280, 0, 1280, 800)]
    PANEL = 32
    WORK_AREAS = [(0, PANEL, 1280, 800 - PANEL), (1280, 0, 1280, 800 - PANEL)]

    def __init__(self):
        super().__init__(with_tray=False)

    def _start_xvfb(self):
        if not shutil.which("Xorg", path=self.env["PATH"]) or not Path(DUMMY_DRIVER).exists():
            raise RuntimeError("two monitors need Xorg and its dummy video driver: "
                               "apt-get install xserver-xorg-core xserver-xorg-video-dummy")
        config = self.root / "xorg.conf"
        config.write_text(DUMMY_XORG_CONFIG)
        (self.root / "xorg.conf.d").mkdir()
        for _ in range(20):
            number = random.randint(200, 899)
            if Path(f"/tmp/.X{number}-lock").exists() or Path(f"/tmp/.X11-unix/X{number}").exists():
                continue
            read_end, write_end = os.pipe()
            server = self._spawn(["Xorg", f":{number}", "-displayfd", str(write_end), "-config", str(config),
                                  "-configdir", str(self.root / "xorg.conf.d"), "-logfile", str(self.root / "Xorg.0.log"),
                                  "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts"], pass_fds=(write_end,))
            os.close(write_end)
            with os.fdopen(read_end) as ready:
                started = ready.readline().strip()
            if started == str(number):
                self.env["DISPLAY"] = f":{number}"
                self._arrange_monitors()
                return
            server.wait()
            self.processes.remove(server)
        raise RuntimeError(f"Xorg did not start: {self.log('Xorg')}")

    def _arrange_monitors(self):
        (x0, y0, w0, h0), (x1, y1, w1, h1) = self.MONITORS
        self.run(["xrandr", "--output", "DUMMY0", "--mode", f"{w0}x{h0}", "--pos", f"{x0}x{y0}", "--primary"])
        self.run(["xrandr", "--addmode", "DUMMY1", f"{w1}x{h1}"])
        self.run(["xrandr", "--output", "DUMMY1", "--mode", f"{w1}x{h1}", "--pos", f"{x1}x{y1}"])
        monitors = self.run(["xrandr", "--listmonitors"])
        if "Monitors: 2" not in monitors:
            raise RuntimeError(f"the dummy driver did not give two monitors: {monitors}")

    def _start(self):
        super()._start()
        supported = [atom.strip() for atom in self.run(["xprop", "-root", "_NET_SUPPORTED"]).split("=", 1)[1].split(",")]
        with RootWindow(self.env["DISPLAY"]) as root:
            root.set_atoms("_NET_SUPPORTED", supported + ["_GTK_WORKAREAS"])
            root.set_cardinals("_GTK_WORKAREAS_D0", [value for area in self.WORK_AREAS for value in area])


class RootWindow:
    """Sets properties of the root window through Xlib: xprop cannot set a
    list of atoms."""

    def __init__(self, display):
        self.xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.xlib.XInternAtom.restype = ctypes.c_ulong
        self.xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                              ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.xlib.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open the display {display}")
        self.root = self.xlib.XDefaultRootWindow(self.display)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.xlib.XCloseDisplay(self.display)

    def atom(self, name):
        return self.xlib.XInternAtom(self.display, name.encode(), 0)

    def _set(self, name, type_name, values):
        # Format 32 properties travel as C longs in Xlib.
        array = (ctypes.c_long * len(values))(*values)
        self.xlib.XChangeProperty(self.display, self.root, self.atom(name), self.atom(type_name), 32, 0, array, len(values))

    def set_atoms(self, name, atoms):
        self._set(name, "ATOM", [self.atom(atom) for atom in atoms])

    def set_cardinals(self, name, values):
        self._set(name, "CARDINAL", values)
