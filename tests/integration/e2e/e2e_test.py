#!/usr/bin/env python3
"""End-to-end checks of the real duz-checker against the local Janus server, driven only as a
person drives it: real X input on the test's display, console lines read from standard error,
what the window shows read from screenshots.

    e2e_test.py SCENARIO --source SRC --build BUILD --out OUTDIR [--language zh|en]

SCENARIO is one of: conference, wrong-credential, server-lost, port-check, call-start, relay.
--language starts the checker in that language's locale and expects its windows in that language
(screenshots then go to OUTDIR/en or OUTDIR/zh); without it the locale is left as it is. The script starts itself again
inside a private network of its own (scripts/private-net.sh) next to a fresh local server
(scripts/with-local-server.sh), and runs the checker in a temporary copy of the run folder.
Exit status 0 passed, 1 failed, 77 skipped (no private network can be made here).
"""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from e2e_steps import (
    Failure, Skipped, expect, log, copy_run_folder, read_settings, demo_credential,
    local_relay_runs, last_look, collect_ids, release_init_and_check_room_gone, local_server_pid,
    wait_port, process_figures, wait_small_frame_shows_video)


HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
INSIDE = "DUZ_E2E_INSIDE"


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--language", choices=["zh", "en"])
    return parser.parse_args()


def start_inside_private_net(args):
    scripts = os.path.join(args.source, "scripts")
    if not os.environ.get("DISPLAY"):
        log("DISPLAY is not set: run the tests under Xvfb (./test.sh does)")
        return 1
    for needed in ("run/duz-checker", "run/nmap/nmap", "run/duz-checker.ini",
                   "server/janus/janus.jcfg"):
        if not os.path.exists(os.path.join(args.build, needed)):
            log("%s is missing from the build" % needed)
            return 1
    for script in ("private-net.sh", "with-local-server.sh"):
        if not os.access(os.path.join(scripts, script), os.X_OK):
            log("scripts/%s is missing or not executable" % script)
            return 1
    probe = subprocess.run([os.path.join(scripts, "private-net.sh"), "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if probe.returncode != 0:
        log("SKIP: cannot create a private network namespace here: %s"
            % probe.stderr.decode(errors="replace").strip())
        return SKIP
    os.makedirs(args.out, exist_ok=True)
    server_log = os.path.join(args.out, "janus-%s%s.log" % (
        args.scenario, "-" + args.language if args.language else ""))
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


def scenario_conference(drive, janus, run_dir, out, language):
    access_key, secret_key = demo_credential(run_dir)
    checker = drive.Checker(run_dir, language=language)
    try:
        first, _ = checker.wait_line(r"^Server checker started\.$", timeout=30)
        expect(first == 0, "the first console line is not the start line")
        checker.find_window()
        room_id = drive.run_conference_road(checker, log)

        index, _ = checker.wait_line(r"^Init engine success\.$")
        index, _ = checker.wait_line(r"^creating room$", index)
        index, _ = checker.wait_line(r"^create room result 1 0 " + room_id + "$", index)
        join1, _ = checker.wait_line(r"^User 1 join room success\.$", index)
        join2, _ = checker.wait_line(r"^User 2 join room success\.$", index)
        index, _ = checker.wait_line(r"^User 1 publish video\.$", max(join1, join2))
        published = collect_ids(checker, r"^onPublishLocalResult result=0 id=(\S+)$", index, 2)
        # Each user subscribes to the other's camera, so both published cameras reach a remote
        # frame; the status line of its first frame names it.
        first_frames = collect_ids(checker, r"^onCameraStatusNotify status=1 id=(\S+)$", index,
                                   2, wanted=published)
        log("published cameras %s; first frames of %s" % (sorted(published), sorted(first_frames)))

        session = janus.JanusSession(access_key, secret_key)
        try:
            expect(session.room_exists(room_id),
                   "the server does not know room %s while it is in use" % room_id)
            ok, details = drive.wait_for_video(checker, timeout=30)
            drive.save_window_image(checker.window, os.path.join(out, "conference.png"))
            log("frames (distinct colours, share of black): %s" % details)
            expect(ok, "not every video frame shows video: %s" % details)
            release_init_and_check_room_gone(drive, checker, session, room_id)
        finally:
            session.close()
    finally:
        last_look(drive, checker, out, "conference")
        status = checker.close()
    expect(status == 0, "the checker ended with status %s when its window was closed" % status)


def scenario_wrong_credential(drive, janus, run_dir, out, language):
    access_key, secret_key = demo_credential(run_dir)
    wrong_secret = "0" * 31 + ("1" if secret_key.endswith("0") else "0")
    checker = drive.Checker(run_dir, language=language)
    try:
        checker.wait_line(r"^Server checker started\.$", timeout=30)
        checker.find_window()
        log("adding a credential with a wrong secret key through the credential dialog")
        drive.add_credential(checker, "wrongkey", access_key, wrong_secret)
        count = checker.line_count()
        checker.press(drive.INIT_BUTTON)
        index, match = checker.wait_line(r"^Init engine failed(.*)$", count, timeout=30)
        reason = match.group(1)
        log("refused as expected: Init engine failed%s" % reason)
        expect(not reason.startswith(", rv="),
               "the engine refused at once instead of reporting the server's answer")
        expect(len(reason.strip(" .")) > 0, "the failure line names no reason")
        drive.save_window_image(checker.window, os.path.join(out, "wrong-credential.png"))

        log("choosing the demo credential again")
        drive.choose_next_credential(checker)
        checker.press(drive.INIT_BUTTON)
        index, _ = checker.wait_line(r"^Init engine success\.$", index + 1, timeout=30)
        index, match = checker.wait_line(r"^create room result 1 0 (\S+)$", index, timeout=30)
        room_id = match.group(1)
        checker.press(drive.JOIN_BUTTON, 1)
        checker.wait_line(r"^User 1 join room success\.$", index, timeout=30)
        session = janus.JanusSession(access_key, secret_key)
        try:
            release_init_and_check_room_gone(drive, checker, session, room_id)
        finally:
            session.close()
    finally:
        last_look(drive, checker, out, "wrong-credential")
        status = checker.close()
    expect(status == 0, "the checker ended with status %s when its window was closed" % status)
    # The credential typed into the dialog was kept, where only its owner can read it.
    keys = os.path.join(run_dir, "data", "kh")
    with open(keys, encoding="utf-8", errors="replace") as f:
        expect("wrongkey" in f.read(), "the added credential is not in data/kh")
    expect(os.stat(keys).st_mode & 0o077 == 0, "data/kh can be read by others")


# The keepalive's period and its answer's deadline, and a margin for a loaded machine.
STALL_NOTICED_S = 25 + 10 + 15


def scenario_server_lost(drive, janus, run_dir, out, language):
    checker = drive.Checker(run_dir, language=language)
    restarted = None
    try:
        checker.wait_line(r"^Server checker started\.$", timeout=30)
        checker.find_window()
        drive.run_conference_road(checker, log)
        checker.wait_line(r"^onCameraStatusNotify status=1 id=", timeout=30)

        pid = local_server_pid()
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            command = [part.decode() for part in f.read().split(b"\0") if part]
        log("killing the server (pid %d) in the middle of the call" % pid)
        count = checker.line_count()
        os.kill(pid, signal.SIGKILL)
        index, _ = checker.wait_line(r"^Uninit reason \d+\.$", count, timeout=30)
        index, match = checker.wait_line(r"^The engine stopped: (.*)$", index, timeout=5)
        log("the console says: The engine stopped: %s" % match.group(1))
        expect("connection to the server was lost" in match.group(1)
               and "start again" in match.group(1),
               "the console does not say what happened and what to do")
        checker.wait_line(r"^Uninit engine\.$", index, timeout=5)
        drive.save_window_image(checker.window, os.path.join(out, "server-lost.png"))

        log("starting the server again; one press of 初始化 (init) must start a new engine")
        with open(os.path.join(out, "janus-server-lost-restart.log"), "w") as server_log:
            restarted = subprocess.Popen(command, stdout=server_log, stderr=subprocess.STDOUT)
        expect(wait_port(8080), "the restarted server does not answer on port 8080")
        count = checker.line_count()
        checker.press(drive.INIT_BUTTON)
        index, _ = checker.wait_line(r"^Init engine success\.$", count, timeout=30)
        checker.wait_line(r"^create room result 2 0 \S+$", index, timeout=30)
        checker.press(drive.JOIN_BUTTON, 1)
        checker.wait_line(r"^User 1 join room success\.$", index, timeout=30)

        # A server that stops answering without closing anything: only the keepalive tells.
        log("stopping the server (SIGSTOP, pid %d) in the middle of the session" % restarted.pid)
        count = checker.line_count()
        restarted.send_signal(signal.SIGSTOP)
        index, _ = checker.wait_line(r"^Uninit reason \d+\.$", count, timeout=STALL_NOTICED_S)
        index, match = checker.wait_line(r"^The engine stopped: (.*)$", index, timeout=5)
        log("the console says: The engine stopped: %s" % match.group(1))
        expect("the server stopped answering" in match.group(1),
               "the console does not say that the server stopped answering")
        checker.wait_line(r"^Uninit engine\.$", index, timeout=5)
        restarted.send_signal(signal.SIGCONT)
        count = checker.line_count()
        checker.press(drive.INIT_BUTTON)
        index, _ = checker.wait_line(r"^Init engine success\.$", count, timeout=30)
        checker.wait_line(r"^create room result 3 0 \S+$", index, timeout=30)
    finally:
        last_look(drive, checker, out, "server-lost")
        status = checker.close()
        if restarted is not None:
            restarted.send_signal(signal.SIGCONT)
            restarted.terminate()
            try:
                restarted.wait(10)
            except subprocess.TimeoutExpired:
                restarted.kill()
                restarted.wait()
    expect(status == 0, "the checker ended with status %s when its window was closed" % status)


RECORDER = """#!/bin/sh
# Runs the real probe and notes its arguments and verdict, so the test sees what the dialog ran.
"$(dirname "$0")/nmap.real" "$@"
status=$?
echo "$* -> $status" >> "%s"
exit $status
"""


def scenario_port_check(drive, janus, run_dir, out, language):
    calls = os.path.join(run_dir, "probe-calls.log")
    probe = os.path.join(run_dir, "nmap", "nmap")
    os.rename(probe, probe + ".real")
    with open(probe, "w") as script:
        script.write(RECORDER % calls)
    os.chmod(probe, 0o755)

    checker = drive.Checker(run_dir, language=language)
    try:
        checker.wait_line(r"^Server checker started\.$", timeout=30)
        checker.find_window()
        log("opening 工具 -> 端口检测")
        dialog = drive.open_port_check_dialog(checker)
        dx, dy = drive.window_origin(dialog)
        # The result column: the right quarter of the plan table, in the group box at 10,80.
        column = (dx + 10 + 618, dy + 80, 190, 421)
        before = drive.screenshot().dark_bands(column)
        log("pressing 一键检测 (check)")
        drive.click(dx + 360 + 40, dy + 20 + 15)

        probe_calls_as_planned(calls)
        verdict = result_rows_verdict(drive, column, before)
        drive.save_window_image(dialog, os.path.join(out, "port-check.png"))
        expect(verdict is None, verdict or "")
        drive.key("Escape")
        expect(drive.window_gone(dialog), "the port-check dialog did not close on Escape")
    finally:
        last_look(drive, checker, out, "port-check")
        status = checker.close()
    expect(status == 0, "the checker ended with status %s when its window was closed" % status)


def probe_calls_as_planned(calls):
    """The dialog's plan 1 ran the probe on each of its ports, with the verdicts expected."""
    # Beside the local relay, the plan checks its three ports on the relay's host too.
    relay = ["-sU 127.0.0.2 -p 3478 -Pn -> 0", "-sT 127.0.0.2 -p 3478 -Pn -> 0",
             "-sT 127.0.0.2 -p 5349 -Pn -> 0"] if local_relay_runs() else []
    deadline = time.monotonic() + 60
    lines = []
    while time.monotonic() < deadline:
        if os.path.exists(calls):
            with open(calls) as f:
                lines = [line.strip() for line in f if line.strip()]
        if len(lines) >= 5 + len(relay):
            break
        time.sleep(0.2)
    log("probe runs: %s" % lines)
    expect(len(lines) == 5 + len(relay),
           "plan 1 ran %d probes instead of %d" % (len(lines), 5 + len(relay)))
    expect("-sT localhost -p 8080 -Pn -> 0" in lines,
           "the dialog's probe of 8080 TCP on localhost did not find the port open")
    closed = [line for line in lines
              if line.startswith("-sT localhost") and "8080" not in line]
    expect(len(closed) == 3 and all(line.endswith("-> 1") for line in closed),
           "the three other TCP ports should be closed: %s" % closed)
    for line in relay:
        expect(line in lines, "the relay's port was not found open: %s" % line)


def result_rows_verdict(drive, column, before):
    """None once the result column's rows tell the open port from the closed ones, else why not."""
    # Rows 1 to 3 (closed TCP ports) show one and the same text; row 0 shows another.
    deadline = time.monotonic() + 15
    verdict = "no result texts on screen"
    while time.monotonic() < deadline:
        shot = drive.screenshot()
        bands = shot.dark_bands(column)
        if len(bands) >= len(before) + 5:
            rows = bands[len(before):len(before) + 5]
            height = max(bottom - top for top, bottom in rows)
            crops = [shot.crop_bytes((column[0], top, column[2], height)) for top, _ in rows]
            if crops[1] == crops[2] == crops[3] and crops[0] != crops[1]:
                verdict = None
                break
            verdict = "row 0's result does not stand apart from the closed rows 1-3"
        time.sleep(0.5)
    return verdict


def scenario_call_start(drive, janus, run_dir, out, language):
    """How fast a call comes up in the window: from pressing a user's video button to that
    camera's first frame in the other user's small frame, by the program's console time stamps
    (the press writes "User N publish video.", the first decoded frame "onCameraStatusNotify
    status=1"), then the call's CPU and memory. The figures are printed, not judged; the scenario
    fails only when the video does not come."""
    checker = drive.Checker(run_dir, language=language)
    try:
        checker.wait_line(r"^Server checker started\.$", timeout=30)
        checker.find_window()
        checker.press(drive.INIT_BUTTON)
        start, _ = checker.wait_line(r"^Init engine success\.$", timeout=30)
        start, _ = checker.wait_line(r"^create room result 1 0 (\S+)$", start, timeout=30)
        for user in (1, 2):
            checker.press(drive.JOIN_BUTTON, user)
        checker.wait_line(r"^User 1 join room success\.$", start, timeout=30)
        checker.wait_line(r"^User 2 join room success\.$", start, timeout=30)
        time.sleep(1)  # as long as an operator takes at least to reach the video button
        figures = []
        for user, other in ((1, 2), (2, 1)):
            count = checker.line_count()
            checker.press(drive.VIDEO_BUTTON, user)
            pressed, _ = checker.wait_line(r"^User %d publish video\.$" % user, count)
            _, match = checker.wait_line(r"^onPublishLocalResult result=0 id=(\S+)$", pressed)
            camera = re.escape(match.group(1))
            shown, _ = checker.wait_line(r"^onCameraStatusNotify status=1 id=%s$" % camera,
                                         pressed)
            expect(wait_small_frame_shows_video(drive, checker, other),
                   "user %d's small frame shows no video after user %d's camera came" %
                   (other, user))
            ms = checker.seconds_between(pressed, shown) * 1000
            figures.append(ms)
            log("figure: user %d's video button -> first frame in user %d's small frame: %.0f ms"
                % (user, other, ms))
        time.sleep(2)
        share, pss = process_figures(checker.proc.pid)
        log("figure: two-user call, whole program with its window: CPU %.1f %% of one core, "
            "PSS %.0f MiB" % (share * 100, pss))
        drive.save_window_image(checker.window, os.path.join(out, "call-start.png"))
    finally:
        last_look(drive, checker, out, "call-start")
        status = checker.close()
    expect(status == 0, "the checker ended with status %s when its window was closed" % status)


# Relay-only calls through the local relay (coturn), one fresh checker each: how the relay is set
# (through the relay dialog or an operator's data/relay), the one TURN URL, whether the shared
# secret is right, and the transport both users' path lines must name, or, for a call that must
# fail before any ICE, what the console must say of the relay.
RELAY_CASES = [
    ("UDP, set in the relay dialog", "dialog", "turn:127.0.0.2:3478?transport=udp", True, "UDP"),
    ("TCP", "file", "turn:127.0.0.2:3478?transport=tcp", True, "TCP"),
    ("TLS", "file", "turns:127.0.0.2:5349?transport=tcp", True, "TLS"),
    ("wrong shared secret", "file", "turn:127.0.0.2:3478?transport=udp", False,
     r"the TURN server refused the login"),
    ("relay not answering", "file", "turn:127.0.0.2:3490?transport=udp", True,
     r"the TURN server did not answer"),
]
# The relay's port of each transport, where an nftables counter sees the call's media arrive.
RELAY_PORTS = {"UDP": ("udp", 3478), "TCP": ("tcp", 3478), "TLS": ("tcp", 5349)}
# A few seconds of video are hundreds of packets; a TURN allocation alone is a handful.
MEDIA_PACKETS = 200


class RelayCounters:
    """nftables counters on the relay's ports, in this test's own network namespace: proof that
    the media went through the relay, apart from what the program reports."""

    TABLE = "duz_e2e_relay"

    def __init__(self):
        self.ready = shutil.which("nft") is not None and self._nft(
            "add", "table", "inet", self.TABLE) is not None and self._nft(
            "add", "chain", "inet", self.TABLE, "in",
            "{ type filter hook input priority 0; }") is not None
        for protocol, port in sorted(set(RELAY_PORTS.values())):
            self.ready = self.ready and self._nft(
                "add", "rule", "inet", self.TABLE, "in", protocol, "dport", str(port),
                "counter") is not None

    @staticmethod
    def _nft(*args):
        result = subprocess.run(["nft"] + list(args), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        return result.stdout.decode() if result.returncode == 0 else None

    def packets(self, protocol, port):
        rules = self._nft("list", "chain", "inet", self.TABLE, "in") or ""
        match = re.search(r"%s dport %d counter packets (\d+)" % (protocol, port), rules)
        return int(match.group(1)) if match else 0

    def wait_packets(self, relay_port, wanted, timeout=15):
        """The counter of `relay_port` once it reaches `wanted`, or after `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while True:
            packets = self.packets(*relay_port)
            if packets >= wanted or time.monotonic() > deadline:
                return packets
            time.sleep(0.5)
def write_relay_file(run_dir, url, secret):
    path = os.path.join(run_dir, "data", "relay")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write("url=%s\nlogin=secret\nsharedSecret=%s\nrelayOnly=yes\n" % (url, secret))


def relay_case(drive, janus, run_dir, out, language, case, counters):
    name, how, url, right_secret, outcome = case
    settings = read_settings(run_dir)
    secret = settings["relay"]["sharedSecret"]
    if not right_secret:
        secret = "0" * len(secret) if secret != "0" * len(secret) else "1" * len(secret)
    relay_file = os.path.join(run_dir, "data", "relay")
    if os.path.exists(relay_file):
        os.remove(relay_file)
    if how == "file":
        write_relay_file(run_dir, url, secret)
    access_key, secret_key = demo_credential(run_dir)
    tag = "relay-" + re.sub(r"\W+", "-", name.lower()).strip("-")
    relay_port = RELAY_PORTS.get(outcome)
    before = counters.packets(*relay_port) if relay_port else 0
    checker = drive.Checker(run_dir, language=language)
    try:
        checker.wait_line(r"^Server checker started\.$", timeout=30)
        checker.find_window()
        if how == "dialog":
            log("%s: ticking relay only in the relay dialog, with %s" % (name, url))
            drive.set_relay_only(checker, [url])
        room_id = drive.run_conference_road(checker, log)
        checker.wait_line(r"^Relay: 1 server, shared secret, relay only\.$", timeout=5)
        session = janus.JanusSession(access_key, secret_key)
        try:
            if outcome not in RELAY_PORTS:
                _, match = checker.wait_line(r"^User \d publish video failed (.*)$", timeout=30)
                log("%s: %s" % (name, match.group(0)))
                expect(re.match(outcome, match.group(1)),
                       "the failure does not say why the relay failed (%s): %s"
                       % (outcome, match.group(0)))
            else:
                for user in (1, 2):
                    _, match = checker.wait_line(r"^User %d receives video via (.*)\.$" % user,
                                                 timeout=30)
                    log("%s: %s" % (name, match.group(0)))
                    expect(match.group(1) == "relay (%s)" % outcome,
                           "user %d's video did not come through the relay over %s: %s"
                           % (user, outcome, match.group(0)))
                ok, details = drive.wait_for_video(checker, timeout=30)
                drive.save_window_image(checker.window, os.path.join(out, tag + ".png"))
                expect(ok, "not every video frame shows video: %s" % details)
                if counters.ready:
                    packets = counters.wait_packets(relay_port, before + MEDIA_PACKETS) - before
                    log("%s: %d packets arrived on the relay's %s port %d" %
                        ((name, packets) + relay_port))
                    expect(packets >= MEDIA_PACKETS,
                           "only %d packets went to the relay's %s port %d during the call" %
                           ((packets,) + relay_port))
            expect(not any("via direct path" in line for line in checker.lines),
                   "a relay-only call took a direct path")
            release_init_and_check_room_gone(drive, checker, session, room_id)
        finally:
            session.close()
    finally:
        last_look(drive, checker, out, tag)
        status = checker.close()
    expect(status == 0, "the checker ended with status %s when its window was closed" % status)


def scenario_relay(drive, janus, run_dir, out, language):
    if not local_relay_runs():
        try:
            socket.create_connection(("127.0.0.2", 3478), timeout=1).close()
        except OSError:
            raise Skipped("the local relay (coturn) is not running beside the local server")
        raise Failure("the local relay answers, but scripts/with-local-server.sh did not tell "
                      "the checker so (DUZ_LOCAL_RELAY=1)")
    counters = RelayCounters()
    if not counters.ready:
        log("nft is not usable here: the relay's packets are not counted")
    for case in RELAY_CASES:
        log("relay case: %s" % case[0])
        relay_case(drive, janus, run_dir, out, language, case, counters)


SCENARIOS = {
    "conference": scenario_conference,
    "wrong-credential": scenario_wrong_credential,
    "server-lost": scenario_server_lost,
    "port-check": scenario_port_check,
    "call-start": scenario_call_start,
    "relay": scenario_relay,
}


def main():
    args = parse_args()
    args.source = os.path.abspath(args.source)
    args.build = os.path.abspath(args.build)
    args.out = os.path.abspath(args.out)
    if os.environ.get(INSIDE) != "1":
        return start_inside_private_net(args)

    sys.path.insert(0, os.path.join(args.source, "scripts"))
    sys.path.insert(0, HERE)
    import checkerdriver as drive
    import janusclient as janus

    work = tempfile.mkdtemp(prefix="duz-e2e-")
    try:
        run_dir = os.path.join(work, "run")
        copy_run_folder(args.build, run_dir)
        out = args.out
        if args.language:
            out = os.path.join(args.out, args.language)
            os.makedirs(out, exist_ok=True)
        SCENARIOS[args.scenario](drive, janus, run_dir, out, args.language)
        log("%s passed" % args.scenario)
        return 0
    except Skipped as why:
        log("SKIP: %s" % why)
        return SKIP
    except (Failure, drive.DriveError, janus.JanusError, OSError) as error:
        log("%s FAILED: %s" % (args.scenario, error))
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
