"""The end-to-end test's steps that its scenarios share: errors and logging, the run folder and its
settings, the local server, screenshots and lines of the checker, and the process's figures.
"""

import configparser
import os
import shutil
import socket
import time


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def log(text):
    print("e2e: " + text, flush=True)


def copy_run_folder(build, target):
    """The checker's run folder as a fresh operator gets it: program, probe, settings, no lists."""
    source = os.path.join(build, "run")
    os.makedirs(os.path.join(target, "data"))
    os.makedirs(os.path.join(target, "nmap"))
    for name in ("duz-checker", "duz-checker.ini"):
        shutil.copy2(os.path.join(source, name), target)
    shutil.copy2(os.path.join(source, "nmap", "nmap"), os.path.join(target, "nmap"))
    shutil.copytree(os.path.join(source, "translations"), os.path.join(target, "translations"))


def read_settings(run_dir):
    settings = configparser.ConfigParser()
    settings.read(os.path.join(run_dir, "duz-checker.ini"))
    return settings


def demo_credential(run_dir):
    settings = read_settings(run_dir)
    return settings["demo"]["accessKey"], settings["demo"]["secretKey"]


def local_relay_runs():
    """scripts/with-local-server.sh says so once the relay it started answers."""
    return os.environ.get("DUZ_LOCAL_RELAY") == "1"


def last_look(drive, checker, out, name):
    """A screenshot of the window as the scenario ends, passed or not, to see what went wrong."""
    if checker.window and checker.proc.poll() is None:
        try:
            drive.save_window_image(checker.window, os.path.join(out, name + "-end.png"))
        except drive.DriveError:
            pass


def collect_ids(checker, pattern, start, count, wanted=None, timeout=30):
    """The ids of the lines matching `pattern` from `start` on, until `count` distinct ones (or
    all of `wanted`) have shown up."""
    ids = set()
    cursor = start
    while len(ids) < count or (wanted is not None and not wanted <= ids):
        cursor, match = checker.wait_line(pattern, cursor, timeout=timeout)
        ids.add(match.group(1))
        cursor += 1
    return ids


def wait_room_gone(session, room_id, timeout=15):
    deadline = time.monotonic() + timeout
    while session.room_exists(room_id):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.5)
    return True


def release_init_and_check_room_gone(drive, checker, session, room_id):
    log("releasing 反初始化 (uninit)")
    count = checker.line_count()
    checker.press(drive.INIT_BUTTON)
    checker.wait_line(r"^Uninit engine\.$", count, timeout=15)
    expect(wait_room_gone(session, room_id),
           "room %s is still on the server after uninit" % room_id)
    log("room %s is gone from the server" % room_id)


def proc_stat_fields(pid):
    """The fields of /proc/PID/stat after the command name (which may hold spaces)."""
    with open("/proc/%s/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()


def local_server_pid():
    """The local Janus server started next to this script by scripts/with-local-server.sh."""
    parent = os.getppid()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = proc_stat_fields(entry)
            with open("/proc/%s/comm" % entry) as f:
                name = f.read().strip()
        except OSError:
            continue
        if name == "janus" and int(fields[1]) == parent:
            return int(entry)
    raise Failure("the local server is not running")


def wait_port(port, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.2)
    return False


def process_figures(pid, sample_seconds=10):
    """Share of one core the process used over the next seconds, and its PSS in MiB now."""
    def cpu_ticks():
        fields = proc_stat_fields(pid)
        return int(fields[11]) + int(fields[12])  # utime, stime
    before, started = cpu_ticks(), time.monotonic()
    time.sleep(sample_seconds)
    share = (cpu_ticks() - before) / os.sysconf("SC_CLK_TCK") / (time.monotonic() - started)
    pss = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Pss:"):
                pss = int(line.split()[1]) / 1024
    return share, pss


def wait_small_frame_shows_video(drive, checker, user, timeout=30):
    rect = checker.frame_rect(drive.REMOTE_FRAME, user)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        colours, black = drive.screenshot().region_stats(rect)
        if colours >= 12 and black <= 0.6:
            return True
        time.sleep(0.2)
    return False
