#!/usr/bin/env bash
# Runs the relay benchmark in a private network on an X server of its own.
#   bench/relay/run.sh BUILD_FOLDER
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: run.sh BUILD_FOLDER}
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    "$top/scripts/private-net.sh" "$build/bench/relay/bench_relay"
