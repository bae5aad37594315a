#!/usr/bin/env bash
# Writes a private configuration for a Janus server that loads only the VideoRoom plugin and the
# WebSocket transport, so that a test or the local demo server never touches /etc/janus.
#   server/make-janus-config.sh OUTDIR [--port P] [--bind ADDR] [--token-secret S]
#       [--token-secret-from-settings INI] [--api-secret S] [--wss CERT KEY] [--ice-iface IFACE]
#       [--rtp-range LOW-HIGH] [--debug-level N] [--session-timeout SECONDS]
# --token-secret-from-settings takes the [demo] secretKey of the settings file, so that the
# secret never stands on a command line (where every user sees it in the process list).
# Start the server with: janus -C OUTDIR/janus.jcfg -F OUTDIR
set -euo pipefail
# The configuration holds the server's secrets: readable by its owner only.
umask 077

usage() {
    sed -n '2,10p' "$0" >&2
    exit 2
}

# shellcheck source=server/ini-value.sh
. "$(dirname "$0")/ini-value.sh"

[ $# -ge 1 ] || usage
out=$1
shift
port=8188
bind=127.0.0.1
token_secret=
api_secret=
cert=
key=
ice_iface=
rtp_range=20000-20100
debug_level=3
session_timeout=60
lib_dir=${JANUS_LIB_DIR:-/usr/lib/x86_64-linux-gnu/janus}

while [ $# -gt 0 ]; do
    case $1 in
    --port) port=${2:?}; shift 2 ;;
    --bind) bind=${2:?}; shift 2 ;;
    --token-secret) token_secret=${2:?}; shift 2 ;;
    --token-secret-from-settings)
        token_secret=$(ini_value "${2:?}" demo secretKey) || exit 2
        [ -n "$token_secret" ] || { echo "make-janus-config: no [demo] secretKey in $2" >&2; exit 2; }
        shift 2
        ;;
    --api-secret) api_secret=${2:?}; shift 2 ;;
    --wss) cert=${2:?}; key=${3:?}; shift 3 ;;
    --ice-iface) ice_iface=${2:?}; shift 2 ;;
    --rtp-range) rtp_range=${2:?}; shift 2 ;;
    --debug-level) debug_level=${2:?}; shift 2 ;;
    --session-timeout) session_timeout=${2:?}; shift 2 ;;
    *) usage ;;
    esac
done

# Values land inside jcfg strings: refuse anything that could end the string early.
for value in "$out" "$bind" "$token_secret" "$api_secret" "$cert" "$key" "$ice_iface"; do
    case $value in
    *'"'* | *'\'* | *$'\n'*) echo "make-janus-config: quotes, backslashes and newlines are not allowed: $value" >&2; exit 2 ;;
    esac
done
[[ $port =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] || { echo "make-janus-config: bad port $port" >&2; exit 2; }
[[ $rtp_range =~ ^[0-9]+-[0-9]+$ ]] || { echo "make-janus-config: bad RTP range $rtp_range" >&2; exit 2; }
[[ $session_timeout =~ ^[0-9]+$ ]] || { echo "make-janus-config: bad session timeout $session_timeout" >&2; exit 2; }
[[ $debug_level =~ ^[0-7]$ ]] || { echo "make-janus-config: bad debug level $debug_level" >&2; exit 2; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
for sub in plugins transports events loggers; do
    rm -rf "${out:?}/$sub"
    mkdir -p "$out/$sub"
done
ln -s "$lib_dir/plugins/libjanus_videoroom.so" "$out/plugins/libjanus_videoroom.so"
ln -s "$lib_dir/transports/libjanus_websockets.so" "$out/transports/libjanus_websockets.so"

auth=
if [ -n "$token_secret" ]; then
    auth+=$'\ttoken_auth = true\n'
    auth+=$'\ttoken_auth_secret = "'"$token_secret"$'"\n'
fi
if [ -n "$api_secret" ]; then
    auth+=$'\tapi_secret = "'"$api_secret"$'"\n'
fi
ice=
if [ -n "$ice_iface" ]; then
    ice=$'\tice_enforce_list = "'"$ice_iface"$'"\n'
fi

cat >"$out/janus.jcfg" <<JCFG
general: {
	configs_folder = "$out"
	plugins_folder = "$out/plugins"
	transports_folder = "$out/transports"
	events_folder = "$out/events"
	loggers_folder = "$out/loggers"
	debug_level = $debug_level
	debug_colors = false
	session_timeout = $session_timeout
${auth}}
certificates: {
}
media: {
	rtp_port_range = "$rtp_range"
}
nat: {
	nice_debug = false
	ice_tcp = false
${ice}}
plugins: {
}
transports: {
}
loggers: {
}
events: {
	broadcast = false
}
JCFG

if [ -n "$cert" ]; then
    transport=$'\tws = false\n\twss = true\n\twss_port = '"$port"$'\n\twss_ip = "'"$bind"$'"\n'
    certs=$'\tcert_pem = "'"$cert"$'"\n\tcert_key = "'"$key"$'"\n'
else
    transport=$'\tws = true\n\tws_port = '"$port"$'\n\tws_ip = "'"$bind"$'"\n\twss = false\n'
    certs=
fi
cat >"$out/janus.transport.websockets.jcfg" <<JCFG
general: {
	json = "compact"
	events = false
${transport}}
admin: {
	admin_ws = false
	admin_wss = false
}
certificates: {
${certs}}
JCFG

cat >"$out/janus.plugin.videoroom.jcfg" <<JCFG
general: {
	events = false
}
JCFG
