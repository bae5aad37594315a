#!/usr/bin/env python3
"""The exporter's cost per probe over the command's. Both check the local server with the same
settings (credential file, media seconds, timeout), taking turns so that both meet the same
machine: the command as a process of its own, the probe as an HTTP request to one exporter that
stays up. Printed: the wall time of each (median), the probe's overhead over the command, and
memory: the exporter's resident and proportional size between probes and its highest during one,
against the command's peak (the exporter runs each check in a child process: its figures are of
the exporter and the child together; PSS sums fairly, RSS counts shared pages twice). Aims: at most 50 ms and 10 MB more than the command."""

import configparser
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

AIM_MS = 50.0
AIM_MB = 10.0
MEDIA_SECONDS = 2
TIMEOUT_SECONDS = 20
SERVER = "127.0.0.1:8080"


def memory_mb(pid):
    """(RSS, PSS) of a process in MB, or None once it is gone."""
    try:
        values = {}
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                key = line.split(":")[0]
                if key in ("Rss", "Pss"):
                    values[key] = int(line.split()[1]) / 1024.0
        return values["Rss"], values["Pss"]
    except (OSError, KeyError):
        return None


def tree(pid):
    """A process and all its descendants (the exporter runs each check as a child process)."""
    found = [pid]
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                for child in f.read().split():
                    found += tree(int(child))
    except OSError:
        pass
    return found


def tree_memory_mb(pid):
    """(RSS, PSS) summed over a process and its descendants; RSS counts shared pages twice."""
    values = [v for v in (memory_mb(p) for p in tree(pid)) if v]
    return (sum(v[0] for v in values), sum(v[1] for v in values)) if values else None


class Peak:
    """The highest RSS and PSS of a process and its descendants while a block runs, sampled
    every 20 ms."""

    def __init__(self, pid):
        self.pid, self.rss, self.pss = pid, 0.0, 0.0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.sample)

    def sample(self):
        while not self.stop.wait(0.02):
            value = tree_memory_mb(self.pid)
            if value:
                self.rss, self.pss = max(self.rss, value[0]), max(self.pss, value[1])

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


def command_run(program, credential):
    """Wall seconds, peak RSS and peak PSS (MB) of one passing command."""
    argv = [program, "--server", SERVER, "--credential-file", credential, "--media-seconds",
            str(MEDIA_SECONDS), "--timeout", str(TIMEOUT_SECONDS), "-q"]
    started = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with Peak(proc.pid) as peak:
        _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("the command did not pass (exit %d)" % os.waitstatus_to_exitcode(status))
    return wall, max(usage.ru_maxrss / 1024.0, peak.rss), peak.pss


def probe_run(port, pid):
    """Wall seconds of one passing probe and the exporter's peak RSS and PSS during it."""
    url = "http://127.0.0.1:%d/probe?module=conference&target=%s" % (port, SERVER)
    with Peak(pid) as peak:
        started = time.monotonic()
        with urllib.request.urlopen(url, timeout=TIMEOUT_SECONDS + 10) as answer:
            body = answer.read().decode()
        wall = time.monotonic() - started
    if "\nprobe_success 1" not in "\n" + body:
        raise RuntimeError("the probe did not pass:\n" + body)
    return wall, peak.rss, peak.pss


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_exporter(program, work, credential):
    config = os.path.join(work, "exporter.yml")
    with open(config, "w") as f:
        f.write("modules:\n  conference:\n    credential_file: %s\n    media_seconds: %d\n"
                "    timeout: %d\n    targets: [\"%s\"]\n"
                % (credential, MEDIA_SECONDS, TIMEOUT_SECONDS, SERVER))
    port = free_port()
    proc = subprocess.Popen([program, "--web.listen-address=127.0.0.1:%d" % port,
                             "--config.file=" + config],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=2):
                return proc, port
        except OSError:
            time.sleep(0.1)
    proc.kill()
    raise RuntimeError("the exporter did not answer on port %d" % port)


def write_credential(build, work):
    settings = configparser.ConfigParser()
    settings.read(os.path.join(build, "run", "duz-checker.ini"))
    path = os.path.join(work, "bench.key")
    with open(path, "w") as f:
        f.write("bench.%s.%s\n" % (settings["demo"]["accessKey"], settings["demo"]["secretKey"]))
    os.chmod(path, 0o600)
    return path


def main():
    build, runs = sys.argv[1], int(sys.argv[2])
    program = os.path.join(build, "run", "duz-check")
    work = tempfile.mkdtemp(prefix="bench-exporter-")
    credential = write_credential(build, work)
    exporter, port = start_exporter(program, work, credential)
    try:
        commands, probes, idles = [], [], []
        for i in range(runs + 1):
            command = command_run(program, credential)
            time.sleep(0.5)
            idle = memory_mb(exporter.pid)
            probe = probe_run(port, exporter.pid)
            if i == 0:
                continue  # the first of each meets a cold registry and page cache
            commands.append(command)
            probes.append(probe)
            idles.append(idle)
            print("run %d: command %.3f s (peak RSS %.1f MB, PSS %.1f MB); probe %.3f s "
                  "(exporter before it RSS %.1f MB PSS %.1f MB, during it RSS %.1f MB PSS %.1f MB)"
                  % (i, command[0], command[1], command[2], probe[0], idle[0], idle[1], probe[1],
                     probe[2]))
        idle = memory_mb(exporter.pid)
    finally:
        exporter.terminate()
        exporter.wait()
    command_wall = statistics.median(c[0] for c in commands)
    probe_wall = statistics.median(p[0] for p in probes)
    overhead_ms = 1000 * (probe_wall - command_wall)
    command_rss = max(c[1] for c in commands)
    command_pss = max(c[2] for c in commands)
    probe_rss = max(p[1] for p in probes)
    probe_pss = max(p[2] for p in probes)
    print("reference: the command, median %.3f s, peak RSS %.1f MB, PSS %.1f MB"
          % (command_wall, command_rss, command_pss))
    print("probe: median %.3f s = %.2f x the command; overhead %+.0f ms (aim at most %.0f ms)"
          % (probe_wall, probe_wall / command_wall, overhead_ms, AIM_MS))
    print("exporter between probes: RSS %.1f MB, PSS %.1f MB (after the last: RSS %.1f MB)"
          % (statistics.median(i[0] for i in idles), statistics.median(i[1] for i in idles),
             idle[0]))
    print("exporter and its check during a probe: peak PSS %.1f MB, %+.1f MB over the command "
          "(aim at most %.0f MB more); peak RSS %.1f MB (shared pages counted twice)"
          % (probe_pss, probe_pss - command_pss, AIM_MB, probe_rss))
    return 0


if __name__ == "__main__":
    sys.exit(main())
