#!/usr/bin/env bash
# The window's two-user call against the same call in a real browser (Chromium), side by side in
# one run on a virtual display, both through the local Janus server in a private network; prints
# both sides' CPU and memory and their ratio.
#   bench/browser/run.sh BUILD_FOLDER
# Needs the Debian packages chromium and libjs-janus-gateway, which no test needs and setup does
# not install: as root it installs them, otherwise it says so and skips.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: run.sh BUILD_FOLDER}" && pwd)

missing=()
command -v chromium >/dev/null || missing+=(chromium)
[ -f /usr/share/javascript/janus-gateway/janus.js ] || missing+=(libjs-janus-gateway)
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "bench/browser: skipped: it needs the Debian packages ${missing[*]}" \
            "(apt-get install ${missing[*]})." >&2
        exit 0
    fi
    echo "bench/browser: installing ${missing[*]} for the reference browser ..." >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2 || {
        echo "bench/browser: skipped: ${missing[*]} could not be installed." >&2
        exit 0
    }
fi
for file in run/duz-checker run/nmap/nmap server/janus/janus.jcfg; do
    [ -e "$build/$file" ] || { echo "bench/browser: $build/$file is missing; build first." >&2; exit 2; }
done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
    "$top/scripts/private-net.sh" "$top/scripts/with-local-server.sh" "$build/server/janus" "$log" \
    python3 "$top/bench/browser/bench_browser.py" "$build"
