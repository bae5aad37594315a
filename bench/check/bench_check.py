#!/usr/bin/env python3
"""The passing duz-check, run several times against the local server: wall time of the process
minus the media sampling (what the check adds around the media), the span from the first step to
the last without the sampling, the CPU time that each second of media costs, and the memory
(peak resident, and the proportional set size while the media flows). The reference measured in
the same run is the bare program (start, parse, exit): every figure is printed as a multiple of
it and as a share of its goal (1.5 s; 0.25 CPU-s per media second; 70 MB)."""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

GOAL_SECONDS = 1.5
GOAL_CPU_PER_MEDIA_SECOND = 0.25
GOAL_MB = 70.0
SHORT_MEDIA_SECONDS = 2
LONG_MEDIA_SECONDS = 10


def pss_mb(pid):
    """Proportional set size of a process in MB, or None once it is gone."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        return None
    return None


class Run:
    """One child process: wall seconds, exit status, CPU seconds, peak RSS and the highest PSS
    seen (sampled every 100 ms), in MB."""

    def __init__(self, argv):
        started = time.monotonic()
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pss = 0.0
        stop = threading.Event()

        def sample():
            while not stop.wait(0.1):
                value = pss_mb(proc.pid)
                if value is not None:
                    self.pss = max(self.pss, value)

        sampler = threading.Thread(target=sample)
        sampler.start()
        _, status, usage = os.wait4(proc.pid, 0)
        stop.set()
        sampler.join()
        self.wall = time.monotonic() - started
        self.code = os.waitstatus_to_exitcode(status)
        self.cpu = usage.ru_utime + usage.ru_stime
        self.peak = usage.ru_maxrss / 1024.0


def check(program, build, report, media_seconds):
    """One check and its JSON report; None when it did not pass."""
    run = Run([program, "--server", "127.0.0.1:8080", "--run-folder", os.path.join(build, "run"),
               "--media-seconds", str(media_seconds), "--json", report])
    if run.code != 0:
        print("check with %d s of media: exit %d; see %s" % (media_seconds, run.code, report))
        return None, None
    with open(report) as f:
        return run, json.load(f)


def main():
    build, runs = sys.argv[1], int(sys.argv[2])
    program = os.path.join(build, "run", "duz-check")
    work = tempfile.mkdtemp(prefix="bench-check-")
    report = os.path.join(work, "r.json")
    bare = [Run([program, "--version"]) for _ in range(3)]
    bare_wall = statistics.median(b.wall for b in bare)
    bare_cpu = statistics.median(b.cpu for b in bare)
    bare_mb = statistics.median(b.peak for b in bare)
    walls, spans, peaks, psss, per_second = [], [], [], [], []
    for i in range(runs + 1):
        short, data = check(program, build, report, SHORT_MEDIA_SECONDS)
        if short is None:
            return 1
        steps = {s["name"]: s for s in data["steps"]}
        media = steps["media"]["seconds"]
        first = steps["connect"]["started_seconds"]
        last = steps["remove_room"]["started_seconds"] + steps["remove_room"]["seconds"]
        if i == 0:
            continue  # the first run meets a cold GStreamer registry and page cache
        long_run, long_data = check(program, build, report, LONG_MEDIA_SECONDS)
        if long_run is None:
            return 1
        long_media = {s["name"]: s for s in long_data["steps"]}["media"]["seconds"]
        cost = (long_run.cpu - short.cpu) / max(long_media - media, 0.1)
        walls.append(short.wall - media)
        spans.append(last - first - media)
        peaks += [short.peak, long_run.peak]
        psss.append(long_run.pss)
        per_second.append(cost)
        print("run %d: wall %.3f s, media %.3f s, overhead %.3f s, steps without media %.3f s, "
              "CPU %.2f s (%.0f s media) and %.2f s (%.0f s media) = %.3f CPU-s per media s, "
              "peak RSS %.1f/%.1f MB, PSS %.1f MB"
              % (i, short.wall, media, short.wall - media, last - first - media, short.cpu,
                 media, long_run.cpu, long_media, cost, short.peak, long_run.peak, long_run.pss))
    overhead = statistics.median(walls)
    span = statistics.median(spans)
    peak = max(peaks)
    pss = max(psss)
    cost = statistics.median(per_second)
    print("reference: bare program %.3f s, %.3f CPU-s, %.1f MB" % (bare_wall, bare_cpu, bare_mb))
    print("overhead (wall minus media, median of %d): %.3f s = %.1f x bare program, "
          "%.0f %% of the %.1f s goal" % (runs, overhead, overhead / bare_wall,
                                          100 * overhead / GOAL_SECONDS, GOAL_SECONDS))
    print("connect to last step without media (median): %.3f s = %.0f %% of the goal"
          % (span, 100 * span / GOAL_SECONDS))
    print("media cost ((%d s run - %d s run) / media seconds, median): %.3f CPU-s per media s "
          "= %.1f x the bare program's whole run, %.0f %% of the %.2f goal"
          % (LONG_MEDIA_SECONDS, SHORT_MEDIA_SECONDS, cost, cost / max(bare_cpu, 0.001),
             100 * cost / GOAL_CPU_PER_MEDIA_SECOND, GOAL_CPU_PER_MEDIA_SECOND))
    print("peak memory (max): RSS %.1f MB = %.1f x bare program, %.0f %% of the %.0f MB goal; "
          "PSS during media %.1f MB" % (peak, peak / bare_mb, 100 * peak / GOAL_MB, GOAL_MB, pss))
    return 0


if __name__ == "__main__":
    sys.exit(main())
