#!/usr/bin/env python3
"""The passing duz-check, run several times against the local server: wall time of the process
minus the media sampling (what the check adds around the media), the span from the first step to
the last without the sampling, and the peak resident memory. The reference measured in the same
run is the bare program (start, parse, exit): the overhead is printed as a multiple of it and
as a share of the goals (1.5 s, 100 MB)."""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

GOAL_SECONDS = 1.5
GOAL_MB = 100.0
MEDIA_SECONDS = 2


def run(argv):
    """Wall seconds, exit status and peak RSS in MB of one child process."""
    started = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return time.monotonic() - started, proc.returncode, usage.ru_maxrss / 1024.0


def main():
    build, runs = sys.argv[1], int(sys.argv[2])
    program = os.path.join(build, "run", "duz-check")
    work = tempfile.mkdtemp(prefix="bench-check-")
    report = os.path.join(work, "r.json")
    bare = [run([program, "--version"]) for _ in range(3)]
    bare_wall = statistics.median(b[0] for b in bare)
    bare_mb = statistics.median(b[2] for b in bare)
    walls, spans, peaks = [], [], []
    for i in range(runs + 1):
        wall, code, mb = run([program, "--server", "127.0.0.1:8080", "--run-folder",
                              os.path.join(build, "run"), "--media-seconds", str(MEDIA_SECONDS),
                              "--json", report])
        if code != 0:
            print("run %d: exit %d; see %s" % (i, code, report))
            return 1
        with open(report) as f:
            data = json.load(f)
        steps = {s["name"]: s for s in data["steps"]}
        media = steps["media"]["seconds"]
        first = steps["connect"]["started_seconds"]
        last = steps["remove_room"]["started_seconds"] + steps["remove_room"]["seconds"]
        if i == 0:
            continue  # the first run meets a cold GStreamer registry and page cache
        walls.append(wall - media)
        spans.append(last - first - media)
        peaks.append(mb)
        print("run %d: wall %.3f s, media %.3f s, overhead %.3f s, steps without media %.3f s, "
              "peak %.1f MB" % (i, wall, media, wall - media, last - first - media, mb))
    overhead = statistics.median(walls)
    span = statistics.median(spans)
    peak = max(peaks)
    print("reference: bare program %.3f s, %.1f MB" % (bare_wall, bare_mb))
    print("overhead (wall minus media, median of %d): %.3f s = %.1f x bare program, "
          "%.0f %% of the %.1f s goal" % (runs, overhead, overhead / bare_wall,
                                          100 * overhead / GOAL_SECONDS, GOAL_SECONDS))
    print("connect to last step without media (median): %.3f s = %.0f %% of the goal"
          % (span, 100 * span / GOAL_SECONDS))
    print("peak memory (max): %.1f MB = %.1f x bare program, %.0f %% of the %.0f MB goal"
          % (peak, peak / bare_mb, 100 * peak / GOAL_MB, GOAL_MB))
    return 0


if __name__ == "__main__":
    sys.exit(main())
