"""The check test's parts that its scenarios share: the Janus server and the check run, their files,
the report's checks, and the Prometheus and coturn helpers.
"""

import configparser
import json
import os
import re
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


def demo_credential(build):
    settings = configparser.ConfigParser()
    settings.read(os.path.join(build, "run", "duz-checker.ini"))
    demo = settings["demo"]
    return demo["accessKey"], demo["secretKey"]
