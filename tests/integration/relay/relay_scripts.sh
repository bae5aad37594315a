#!/usr/bin/env bash
# The local relay as scripts/with-local-server.sh starts it beside the conferencing server (here a
# stand-in that listens on 8080), each run in a private network of its own:
#   - with coturn and the generated configuration, the relay answers while the command runs and
#     is gone when it ends;
#   - without coturn, without a configuration, or with a relay that dies at start, a line says
#     so and the command still runs with the conferencing server;
#   - the configuration generator refuses settings it cannot use, without quoting the secret;
#   - the shared secret stands only in owner-only files of the build, in no build rule.
#   tests/integration/relay/relay_scripts.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
top=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
script=$top/scripts/with-local-server.sh

if ! "$top/scripts/private-net.sh" true 2>/dev/null; then
    echo "SKIP: cannot create a private network here"
    exit 0
fi

mkdir -p "$tmp/bin" "$tmp/server/janus"
: >"$tmp/server/janus/janus.jcfg"
cat >"$tmp/bin/janus" <<'JANUS'
#!/usr/bin/env bash
exec python3 -c 'import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 8080)); s.listen(4); time.sleep(60)'
JANUS
chmod +x "$tmp/bin/janus"

# What the command sees: whether the relay answers, and the relay's process (the one in this
# private network: other tests may run relays of their own meanwhile).
cat >"$tmp/probe.sh" <<'PROBE'
if (exec 3<>/dev/tcp/127.0.0.1/3478) 2>/dev/null; then echo "relay answers"; else echo "no relay"; fi
for pid in $(pgrep -x turnserver); do
    [ "$(readlink /proc/$pid/ns/net)" != "$(readlink /proc/self/ns/net)" ] || echo "$pid"
done
PROBE

run() { # NAME [ENV...]: one run with the stand-in server; its output in $tmp/NAME.out/.err
    local name=$1
    shift
    env PATH="$tmp/bin:$PATH" "$@" "$top/scripts/private-net.sh" "$script" "$tmp/server/janus" \
        "$tmp/server/janus.log" bash "$tmp/probe.sh" >"$tmp/$name.out" 2>"$tmp/$name.err"
}

# 1. The real relay from the configuration the build generated.
if command -v turnserver >/dev/null && [ -f "$build/server/coturn/turnserver.conf" ]; then
    run real DUZ_RELAY_CONFIG_DIR="$build/server/coturn" || fail "run with the relay failed: $(cat "$tmp/real.err")"
    grep -q "relay answers" "$tmp/real.out" || fail "the relay did not answer: $(cat "$tmp/real.err")"
    grep -q "the local relay (TURN) server is ready" "$tmp/real.err" || fail "no ready line: $(cat "$tmp/real.err")"
    [ -s "$tmp/server/turnserver.log" ] || fail "no relay log beside the server log"
    relay=$(sed -n 2p "$tmp/real.out")
    [ -n "$relay" ] || fail "no relay process seen"
    ! kill -0 "$relay" 2>/dev/null || fail "the relay $relay still runs after the command ended"
    ! grep -q "Terminated.*turnserver" "$tmp/real.err" || fail "the stop was reported as an error: $(cat "$tmp/real.err")"
else
    echo "SKIP: the real relay (coturn not installed or no generated configuration)"
fi

# 2. No configuration: a line, and the command still runs.
run noconfig || fail "run without a relay configuration failed: $(cat "$tmp/noconfig.err")"
grep -q "no relay" "$tmp/noconfig.out" || fail "a relay answered without configuration"
grep -q "relay (TURN) server is not started: no configuration" "$tmp/noconfig.err" ||
    fail "no clear line without configuration: $(cat "$tmp/noconfig.err")"

# 3. A relay that dies at start: its last lines are shown, the command still runs.
mkdir -p "$tmp/server/coturn"
: >"$tmp/server/coturn/turnserver.conf"
cat >"$tmp/bin/turnserver" <<'TURN'
#!/usr/bin/env bash
echo "stand-in relay: cannot bind"
exit 1
TURN
chmod +x "$tmp/bin/turnserver"
run dies || fail "run with a dying relay failed: $(cat "$tmp/dies.err")"
grep -q "stopped while starting; going on without it" "$tmp/dies.err" ||
    fail "no clear line for a dying relay: $(cat "$tmp/dies.err")"
grep -q "stand-in relay: cannot bind" "$tmp/dies.err" || fail "the relay's last lines are missing"

# 4. No coturn at all: a PATH with only what the scripts need.
rm "$tmp/bin/turnserver"
mkdir -p "$tmp/minimal"
for tool in bash env id unshare ip sleep tail dirname flock cat grep pgrep readlink; do
    ln -s "$(command -v "$tool")" "$tmp/minimal/$tool"
done
# The system's interpreter itself: a version manager's shim needs more than this PATH.
ln -s "$(command -v /usr/bin/python3 || command -v python3)" "$tmp/minimal/python3"
ln -s "$tmp/bin/janus" "$tmp/minimal/janus"
env PATH="$tmp/minimal" "$top/scripts/private-net.sh" "$script" "$tmp/server/janus" \
    "$tmp/server/janus.log" bash "$tmp/probe.sh" >"$tmp/missing.out" 2>"$tmp/missing.err" ||
    fail "run without coturn failed: $(cat "$tmp/missing.err")"
grep -q "coturn is not installed" "$tmp/missing.err" || fail "no clear line without coturn: $(cat "$tmp/missing.err")"

# 5. Settings the generator refuses, each with its reason and without the secret in it.
generate() { # INI_TEXT ARGS...: runs the generator on a settings file with that text
    local text=$1
    shift
    printf '%s\n' "$text" >"$tmp/settings.ini"
    "$top/server/make-coturn-config.sh" "$tmp/generated" --secret-from-settings "$tmp/settings.ini" "$@" 2>"$tmp/generate.err"
}
while IFS='|' read -r text args reason; do
    # shellcheck disable=SC2086
    if generate "$(printf '%b' "$text")" $args; then
        fail "the generator took: $text $args"
    fi
    grep -qF "$reason" "$tmp/generate.err" || fail "no clear refusal of '$text $args': $(cat "$tmp/generate.err")"
    ! grep -q "s3cret" "$tmp/generate.err" || fail "the refusal quotes the secret: $(cat "$tmp/generate.err")"
    [ ! -e "$tmp/generated/turnserver.conf" ] || fail "a configuration was written for: $text $args"
done <<'CASES'
[demo]\nsharedSecret=s3cret||no [relay] sharedSecret
[relay]\nsharedSecret=||no [relay] sharedSecret
[relay]\nsharedSecret=s3cret#x||may hold only letters
[relay]\nsharedSecret=s3cret"x||may hold only letters
[relay]\nsharedSecret=s3cret|--relay-range 40000-30000|bad relay port range
[relay]\nsharedSecret=s3cret|--listen 127.0.0.1\nuser=a:b|not an IP address
[relay]\nsharedSecret=s3cret|--port 70000|bad port
CASES
generate "$(printf '[relay]\n  sharedSecret = s3cret.OK_+/=~- \n[other]\nsharedSecret=no')" ||
    fail "the generator refused a good secret: $(cat "$tmp/generate.err")"
grep -qx 'static-auth-secret=s3cret.OK_+/=~-' "$tmp/generated/turnserver.conf" ||
    fail "the secret was not taken from the [relay] section as written"
[ "$(stat -c %a "$tmp/generated/turnserver.conf")" = 600 ] || fail "the generated configuration is readable by others"

# 6. The shared secret: owner-only files, no build rule.
secret=$(sed -n '/^\[relay\]/,/^\[/s/^[[:space:]]*sharedSecret[[:space:]]*=[[:space:]]*//p' "$top/app/duz-checker.ini" | tr -d '\r')
[ -n "$secret" ] || fail "no [relay] sharedSecret in app/duz-checker.ini"
found=$(grep -rlF --exclude-dir=Testing --exclude-dir=tests -e "$secret" "$build" 2>/dev/null |
    while read -r file; do
        case $file in
        "$build/run/duz-checker.ini" | "$build"/server/coturn/turnserver.conf) ;;
        *) echo "$file" ;;
        esac
    done)
[ -z "$found" ] || fail "the shared secret stands in: $found"
if [ -d "$build/server/coturn" ]; then
    others=$(find "$build/server/coturn" -perm /o=r,g=r -type f)
    [ -z "$others" ] || fail "relay configuration readable by others: $others"
fi
echo "PASS: the local relay beside the conferencing server"
