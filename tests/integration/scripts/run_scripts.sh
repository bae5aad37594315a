#!/usr/bin/env bash
# Checks scripts/with-local-server.sh and the build's handling of the demo secret key:
#   - DUZ_SERVER_READY_TIMEOUT is taken only as a plain number (no shell arithmetic runs);
#   - two local servers started at once (each in a private network of its own) get a log each;
#   - the demo secret key stands in no file of the build that others can read, and in no build
#     rule (the configuration generator's command line).
#   tests/integration/scripts/run_scripts.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
top=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
script=$top/scripts/with-local-server.sh

# 1. Injected arithmetic is refused before anything runs.
for value in 'PWD[$(touch '"$tmp"'/ran)]' 'a' '-1' '0' '1e3' ' 5'; do
    DUZ_SERVER_READY_TIMEOUT=$value "$script" "$tmp" "$tmp/log" true 2>"$tmp/err"
    status=$?
    [ ! -e "$tmp/ran" ] || fail "DUZ_SERVER_READY_TIMEOUT=$value ran a command"
    [ "$status" = 2 ] || fail "DUZ_SERVER_READY_TIMEOUT=$value was accepted (status $status)"
    grep -q 'must be a whole number' "$tmp/err" || fail "no clear refusal of $value: $(cat "$tmp/err")"
done

# 2. Two runs at once, each with a stand-in server (a listener on 8080 that logs a line) in its
#    own private network: each writes its own log and neither truncates the other's.
if "$top/scripts/private-net.sh" true 2>/dev/null; then
    mkdir -p "$tmp/bin" "$tmp/config"
    : >"$tmp/config/janus.jcfg"
    cat >"$tmp/bin/janus" <<'JANUS'
#!/usr/bin/env bash
echo "stand-in server $$"
exec python3 -c 'import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 8080)); s.listen(4); time.sleep(60)'
JANUS
    chmod +x "$tmp/bin/janus"
    for run in 1 2; do
        PATH=$tmp/bin:$PATH "$top/scripts/private-net.sh" "$script" "$tmp/config" "$tmp/janus.log" \
            sleep 3 2>"$tmp/run$run.err" &
        eval "pid$run=$!"
        sleep 0.5
    done
    wait "$pid1" || fail "first run failed: $(cat "$tmp/run1.err")"
    wait "$pid2" || fail "second run failed: $(cat "$tmp/run2.err")"
    [ "$(grep -c 'stand-in server' "$tmp/janus.log")" = 1 ] || fail "janus.log: $(cat "$tmp/janus.log")"
    [ "$(grep -c 'stand-in server' "$tmp/janus-2.log")" = 1 ] || fail "no janus-2.log of the second run"
    grep -q "janus-2.log" "$tmp/run2.err" || fail "the second run did not name its log"
else
    echo "SKIP: two runs at once (cannot create a private network here)"
fi

# 3. The demo secret key: owner-only files, no build rule.
secret=$(sed -n 's/^[[:space:]]*secretKey[[:space:]]*=[[:space:]]*//p' "$top/app/duz-checker.ini" | tr -d '\r')
[ -n "$secret" ] || fail "no demo secret key in app/duz-checker.ini"
[ "$(stat -c %a "$build/run/duz-checker.ini")" = 600 ] || fail "build/run/duz-checker.ini is readable by others"
found=$(grep -rlF --exclude-dir=Testing --exclude-dir=tests -e "$secret" "$build" 2>/dev/null |
    while read -r file; do
        case $file in
        # Readable by the owner only: the settings copy and the server configuration.
        "$build/run/duz-checker.ini" | "$build"/server/janus/*) ;;
        *) echo "$file" ;;
        esac
    done)
[ -z "$found" ] || fail "the demo secret key stands in: $found"
if [ -d "$build/server/janus" ]; then
    others=$(find "$build/server/janus" -perm /o=r,g=r -type f)
    [ -z "$others" ] || fail "server configuration readable by others: $others"
fi
echo "PASS: run scripts and the demo secret key"
