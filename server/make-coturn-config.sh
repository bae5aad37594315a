#!/usr/bin/env bash
# Writes a private configuration for the local relay (TURN) server, coturn, that ./run.sh starts
# beside Janus inside the private network of scripts/private-net.sh. Only the shared secret
# scheme (use-auth-secret) is accepted: a client makes time-limited credentials from the secret.
#   server/make-coturn-config.sh OUTDIR --secret-from-settings INI [--listen ADDR]...
#       [--relay-ip ADDR] [--port P] [--tls-port P] [--relay-range LOW-HIGH] [--log FILE]
#       [--realm NAME]
# It listens on 127.0.0.1 and 127.0.0.2 unless --listen names addresses.
# The secret is the [relay] sharedSecret of the settings file, so that it never stands on a
# command line; it lands in OUTDIR/turnserver.conf, readable by its owner only. A self-made TLS
# certificate for localhost, 127.0.0.1 and 127.0.0.2 is made once into OUTDIR (turn-cert.pem,
# turn-key.pem) and kept on later runs, so that a client that trusts it keeps working.
# Start the server with: turnserver -c OUTDIR/turnserver.conf
set -euo pipefail
# The configuration holds the shared secret and the certificate's key: owner only.
umask 077

usage() {
    sed -n '2,13p' "$0" >&2
    exit 2
}
say() { echo "make-coturn-config: $*" >&2; }

# shellcheck source=server/ini-value.sh
. "$(dirname "$0")/ini-value.sh"

[ $# -ge 1 ] || usage
out=$1
shift
secret=
listen=()
relay_ip=127.0.0.2
port=3478
tls_port=5349
relay_range=30000-30099
log=
realm=duz.local

while [ $# -gt 0 ]; do
    case $1 in
    --secret-from-settings)
        [ -r "${2:?}" ] || { say "cannot read the settings file $2"; exit 2; }
        secret=$(ini_value "$2" relay sharedSecret) || exit 2
        [ -n "$secret" ] || { say "no [relay] sharedSecret in $2"; exit 2; }
        shift 2
        ;;
    --listen) listen+=("${2:?}"); shift 2 ;;
    --relay-ip) relay_ip=${2:?}; shift 2 ;;
    --port) port=${2:?}; shift 2 ;;
    --tls-port) tls_port=${2:?}; shift 2 ;;
    --relay-range) relay_range=${2:?}; shift 2 ;;
    --log) log=${2:?}; shift 2 ;;
    --realm) realm=${2:?}; shift 2 ;;
    *) usage ;;
    esac
done
# 127.0.0.2 is the private network's veth end: a client whose media leaves from there cannot
# reach 127.0.0.1 over UDP (the kernel refuses loopback addresses on another interface).
[ ${#listen[@]} -gt 0 ] || listen=(127.0.0.1 127.0.0.2)
[ -n "$secret" ] || { say "--secret-from-settings is required"; exit 2; }

# Each value becomes one "key=value" line of the configuration: nothing may start another.
# The secret is never quoted in a message.
if ! [[ $secret =~ ^[A-Za-z0-9._~+/=-]+$ ]]; then
    say "the [relay] sharedSecret may hold only letters, digits and . _ ~ + / = -"
    exit 2
fi
ip_pattern='^[0-9a-fA-F:.]+$'
for address in "${listen[@]}" "$relay_ip"; do
    [[ $address =~ $ip_pattern ]] || { say "not an IP address: $(printf %q "$address")"; exit 2; }
done
[[ $realm =~ ^[A-Za-z0-9.-]+$ ]] || { say "bad realm $(printf %q "$realm")"; exit 2; }
for value in "$port" "$tls_port"; do
    [[ $value =~ ^[0-9]{1,5}$ ]] && [ "$value" -ge 1 ] && [ "$value" -le 65535 ] ||
        { say "bad port $(printf %q "$value")"; exit 2; }
done
if ! [[ $relay_range =~ ^([0-9]{1,5})-([0-9]{1,5})$ ]] ||
    [ "${BASH_REMATCH[1]}" -lt 1024 ] || [ "${BASH_REMATCH[2]}" -gt 65535 ] ||
    [ "${BASH_REMATCH[1]}" -gt "${BASH_REMATCH[2]}" ]; then
    say "bad relay port range $(printf %q "$relay_range")"
    exit 2
fi
min_port=${BASH_REMATCH[1]}
max_port=${BASH_REMATCH[2]}

mkdir -p "$out"
chmod 700 "$out"
out=$(cd "$out" && pwd)
case $out in
*$'\n'* | *'#'*) say "the folder name must not hold a newline or '#'"; exit 2 ;;
esac
[ -n "$log" ] || log=$(dirname "$out")/turnserver.log
case $log in
*$'\n'* | *'#'*) say "the log name must not hold a newline or '#'"; exit 2 ;;
esac

cert=$out/turn-cert.pem
key=$out/turn-key.pem
if [ ! -s "$cert" ] || [ ! -s "$key" ] || ! openssl x509 -in "$cert" -noout -checkend 86400 >/dev/null 2>&1; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=localhost" \
        -addext "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2" \
        -keyout "$key.new" -out "$cert.new" >/dev/null 2>&1 || { say "openssl could not make the certificate"; exit 2; }
    mv -f "$key.new" "$key"
    mv -f "$cert.new" "$cert"
fi
chmod 600 "$cert" "$key"

listening=
for address in "${listen[@]}"; do
    listening+="listening-ip=$address"$'\n'
done

conf=$out/turnserver.conf
cat >"$conf.new" <<CONF
# The local relay server of the DUZ service check program; made by server/make-coturn-config.sh.
${listening}listening-port=$port
tls-listening-port=$tls_port
relay-ip=$relay_ip
min-port=$min_port
max-port=$max_port
realm=$realm
fingerprint
use-auth-secret
static-auth-secret=$secret
cert=$cert
pkey=$key
no-tlsv1
no-tlsv1_1
no-dtls
no-cli
no-multicast-peers
# The server lives in a private network namespace whose only addresses are 127.x: Janus's
# candidates are loopback addresses there, so relaying to them must be allowed.
allow-loopback-peers
userdb=$out/turndb
pidfile=$out/turnserver.pid
log-file=$log
simple-log
no-stdout-log
CONF
mv -f "$conf.new" "$conf"
chmod 600 "$conf"
