#!/usr/bin/env bash
# Runs a command on a Wayland desktop of its own: headless sway with one 1920x1080 output, PipeWire
# with WirePlumber, and the desktop portal whose screen casts come from that output, all on the
# caller's D-Bus session (a private one with a keyring, from with_private_keyring.sh, when the
# caller has none). Everything is stopped afterwards, also when the command fails.
#   with_wayland_desktop.sh [--pattern] COMMAND [ARGUMENT...]
# --pattern  a window fills the screen with a known picture, a solid #40a060 drawn anew 30 times a
#            second: the compositor gives a screen cast a picture only when the screen changes
# The command finds WAYLAND_DISPLAY, SWAYSOCK, XDG_CURRENT_DESKTOP and XDG_SESSION_TYPE set, and
# the desktop's logs in NORVU_DESKTOP_LOGS. The portal's chooser takes the one output, as a person
# would, unless the file named by NORVU_PORTAL_REFUSAL exists: then it takes nothing, as a person
# who cancels. While the file named by NORVU_PORTAL_HOLD exists, the chooser makes that name with
# ".asked" added and waits, as a person who has not answered yet.
#
# sway refuses to run as root, so it runs as uid 1000 in a user namespace of its own; the rest run
# as the caller, since the bus admits only its owner's uid. Without a GPU the compositor draws with
# pixman and offers no DMA-BUF, which the packaged portal back end refuses: portal_backend.sh
# builds one that accepts shared memory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

pattern=()
if [ "${1:-}" = --pattern ]; then
    pattern=(--pattern)
    shift
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [--pattern] COMMAND [ARGUMENT...]" >&2
    exit 64
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    exec "$here/../keyring/with_private_keyring.sh" "$0" "${pattern[@]}" "$@"
fi

backend=$("$here/portal_backend.sh" | tail -n 1)
root=$(mktemp -d "${TMPDIR:-/tmp}/norvu-wayland.XXXXXX")
chmod 755 "$root"
pids=()
cleanup() {
    # In reverse order: the portal before the compositor it reads from.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 143' INT TERM
export NORVU_DESKTOP_LOGS=$root NORVU_PORTAL_REFUSAL=$root/refuse-screen-casts \
    NORVU_PORTAL_HOLD=$root/hold-screen-casts

# Waits up to about ten seconds for a condition.
await() {
    local what=$1
    shift
    for _ in $(seq 200); do
        "$@" && return 0
        sleep 0.05
    done
    echo "with_wayland_desktop.sh: $what did not start" >&2
    return 1
}
on_bus() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}
fail_with_logs() {
    tail -n 20 "$root"/*.log >&2 || true
    exit 1
}

# ---- the compositor ---------------------------------------------------------------------------

# A compositor that honours activation tokens with the focus (sway's own default only marks the
# window as wanting attention).
cat >"$root/sway.conf" <<'CONF'
xwayland disable
output HEADLESS-1 resolution 1920x1080 position 0 0 bg #203040 solid_color
default_border none
focus_on_window_activation focus
CONF
# sway's own runtime folder: the user namespace's uid must own it, and it is root's outside.
sway_runtime=$XDG_RUNTIME_DIR
env -u DISPLAY -u WAYLAND_DISPLAY -u SWAYSOCK WLR_BACKENDS=headless WLR_RENDERER=pixman \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 XDG_RUNTIME_DIR="$sway_runtime" \
    unshare --user --map-user=1000 --map-group=1000 -- \
    sway --config "$root/sway.conf" >"$root/sway.log" 2>&1 &
pids+=("$!")
sway_pid=$!
socket() { ls "$sway_runtime"/wayland-[0-9]* 2>/dev/null | grep -v '\.lock$' | head -n 1; }
ipc() { ls "$sway_runtime"/sway-ipc.*.sock 2>/dev/null | head -n 1; }
has_socket() { [ -n "$(socket)" ] && [ -n "$(ipc)" ]; }
await "sway" has_socket || fail_with_logs
export WAYLAND_DISPLAY
WAYLAND_DISPLAY=$(basename "$(socket)")
export SWAYSOCK
SWAYSOCK=$(ipc)
export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
kill -0 "$sway_pid" || fail_with_logs

# ---- PipeWire, then the portal ----------------------------------------------------------------

pipewire >"$root/pipewire.log" 2>&1 &
pids+=("$!")
await "PipeWire" test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail_with_logs
wireplumber >"$root/wireplumber.log" 2>&1 &
pids+=("$!")

# The restore tokens' permissions live in the permission store; the bus starts nothing itself.
/usr/libexec/xdg-permission-store --replace >"$root/permission-store.log" 2>&1 &
pids+=("$!")
await "the permission store" on_bus org.freedesktop.impl.portal.PermissionStore || fail_with_logs

# Given the outputs' names, one a line, it prints the chosen one.
cat >"$root/chooser" <<CHOOSER
#!/bin/sh
[ -e "$NORVU_PORTAL_REFUSAL" ] && exit 1
if [ -e "$NORVU_PORTAL_HOLD" ]; then
    touch "$NORVU_PORTAL_HOLD.asked"
    while [ -e "$NORVU_PORTAL_HOLD" ]; do sleep 0.1; done
fi
head -n 1
CHOOSER
chmod +x "$root/chooser"
printf '[screencast]\nchooser_type=dmenu\nchooser_cmd=%s\n' "$root/chooser" >"$root/portal-wlr.conf"
"$backend" --replace --config "$root/portal-wlr.conf" >"$root/portal-wlr.log" 2>&1 &
pids+=("$!")
await "the portal back end" on_bus org.freedesktop.impl.portal.desktop.wlr || fail_with_logs

# Only this back end: no other portal of the computer's is looked at.
mkdir -p "$root/portals"
cat >"$root/portals/wlr.portal" <<'PORTAL'
[portal]
DBusName=org.freedesktop.impl.portal.desktop.wlr
Interfaces=org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.ScreenCast;
UseIn=sway
PORTAL
XDG_DESKTOP_PORTAL_DIR=$root/portals /usr/libexec/xdg-desktop-portal --replace \
    >"$root/portal.log" 2>&1 &
pids+=("$!")
await "the desktop portal" on_bus org.freedesktop.portal.Desktop || fail_with_logs

if [ ${#pattern[@]} -gt 0 ]; then
    # sway tiles the one window over the whole output.
    gst-launch-1.0 -q videotestsrc pattern=solid-color foreground-color=0xff40a060 is-live=true \
        ! video/x-raw,width=640,height=360,framerate=30/1 ! waylandsink >"$root/pattern.log" 2>&1 &
    pids+=("$!")
    pattern_shown() {
        [ "$(grim -t ppm -g '960,540 1x1' - 2>/dev/null | tail -c 3 | od -An -tx1 | tr -d ' ')" = 40a060 ]
    }
    await "the pattern window" pattern_shown || fail_with_logs
fi

"$@"
