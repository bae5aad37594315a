#!/usr/bin/env bash
# Every systemd service the duz-check package installs, with its drop-ins, scores below 4.0 in
# `systemd-analyze security` (offline: the unit files as shipped, no running systemd needed).
#   unit_security.sh BUILD_DIR
set -euo pipefail
build=$1
limit=4.0
systemd-analyze security --help 2>/dev/null | grep -q -- --offline ||
    { echo "SKIP: this systemd-analyze cannot judge unit files offline"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --component monitoring --prefix "$work/usr" >/dev/null
units=$work/usr/lib/systemd/system
found=0
for unit in "$units"/*.service; do
    name=$(basename "$unit")
    # A drop-in's lines count as if appended to the unit.
    mkdir -p "$work/judged"
    cat "$unit" "$units/$name.d"/*.conf 2>/dev/null >"$work/judged/$name" || true
    line=$(systemd-analyze security --offline=true --no-pager "$work/judged/$name" 2>&1 | grep 'Overall exposure level') ||
        { systemd-analyze security --offline=true --no-pager "$work/judged/$name"; echo "FAIL: $name not judged"; exit 1; }
    score=$(sed -n 's/.*: \([0-9.]*\) .*/\1/p' <<<"$line")
    echo "$name: exposure $score"
    awk -v s="$score" -v l="$limit" 'BEGIN { exit !(s < l) }' ||
        { systemd-analyze security --offline=true --no-pager "$work/judged/$name" | grep '✗'; echo "FAIL: $name exposure $score, not below $limit"; exit 1; }
    found=$((found + 1))
done
[ "$found" -gt 0 ] || { echo "FAIL: no service installed"; exit 1; }
echo "PASS: $found services below $limit"
