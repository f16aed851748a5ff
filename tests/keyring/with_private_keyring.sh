#!/usr/bin/env bash
# Runs a command against a Secret Service of its own: a private D-Bus session bus and an unlocked
# gnome-keyring, with HOME and the XDG folders in a fresh temporary directory. Everything is
# stopped and removed afterwards, also when the command fails; the user's own keyring is never
# reached.
#   with_private_keyring.sh [--no-keyring] COMMAND [ARGUMENT...]
# --no-keyring leaves the bus without any Secret Service, as on a machine where none runs.
# The command finds the temporary HOME in NORVU_TEST_HOME (the same as HOME).
set -euo pipefail

with_keyring=1
if [ "${1:-}" = "--no-keyring" ]; then
    with_keyring=0
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--no-keyring] COMMAND [ARGUMENT...]" >&2
    exit 64
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/norvu-keyring.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 143' INT TERM

export HOME=$root/home
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$root/run
export NORVU_TEST_HOME=$HOME
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$root/services"
chmod 700 "$root" "$XDG_RUNTIME_DIR"
# Nothing from the caller's desktop session may lead elsewhere.
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK SECRET_BACKEND DISPLAY SWAYSOCK \
    WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE DESKTOP_SESSION

# No service directory but an empty one: the bus starts nothing on demand, not even the system's
# own gnome-keyring.
cat >"$root/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:path=$XDG_RUNTIME_DIR/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$root/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$root/bus.conf" --nofork --print-address=3 3>"$root/bus.address" \
    2>"$root/bus.log" &
pids+=("$!")
for _ in $(seq 100); do
    [ -s "$root/bus.address" ] && break
    sleep 0.05
done
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$root/bus.address")
if [ -z "$DBUS_SESSION_BUS_ADDRESS" ]; then
    echo "the private D-Bus session did not start:" >&2
    cat "$root/bus.log" >&2
    exit 1
fi
export DBUS_SESSION_BUS_ADDRESS

secrets_on_bus() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q "boolean true"
}

if [ "$with_keyring" = 1 ]; then
    # A generated password: with an empty one gnome-keyring would keep the keyring unencrypted.
    head -c 24 /dev/urandom | base64 |
        gnome-keyring-daemon --foreground --unlock --components=secrets >"$root/keyring.log" 2>&1 &
    pids+=("$!")
    for _ in $(seq 100); do
        secrets_on_bus && break
        sleep 0.1
    done
    if ! secrets_on_bus; then
        echo "gnome-keyring did not start:" >&2
        cat "$root/keyring.log" >&2
        exit 1
    fi
fi

"$@"
