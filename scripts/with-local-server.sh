#!/usr/bin/env bash
# Starts the local Janus server and beside it the local relay (TURN) server, waits until they
# answer (Janus on localhost:8080, the relay on port 3478), runs COMMAND, and stops both
# when COMMAND ends. Ctrl-C, a hang-up or a TERM stop all. Meant to run inside the private network
# of scripts/private-net.sh, whose veth end jv0 carries the media.
#   scripts/with-local-server.sh SERVER_CONFIG_DIR SERVER_LOG COMMAND [ARGS...]
# The relay's configuration is the folder "coturn" beside SERVER_CONFIG_DIR (DUZ_RELAY_CONFIG_DIR
# names another); its log lies beside SERVER_LOG, named after it (janus.log: turnserver.log).
# Without coturn, or when the relay does not start, a line says so and the rest runs without it.
# COMMAND finds DUZ_LOCAL_RELAY=1 in its environment when the relay answers: only then does the
# checker use the settings file's [relay] section, which names this local relay.
# Exits with COMMAND's exit status, or 3 when the conferencing server could not be started.
set -uo pipefail

if [ $# -lt 3 ]; then
    sed -n '2,10p' "$0" >&2
    exit 2
fi
config_dir=$1
server_log=$2
shift 2
port=8080
relay_port=3478
relay_dir=${DUZ_RELAY_CONFIG_DIR:-$(dirname "$config_dir")/coturn}
ready_timeout=${DUZ_SERVER_READY_TIMEOUT:-30}
# Said by this script alone, and only of a relay it started.
unset DUZ_LOCAL_RELAY

say() { echo "$*" >&2; }

# Only a plain number: the value goes into arithmetic, where bash would run $(...) inside it.
if ! [[ $ready_timeout =~ ^[0-9]{1,5}$ ]] || [ "$((10#$ready_timeout))" -lt 1 ]; then
    say "with-local-server: DUZ_SERVER_READY_TIMEOUT must be a whole number of seconds from 1 to 99999, not $(printf %q "$ready_timeout" | cut -c1-80)."
    exit 2
fi
ready_timeout=$((10#$ready_timeout))

if ! ip link show jv0 >/dev/null 2>&1; then
    say "with-local-server: no private network here (interface jv0 missing)."
    say "Start it through scripts/private-net.sh, which creates that network."
    exit 2
fi
if [ ! -f "$config_dir/janus.jcfg" ]; then
    say "with-local-server: no server configuration in $config_dir."
    say "Build the project first (scripts/build.sh) to generate it."
    exit 3
fi

server_pid=
relay_pid=
command_pid=

# Every background job gets a process group of its own, so that stopping a job reaches all of
# its children too (the demo and the tests start the checker from a driver).
set -m

stop_group() { # PGID: ask with TERM, insist with KILL after 10 s
    local pgid=$1 i
    [ -n "$pgid" ] || return 0
    if ! kill -TERM -- -"$pgid" 2>/dev/null; then
        wait "$pgid" 2>/dev/null
        return 0
    fi
    for ((i = 0; i < 100; i++)); do
        kill -0 -- -"$pgid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL -- -"$pgid" 2>/dev/null
    wait "$pgid" 2>/dev/null
    return 0
}

cleanup() {
    stop_group "$command_pid"
    command_pid=
    stop_group "$server_pid"
    server_pid=
    stop_group "$relay_pid"
    relay_pid=
}

on_signal() {
    cleanup
    exit 130
}
trap on_signal INT TERM HUP
trap cleanup EXIT

port_answers() { # [PORT]
    (exec 3<>"/dev/tcp/127.0.0.1/${1:-$port}") 2>/dev/null
}

if port_answers; then
    say "Port $port is already taken in this network; the local server cannot start."
    exit 3
fi

# Each run its own log: a run holds a lock on the log it writes, and a log that another run
# holds sends this one to the next free name (janus-2.log, ...) instead of truncating it.
open_server_log() {
    local base=$1 candidate n
    for ((n = 1; n <= 20; n++)); do
        candidate=$base
        ((n > 1)) && candidate=${base%.log}-$n.log
        exec 9>>"$candidate" || return 1
        if flock -n 9; then
            server_log=$candidate
            # The relay's log is named after this run's server log (janus-2.log: turnserver-2.log),
            # so that it is this run's alone too.
            local name=${candidate##*/}
            case $name in
            janus*) name=turnserver${name#janus} ;;
            *) name=${name%.log}.turnserver.log ;;
            esac
            relay_log=$(dirname "$candidate")/$name
            return 0
        fi
        exec 9>&-
    done
    return 1
}
if ! open_server_log "$server_log"; then
    say "with-local-server: cannot open a server log next to $server_log (20 runs at once?)."
    exit 3
fi

# The relay is an extra: whatever keeps it from starting is said, and the check goes on without
# it (calls that need it then fail with their own reason).
start_relay() {
    if ! command -v turnserver >/dev/null 2>&1; then
        say "The local relay (TURN) server is not started: coturn is not installed (scripts/setup.sh installs it)."
        return 0
    fi
    if [ ! -f "$relay_dir/turnserver.conf" ]; then
        say "The local relay (TURN) server is not started: no configuration in $relay_dir (build the project first)."
        return 0
    fi
    if port_answers "$relay_port"; then
        say "The local relay (TURN) server is not started: port $relay_port is already taken in this network."
        return 0
    fi
    say "starting the local relay (TURN) server on 127.0.0.2:$relay_port (log: $relay_log) …"
    : >"$relay_log"
    # coturn ends on TERM by the signal itself; its group leader exits 0 instead, so that bash
    # does not report the ordinary stop as "Terminated".
    (
        set +m
        # Its database and pid file go beside the configuration: owner-only like it.
        umask 077
        trap 'exit 0' TERM
        turnserver -c "$relay_dir/turnserver.conf" --log-file "$relay_log" >>"$relay_log" 2>&1 &
        wait $!
    ) 9>&- &
    relay_pid=$!
}

# Waits for the relay, which starts in well under a second, while Janus comes up or after.
relay_ready() {
    local tenth
    [ -n "$relay_pid" ] || return 0
    for ((tenth = 0; tenth < ready_timeout * 10; tenth++)); do
        if ! kill -0 "$relay_pid" 2>/dev/null; then
            wait "$relay_pid" 2>/dev/null
            relay_pid=
            say "The local relay (TURN) server stopped while starting; going on without it. Its last lines ($relay_log):"
            tail -n 15 "$relay_log" >&2
            return 0
        fi
        if port_answers "$relay_port"; then
            say "the local relay (TURN) server is ready on 127.0.0.2:$relay_port"
            export DUZ_LOCAL_RELAY=1
            return 0
        fi
        sleep 0.1
    done
    say "The local relay (TURN) server did not answer on port $relay_port within ${ready_timeout} s; going on without it."
    stop_group "$relay_pid"
    relay_pid=
}

start_relay

say "starting the local conferencing server on localhost:$port (log: $server_log) …"
: >"$server_log"
janus -C "$config_dir/janus.jcfg" -F "$config_dir" -o >"$server_log" 2>&1 9>&- &
server_pid=$!

for ((tenth = 0; tenth < ready_timeout * 10; tenth++)); do
    if ! kill -0 "$server_pid" 2>/dev/null; then
        wait "$server_pid" 2>/dev/null
        server_pid=
        say "The local conferencing server stopped while starting. Its last lines ($server_log):"
        tail -n 15 "$server_log" >&2
        say "Check that the package 'janus' is installed (scripts/setup.sh installs it)."
        exit 3
    fi
    port_answers && break
    sleep 0.1
done
if ! port_answers; then
    say "The local conferencing server did not answer on localhost:$port within ${ready_timeout} s."
    say "Its last lines ($server_log):"
    tail -n 15 "$server_log" >&2
    exit 3
fi
say "the local conferencing server is ready on localhost:$port"
relay_ready

"$@" 9>&- &
command_pid=$!
wait "$command_pid"
status=$?
# The command's group may outlive its leader; cleanup ends what is left of it.
cleanup
exit "$status"
