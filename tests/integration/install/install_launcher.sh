#!/usr/bin/env bash
# Installs the build into a temporary prefix, starts the installed launcher with a fresh user
# data folder and checks that the program runs in its own working folder, with its lists
# folder, its settings and the installed probe reachable as nmap/nmap.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
pid=""
cleanup() {
    local status=$?
    set +e
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    [ -n "${listener:-}" ] && kill "$listener" 2>/dev/null
    rm -rf "$tmp"
    exit $status
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$tmp/stderr" 2>/dev/null; exit 1; }

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
export XDG_DATA_HOME="$tmp/xdg" HOME="$tmp/home"
work="$XDG_DATA_HOME/duz-checker"

# Starts the installed launcher from elsewhere, as a desktop entry would, and waits for the
# program's start line.
start_installed() {
    (cd / && exec "$tmp/prefix/bin/duz-checker" "$@") 2>"$tmp/stderr" &
    pid=$!
    for _ in $(seq 100); do
        grep -q "Server checker started." "$tmp/stderr" 2>/dev/null && break
        kill -0 "$pid" 2>/dev/null || fail "the program ended early (arguments: $*)"
        sleep 0.1
    done
    grep -q "Server checker started." "$tmp/stderr" || fail "no start line (arguments: $*)"
}

start_installed

[ "$(readlink "/proc/$pid/cwd")" = "$work" ] || fail "working folder is $(readlink /proc/$pid/cwd)"
[ -d "$work/data" ] || fail "no data folder"
[ "$(stat -c %a "$work")" = 700 ] || fail "working folder is readable by others"
[ "$(readlink -f "$work/nmap/nmap")" = "$(readlink -f "$tmp/prefix/libexec/duz-checker/nmap")" ] ||
    fail "nmap/nmap does not lead to the installed probe"
[ -r "$work/duz-checker.ini" ] || fail "no settings file in the working folder"
[ "$(stat -c %a "$tmp/prefix/share/duz-checker/duz-checker.ini")" = 600 ] ||
    fail "the installed settings file (it holds the demo secret key) is readable by others"

# The probe as the port check runs it, against a real listener on loopback.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 -c "
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', $port)); s.listen(8); time.sleep(30)" &
listener=$!
# On a loaded machine the listener takes a while to start: wait until it accepts.
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done
(cd "$work" && ./nmap/nmap -sT 127.0.0.1 -p "$port" -Pn >/dev/null) || fail "the installed probe did not find the open port"
# The installed monitoring check on the PATH finds the same probe (no server answers at port 1).
printf 'ops.key.secret\n' >"$tmp/credential"
chmod 600 "$tmp/credential"
set +e
(cd / && "$tmp/prefix/bin/duz-check" -q --server 127.0.0.1:1 --credential-file "$tmp/credential" \
    --port "127.0.0.1:$port/tcp" --timeout 10) >"$tmp/check.out" 2>&1
status=$?
set -e
[ "$status" = 2 ] || { cat "$tmp/check.out"; fail "duz-check exited $status, expected 2 (CRITICAL)"; }
grep -q "^port 127.0.0.1:$port/tcp (port): open, expected open$" "$tmp/check.out" ||
    { cat "$tmp/check.out"; fail "the installed duz-check did not reach the installed probe"; }
echo "PASS: the installed duz-check reaches the installed probe"

# The launcher hands its arguments to the program, and the installed program finds its English
# translation (standard error says so when it cannot).
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
start_installed --lang en
if grep -q "No English translation" "$tmp/stderr"; then
    fail "the installed program did not find its English translation"
fi
if (cd / && "$tmp/prefix/bin/duz-checker" --lang xx) 2>"$tmp/stderr-option"; then
    fail "an unknown language was accepted"
fi
grep -q "Unknown language 'xx'" "$tmp/stderr-option" || fail "no message for an unknown language: $(cat "$tmp/stderr-option")"
echo "PASS: installed launcher runs in $work, reaches the installed probe and the English translation"
