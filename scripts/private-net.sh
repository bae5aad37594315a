#!/usr/bin/env bash
# Runs a command inside a private network of its own: loopback plus one veth end "jv0" carrying
# 127.0.0.2. Janus and libnice never gather ICE candidates on a loopback interface, so media
# between the checker and a local server needs such an interface; being private, nothing of it
# can reach a real network.
#   scripts/private-net.sh COMMAND [ARGS...]
set -euo pipefail
if [ "${DUZ_IN_PRIVATE_NET:-}" != 1 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        exec env DUZ_IN_PRIVATE_NET=1 unshare -n -- "$0" "$@"
    else
        exec env DUZ_IN_PRIVATE_NET=1 unshare -rn -- "$0" "$@"
    fi
fi
ip link set lo up
ip link add jv0 type veth peer name jv1
ip addr add 127.0.0.2/32 dev jv0
ip link set jv0 up
ip link set jv1 up
exec "$@"
