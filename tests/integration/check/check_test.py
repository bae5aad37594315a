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
import configparser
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
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import janusclient  # noqa: E402  (the e2e test's minimal Janus client)

SKIP = 77
INSIDE = "DUZ_CHECK_TEST_INSIDE"
# Every check's room: this marker, then its creation time.
ROOM_DESCRIPTION = "duz-check monitoring room, created "
# A generous margin over --timeout for process start and exit on a loaded machine.
TIME_MARGIN = 4.0


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def log(text):
    print("check-test: " + text, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Janus:
    """A Janus server with a private configuration on a free loopback port."""

    def __init__(self, source, work, token_secret, wss=None, admin_key=None):
        self.port = free_port()
        self.dir = tempfile.mkdtemp(dir=work, prefix="janus-")
        self.token_secret = token_secret
        args = [os.path.join(source, "server", "make-janus-config.sh"), self.dir,
                "--port", str(self.port), "--token-secret", token_secret,
                "--ice-iface", "jv0", "--rtp-range", "21000-21099"]
        if wss:
            args += ["--wss", wss[0], wss[1]]
        subprocess.run(args, check=True)
        if admin_key:
            # Only holders of the admin key may create rooms: the check's create is refused.
            path = os.path.join(self.dir, "janus.plugin.videoroom.jcfg")
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(text.replace("general: {", 'general: {\n\tadmin_key = "%s"' % admin_key, 1))
        self.log = open(os.path.join(self.dir, "janus.log"), "w")
        self.proc = subprocess.Popen(["janus", "-C", os.path.join(self.dir, "janus.jcfg"),
                                      "-F", self.dir], stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            expect(self.proc.poll() is None, "janus stopped while starting (%s)" % self.dir)
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        raise Failure("janus did not listen on port %d" % self.port)

    def address(self):
        return "127.0.0.1:%d" % self.port

    def rooms_left(self):
        session = janusclient.JanusSession("", self.token_secret, port=self.port)
        try:
            return [r["room"] for r in session.list_rooms()
                    if r.get("description", "").startswith(ROOM_DESCRIPTION)]
        finally:
            session.close()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
        self.log.close()


class Check:
    """One run of duz-check; stderr is read as it comes, so a case can act on progress."""

    def __init__(self, build, args, timeout, env=None):
        self.started = time.monotonic()
        self.proc = subprocess.Popen([os.path.join(build, "run", "duz-check")] + args,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     env=dict(os.environ, **(env or {})))
        self.timeout = timeout
        self.stderr_lines = []
        self.seen = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stderr:
            with self.seen:
                self.stderr_lines.append(line)
                self.seen.notify_all()

    def wait_progress(self, pattern, timeout=20):
        with self.seen:
            ok = self.seen.wait_for(lambda: any(re.search(pattern, l) for l in self.stderr_lines),
                                    timeout)
        expect(ok, "no progress line matching %r; stderr so far:\n%s"
               % (pattern, "".join(self.stderr_lines)))

    def finish(self):
        try:
            out, _ = self.proc.communicate(timeout=self.timeout + TIME_MARGIN)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.communicate()
            raise Failure("duz-check ran past its time limit of %d s" % self.timeout)
        self.reader.join(5)
        self.elapsed = time.monotonic() - self.started
        self.stdout = out
        self.stderr = "".join(self.stderr_lines)
        return self.proc.returncode


def credential_file(work, name, access, secret, mode=0o600):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write("%s.%s.%s\n" % ("monitor", access, secret))
    os.chmod(path, mode)
    return path


def status_line(check):
    first = check.stdout.splitlines()[0] if check.stdout else ""
    expect(re.match(r"^DUZ (OK|WARNING|CRITICAL|UNKNOWN) - [^|\n]+( \| .*)?$", first),
           "not a monitoring-plugin status line: %r" % first)
    return first


# ---- the passing check, its JSON report and its Prometheus file

JSON_TOP = {"format", "version", "status", "exit_code", "summary", "server", "credential_name",
            "started_at", "duration_seconds", "media_seconds", "room_removed", "earlier_rooms",
            "labels", "ice_servers", "relay_reason", "relays",
            "failure_reason", "thresholds", "steps", "media", "ports"}
JSON_STEP = {"name", "title", "result", "started_seconds", "seconds", "detail"}
JSON_MEDIA = {"direction", "from_user", "to_user", "first_frame_seconds", "sampled_seconds",
              "frames_decoded", "frames_per_second", "bitrate_kbps", "packets_received",
              "packets_lost", "loss_percent", "jitter_ms", "rtt_ms", "audio_packets",
              "audio_loss_percent", "width", "height", "frame_samples", "black_samples",
              "unchanged_samples", "mean_luma", "picture", "send_path", "receive_path"}
JSON_PORT = {"source", "host", "port", "protocol", "expected", "state", "as_expected", "seconds"}


def check_json(report, janus):
    expect(set(report) == JSON_TOP, "JSON keys differ: %s" % sorted(set(report) ^ JSON_TOP))
    expect(report["format"] == "duz-check-report" and report["version"] == 1, "JSON format/version")
    expect(report["status"] == "OK" and report["exit_code"] == 0, "JSON status %s" % report["status"])
    expect(report["room_removed"] is True, "JSON: room not removed")
    expect(report["labels"] == {"vantage": "test"} and report["failure_reason"] is None,
           "JSON labels/reason: %s %s" % (report["labels"], report["failure_reason"]))
    for step in report["steps"]:
        expect(set(step) == JSON_STEP, "JSON step keys: %s" % sorted(step))
        expect(step["result"] == "ok" and 0 <= step["seconds"] < 15,
               "step %s: %s %s" % (step["name"], step["result"], step["seconds"]))
    expect(len(report["media"]) == 2, "two directions")
    for m in report["media"]:
        expect(set(m) == JSON_MEDIA, "JSON media keys: %s" % sorted(set(m) ^ JSON_MEDIA))
        expect(0 < m["first_frame_seconds"] < 10, "first frame %s" % m["first_frame_seconds"])
        expect(10 <= m["frames_per_second"] <= 40, "fps %s" % m["frames_per_second"])
        expect(m["frames_decoded"] > 10 and m["packets_received"] > 20, "frames/packets %s" % m)
        expect(50 < m["bitrate_kbps"] < 5000, "bitrate %s" % m["bitrate_kbps"])
        expect(0 <= m["loss_percent"] <= 5, "loss %s" % m["loss_percent"])
        expect(m["audio_packets"] > 20, "audio packets %s" % m["audio_packets"])
        expect((m["width"], m["height"]) == (640, 360), "size %sx%s" % (m["width"], m["height"]))
        expect(m["picture"] == "moving" and m["frame_samples"] >= 3, "picture %s" % m)
        expect(m["jitter_ms"] is None or 0 <= m["jitter_ms"] < 100, "jitter %s" % m["jitter_ms"])
        expect(m["rtt_ms"] is None or 0 <= m["rtt_ms"] < 200, "rtt %s" % m["rtt_ms"])
        expect(m["send_path"] == m["receive_path"] == "direct",
               "path %s/%s" % (m["send_path"], m["receive_path"]))
    states = {(p["port"], p["protocol"]): p for p in report["ports"]}
    for p in report["ports"]:
        expect(set(p) == JSON_PORT, "JSON port keys: %s" % sorted(p))
    expect(states[(janus.port, "tcp")]["state"] == "open", "server port not open: %s" % states)
    expect(all(p["as_expected"] for p in report["ports"]), "ports: %s" % report["ports"])


def scrape_node_exporter(textfile_dir):
    port = free_port()
    exporter = subprocess.Popen(
        ["prometheus-node-exporter", "--web.listen-address=127.0.0.1:%d" % port,
         "--collector.disable-defaults", "--collector.textfile",
         "--collector.textfile.directory=" + textfile_dir],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 10
        while True:
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=2) as r:
                    return r.read().decode()
            except OSError:
                expect(time.monotonic() < deadline and exporter.poll() is None,
                       "node_exporter did not answer")
                time.sleep(0.1)
    finally:
        exporter.terminate()
        exporter.wait(10)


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

def http_get(url, headers=None, timeout=60):
    """(status, body) of a GET; HTTP errors are answers too."""
    request = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def wait_http(url, proc, what):
    """Waits until `url` answers 200 (Prometheus says 503 while it starts)."""
    deadline = time.monotonic() + 30
    while True:
        try:
            if http_get(url, timeout=2)[0] == 200:
                return
        except OSError:
            pass
        expect(time.monotonic() < deadline and proc.poll() is None, "%s did not answer" % what)
        time.sleep(0.1)


def series_value(text, name):
    match = re.search(r"^%s(\{[^}]*\})? (\S+)$" % re.escape(name), text, re.M)
    return float(match.group(2)) if match else None


def prometheus_values(port, query):
    status, body = http_get("http://127.0.0.1:%d/api/v1/query?%s"
                            % (port, urllib.parse.urlencode({"query": query})), timeout=5)
    expect(status == 200, "Prometheus API: %d %s" % (status, body))
    return {r["metric"].get("instance"): float(r["value"][1])
            for r in json.loads(body)["data"]["result"]}


def wait_prometheus(port, query, expected, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        got = prometheus_values(port, query)
        if got == expected:
            return
        time.sleep(1)
    raise Failure("Prometheus: %s is %s, expected %s" % (query, got, expected))


def start_exporter(args, work, config):
    port = free_port()
    path = os.path.join(work, "exporter.yml")
    with open(path, "w") as f:
        f.write(config)
    proc = subprocess.Popen([os.path.join(args.build, "run", "duz-check"),
                             "--web.listen-address=127.0.0.1:%d" % port, "--config.file=" + path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_http("http://127.0.0.1:%d/" % port, proc, "the exporter")
    return proc, port


def start_prometheus(work, exporter_port, targets):
    port = free_port()
    path = os.path.join(work, "prometheus.yml")
    with open(path, "w") as f:
        f.write(EXPORTER_SCRAPE_JOB % (", ".join('"%s"' % t for t in targets), exporter_port))
    log_file = open(os.path.join(work, "prometheus.log"), "w")
    proc = subprocess.Popen(["prometheus", "--config.file=" + path,
                             "--storage.tsdb.path=" + os.path.join(work, "tsdb"),
                             "--web.listen-address=127.0.0.1:%d" % port],
                            stdout=log_file, stderr=subprocess.STDOUT)
    wait_http("http://127.0.0.1:%d/-/ready" % port, proc, "Prometheus")
    return proc, port


# The standard relabelling of a probing exporter, as in check/prometheus/prometheus.yml.
EXPORTER_SCRAPE_JOB = """
global: {scrape_interval: 20s, scrape_timeout: 20s, evaluation_interval: 5s}
scrape_configs:
  - job_name: duz_check
    metrics_path: /probe
    params: {module: [conference]}
    static_configs: [{targets: [%s]}]
    relabel_configs:
      - {source_labels: [__address__], target_label: __param_target}
      - {source_labels: [__param_target], target_label: instance}
      - {target_label: __address__, replacement: "127.0.0.1:%d"}
"""


def scenario_exporter(args, work, demo):
    servers = [Janus(args.source, work, demo[1]), Janus(args.source, work, demo[1])]
    refused = socket.socket()
    refused.bind(("127.0.0.1", 0))
    refused.listen(8)
    refused.settimeout(0.5)
    exporter = prometheus = None
    try:
        cred = credential_file(work, "exporter.key", *demo)
        targets = [j.address() for j in servers]
        exporter, port = start_exporter(args, work, (
            "max_concurrent_checks: 1\nmodules:\n  conference:\n    credential_file: %s\n"
            "    media_seconds: 1\n    timeout: 15\n    labels: {vantage: test}\n"
            "    targets: [%s]\n") % (cred, ", ".join('"%s"' % t for t in targets)))
        probe = "http://127.0.0.1:%d/probe?module=conference&target=" % port

        # A target outside the module's list: refused, and nothing connects to it.
        status, body = http_get(probe + "127.0.0.1:%d" % refused.getsockname()[1])
        expect(status == 400 and "not allowed" in body, "disallowed target: %d %s" % (status, body))
        try:
            refused.accept()
            raise Failure("the exporter connected to a target it refused")
        except socket.timeout:
            pass

        # A scrape timeout too short for the check: probe_success 0 in time, with the reason.
        started = time.monotonic()
        status, body = http_get(probe + targets[0],
                                {"X-Prometheus-Scrape-Timeout-Seconds": "3"}, timeout=10)
        expect(status == 200 and series_value(body, "probe_success") == 0 and
               'reason="deadline_too_short"' in body and time.monotonic() - started < 3,
               "short scrape timeout: %d %s" % (status, body))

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

        # A real Prometheus through the standard relabelling: both up, then one stopped.
        prometheus, prom_port = start_prometheus(work, port, targets)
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
        for proc in (prometheus, exporter):
            if proc:
                proc.terminate()
                proc.wait(60)
        refused.close()
        for j in servers:
            j.kill()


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


def start_coturn(args, work):
    """coturn from the project's generator with a fresh shared secret; (process, secret)."""
    secret = os.urandom(12).hex()
    ini = os.path.join(work, "relay.ini")
    with open(ini, "w") as f:
        f.write("[relay]\nsharedSecret=%s\n" % secret)
    os.chmod(ini, 0o600)
    conf = os.path.join(work, "coturn")
    subprocess.run([os.path.join(args.source, "server", "make-coturn-config.sh"), conf,
                    "--secret-from-settings", ini, "--log", os.path.join(work, "turnserver.log")],
                   check=True, stdout=subprocess.DEVNULL)
    proc = subprocess.Popen(["turnserver", "-c", os.path.join(conf, "turnserver.conf")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 15
    while True:
        try:
            socket.create_connection(("127.0.0.2", 3478), timeout=0.2).close()
            return proc, secret
        except OSError:
            expect(proc.poll() is None and time.monotonic() < deadline, "coturn did not start")
            time.sleep(0.1)


def turn_login_file(work, name, text):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o600)
    return path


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

def make_certificate(work):
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def reset_connections(port):
    """Destroys every TCP connection to or from the server's port: the check's connection drops
    while the server goes on (with the check's room)."""
    for side in ("dport", "sport"):
        subprocess.run(["ss", "-K", "-t", side, "=", ":%d" % port], check=True,
                       stdout=subprocess.DEVNULL)
    return None


def drop_udp():
    """Signalling (TCP) keeps working; every UDP datagram in this network is dropped."""
    subprocess.run(["nft", "-f", "-"], check=True, text=True, input=(
        "table inet duzcheck {\n"
        " chain input { type filter hook input priority 0; policy accept; meta l4proto udp drop; }\n"
        " chain output { type filter hook output priority 0; policy accept; meta l4proto udp drop; }\n"
        "}\n"))
    return lambda: subprocess.run(["nft", "delete", "table", "inet", "duzcheck"], check=False)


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
        log("%-36s exit %d in %4.1f s: %s" % (case["name"], code, check.elapsed, first[:150]))
    finally:
        if undo:
            undo()
        if janus:
            janus.kill()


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


def demo_credential(build):
    settings = configparser.ConfigParser()
    settings.read(os.path.join(build, "run", "duz-checker.ini"))
    demo = settings["demo"]
    return demo["accessKey"], demo["secretKey"]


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
