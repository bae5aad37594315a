#!/usr/bin/env python3
"""duz-check against real parts, inside a private network namespace: a real Janus server of the
test's own per case, the real probe, nft rules, promtool and node_exporter.

    check_test.py ok|failures|exporter|relay --source DIR --build DIR --out DIR

"ok" runs the passing check and follows its Prometheus file through promtool and a real
node_exporter; "failures" runs the table of failure cases, each with its exit status, its reason
and the time limit, and looks on the server for rooms left behind; "relay" runs the table of
relay cases through a real coturn beside Janus, and one exporter probe with a relay module.
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import janusclient  # noqa: E402  (the e2e test's minimal Janus client)
from check_steps import (  # noqa: E402
    SKIP, INSIDE, TIME_MARGIN, Failure, expect, log, free_port, Janus, Check, credential_file,
    status_line, check_json, scrape_node_exporter, http_get, series_value, prometheus_values,
    wait_prometheus, start_exporter, start_prometheus, start_coturn, turn_login_file,
    make_certificate, reset_connections, drop_udp, demo_credential)


# ---- the passing check, its JSON report and its Prometheus file


def scenario_ok(args, work, demo):
    janus = Janus(args.source, work, demo[1])
    try:
        closed = free_port()
        textfiles = os.path.join(work, "textfile")
        os.makedirs(textfiles)
        prom = os.path.join(textfiles, "duz_check.prom")
        report = os.path.join(work, "report.json")
        cred = credential_file(work, "ok.key", *demo)
        check = Check(args.build, ["--server", janus.address(), "--credential-file", cred,
                                   "--run-folder", work, "--media-seconds", "2",
                                   "--timeout", "30", "--label", "vantage=test",
                                   "--port", "127.0.0.1:%d/tcp" % janus.port,
                                   "--port", "127.0.0.1:%d/tcp=closed" % closed,
                                   "--json", report, "--prometheus", prom], 30)
        code = check.finish()
        log("status line: " + (check.stdout.splitlines() or [""])[0])
        expect(code == 0, "exit %d, expected 0\n%s%s" % (code, check.stdout, check.stderr))
        first = status_line(check)
        expect(first.startswith("DUZ OK - %s: " % janus.address()), "OK line names no server")
        for label in ("connect", "first_frame_1to2", "fps_2to1", "loss_1to2", "kbps_2to1"):
            expect(re.search(r"'%s'=[0-9.]+" % label, first), "no perfdata %s" % label)
        expect(demo[1] not in check.stdout + check.stderr, "the secret key was printed")
        with open(report) as f:
            check_json(json.load(f), janus)
        expect(janus.rooms_left() == [], "rooms left on the server")
        lint = subprocess.run(["promtool", "check", "metrics"], stdin=open(prom),
                              capture_output=True, text=True)
        expect(lint.returncode == 0, "promtool: %s%s" % (lint.stdout, lint.stderr))
        leftovers = [n for n in os.listdir(textfiles) if n != "duz_check.prom"]
        expect(leftovers == [], "temporary files left next to the Prometheus file: %s" % leftovers)
        metrics = scrape_node_exporter(textfiles)
        target = 'server="%s",vantage="test"' % janus.address()
        for series in ("duz_check_success{%s} 1" % target,
                       "duz_check_room_removed{%s} 1" % target,
                       'duz_check_first_frame_seconds{direction="1to2",%s}' % target,
                       'duz_check_step_duration_seconds{server="%s",step="connect",vantage="test"}'
                       % janus.address(),
                       'duz_check_video_frames_per_second{direction="2to1",%s}' % target,
                       'duz_check_port_state{expected="open",host="127.0.0.1",port="%d",'
                       'protocol="tcp",server="%s",source="port",state="open",vantage="test"} 1'
                       % (janus.port, janus.address())):
            expect(series in metrics, "node_exporter does not serve %s" % series)
        log("ok: exit 0 in %.1f s, JSON complete, promtool clean, node_exporter serves it"
            % check.elapsed)
    finally:
        janus.kill()


# ---- the exporter: probes on scrape, scraped by a real Prometheus


def scenario_exporter(args, work, demo):
    servers = [Janus(args.source, work, demo[1]), Janus(args.source, work, demo[1])]
    refused = socket.socket()
    refused.bind(("127.0.0.1", 0))
    refused.listen(8)
    refused.settimeout(0.5)
    procs = []  # Prometheus and the exporter, stopped in this order however the scenario ends
    try:
        cred = credential_file(work, "exporter.key", *demo)
        targets = [j.address() for j in servers]
        exporter, port = start_exporter(args, work, (
            "max_concurrent_checks: 1\nmodules:\n  conference:\n    credential_file: %s\n"
            "    media_seconds: 1\n    timeout: 15\n    labels: {vantage: test}\n"
            "    targets: [%s]\n") % (cred, ", ".join('"%s"' % t for t in targets)))
        procs.append(exporter)
        probe = "http://127.0.0.1:%d/probe?module=conference&target=" % port
        exporter_refuses_other_targets(probe, refused)
        exporter_answers_a_short_deadline(probe, targets)
        own = exporter_shares_its_one_slot(probe, port, targets)
        exporter_ends_an_abandoned_check(probe, port, targets, servers, own)

        # A real Prometheus through the standard relabelling: both up, then one stopped.
        prometheus, prom_port = start_prometheus(work, port, targets)
        procs.insert(0, prometheus)
        wait_prometheus(prom_port, 'probe_success{job="duz_check"}',
                        {t: 1.0 for t in targets}, 90)
        servers[1].kill()
        wait_prometheus(prom_port, 'probe_success{job="duz_check"}',
                        {targets[0]: 1.0, targets[1]: 0.0}, 90)
        reasons = prometheus_values(prom_port, 'duz_check_failure_info{job="duz_check"}')
        expect(list(reasons) == [targets[1]], "failure reasons: %s" % reasons)
        log("exporter: refused target untouched, short deadline answered, two probes at once, "
            "Prometheus saw both up and then the stopped one down")
    finally:
        for proc in procs:
            proc.terminate()
            proc.wait(60)
        refused.close()
        for j in servers:
            j.kill()


def exporter_refuses_other_targets(probe, refused):
    # A target outside the module's list: refused, and nothing connects to it.
    status, body = http_get(probe + "127.0.0.1:%d" % refused.getsockname()[1])
    expect(status == 400 and "not allowed" in body, "disallowed target: %d %s" % (status, body))
    try:
        refused.accept()
        raise Failure("the exporter connected to a target it refused")
    except socket.timeout:
        pass


def exporter_answers_a_short_deadline(probe, targets):
    # A scrape timeout too short for the check: probe_success 0 in time, with the reason.
    started = time.monotonic()
    status, body = http_get(probe + targets[0],
                            {"X-Prometheus-Scrape-Timeout-Seconds": "3"}, timeout=10)
    expect(status == 200 and series_value(body, "probe_success") == 0 and
           'reason="deadline_too_short"' in body and time.monotonic() - started < 3,
           "short scrape timeout: %d %s" % (status, body))


def exporter_shares_its_one_slot(probe, port, targets):
    """Returns the exporter's own metrics after the probes."""
    # Two scrapes at once with one check slot: both answer, one after the other.
    answers = {}
    def scrape(target):
        answers[target] = http_get(probe + target,
                                   {"X-Prometheus-Scrape-Timeout-Seconds": "40"})
    threads = [threading.Thread(target=scrape, args=(t,)) for t in targets]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    for target in targets:
        status, body = answers.get(target, (0, ""))
        expect(status == 200 and series_value(body, "probe_success") == 1,
               "concurrent probe of %s: %d %s" % (target, status, body))
        expect('duz_check_success{server="%s",vantage="test"} 1' % target in body,
               "the check's own series are missing for %s" % target)
    # A probe that cannot get the slot within its deadline answers in time, saying why.
    first = threading.Thread(target=scrape, args=(targets[0],))
    first.start()
    time.sleep(0.5)
    started = time.monotonic()
    status, body = http_get(probe + targets[1], {"X-Prometheus-Scrape-Timeout-Seconds": "6"})
    expect(status == 200 and series_value(body, "probe_success") == 0 and
           'reason="queue_timeout"' in body and time.monotonic() - started < 6,
           "queued probe: %d %s" % (status, body))
    first.join(60)
    expect(series_value(answers[targets[0]][1], "probe_success") == 1, "the probe holding "
           "the slot: %s" % (answers[targets[0]],))
    _, own = http_get("http://127.0.0.1:%d/metrics" % port)
    expect('duz_check_exporter_checks_total{module="conference"} 5' in own,
           "exporter metrics: %s" % own)
    return own


def exporter_ends_an_abandoned_check(probe, port, targets, servers, own):
    # A scrape that goes away: its check still runs to its end and removes its room.
    try:
        http_get(probe + targets[0], {"X-Prometheus-Scrape-Timeout-Seconds": "30"}, timeout=1)
        raise Failure("the probe answered within 1 s")
    except socket.timeout:
        pass
    deadline = time.monotonic() + 30
    while 'duz_check_exporter_checks_total{module="conference"} 6' not in own:
        expect(time.monotonic() < deadline, "the abandoned check did not end: %s" % own)
        time.sleep(0.5)
        _, own = http_get("http://127.0.0.1:%d/metrics" % port)
    for j in servers:
        expect(j.rooms_left() == [], "rooms left on %s" % j.address())


# ---- the relay path: calls through a real coturn beside Janus, one table

RELAY_UDP = "turn:127.0.0.2:3478?transport=udp"
RELAY_TCP = "turn:127.0.0.2:3478?transport=tcp"
RELAY_TLS = "turns:127.0.0.2:5349?transport=tcp"
RELAY_DOWN = "turn:127.0.0.2:3600?transport=udp"  # nothing listens there

# turn: the URLs; login: the TURN credential file's kind; options: more of the command line.
# expect: exit status and a pattern of the status line; paths: the path every leg must report
# (per relay URL with --each-relay); reasons: the relay reasons of the failed relays.
RELAY_CASES = [
    dict(name="relay only over UDP", turn=[RELAY_UDP], options=["--relay-only"], exit=0,
         line=r"path relay-udp", paths="relay-udp"),
    dict(name="relay only over TCP", turn=[RELAY_TCP], options=["--relay-only"], exit=0,
         line=r"path relay-tcp", paths="relay-tcp"),
    dict(name="relay only over TLS", turn=[RELAY_TLS], options=["--relay-only"], exit=0,
         line=r"path relay-tls", paths="relay-tls"),
    dict(name="each relay in one run", turn=[RELAY_UDP, RELAY_TCP, RELAY_TLS],
         options=["--each-relay"], exit=0, timeout=45, line=r"TURN UDP ok, TCP ok, TLS ok",
         paths={RELAY_UDP: "relay-udp", RELAY_TCP: "relay-tcp", RELAY_TLS: "relay-tls"}),
    dict(name="wrong shared secret", turn=[RELAY_UDP, RELAY_TCP], login="wrong",
         options=["--each-relay"], exit=2, timeout=45,
         line=r"TURN UDP failed \(credentials",
         reasons={RELAY_UDP: "credentials", RELAY_TCP: "credentials"}),
    # A relay that fails does not stop the calls after it.
    dict(name="each relay, the first one down", turn=[RELAY_DOWN, RELAY_TCP],
         options=["--each-relay"], exit=2, timeout=45,
         line=r"TURN UDP failed \(unreachable: .*, TCP ok",
         paths={RELAY_TCP: "relay-tcp"},
         reasons={RELAY_DOWN: "unreachable"}),
    dict(name="TURN server not running", turn=[RELAY_DOWN],
         options=["--relay-only"], exit=2,
         line=r"relay failed \(unreachable\)",
         reasons={"": "unreachable"}),
]


def check_relay_case(case, report, prom, first):
    expect(re.search(case["line"], first), "status line not as expected: %s" % first)
    calls = report["relays"] or [dict(url="", media=report["media"], passed=report["exit_code"] < 2,
                                      reason=report["relay_reason"])]
    paths = case.get("paths")
    for call in calls:
        want = paths if isinstance(paths, str) else (paths or {}).get(call["url"])
        if want:
            legs = [(m["send_path"], m["receive_path"]) for m in call["media"]]
            expect(call["passed"] and legs == [(want, want)] * 2,
                   "%s: passed %s, paths %s, expected %s" % (call["url"], call["passed"], legs, want))
            expect(all('side="%s",path="%s"} 1' % (side, want) in prom for side in ("send", "receive")),
                   "no path series %s in the Prometheus file" % want)
        reason = case.get("reasons", {}).get(call["url"])
        if reason:
            expect(not call["passed"] and re.fullmatch(reason, call["reason"] or ""),
                   "%s: reason %r, expected %s" % (call["url"], call["reason"], reason))
            if report["relays"]:
                tag = call["reason"].replace(" ", "_")
                expect('reason="%s"} 1' % tag in prom, "no relay failure series %s" % tag)


def run_relay_case(case, args, work, demo, janus, secret):
    sub = tempfile.mkdtemp(dir=work, prefix="relay-")
    cred = credential_file(sub, "key", *demo)
    login = turn_login_file(sub, "turn", "static-auth-secret=%s\n" % (
        "not-the-secret" if case.get("login") == "wrong" else secret))
    timeout = case.get("timeout", 25)
    command = ["--server", janus.address(), "--credential-file", cred, "--run-folder", sub,
               "--media-seconds", "1", "--timeout", str(timeout), "--turn-credential-file", login,
               # The path is judged here, not the speed: a slow first frame is no failed relay.
               "--warning", "15,20%", "--critical", "20,50%",
               "--json", os.path.join(sub, "r.json"), "--prometheus", os.path.join(sub, "r.prom")]
    for url in case["turn"]:
        command += ["--turn", url]
    check = Check(args.build, command + case["options"], timeout)
    code = check.finish()
    first = status_line(check)
    expect(code == case["exit"], "exit %d, expected %d: %s\n%s" % (code, case["exit"], first,
                                                                    check.stderr))
    expect(check.elapsed <= timeout + TIME_MARGIN, "took %.1f s" % check.elapsed)
    expect(secret not in check.stdout + check.stderr and "static-auth-secret" not in check.stdout,
           "the TURN secret was printed")
    with open(os.path.join(sub, "r.json")) as f:
        report = json.load(f)
    with open(os.path.join(sub, "r.prom")) as f:
        prom = f.read()
    expect(secret not in json.dumps(report) + prom, "the TURN secret is in a report")
    check_relay_case(case, report, prom, first)
    lint = subprocess.run(["promtool", "check", "metrics"], input=prom.encode(),
                          capture_output=True)
    expect(lint.returncode == 0, "promtool refuses the file: %s" % lint.stderr)
    expect(janus.rooms_left() == [], "rooms left on the server: %s" % janus.rooms_left())
    log("%-36s exit %d in %4.1f s: %s" % (case["name"], code, check.elapsed, first[:150]))
    return login, cred


def run_relay_exporter(args, work, janus, login, cred):
    """The exporter with a relay module: one probe through the relay."""
    exporter, port = start_exporter(args, work, (
        "modules:\n  relay:\n    credential_file: %s\n    media_seconds: 1\n    timeout: 25\n"
        "    turn: [\"%s\"]\n    turn_credential_file: %s\n    relay_only: true\n"
        "    room_grace_seconds: 0\n    targets: [\"%s\"]\n") % (cred, RELAY_TCP, login,
                                                               janus.address()))
    try:
        status, body = http_get("http://127.0.0.1:%d/probe?module=relay&target=%s"
                                % (port, janus.address()),
                                {"X-Prometheus-Scrape-Timeout-Seconds": "40"})
        expect(status == 200 and series_value(body, "probe_success") == 1 and
               'side="receive",path="relay-tcp"} 1' in body, "relay probe: %d %s" % (status, body))
        log("%-36s probe_success 1, path relay-tcp" % "exporter with a relay module")
    finally:
        exporter.terminate()
        exporter.wait(60)


def scenario_relay(args, work, demo):
    if not shutil.which("turnserver"):
        log("turnserver is not installed (the Debian package coturn)")
        raise Failure("coturn missing")
    coturn, secret = start_coturn(args, work)
    janus = Janus(args.source, work, demo[1])
    failed = []
    try:
        files = None
        for case in RELAY_CASES:
            try:
                made = run_relay_case(case, args, work, demo, janus, secret)
                if case.get("login") != "wrong":
                    files = files or made
            except (Failure, OSError, ValueError, KeyError, subprocess.SubprocessError,
                    janusclient.JanusError) as e:
                failed.append(case["name"])
                log("FAIL %s: %s" % (case["name"], e))
        try:
            expect(files, "no relay case passed to take its files from")
            run_relay_exporter(args, work, janus, *files)
        except (Failure, OSError, subprocess.SubprocessError) as e:
            failed.append("exporter with a relay module")
            log("FAIL exporter with a relay module: %s" % e)
    finally:
        janus.kill()
        coturn.terminate()
        coturn.wait(10)
    expect(not failed, "failed cases: %s" % ", ".join(failed))


# ---- failure cases: one table


# Each case: how the server is set up, how the check is run, what must come out.
#   server: None (nothing listens), "plain", "wss", "admin" (room creation refused)
#   during: what happens while the check runs
FAILURE_CASES = [
    dict(name="server stopped", server=None, exit=2, timeout=10,
         reason=r"cannot connect .*nothing answers", not_run=("leave", "remove_room")),
    dict(name="server silent", server="silent", exit=2, timeout=5,
         reason=r"did not answer within the time limit"),
    dict(name="TLS certificate refused", server="wss", exit=2, timeout=10,
         reason=r"cannot connect .*certificate"),
    dict(name="wrong key", server="plain", key="wrong", exit=2, timeout=10,
         reason=r"cannot connect .*refused the credential", not_run=("leave", "remove_room")),
    dict(name="credential file readable by others", server="plain", mode=0o644, exit=3,
         timeout=10, reason=r"too open.*chmod 600"),
    dict(name="room cannot be created", server="admin", exit=2, timeout=10,
         reason=r"did not create the test room", not_run=("leave",)),
    dict(name="UDP dropped", server="plain", firewall=drop_udp, exit=2, timeout=12,
         reason=r"(no media|no video).*(UDP|blocked)"),
    dict(name="server killed mid-check", server="plain", kill_at=r"media sampling|first frame",
         exit=2, timeout=20, media=4, reason=r"connection to the server was lost"),
    # The room stays on the server: the check must not claim it removed.
    dict(name="connection dropped after the room is made", server="plain",
         reset_at=r"create the test room: ok", exit=2, timeout=20, media=4,
         reason=r"went away during .*: the connection to the server was lost", rooms_left=1),
    dict(name="check stopped by SIGTERM", server="plain", term_at=r"first frame", exit=3,
         timeout=20, media=4, reason=r"stopped by SIGTERM"),
    # Server and credential from the run folder's lists, as the window keeps them.
    dict(name="ports differ from expectation", server="plain", closed_port=True, lists=True, exit=1,
         timeout=30, reason=r"ports: 127\.0\.0\.1:\d+/tcp is closed, expected open"),
]


def run_case(case, args, work, demo):
    sub = tempfile.mkdtemp(dir=work, prefix="case-")
    janus = None
    undo = None
    try:
        server, janus, undo = case_server(case, args, sub, demo)
        command = case_command(case, sub, server, demo)
        if case.get("firewall"):
            undo = case["firewall"]()
        check = Check(args.build, command, case["timeout"])
        if case.get("kill_at"):
            check.wait_progress(case["kill_at"], timeout=case["timeout"])
            janus.kill()
        if case.get("reset_at"):
            check.wait_progress(case["reset_at"], timeout=case["timeout"])
            undo = reset_connections(janus.port)
        if case.get("term_at"):
            check.wait_progress(case["term_at"], timeout=case["timeout"])
            check.proc.send_signal(signal.SIGTERM)
        code = check.finish()
        first = status_line(check)
        expect(code == case["exit"], "exit %d, expected %d: %s\n%s"
               % (code, case["exit"], first, check.stderr))
        expect(re.search(case["reason"], first), "reason not as expected: %s" % first)
        expect(check.elapsed <= case["timeout"] + TIME_MARGIN, "took %.1f s" % check.elapsed)
        expect(demo[1] not in check.stdout + check.stderr, "the secret key was printed")
        if undo:
            undo()
            undo = None
        # Over wss the check never gets past the TLS handshake, so it cannot have made a room.
        left = []
        if janus and janus.proc.poll() is None and case["server"] != "wss":
            left = janus.rooms_left()
            expect(len(left) == case.get("rooms_left", 0), "rooms left on the server: %s" % left)
        check_case_files(case, sub, server, check, code, left)
        log("%-36s exit %d in %4.1f s: %s" % (case["name"], code, check.elapsed, first[:150]))
    finally:
        if undo:
            undo()
        if janus:
            janus.kill()


def case_server(case, args, sub, demo):
    """The server the case's check is pointed at: its address, its Janus (if one runs) and
    what closes it (if anything must)."""
    janus = None
    undo = None
    server = "127.0.0.1:%d" % free_port()
    if case["server"] == "silent":
        # The kernel completes the handshakes; nothing ever reads or answers.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        server = "127.0.0.1:%d" % silent.getsockname()[1]
        undo = silent.close
    elif case["server"] == "wss":
        janus = Janus(args.source, sub, demo[1], wss=make_certificate(sub))
        server = "wss://127.0.0.1:%d/" % janus.port
    elif case["server"] == "admin":
        janus = Janus(args.source, sub, demo[1], admin_key="not-the-checks")
        server = janus.address()
    elif case["server"] == "plain":
        janus = Janus(args.source, sub, demo[1])
        server = janus.address()
    return server, janus, undo


def case_command(case, sub, server, demo):
    """The check's command line for the case, with its credential file or run-folder lists."""
    secret = "0" * len(demo[1]) if case.get("key") == "wrong" else demo[1]
    cred = credential_file(sub, "key", demo[0], secret, case.get("mode", 0o600))
    if case.get("lists"):
        os.makedirs(os.path.join(sub, "data"))
        with open(os.path.join(sub, "data", "sh"), "w") as f:
            f.write("0 127.0.0.1:1\n1 %s\n" % server)
        with open(os.path.join(sub, "data", "kh"), "w") as f:
            f.write("0 other.a.b\n1 monitor.%s.%s\n" % (demo[0], secret))
        os.chmod(os.path.join(sub, "data", "kh"), 0o600)
        command = ["--run-folder", sub]
    else:
        command = ["--server", server, "--credential-file", cred, "--run-folder", sub]
    command += ["--media-seconds", str(case.get("media", 1)),
                "--timeout", str(case["timeout"]), "--json", os.path.join(sub, "r.json"),
                "--prometheus", os.path.join(sub, "r.prom")]
    if case.get("closed_port"):
        command += ["--port", "127.0.0.1:%d/tcp" % free_port()]
    return command


def check_case_files(case, sub, server, check, code, left):
    """The case's JSON report and Prometheus file, when the check wrote them."""
    if os.path.exists(os.path.join(sub, "r.json")):
        with open(os.path.join(sub, "r.json")) as f:
            report = json.load(f)
        expect(report["exit_code"] == code, "JSON exit code")
        if left:
            # The room left behind is told as it is, in every output.
            expect(report["room_removed"] is False, "JSON claims the room removed")
            expect("WARNING: room %s may be left on the server" % left[0] in check.stdout,
                   "no warning line for room %s:\n%s" % (left[0], check.stdout))
            with open(os.path.join(sub, "r.prom")) as f:
                expect('duz_check_room_removed{server="%s"} 0\n' % server in f.read(),
                       "no duz_check_room_removed 0 series")
        # What never started is not reported as done.
        results = {s["name"]: s["result"] for s in report["steps"]}
        for name in case.get("not_run", ()):
            expect(results[name] == "not_run", "%s: %s, expected not_run" % (name, results[name]))
        lint = subprocess.run(["promtool", "check", "metrics"],
                              stdin=open(os.path.join(sub, "r.prom")), capture_output=True)
        expect(lint.returncode == 0, "promtool refuses the file: %s" % lint.stderr)


def run_killed_check(args, work, demo):
    """A check killed with SIGKILL leaves its room; the next check removes it and says so."""
    sub = tempfile.mkdtemp(dir=work, prefix="killed-")
    janus = Janus(args.source, sub, demo[1])
    try:
        # Somebody else's room, old but without the check's marker: never touched.
        session = janusclient.JanusSession("", janus.token_secret, port=janus.port)
        try:
            session.create_room("team meeting, created 2020-01-01T00:00:00Z")
        finally:
            session.close()
        cred = credential_file(sub, "key", *demo)
        command = ["--server", janus.address(), "--credential-file", cred, "--run-folder", sub,
                   "--media-seconds", "4", "--timeout", "20"]
        first = Check(args.build, command, 20)
        first.wait_progress(r"create the test room: ok", timeout=20)
        first.proc.kill()
        first.finish()
        left = janus.rooms_left()
        expect(len(left) == 1, "the killed check left no room: %s" % left)
        second = Check(args.build, command, 20, env={"DUZ_CHECK_ROOM_GRACE_SECONDS": "0"})
        code = second.finish()
        expect(code == 0, "second check: exit %d\n%s%s" % (code, second.stdout, second.stderr))
        expect("removed 1 room left by an earlier check: %s" % left[0] in second.stdout,
               "no detail line on the removed room:\n%s" % second.stdout)
        expect(janus.rooms_left() == [], "rooms left on the server: %s" % janus.rooms_left())
        session = janusclient.JanusSession("", janus.token_secret, port=janus.port)
        try:
            others = [r for r in session.list_rooms() if r.get("description", "").startswith("team")]
        finally:
            session.close()
        expect(len(others) == 1, "the room without the marker was removed")
        log("%-36s room %s removed by the next check" % ("check killed by SIGKILL", left[0]))
    finally:
        janus.kill()


def scenario_failures(args, work, demo):
    failed = []
    for case in FAILURE_CASES:
        try:
            run_case(case, args, work, demo)
        except (Failure, OSError, janusclient.JanusError, subprocess.SubprocessError) as e:
            failed.append(case["name"])
            log("FAIL %s: %s" % (case["name"], e))
    try:
        run_killed_check(args, work, demo)
    except (Failure, OSError, janusclient.JanusError, subprocess.SubprocessError) as e:
        failed.append("check killed by SIGKILL")
        log("FAIL check killed by SIGKILL: %s" % e)
    expect(not failed, "failed cases: %s" % ", ".join(failed))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=["ok", "failures", "exporter", "relay"])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if not os.environ.get(INSIDE):
        probe = subprocess.run([os.path.join(args.source, "scripts", "private-net.sh"), "true"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if probe.returncode != 0:
            log("SKIP: cannot create a private network namespace here")
            return SKIP
        return subprocess.run([os.path.join(args.source, "scripts", "private-net.sh"),
                               sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                              env=dict(os.environ, **{INSIDE: "1"})).returncode
    for tool in ("janus", "promtool", "prometheus", "prometheus-node-exporter", "nft", "openssl",
                 "ss"):
        if not shutil.which(tool):
            log("%s is not installed (scripts/debian-packages.txt lists it)" % tool)
            return 1
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(dir=args.out, prefix=args.scenario + "-")
    os.chmod(work, 0o700)
    demo = demo_credential(args.build)
    try:
        {"ok": scenario_ok, "failures": scenario_failures,
         "exporter": scenario_exporter, "relay": scenario_relay}[args.scenario](args, work, demo)
    except Failure as e:
        log("FAIL: %s" % e)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
