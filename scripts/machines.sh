#!/usr/bin/env bash
# Two computers on one: a "host" and a "viewer" machine, each in its own network and mount
# namespace with its own machine ID, HOME, D-Bus session and unlocked keyring, joined through a
# "network" namespace in the middle that holds the service address 10.77.0.1 (for a broker and a
# TURN server). Nothing in it has a route beyond these three namespaces.
#
#   machines.sh up [--relayed] [--screen|--wayland] [COMMAND [ARGUMENT...]]
#       Builds the machines, prints NORVU_MACHINES=DIR as its first line and runs COMMAND (an
#       interactive shell by default) with NORVU_MACHINES set; tears everything down when COMMAND
#       ends, and also when this script is interrupted or killed.
#       --relayed  the middle does not forward: host and viewer reach only 10.77.0.1
#       --screen   the host machine gets a 1920x1080x24 Xvfb screen as its DISPLAY, and an
#                  accessibility bus (AT-SPI) in its D-Bus session to read programs from outside
#       --wayland  the host machine gets a 1920x1080 Wayland desktop with the desktop portal and
#                  PipeWire (tests/wayland/with_wayland_desktop.sh), filled by a pattern window
#   machines.sh run MACHINE COMMAND [ARGUMENT...]
#       Runs COMMAND in "host", "viewer" or "network" of the machines in NORVU_MACHINES. It ends
#       when the process that started it ends.
#
# Addresses: host 10.77.1.2 (gateway 10.77.1.1), viewer 10.77.2.2 (gateway 10.77.2.1), service
# address 10.77.0.1 in the middle.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
keyring_script=$here/../tests/keyring/with_private_keyring.sh
wayland_script=$here/../tests/wayland/with_wayland_desktop.sh
service_address=10.77.0.1

usage() {
    sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 64
}

# ---- run: enter a machine -------------------------------------------------------------------

run_in_machine() {
    local machine=${1:-}
    shift || true
    [ -n "$machine" ] && [ $# -gt 0 ] || usage
    local state=${NORVU_MACHINES:?NORVU_MACHINES is not set: start the machines with "machines.sh up"}
    [ -f "$state/$machine.pid" ] || { echo "no machine named $machine in $state" >&2; exit 64; }
    local pid
    pid=$(cat "$state/$machine.pid")
    local namespaces=(--net)
    if [ -f "$state/$machine.env" ]; then
        namespaces+=(--mount)
        unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK SECRET_BACKEND DISPLAY \
            WAYLAND_DISPLAY XDG_CURRENT_DESKTOP DESKTOP_SESSION XDG_SESSION_TYPE SWAYSOCK
        set -a
        # shellcheck disable=SC1090
        . "$state/$machine.env"
        set +a
    fi
    # The command ends with whatever started it, so that nothing outlives a killed test.
    exec setpriv --pdeathsig TERM nsenter --target "$pid" "${namespaces[@]}" -- "$@"
}

# ---- up: build the machines ------------------------------------------------------------------

relayed=0
screen=none
state=
anchors=()

teardown() {
    trap - EXIT INT TERM
    # The lifeline's end makes every machine stop its services and leave its namespaces.
    [ -n "${lifeline:-}" ] && kill "$lifeline" 2>/dev/null
    for pid in "${anchors[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    [ -n "$state" ] && rm -rf "$state"
}

# Ends a child of this shell: asked first, then, after about two seconds, made to. The
# accessibility bus's launcher sometimes ignores the asking once its bus has ended.
stop_process() {
    local pid=$1
    kill "$pid" 2>/dev/null || return 0
    local state
    for _ in $(seq 40); do
        # Gone, or ended and waiting to be reaped.
        state=$(ps -o stat= -p "$pid" 2>/dev/null) || break
        [[ $state == Z* ]] && break
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# Waits until the file exists and is not empty; fails after about ten seconds.
await_file() {
    for _ in $(seq 200); do
        [ -s "$1" ] && return 0
        sleep 0.05
    done
    echo "machines.sh: $2 did not start" >&2
    return 1
}

in_net() { nsenter --target "$1" --net -- "${@:2}"; }

# Waits until process $1 is in a network namespace of its own: until unshare has made it, nsenter
# would enter this script's namespace instead.
await_own_network() {
    for _ in $(seq 500); do
        [ "$(readlink "/proc/$1/ns/net")" != "$(readlink /proc/$$/ns/net)" ] && return 0
        sleep 0.01
    done
    echo "machines.sh: the middle network did not start" >&2
    return 1
}

# The inside of a host or viewer machine, run in its fresh mount namespace: its own machine ID
# (and no firmware serial, which every machine on this computer would share), then a private
# keyring that lives until the lifeline ends.
machine_inside() {
    local name=$1
    mount --bind "$state/$name.machine-id" /etc/machine-id
    if [ -e /var/lib/dbus/machine-id ]; then
        mount --bind "$state/$name.machine-id" /var/lib/dbus/machine-id
    fi
    if [ -e /sys/class/dmi/id/product_serial ]; then
        mount --bind /dev/null /sys/class/dmi/id/product_serial
    fi
    local desktop=()
    if [ "$screen" = wayland ] && [ "$name" = host ]; then
        desktop=("$wayland_script" --pattern)
    fi
    exec "$keyring_script" "${desktop[@]}" "$0" machine-session "$name" "$state" "$lifeline" \
        "$screen"
}

# Whether the session bus has the accessibility bus's launcher.
accessibility_on_bus() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true"
}

# Inside the machine's keyring: the screen when asked, the environment for "run", then the wait.
machine_session() {
    local name=$1 state=$2 lifeline=$3 screen=$4
    local xvfb='' accessibility=''
    if [ "$screen" = x11 ] && [ "$name" = host ]; then
        Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$state/display" \
            >"$state/xvfb.log" 2>&1 &
        xvfb=$!
        await_file "$state/display" Xvfb || { cat "$state/xvfb.log" >&2; kill "$xvfb"; exit 1; }
        export DISPLAY=:$(cat "$state/display")
        # The display number comes before the server takes its first client.
        for _ in $(seq 200); do
            xdpyinfo >/dev/null 2>&1 && break
            sleep 0.05
        done
        xdpyinfo >/dev/null 2>&1 || {
            echo "machines.sh: the screen $DISPLAY takes no client" >&2
            cat "$state/xvfb.log" >&2
            kill "$xvfb"
            exit 1
        }
        # The machine's bus starts nothing on demand, so the accessibility bus is started here.
        /usr/libexec/at-spi-bus-launcher --launch-immediately >"$state/accessibility.log" 2>&1 &
        accessibility=$!
        for _ in $(seq 200); do
            accessibility_on_bus && break
            sleep 0.05
        done
        accessibility_on_bus || {
            echo "machines.sh: the accessibility bus did not start" >&2
            cat "$state/accessibility.log" >&2
            kill "$accessibility" "$xvfb"
            exit 1
        }
    fi
    {
        for variable in HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR \
            NORVU_TEST_HOME DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY SWAYSOCK \
            XDG_CURRENT_DESKTOP XDG_SESSION_TYPE NORVU_PORTAL_REFUSAL NORVU_DESKTOP_LOGS; do
            [ -n "${!variable:-}" ] && printf '%s=%q\n' "$variable" "${!variable}"
        done
    } >"$state/$name.env.partial"
    mv "$state/$name.env.partial" "$state/$name.env"
    tail --pid="$lifeline" -s 0.2 -f /dev/null || true
    for pid in $accessibility $xvfb; do
        stop_process "$pid"
    done
}

start_machine() {
    local name=$1
    od -An -N16 -tx1 /dev/urandom | tr -d ' \n' >"$state/$name.machine-id"
    echo >>"$state/$name.machine-id"
    unshare --net --mount --propagation private -- "$0" machine-inside "$name" "$state" \
        "$lifeline" "$screen" </dev/null >>"$state/$name.log" 2>&1 &
    anchors+=("$!")
    echo "$!" >"$state/$name.pid"
}

# Connects a machine to the middle: a veth pair created inside the middle, its far end moved
# straight into the machine, so no interface name ever exists outside the test.
link_machine() {
    local name=$1 subnet=$2 pid
    pid=$(cat "$state/$name.pid")
    in_net "$network" ip link add "to-$name" type veth peer name eth0 netns "$pid"
    in_net "$network" ip addr add "10.77.$subnet.1/24" dev "to-$name"
    in_net "$network" ip link set "to-$name" up
    in_net "$pid" ip link set lo up
    in_net "$pid" ip addr add "10.77.$subnet.2/24" dev eth0
    in_net "$pid" ip link set eth0 up
    if [ "$relayed" = 1 ]; then
        in_net "$pid" ip route add "$service_address/32" via "10.77.$subnet.1"
    else
        in_net "$pid" ip route add 10.77.0.0/16 via "10.77.$subnet.1"
    fi
}

# Waits until the link in network namespace $1 is running (operational state up).
await_running() {
    for _ in $(seq 50); do
        in_net "$1" ip -o link show "$2" | grep -q " state UP " && return 0
        sleep 0.1
    done
    echo "machines.sh: the link $2 never came up" >&2
    return 1
}

bring_up() {
    while [ $# -gt 0 ]; do
        case "$1" in
            --relayed) relayed=1 ;;
            --screen) screen=x11 ;;
            --wayland) screen=wayland ;;
            --) shift; break ;;
            -*) usage ;;
            *) break ;;
        esac
        shift
    done
    [ $# -gt 0 ] || set -- "${SHELL:-bash}"

    trap teardown EXIT
    trap 'exit 143' INT TERM
    state=$(mktemp -d "${TMPDIR:-/tmp}/norvu-machines.XXXXXX")
    chmod 755 "$state"
    # Ends with this script however it ends; every machine waits on it.
    tail --pid=$$ -s 0.2 -f /dev/null </dev/null >/dev/null 2>&1 &
    lifeline=$!

    # The middle also removes the state when this script was killed before its own teardown.
    unshare --net -- bash -c 'tail --pid="$0" -s 0.2 -f /dev/null; rm -rf "$1"' "$lifeline" \
        "$state" </dev/null >/dev/null 2>&1 &
    network=$!
    anchors+=("$network")
    echo "$network" >"$state/network.pid"
    await_own_network "$network"
    in_net "$network" ip link set lo up
    in_net "$network" ip addr add "$service_address/32" dev lo
    in_net "$network" sysctl -qw net.ipv4.ip_forward=$((1 - relayed))

    # Built (once per machine) before the host machine's short wait for its desktop.
    [ "$screen" = wayland ] && "$here/../tests/wayland/portal_backend.sh" >/dev/null
    start_machine host
    start_machine viewer
    for name in host viewer; do
        # The machine's mount namespace must exist before its link is made.
        await_file "$state/$name.env" "the $name machine" || { cat "$state/$name.log" >&2; exit 1; }
    done
    link_machine host 1
    link_machine viewer 2
    # The kernel reports a new link as running only up to a second after it came up, and ICE
    # gathers no address from a link that is not running yet: a session started in that second
    # would have no candidates.
    for name in host viewer; do
        await_running "$(cat "$state/$name.pid")" eth0 || exit 1
        await_running "$network" "to-$name" || exit 1
    done

    echo "NORVU_MACHINES=$state"
    NORVU_MACHINES=$state "$@"
}

case "${1:-}" in
    up) shift; bring_up "$@" ;;
    run) shift; run_in_machine "$@" ;;
    machine-inside) state=$3 lifeline=$4 screen=$5 machine_inside "$2" ;;
    machine-session) shift; machine_session "$@" ;;
    *) usage ;;
esac
