"""Drives a running duz-checker as a person would, for the demo and the end-to-end test.

Everything goes through the X server: clicks and key presses are real X input (xdotool, which
uses XTEST), the window is found by its title, and what the window shows is read back from
screenshots (ImageMagick's import). The console lines come from the program's standard error,
where it copies every console line with a time stamp.
"""

import datetime
import os
import re
import subprocess
import threading
import time

WINDOW_TITLE = "DUZ服务检测程序"
SERVER_ADDRESS_DIALOG_TITLE = "新增服务器地址"
CREDENTIAL_DIALOG_TITLE = "新增授权"
PORT_CHECK_DIALOG_TITLE = "端口检测"
RELAY_DIALOG_TITLE = "中继设置"
# The checker speaks Chinese or, in an English locale, English: its windows are found by the
# titles of the language it was started in, or by either when none was asked for.
TITLES = {
    "zh": {"window": WINDOW_TITLE, "server address": SERVER_ADDRESS_DIALOG_TITLE,
           "credential": CREDENTIAL_DIALOG_TITLE, "port check": PORT_CHECK_DIALOG_TITLE,
           "relay": RELAY_DIALOG_TITLE},
    "en": {"window": "DUZ Service Checker", "server address": "Add server address",
           "credential": "Add credential", "port check": "Port Check", "relay": "Relay Settings"},
}
LOCALES = {"zh": "zh_CN.UTF-8", "en": "en_US.UTF-8"}

# Geometry of the main window's form, in central-widget coordinates at scale factor 1; a Checker
# multiplies it by its scale.
INIT_BUTTON = (90, 110, 81, 31)
ADD_KEY_BUTTON = (860, 36, 31, 31)
KEY_COMBO = (170, 36, 671, 31)
USER_BOXES = {1: (10, 170), 2: (620, 170)}
JOIN_BUTTON = (500, 30, 41, 23)
VIDEO_BUTTON = (500, 60, 41, 23)
AUDIO_BUTTON = (500, 90, 41, 23)
LOCAL_FRAME = (20, 130, 331, 261)
REMOTE_FRAME = (370, 230, 191, 161)
MENU_BAR_HEIGHT = 23

CONSOLE_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$")


class DriveError(Exception):
    pass


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def scaled(rect, scale):
    return tuple(value * scale for value in rect)


def run(args, timeout=30, check=True):
    try:
        result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=timeout)
    except subprocess.TimeoutExpired:
        raise DriveError("timed out: " + " ".join(args))
    if check and result.returncode != 0:
        raise DriveError("%s failed: %s" % (" ".join(args),
                                            result.stderr.decode(errors="replace").strip()))
    return result


class Screenshot:
    """An RGB image of the whole screen, read from a binary PPM."""

    def __init__(self, ppm):
        fields = []
        pos = 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            if ppm[pos:pos + 1] == b"#":
                pos = ppm.index(b"\n", pos) + 1
                continue
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[pos:end])
            pos = end
        if fields[0] != b"P6" or int(fields[3]) != 255:
            raise DriveError("unexpected screenshot format")
        self.width = int(fields[1])
        self.height = int(fields[2])
        self.data = ppm[pos + 1:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def region_stats(self, rect, step=2):
        """(distinct colours at 4 bits per channel, share of black pixels) inside rect."""
        x0, y0, w, h = rect
        colours = set()
        black = 0
        total = 0
        for y in range(max(y0, 0), min(y0 + h, self.height), step):
            for x in range(max(x0, 0), min(x0 + w, self.width), step):
                r, g, b = self.pixel(x, y)
                colours.add((r >> 4, g >> 4, b >> 4))
                total += 1
                if r < 24 and g < 24 and b < 24:
                    black += 1
        return len(colours), (black / total if total else 1.0)

    def crop_bytes(self, rect):
        x0, y0, w, h = rect
        rows = []
        for y in range(y0, y0 + h):
            i = (y * self.width + x0) * 3
            rows.append(self.data[i:i + w * 3])
        return b"".join(rows)

    def dark_bands(self, rect, threshold=110):
        """Vertical extents (top, bottom) of the runs of rows holding dark (text) pixels."""
        x0, y0, w, h = rect
        bands = []
        start = None
        for y in range(y0, y0 + h):
            dark = any(sum(self.pixel(x, y)) < threshold * 3 for x in range(x0, x0 + w))
            if dark and start is None:
                start = y
            elif not dark and start is not None:
                bands.append((start, y))
                start = None
        if start is not None:
            bands.append((start, y0 + h))
        return bands


def screenshot():
    return Screenshot(run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"]).stdout)


def save_window_image(window_id, path):
    run(["import", "-silent", "-window", window_id, path])


def window_title(window_id):
    """The title as the window manager reads it: _NET_WM_NAME, UTF-8 whatever the locale. (The
    older WM_NAME is garbled when the checker runs in a locale this machine has not generated.)"""
    result = run(["xprop", "-id", window_id, "_NET_WM_NAME"], check=False)
    match = re.search(r'= "(.*)"$', result.stdout.decode("utf-8", errors="replace").strip())
    return match.group(1) if match else None


def find_window(title, timeout=30):
    """Id of the checker's visible window whose title is exactly `title` (or one of a list of
    titles)."""
    deadline = time.monotonic() + timeout
    titles = [title] if isinstance(title, str) else list(title)
    while time.monotonic() < deadline:
        result = run(["xdotool", "search", "--onlyvisible", "--class", "^duz-checker$"],
                     check=False)
        ids = [i for i in result.stdout.decode().split() if window_title(i) in titles]
        if ids:
            return ids[-1]
        time.sleep(0.2)
    raise DriveError("no window titled %s appeared within %d s" % (" or ".join(titles), timeout))


def window_gone(window_id, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = run(["xwininfo", "-id", window_id], check=False)
        if result.returncode != 0 or b"IsViewable" not in result.stdout:
            return True
        time.sleep(0.2)
    return False


def window_origin(window_id):
    """Absolute position of the window's client area."""
    info = run(["xwininfo", "-id", window_id]).stdout.decode()
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    return x, y


def close_window(window_id):
    """What a window manager sends when the close button in the title bar is pressed: the
    WM_DELETE_WINDOW protocol message. The virtual display has no window manager to send it."""
    import ctypes
    import ctypes.util

    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = xlib.XOpenDisplay(None)
    if not display:
        raise DriveError("cannot open the display to close a window")
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window_id)
        event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        xlib.XSendEvent(display, int(window_id), 0, 0, ctypes.byref(event))
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


def pointer():
    """Where the X pointer is now, as (x, y) on the screen."""
    out = run(["xdotool", "getmouselocation", "--shell"]).stdout.decode()
    fields = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(fields["X"]), int(fields["Y"])


def move_pointer(x, y, timeout=5.0):
    """Puts the pointer at (x, y) and waits until the X server has it there. Not through
    xdotool's --sync: it waits for a motion event, which never comes when the pointer already
    is at the spot, and then hangs for its own 15 s."""
    if pointer() == (x, y):
        return
    run(["xdotool", "mousemove", str(x), str(y)])
    deadline = time.monotonic() + timeout
    while pointer() != (x, y):
        if time.monotonic() > deadline:
            raise DriveError("the pointer did not reach %d,%d" % (x, y))
        time.sleep(0.02)


def click(x, y, button=1):
    move_pointer(x, y)
    time.sleep(0.1)
    run(["xdotool", "click", str(button)])
    time.sleep(0.3)


def type_text(text):
    run(["xdotool", "type", "--delay", "30", text])
    time.sleep(0.2)


def key(*names):
    run(["xdotool", "key"] + list(names))
    time.sleep(0.3)


class Checker:
    """The program started in a run folder, with its console lines collected from stderr."""

    def __init__(self, run_dir, echo=None, program="./duz-checker", language=None, scale=None):
        """`language` "zh" or "en" starts the checker in that language's locale; None leaves the
        locale as it is. `scale` (an integer) starts it at that Qt scale factor, and the form's
        geometry is taken at that scale; None leaves the environment as it is, at scale 1."""
        self.echo = echo
        self.lines = []
        self.stamps = []  # the program's time stamp of each console line
        self.noise = []
        self.cond = threading.Condition()
        self.languages = [language] if language else sorted(TITLES)
        self.scale = scale or 1
        env = dict(os.environ)
        if language:
            env.update(LANG=LOCALES[language], LANGUAGE="", LC_ALL="", LC_MESSAGES="")
        if scale:
            env["QT_SCALE_FACTOR"] = str(scale)
        self.proc = subprocess.Popen([program], cwd=run_dir, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.window = None
        self.origin = None  # absolute position of the central widget

    def _read(self):
        for raw in self.proc.stderr:
            text = raw.decode("utf-8", errors="replace").rstrip("\n")
            match = CONSOLE_LINE.match(text)
            with self.cond:
                if match:
                    self.lines.append(match.group(1))
                    self.stamps.append(text[:23])
                else:
                    self.noise.append(text)
                self.cond.notify_all()
            if match and self.echo:
                self.echo(text)
        with self.cond:
            self.cond.notify_all()

    def wait_line(self, pattern, start=0, timeout=60):
        """Index and match of the first console line from `start` on that matches `pattern`."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for index in range(start, len(self.lines)):
                    match = regex.search(self.lines[index])
                    if match:
                        return index, match
                remaining = deadline - time.monotonic()
                if remaining <= 0 or (self.proc.poll() is not None and not self.reader.is_alive()):
                    break
                self.cond.wait(min(remaining, 0.5))
        raise DriveError("no console line matching %r%s; the last lines were:\n%s" % (
            pattern, " (the checker has ended)" if self.proc.poll() is not None else "",
            "\n".join(self.lines[-15:] + self.noise[-10:])))

    def seconds_between(self, first, last):
        """Seconds from console line `first` to line `last`, by the program's own time stamps."""
        with self.cond:
            a, b = self.stamps[first], self.stamps[last]
        parse = lambda stamp: datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S.%f")
        return (parse(b) - parse(a)).total_seconds()

    def line_count(self):
        with self.cond:
            return len(self.lines)

    def title(self, which):
        """The titles the window or dialog `which` (a key of TITLES) may bear."""
        return [TITLES[language][which] for language in self.languages]

    def find_window(self, timeout=30):
        self.window = find_window(self.title("window"), timeout)
        self.origin = self._locate_central_widget()
        return self.window

    def _locate_central_widget(self):
        """The central widget lies under the menu bar and a tool bar of style-dependent height;
        find it from user 1's local frame, which is black until video shows."""
        wx, wy = window_origin(self.window)
        fx, fy, fw, fh = scaled(LOCAL_FRAME, self.scale)
        bx, by = scaled(USER_BOXES[1], self.scale)
        menu_bar = MENU_BAR_HEIGHT * self.scale
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            shot = screenshot()
            column = wx + bx + fx + fw // 2
            run_start = None
            for y in range(wy, min(wy + 400 + by + fy + fh, shot.height)):
                r, g, b = shot.pixel(column, y)
                if r < 8 and g < 8 and b < 8:
                    if run_start is None:
                        run_start = y
                    if y - run_start + 1 >= fh - 10:
                        top = run_start - (by + fy)
                        if menu_bar <= top - wy <= menu_bar * 4:
                            return wx, top
                        break
                else:
                    run_start = None
            time.sleep(0.3)
        raise DriveError("could not find the video frames of the window on screen")

    def at(self, rect, box=None):
        """Absolute centre of a form rectangle, inside user `box`'s group box when given."""
        x, y = centre(scaled(rect, self.scale))
        if box is not None:
            bx, by = scaled(USER_BOXES[box], self.scale)
            x += bx
            y += by
        return self.origin[0] + x, self.origin[1] + y

    def frame_rect(self, rect, box):
        x, y, w, h = scaled(rect, self.scale)
        bx, by = scaled(USER_BOXES[box], self.scale)
        return self.origin[0] + bx + x, self.origin[1] + by + y, w, h

    def press(self, rect, box=None):
        click(*self.at(rect, box))

    def frames(self):
        """{name: rect} of the four video frames on screen."""
        return {
            "user 1 local": self.frame_rect(LOCAL_FRAME, 1),
            "user 1 remote": self.frame_rect(REMOTE_FRAME, 1),
            "user 2 local": self.frame_rect(LOCAL_FRAME, 2),
            "user 2 remote": self.frame_rect(REMOTE_FRAME, 2),
        }

    def close(self, timeout=20):
        """Closes the window as a person would and waits for the program to end."""
        if self.proc.poll() is None and self.window:
            close_window(self.window)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(5)
        return self.proc.returncode


def frames_show_video(checker, min_colours=12, max_black=0.6):
    """(True, details) when every video frame shows many colours and none is left black."""
    shot = screenshot()
    details = {}
    ok = True
    for name, rect in checker.frames().items():
        colours, black = shot.region_stats(rect)
        details[name] = (colours, round(black, 2))
        if colours < min_colours or black > max_black:
            ok = False
    return ok, details


def wait_for_video(checker, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        ok, details = frames_show_video(checker)
        if ok or time.monotonic() > deadline:
            return ok, details
        time.sleep(0.5)


def run_conference_road(checker, say=print):
    """Init, room, both joins, both videos and user 1's audio; returns the room id."""
    say("pressing 初始化 (init)")
    checker.press(INIT_BUTTON)
    start, _ = checker.wait_line(r"^Init engine success\.$", timeout=30)
    start, _ = checker.wait_line(r"^creating room$", start)
    start, match = checker.wait_line(r"^create room result 1 0 (\S+)$", start, timeout=30)
    room_id = match.group(1)
    for user in (1, 2):
        say("pressing 加入 (join) of user %d" % user)
        checker.press(JOIN_BUTTON, user)
    checker.wait_line(r"^User 1 join room success\.$", start, timeout=30)
    checker.wait_line(r"^User 2 join room success\.$", start, timeout=30)
    for user in (1, 2):
        say("pressing 视频 (video) of user %d" % user)
        checker.press(VIDEO_BUTTON, user)
    say("pressing 音频 (audio) of user 1")
    checker.press(AUDIO_BUTTON, 1)
    return room_id


def open_tools_item(checker, position, which):
    """Item `position` (1 = first) of the menu 工具 (Tools); returns the dialog's window id."""
    wx, wy = window_origin(checker.window)
    click(wx + 20 * checker.scale, wy + MENU_BAR_HEIGHT * checker.scale // 2)
    for _ in range(position):
        key("Down")
    key("Return")
    return find_window(checker.title(which), 15)


def open_port_check_dialog(checker):
    """Menu 工具 -> 端口检测; returns the dialog's window id."""
    return open_tools_item(checker, 1, "port check")


def set_relay_only(checker, urls=None):
    """Menu 工具 -> 中继设置 (Relay Settings): the relay URLs replaced by `urls` when given (the
    login is left as it is), 仅经中继连接 (relay only) ticked, OK. Expects a dialog whose box is
    not ticked yet; returns the console line that confirms the save."""
    count = checker.line_count()
    dialog = open_tools_item(checker, 2, "relay")
    # The URL field has the focus when the dialog opens.
    if urls:
        key("ctrl+a")
        type_text("\n".join(urls))
    # Back from the URL field: the dialog's two buttons, then the relay-only box.
    for _ in range(3):
        key("shift+Tab")
    key("space")
    key("Return")
    if not window_gone(dialog):
        raise DriveError("the relay dialog did not close on Return (the settings were refused?)")
    _, match = checker.wait_line(r"^Relay settings saved: (.*)$", count, timeout=10)
    if "relay only" not in match.group(1):
        raise DriveError("the relay dialog did not tick relay only: " + match.group(0))
    return match.group(0)


def add_credential(checker, name, access_key, secret_key):
    """The credential dialog: "+", three fields, OK."""
    checker.press(ADD_KEY_BUTTON)
    dialog = find_window(checker.title("credential"), 15)
    dx, dy = window_origin(dialog)
    # Name, access key and secret key stand in a three-row grid at 79,50 501x181.
    for row, text in enumerate((name, access_key, secret_key)):
        x, y = scaled((79 + 300, 50 + 30 + row * 61), checker.scale)
        click(dx + x, dy + y)
        type_text(text)
    key("Return")
    if not window_gone(dialog):
        raise DriveError("the credential dialog did not close on Return")


def choose_next_credential(checker):
    """One step down the credential list, with the mouse wheel over the closed combo box."""
    move_pointer(*checker.at(KEY_COMBO))
    time.sleep(0.1)
    run(["xdotool", "click", "5"])
    time.sleep(0.3)
