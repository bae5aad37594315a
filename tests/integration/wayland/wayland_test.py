#!/usr/bin/env python3
"""The real duz-checker on a Wayland desktop session, under a real Wayland compositor: Weston's
headless back end, with or without XWayland, and the session variables of a KDE Plasma Wayland
session, as a desktop user starts the program there.

    wayland_test.py SCENARIO --source SRC --build BUILD --out OUTDIR

SCENARIO is one of:
  xwayland     XWayland runs: the checker takes Qt's xcb platform by itself, its four render
               windows exist on the XWayland display, and a call through the local server
               shows video in the frames (the scenario runs in a private network of its own
               next to a fresh local server, as the end-to-end test does).
  no-x         no X display at all: the checker starts on Wayland, says plainly in its console
               that the video frames need X11 or XWayland, and keeps running until closed.
  user-choice  XWayland runs but the user chose QT_QPA_PLATFORM=wayland: the choice stays, and
               the checker says why its frames stay empty.
  desktop-entry  XWayland runs: the build installed into a temporary prefix, the command of its
               desktop entry (the launcher) started as the desktop starts it, and the program
               on the XWayland display with its four render windows.
Exit status 0 passed, 1 failed, 77 skipped (no Weston, XWayland or Qt Wayland platform here, or
no private network can be made).
"""

import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
INSIDE = "DUZ_WAYLAND_INSIDE"
SOCKET = "duz-wayland-0"
NOTICE = r"^Video frames need X11 or XWayland: (.*)$"
RENDER_CLASS = "VideoRenderClass"
# What a KDE Plasma Wayland session sets; Qt 5.15 reads the first two to pick its platform.
KDE_WAYLAND_SESSION = {
    "XDG_SESSION_TYPE": "wayland",
    "XDG_CURRENT_DESKTOP": "KDE",
    "XDG_SESSION_DESKTOP": "KDE",
    "DESKTOP_SESSION": "plasmawayland",
    "KDE_FULL_SESSION": "true",
    "KDE_SESSION_VERSION": "5",
}
QT_PLUGINS = "/usr/lib/x86_64-linux-gnu/qt5/plugins/platforms"
# The test's own environment, for its tools; the checker gets the session's.
TEST_ENV = dict(os.environ)


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def log(text):
    print("wayland: " + text, flush=True)


class Weston:
    """A headless Weston with its own runtime folder; with XWayland, `display` is its X display."""

    def __init__(self, out, name, xwayland):
        self.runtime = tempfile.mkdtemp(prefix="duz-weston-")
        os.chmod(self.runtime, 0o700)
        self.log_path = os.path.join(out, "weston-%s.log" % name)
        if os.path.exists(self.log_path):
            os.remove(self.log_path)
        self.display = None
        command = ["weston", "--backend=headless-backend.so", "--socket=" + SOCKET,
                   "--width=1600", "--height=1200", "--idle-time=0", "--log=" + self.log_path]
        if xwayland:
            command.append("--xwayland")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime
        self.proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        try:
            self._wait_ready(xwayland)
        except Exception:
            self.stop()
            raise

    def _log_text(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def _wait_ready(self, xwayland):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise Failure("weston ended with status %s:\n%s"
                              % (self.proc.returncode, self._log_text()[-2000:]))
            ready = os.path.exists(os.path.join(self.runtime, SOCKET))
            if ready and xwayland:
                match = re.search(r"xserver listening on display (:\d+)", self._log_text())
                self.display = match.group(1) if match else None
                ready = self.display is not None
            if ready:
                return
            time.sleep(0.2)
        raise Failure("weston did not get ready within 30 s:\n%s" % self._log_text()[-2000:])

    def session_environment(self):
        """The environment of a program started on this session's desktop."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY")
               and not k.startswith("XDG_")}
        env.update(KDE_WAYLAND_SESSION)
        # A desktop session has a UTF-8 locale, in which the X tools read the window's title.
        if "UTF-8" not in env.get("LC_ALL", "") + env.get("LANG", "").upper():
            env.update(LANG="C.UTF-8", LC_ALL="")
        env.update(XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=SOCKET)
        if self.display:
            env["DISPLAY"] = self.display
        return env

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


def loaded_platform_plugins(pid):
    """The Qt platform plugins the process has loaded (libqxcb.so, libqwayland-generic.so, ...)."""
    with open("/proc/%d/maps" % pid) as f:
        return sorted(set(re.findall(r"/platforms/(lib\S+\.so)", f.read())))


def wait_plugins(checker, timeout=15):
    deadline = time.monotonic() + timeout
    while True:
        plugins = loaded_platform_plugins(checker.proc.pid)
        if plugins or time.monotonic() > deadline:
            return plugins
        time.sleep(0.2)


def render_windows(drive, window):
    """Ids of the render windows under the checker's window on the X display, and how many of
    them are viewable."""
    tree = drive.run(["xwininfo", "-id", window, "-tree"]).stdout.decode()
    children = set(re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M))
    found = drive.run(["xdotool", "search", "--class", "^%s$" % RENDER_CLASS], check=False)
    ids = ["0x%x" % int(i) for i in found.stdout.decode().split()]
    mine = [i for i in ids if i in children]
    viewable = [i for i in mine
                if b"IsViewable" in drive.run(["xwininfo", "-id", i]).stdout]
    return mine, viewable


def install_window_screenshot(drive, checker):
    """The XWayland root window holds no picture of its own (each top-level window is a Wayland
    surface), so the screen is read back from the checker's window, placed where it lay when it
    was found: Weston may move it later, and the driver's positions are taken from then."""
    def screenshot():
        x, y = checker.placed
        shot = drive.Screenshot(drive.run(["import", "-silent", "-window", checker.window,
                                           "-depth", "8", "ppm:-"]).stdout)
        return OffsetScreenshot(shot, x, y)
    drive.screenshot = screenshot


def find_window(drive, checker):
    """The checker's window, and the position the driver's coordinates are taken from."""
    checker.window = drive.find_window(checker.title("window"))
    checker.placed = drive.window_origin(checker.window)
    checker.origin = checker._locate_central_widget()


class OffsetScreenshot:
    """A window's image answered in screen coordinates."""

    def __init__(self, shot, x, y):
        self.shot, self.x, self.y = shot, x, y
        self.width, self.height = x + shot.width, y + shot.height

    def pixel(self, x, y):
        if x < self.x or y < self.y:
            return 255, 255, 255
        return self.shot.pixel(x - self.x, y - self.y)

    def region_stats(self, rect, step=2):
        x0, y0, w, h = rect
        return self.shot.region_stats((x0 - self.x, y0 - self.y, w, h), step)


def install_event_clicks(drive, checker):
    """Headless Weston has no input devices, and Xwayland 22 with no seat ends on a pointer
    warp (XTEST motion): a click is sent instead as the X button events of a press at the point,
    to the innermost window of the checker there, which is what the program reads of a real
    click. The point is taken relative to the window where it lay when found, as the
    screenshots are."""
    import ctypes
    import ctypes.util

    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XTranslateCoordinates.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
        ctypes.POINTER(ctypes.c_ulong)]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ButtonEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                    ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong),
                    ("x", ctypes.c_int), ("y", ctypes.c_int),
                    ("x_root", ctypes.c_int), ("y_root", ctypes.c_int),
                    ("state", ctypes.c_uint), ("button", ctypes.c_uint),
                    ("same_screen", ctypes.c_int)]

    class Event(ctypes.Union):
        _fields_ = [("xbutton", ButtonEvent), ("pad", ctypes.c_long * 24)]

    button_press, button_release = 4, 5
    button1_mask = 1 << 8

    def click(x, y, button=1):
        display = xlib.XOpenDisplay(None)
        if not display:
            raise drive.DriveError("cannot open the display to click")
        try:
            root = xlib.XDefaultRootWindow(display)
            top = int(checker.window)
            x, y = x - checker.placed[0], y - checker.placed[1]
            window, wx, wy = top, ctypes.c_int(x), ctypes.c_int(y)
            rx, ry = ctypes.c_int(), ctypes.c_int()
            child = ctypes.c_ulong(top)
            while child.value:
                window = child.value
                xlib.XTranslateCoordinates(display, top, window, x, y, ctypes.byref(wx),
                                           ctypes.byref(wy), ctypes.byref(child))
            xlib.XTranslateCoordinates(display, top, root, x, y, ctypes.byref(rx),
                                       ctypes.byref(ry), ctypes.byref(child))
            for kind, state in ((button_press, 0),
                                (button_release, button1_mask << (button - 1))):
                event = Event()
                stamp = int(time.monotonic() * 1000) & 0xFFFFFFFF
                event.xbutton = ButtonEvent(type=kind, window=window, root=root, time=stamp,
                                            x=wx.value, y=wy.value, x_root=rx.value,
                                            y_root=ry.value, state=state, button=button,
                                            same_screen=1)
                # To the program that made the window, whatever events it selected.
                xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
                xlib.XFlush(display)
                time.sleep(0.05)
        finally:
            xlib.XCloseDisplay(display)
        time.sleep(0.3)

    drive.click = click


def scenario_xwayland(drive, janus, weston, run_dir, out):
    import e2e_test

    checker = drive.Checker(run_dir)
    try:
        checker.wait_line(r"^Server checker started\.$", timeout=30)
        plugins = wait_plugins(checker)
        log("platform plugins loaded: %s" % plugins)
        expect(plugins == ["libqxcb.so"],
               "the checker did not run on X (XWayland): it loaded %s" % plugins)
        install_window_screenshot(drive, checker)
        install_event_clicks(drive, checker)
        find_window(drive, checker)
        mine, viewable = render_windows(drive, checker.window)
        log("render windows on %s: %s, viewable %s" % (weston.display, mine, viewable))
        expect(len(mine) == 4 and len(viewable) == 4,
               "the window has %d render windows on the XWayland display, %d viewable; "
               "4 of each expected" % (len(mine), len(viewable)))
        expect(not any(re.match(NOTICE, line) for line in checker.lines),
               "the checker says its frames need X while it runs on XWayland")

        drive.run_conference_road(checker, log)
        ok, details = drive.wait_for_video(checker, timeout=30)
        drive.save_window_image(checker.window, os.path.join(out, "xwayland-call.png"))
        log("frames (distinct colours, share of black): %s" % details)
        expect(ok, "not every video frame shows video on XWayland: %s" % details)
        count = checker.line_count()
        checker.press(drive.INIT_BUTTON)
        checker.wait_line(r"^Uninit engine\.$", count, timeout=15)
    finally:
        e2e_test.last_look(drive, checker, out, "xwayland")
        status = checker.close()
    expect(status == 0, "the checker ended with status %s when its window was closed" % status)


def expect_wayland_notice(drive, checker, plugins_wanted, reason_pattern):
    """The checker runs on Wayland, says why its frames stay empty right after its start line,
    and is still running a while later."""
    start, _ = checker.wait_line(r"^Server checker started\.$", timeout=30)
    index, match = checker.wait_line(NOTICE, start, timeout=15)
    log("notice: %s" % match.group(0))
    expect(index == start + 1, "the notice is not the line after the start line")
    expect(re.search(reason_pattern, match.group(1)),
           "the notice does not say %r: %s" % (reason_pattern, match.group(0)))
    plugins = loaded_platform_plugins(checker.proc.pid)
    log("platform plugins loaded: %s" % plugins)
    expect(plugins == plugins_wanted, "platform plugins %s, not %s" % (plugins, plugins_wanted))
    # Long enough to paint the window, its empty frames and the status bar a few times.
    time.sleep(3)
    expect(checker.proc.poll() is None,
           "the checker ended by itself (status %s):\n%s"
           % (checker.proc.returncode, "\n".join(checker.noise[-10:])))


def close_on_wayland(checker):
    """Headless Weston has no close button to press: the checker is asked to end with a TERM
    signal, and a crash on the way (a fault signal or an abort) shows in its status."""
    checker.proc.send_signal(signal.SIGTERM)
    try:
        checker.proc.wait(20)
    except subprocess.TimeoutExpired:
        checker.proc.kill()
        checker.proc.wait()
        raise Failure("the checker did not end within 20 s of a TERM signal")
    checker.reader.join(5)
    status = checker.proc.returncode
    expect(status in (0, -signal.SIGTERM),
           "the checker ended with status %s:\n%s" % (status, "\n".join(checker.noise[-10:])))


def scenario_no_x(drive, janus, weston, run_dir, out):
    expect("DISPLAY" not in os.environ, "DISPLAY is set in a session without X")
    checker = drive.Checker(run_dir)
    try:
        expect_wayland_notice(drive, checker, ["libqwayland-generic.so"],
                              r"no X display .*XWayland")
    finally:
        close_on_wayland(checker)


def scenario_user_choice(drive, janus, weston, run_dir, out):
    os.environ["QT_QPA_PLATFORM"] = "wayland"
    checker = drive.Checker(run_dir)
    try:
        expect_wayland_notice(drive, checker, ["libqwayland-generic.so"],
                              r"wayland platform .*QT_QPA_PLATFORM=xcb")
    finally:
        close_on_wayland(checker)


def install_desktop(build, prefix):
    """The desktop package's files in `prefix`; the command line of its desktop entry."""
    subprocess.run(["cmake", "--install", build, "--prefix", prefix, "--component", "desktop"],
                   check=True, stdout=subprocess.DEVNULL, env=TEST_ENV)
    entry = os.path.join(prefix, "share", "applications", "cn.duz.ServiceChecker.desktop")
    with open(entry, encoding="utf-8") as f:
        match = re.search(r"^Exec=(.*)$", f.read(), re.M)
    expect(match, "the desktop entry has no Exec line")
    return shlex.split(match.group(1))


def scenario_desktop_entry(drive, janus, weston, run_dir, out):
    prefix = os.path.join(run_dir, "prefix")
    command = install_desktop(os.environ["DUZ_WAYLAND_BUILD"], prefix)
    log("the desktop entry runs %s" % command)
    expect(command == ["duz-checker"], "the desktop entry runs %s, not the launcher" % command)
    os.environ.update(PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"],
                      HOME=os.path.join(run_dir, "home"),
                      XDG_DATA_HOME=os.path.join(run_dir, "xdg"))
    checker = drive.Checker("/", program=command[0])
    try:
        checker.wait_line(r"^Server checker started\.$", timeout=30)
        plugins = wait_plugins(checker)
        log("platform plugins loaded: %s" % plugins)
        expect(plugins == ["libqxcb.so"],
               "the installed checker did not run on X (XWayland): it loaded %s" % plugins)
        checker.window = drive.find_window(checker.title("window"))
        mine, viewable = render_windows(drive, checker.window)
        expect(len(mine) == 4 and len(viewable) == 4,
               "the installed checker has %d render windows on the XWayland display, %d "
               "viewable; 4 of each expected" % (len(mine), len(viewable)))
    finally:
        status = checker.close()
    expect(status == 0, "the checker ended with status %s when its window was closed" % status)


SCENARIOS = {
    "xwayland": (scenario_xwayland, True, True),
    "no-x": (scenario_no_x, False, False),
    "user-choice": (scenario_user_choice, True, False),
    "desktop-entry": (scenario_desktop_entry, True, False),
}


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    for name in ("source", "build", "out"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    return args


def missing_parts(args):
    missing = [tool for tool in ("weston", "Xwayland", "xdotool", "xwininfo", "import")
               if not shutil.which(tool)]
    if not os.path.exists(os.path.join(QT_PLUGINS, "libqwayland-generic.so")):
        missing.append("qtwayland5")
    return missing


def start_inside_private_net(args):
    """Re-runs this script inside a private network next to a fresh local server."""
    scripts = os.path.join(args.source, "scripts")
    probe = subprocess.run([os.path.join(scripts, "private-net.sh"), "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if probe.returncode != 0:
        log("SKIP: cannot create a private network namespace here: %s"
            % probe.stderr.decode(errors="replace").strip())
        return SKIP
    server_log = os.path.join(args.out, "janus-%s.log" % args.scenario)
    command = [os.path.join(scripts, "private-net.sh"),
               os.path.join(scripts, "with-local-server.sh"),
               os.path.join(args.build, "server", "janus"), server_log,
               sys.executable, os.path.abspath(__file__)] + sys.argv[1:]
    result = subprocess.run(command, env=dict(os.environ, **{INSIDE: "1"}))
    if result.returncode not in (0, 1, SKIP):
        log("the local server or the private network failed (status %d); server log: %s"
            % (result.returncode, server_log))
        return 1
    return result.returncode


def run_scenario(args):
    sys.path.insert(0, os.path.join(args.source, "scripts"))
    sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
    import checkerdriver as drive
    import e2e_test
    import janusclient as janus

    scenario, xwayland, _ = SCENARIOS[args.scenario]
    work = tempfile.mkdtemp(prefix="duz-wayland-")
    weston = None
    try:
        run_dir = os.path.join(work, "run")
        e2e_test.copy_run_folder(args.build, run_dir)
        weston = Weston(args.out, args.scenario, xwayland)
        log("weston runs on %s%s" % (SOCKET, ", XWayland on " + weston.display
                                     if weston.display else " without XWayland"))
        session = weston.session_environment()
        os.environ.clear()
        os.environ.update(session, DUZ_WAYLAND_BUILD=args.build)
        scenario(drive, janus, weston, run_dir, args.out)
        log("%s passed" % args.scenario)
        return 0
    except (Failure, drive.DriveError, janus.JanusError, OSError,
            subprocess.CalledProcessError) as error:
        log("%s FAILED: %s" % (args.scenario, error))
        return 1
    finally:
        if weston:
            weston.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    args = parse_args()
    os.makedirs(args.out, exist_ok=True)
    if os.environ.get(INSIDE) != "1":
        missing = missing_parts(args)
        if missing:
            log("SKIP: not installed here: %s (scripts/setup.sh installs them)"
                % ", ".join(missing))
            return SKIP
        for needed in ("run/duz-checker", "run/nmap/nmap", "run/duz-checker.ini",
                       "server/janus/janus.jcfg"):
            if not os.path.exists(os.path.join(args.build, needed)):
                log("%s is missing from the build" % needed)
                return 1
        if SCENARIOS[args.scenario][2]:
            return start_inside_private_net(args)
    return run_scenario(args)


if __name__ == "__main__":
    sys.exit(main())
