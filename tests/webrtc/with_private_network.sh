#!/usr/bin/env bash
# Runs a command in a network namespace of its own: loopback up and a veth pair with the private
# addresses 10.77.0.1/24 and 10.77.0.2/24, which exist only inside it. ICE gathers on those
# (libnice skips loopback) and nothing the command sends can leave the namespace: it has no
# route out. Needs root or unprivileged user namespaces.
#   with_private_network.sh COMMAND [ARGUMENT...]
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGUMENT...]" >&2
    exit 64
fi

if [ "${NORVU_PRIVATE_NETWORK:-}" != "$$" ]; then
    user_namespace=()
    [ "$(id -u)" = 0 ] || user_namespace=(--map-root-user)
    # The inner shell's PID marks it as the one inside the namespace.
    exec unshare --net "${user_namespace[@]}" bash -c \
        'NORVU_PRIVATE_NETWORK=$$ exec "$0" "$@"' "$0" "$@"
fi

ip link set lo up
ip link add norvu-a type veth peer name norvu-b
ip address add 10.77.0.1/24 dev norvu-a
ip address add 10.77.0.2/24 dev norvu-b
ip link set norvu-a up
ip link set norvu-b up
unset NORVU_PRIVATE_NETWORK
# Under AddressSanitizer: full allocation stacks, so that the narrow suppressions can match
# GLib's load-time buffer (see lsan_suppressions.txt). Without the sanitizer both are ignored.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$(readlink -f "$0")")/lsan_suppressions.txt"
exec "$@"
