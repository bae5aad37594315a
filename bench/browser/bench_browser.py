#!/usr/bin/env python3
"""The two-user call of the window against the same call made by a real browser, side by side in
one run against the same local Janus server: two Chromium pages (its fake camera and microphone,
Janus's own janus.js) publish to a room and each shows the other's video and plays its audio;
then the checker's window makes its call (both users' video and audio, as an operator presses
the buttons). Each side's CPU (all of its processes) and proportional memory (PSS) are measured
over the same span once video flows both ways, and printed with their ratio.
    bench/browser/bench_browser.py BUILD_FOLDER
Runs on a display, inside the private network with the local server (bench/browser/run.sh)."""

import base64
import configparser
import hashlib
import hmac
import http.server
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "scripts"))
import checkerdriver as drive  # noqa: E402

JANUS_JS = "/usr/share/javascript/janus-gateway/janus.js"
SERVER = "ws://127.0.0.1:8080/"
SETTLE_SECONDS = 5
SAMPLE_SECONDS = 10
FLOW_TIMEOUT = 60
GOAL_CPU_SHARE = 1 / 3
GOAL_PSS_MB = 80.0
TICKS = os.sysconf("SC_CLK_TCK")


def say(text):
    print("bench_browser: " + text, flush=True)


def signed_token(secret):
    """A token in Janus's signed-token format for the VideoRoom plugin, valid for an hour."""
    data = "%d,janus,janus.plugin.videoroom" % (int(time.time()) + 3600)
    mac = hmac.new(secret.encode(), data.encode(), hashlib.sha1).digest()
    return data + ":" + base64.b64encode(mac).decode()


# ---- processes: CPU ticks and PSS of a set of processes ----

def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return None


def session_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[3])
    except (OSError, IndexError, ValueError):
        return None


def session_pids(session):
    return [int(p) for p in os.listdir("/proc") if p.isdigit() and session_of(int(p)) == session]


def pss_mb(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


def thread_ticks(pid):
    """CPU ticks of each thread of a process, by thread id, with the thread's name."""
    result = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return result
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text.rsplit(")", 1)[1].split()
            result[tid] = (name, int(fields[11]) + int(fields[12]))
        except (OSError, ValueError, IndexError):
            pass
    return result


def busiest_threads(pid, before, after, elapsed, count=8):
    """The threads that used most CPU between two thread_ticks samples, as text."""
    used = []
    for tid, (name, ticks) in after.items():
        used.append((ticks - before.get(tid, (name, 0))[1], name))
    used.sort(reverse=True)
    return ", ".join("%s %.1f %%" % (name, 100 * ticks / TICKS / elapsed)
                     for ticks, name in used[:count] if ticks > 0)


def measure(pids_now):
    """(share of one core, PSS in MB) of the processes that `pids_now()` names, over the
    sample span; a process that starts during the span counts from its start."""
    before = {pid: cpu_ticks(pid) for pid in pids_now()}
    started = time.monotonic()
    time.sleep(SAMPLE_SECONDS)
    elapsed = time.monotonic() - started
    used = 0
    pids = pids_now()
    for pid in pids:
        now = cpu_ticks(pid)
        if now is not None:
            used += now - (before.get(pid) or 0)
    return used / TICKS / elapsed, pss_mb(pids)


# ---- the browser side ----

class Pages(http.server.ThreadingHTTPServer):
    """Serves the call page, janus.js and the page's settings, and collects what the pages
    report. The token is handed out here, never on a command line."""

    def __init__(self, config):
        super().__init__(("127.0.0.1", 0), PageHandler)
        self.config = config
        self.states = {}
        self.errors = []
        self.cond = threading.Condition()


class PageHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/status":
            query = urllib.parse.parse_qs(url.query)
            user = query.get("user", ["?"])[0]
            state = query.get("state", ["?"])[0]
            with self.server.cond:
                self.server.states[user] = state
                if state == "error":
                    self.server.errors.append("user %s: %s" % (user, query.get("text", [""])[0]))
                self.server.cond.notify_all()
            return self.send(b"", "text/plain")
        if url.path == "/config.json":
            return self.send(json.dumps(self.server.config).encode(), "application/json")
        files = {"/call.html": (os.path.join(os.path.dirname(__file__), "call.html"), "text/html"),
                 "/janus.js": (JANUS_JS, "text/javascript")}
        if url.path not in files:
            self.send_error(404)
            return None
        path, kind = files[url.path]
        with open(path, "rb") as f:
            return self.send(f.read(), kind)

    def send(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def wait_for(pages, done, timeout):
    deadline = time.monotonic() + timeout
    with pages.cond:
        while not done() and not pages.errors:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                break
            pages.cond.wait(remaining)
        return done() and not pages.errors


def browser_call(chromium, secret, work):
    config = {"server": SERVER, "token": signed_token(secret), "room": random.randint(10**6, 10**7)}
    pages = Pages(config)
    threading.Thread(target=pages.serve_forever, daemon=True).start()
    profile = os.path.join(work, "chromium")
    flags = [chromium, "--no-sandbox", "--user-data-dir=" + profile, "--no-first-run",
             "--no-default-browser-check", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--password-store=basic",
             "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
             "--autoplay-policy=no-user-gesture-required",
             "--disable-backgrounding-occluded-windows", "--disable-renderer-backgrounding",
             "--window-size=700,560"]
    base = "http://127.0.0.1:%d/call.html?user=" % pages.server_address[1]
    browser = subprocess.Popen(flags + [base + "1"], start_new_session=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(3)
        # A second window of the same browser, as a person opens a second page.
        subprocess.run(flags + ["--new-window", base + "2"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        flowing = wait_for(pages, lambda: pages.states.get("1") == "flowing"
                           and pages.states.get("2") == "flowing", FLOW_TIMEOUT)
        if not flowing:
            say("the browser's call did not get video both ways: %s %s"
                % (pages.states, pages.errors))
            return None
        say("browser: video flows both ways; measuring")
        time.sleep(SETTLE_SECONDS)
        return measure(lambda: session_pids(browser.pid))
    finally:
        try:
            os.killpg(browser.pid, 15)
            browser.wait(20)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(browser.pid, 9)
        pages.shutdown()


# ---- the window side ----

def fresh_run_folder(build, work):
    run = os.path.join(work, "run")
    os.makedirs(os.path.join(run, "data"))
    os.makedirs(os.path.join(run, "nmap"))
    for name in ("duz-checker", "duz-checker.ini"):
        shutil.copy2(os.path.join(build, "run", name), run)
    shutil.copy2(os.path.join(build, "run", "nmap", "nmap"), os.path.join(run, "nmap"))
    shutil.copytree(os.path.join(build, "run", "translations"), os.path.join(run, "translations"))
    return run


def window_call(build, work):
    checker = drive.Checker(fresh_run_folder(build, work))
    try:
        checker.wait_line(r"^Server checker started\.$", timeout=30)
        checker.find_window()
        drive.run_conference_road(checker, lambda text: None)
        checker.press(drive.AUDIO_BUTTON, 2)
        ok, details = drive.wait_for_video(checker, timeout=FLOW_TIMEOUT)
        if not ok:
            say("the window's call did not show video in all four frames: %s" % details)
            return None
        say("window: video in all four frames; measuring")
        time.sleep(SETTLE_SECONDS)
        pid = checker.proc.pid
        threads = thread_ticks(pid)
        started = time.monotonic()
        figures = measure(lambda: [pid])
        say("window: busiest threads: " + busiest_threads(
            pid, threads, thread_ticks(pid), time.monotonic() - started))
        # libGL.so.1 itself is linked by Qt's GUI library; what costs is a driver behind it.
        with open("/proc/%d/maps" % pid) as maps:
            drivers = {line.split()[-1] for line in maps
                       if any(name in line for name in ("_mesa", "_dri", "gallium", "libLLVM"))}
        say("window: OpenGL drivers mapped: %s" % (", ".join(sorted(drivers)) or "none"))
        return figures
    except drive.DriveError as error:
        say("the window's call stopped: %s" % error)
        return None
    finally:
        checker.close()


def main():
    build = os.path.abspath(sys.argv[1])
    chromium = shutil.which("chromium")
    settings = configparser.ConfigParser()
    settings.read(os.path.join(build, "run", "duz-checker.ini"))
    secret = settings.get("demo", "secretKey")
    with tempfile.TemporaryDirectory(prefix="bench-browser-") as work:
        browser = browser_call(chromium, secret, os.path.join(work, "browser"))
        window = window_call(build, os.path.join(work, "window"))
    if browser is None or window is None:
        return 1
    print("same two-way call (video and audio both ways), %d s measured after %d s of flow:"
          % (SAMPLE_SECONDS, SETTLE_SECONDS))
    print("  reference: two Chromium pages (fake camera 640x480): CPU %.1f %% of one core, "
          "PSS %.0f MB" % (browser[0] * 100, browser[1]))
    print("  the checker's window (moving pattern 640x360):      CPU %.1f %% of one core, "
          "PSS %.0f MB" % (window[0] * 100, window[1]))
    ratio = window[0] / browser[0] if browser[0] > 0 else 0
    print("  window / browser: CPU x%.2f (goal at most x%.2f), PSS x%.2f; PSS %.0f %% of the "
          "%.0f MB goal" % (ratio, GOAL_CPU_SHARE, window[1] / max(browser[1], 1),
                            100 * window[1] / GOAL_PSS_MB, GOAL_PSS_MB))
    return 0


if __name__ == "__main__":
    sys.exit(main())
