#!/usr/bin/env bash
# The documented textfile set-up on Debian's default permissions: node_exporter's textfile folder
# is root:root 0755, the check runs as prometheus. Inside a private mount and network namespace
# (a tmpfs over /var/lib, the installed tmpfiles.d folder over /usr/lib/tmpfiles.d; nothing real
# touched), the duz-check package's set-up runs, the check runs as prometheus against a closed
# loopback port with the systemd unit's --prometheus path, and a real node_exporter with Debian's
# default textfile folder serves duz_check_success.
#   textfile_as_prometheus.sh BUILD_DIR
set -euo pipefail
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

if [ "${1:-}" = --inside ]; then
    shift
    prefix=$1 work=$2 source=$3
    folder=/var/lib/prometheus/node-exporter
    ip link set lo up
    # Debian's layout: /var/lib/prometheus is the user's, its textfile folder root's.
    mount -t tmpfs -o mode=0755 duz-test /var/lib
    install -d -o prometheus -g prometheus -m 0755 /var/lib/prometheus
    install -d -o root -g root -m 0755 "$folder"
    mount --bind "$prefix/lib/tmpfiles.d" /usr/lib/tmpfiles.d
    unit=$prefix/lib/systemd/system/duz-check.service
    file=$(sed -n 's/^ExecStart=.*--prometheus \([^ ]*\).*/\1/p' "$unit")
    [ -n "$file" ] || fail "the unit writes no Prometheus file"
    grep -q "^    \*/5 .* prometheus .*--prometheus $file " "$source/README.md" ||
        fail "the README's cron line does not write $file"

    as_prometheus() {
        setpriv --reuid prometheus --regid prometheus --init-groups \
            env HOME="$work/home" XDG_CACHE_HOME="$work/home/cache" "$@"
    }
    check() {
        set +e
        as_prometheus "$prefix/bin/duz-check" -q --server 127.0.0.1:1 --no-ports --timeout 10 \
            --credential-file "$work/home/credential" --prometheus "$file" >"$work/check.out" 2>&1
        status=$?
        set -e
    }
    # Without the package's set-up the check cannot write there (the fixture is Debian's), and
    # says so.
    check
    [ "$status" = 3 ] && [ ! -e "$file" ] ||
        { cat "$work/check.out"; fail "exit $status before the set-up: the fixture is wrong"; }

    # Twice, as an upgrade or a trigger runs it again.
    "$source/desktop/monitoring/postinst" configure
    "$source/desktop/monitoring/postinst" triggered /var/lib/prometheus/node-exporter
    [ "$(stat -c %U:%G:%a "$folder")" = root:root:755 ] || fail "the textfile folder changed"
    [ "$(readlink -f "$folder/duz_check.prom")" = "$file" ] ||
        fail "no link from the textfile folder to $file"
    check
    [ "$status" = 2 ] && [ -s "$file" ] ||
        { cat "$work/check.out"; fail "exit $status: the check as prometheus did not write $file"; }
    [ "$(stat -c %U "$file")" = prometheus ] || fail "$file is not the check's"

    # node_exporter as Debian runs it: its user, its default textfile folder.
    port=9100
    setpriv --reuid prometheus --regid prometheus --init-groups prometheus-node-exporter \
        --web.listen-address=127.0.0.1:$port --collector.disable-defaults --collector.textfile \
        2>"$work/node_exporter.log" &
    exporter=$!
    trap 'kill $exporter 2>/dev/null; wait $exporter 2>/dev/null || true' EXIT
    metrics=""
    for _ in $(seq 100); do
        metrics=$(python3 -c "import urllib.request as u; print(u.urlopen('http://127.0.0.1:$port/metrics', timeout=2).read().decode())" 2>/dev/null) && break
        kill -0 "$exporter" 2>/dev/null || { cat "$work/node_exporter.log"; fail "node_exporter ended"; }
        sleep 0.1
    done
    grep -Eq '^duz_check_success(\{[^}]*\})? 0$' <<<"$metrics" ||
        { grep duz_ <<<"$metrics"; cat "$work/node_exporter.log"; fail "node_exporter does not serve duz_check_success 0"; }
    grep -q '^node_textfile_scrape_error 0$' <<<"$metrics" || fail "node_exporter reports a textfile error"
    "$source/desktop/monitoring/postrm" remove
    [ ! -L "$folder/duz_check.prom" ] || fail "the link stayed after removal"
    echo "PASS: duz-check as prometheus writes $file, node_exporter serves duz_check_success"
    exit 0
fi

build=$1
source=$(cd "$(dirname "$0")/../../.." && pwd)
[ "$(id -u)" = 0 ] || skip "needs root for a private mount namespace"
id prometheus >/dev/null 2>&1 || skip "no prometheus user (install prometheus-node-exporter)"
command -v systemd-tmpfiles >/dev/null || skip "no systemd-tmpfiles, which the package's set-up uses"
unshare -m -n --propagation private true 2>/dev/null || skip "cannot make a private mount and network namespace"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
cmake --install "$build" --component monitoring --prefix "$work/usr" >/dev/null
install -d -o prometheus -g prometheus -m 0700 "$work/home"
printf 'ops.key.secret\n' >"$work/home/credential"
chown prometheus:prometheus "$work/home/credential"
chmod 0600 "$work/home/credential"
unshare -m -n --propagation private "$0" --inside "$work/usr" "$work" "$source"
