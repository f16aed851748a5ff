#!/usr/bin/env bash
# Renders the main window's main states to PNG, on the Xvfb screen of a simulated machine: a broker
# error, the first start, the save dialog, the narrow layout, saved devices, an incoming request
# awaiting approval, the screen being shared, the unattended-access dialog and a request made with
# its permanent password; and a viewer window, viewing a remote device and after its session.
#   scripts/screenshots.sh [OUT_DIR]      (default docs/screenshots)
# Needs root, as scripts/machines.sh does: the program runs in the host machine, the requester in
# the viewer machine. Needs the test build first:
#   scripts/build.sh test norvu_zedezar norvu_cli norvu_broker norvu_test_peer
# The program's compiled broker is the loopback of its own machine, so the broker runs in the host
# machine on every address of it, and the viewer machine reaches it at the host machine's address.
# Controls are found by their accessible names over AT-SPI and driven with xdotool.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
program=$root/build/test/runner/norvu_zedezar
cli=$root/build/test/tools/norvu_cli
broker=$root/build/test/broker/norvu_broker
test_peer=$root/build/test/tests/norvu_test_peer
atspi=$root/tests/e2e/gui/atspi.py
host_broker_url=ws://10.77.1.2:8787/ws

if [ "${1:-}" != --inside-machines ]; then
    out=${1:-$root/docs/screenshots}
    for file in "$program" "$cli" "$broker" "$test_peer"; do
        [ -x "$file" ] || { echo "screenshots.sh: $file is missing: build it first" >&2; exit 1; }
    done
    [ "$(id -u)" -eq 0 ] || { echo "screenshots.sh: needs root, for the machines" >&2; exit 1; }
    mkdir -p "$out"
    exec "$here/machines.sh" up --screen "$0" --inside-machines "$(cd "$out" && pwd)"
fi

# ---- inside the machines ---------------------------------------------------------------------

out=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/norvu-screenshots.XXXXXX")
finish() {
    local status=$?
    if [ "$status" -ne 0 ]; then
        for log in "$work"/*.log; do
            [ -f "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }
        done
    fi
    rm -rf "$work"
}
trap finish EXIT

in_host() { "$here/machines.sh" run host "$@"; }
in_viewer() { "$here/machines.sh" run viewer "$@"; }
atspi() { in_host /usr/bin/python3 "$atspi" "$@"; }
await_control() { atspi find "$@" >/dev/null; }
click() {
    local point
    point=$(atspi center "$@")
    # shellcheck disable=SC2086
    in_host xdotool mousemove $point click 1
}
# Without a window manager the keyboard follows the pointer, which the click leaves on the field.
type_into() {
    local text=$1
    shift
    click "$@"
    in_host xdotool key ctrl+a type -- "$text"
}

# Stands until it is killed; the machines end it, too, when this script ends.
start_program() {
    in_host env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >>"$work/program.log" 2>&1 &
    program_pid=$!
    window=$(in_host xdotool search --sync --onlyvisible --name '^Norvu Zedezar$' | head -n 1)
}
stop_program() {
    kill "$program_pid"
    wait "$program_pid" || true
}

# The window's area of the screen (dialogs over it included), once two grabs in a row agree: the
# program has painted what it was last told.
capture() {
    local name=$1 previous='' current X Y WIDTH HEIGHT
    in_host xdotool mousemove 0 1079  # no hover highlight in the picture
    eval "$(in_host xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    for _ in $(seq 50); do
        in_host import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage \
            "ppm:$work/grab.ppm"
        current=$(md5sum <"$work/grab.ppm")
        [ "$current" = "$previous" ] && break
        previous=$current
        sleep 0.1
    done
    # Without time stamps, so that an unchanged screen gives an unchanged file.
    convert "$work/grab.ppm" -strip -define png:exclude-chunks=date,time "$out/$name.png"
    echo "$out/$name.png (${WIDTH}x${HEIGHT})"
}

# The viewer machine asks to view the host with the password given; it runs as $viewer_pid.
request_from_viewer() {
    in_viewer "$cli" view "$host_id" --brokers "$host_broker_url" <<<"$1" >"$work/viewer.log" 2>&1 &
    viewer_pid=$!
}

viewer_id=$(in_viewer "$cli" identity | sed -n 's/^Device ID: //p')
host_identity=$(in_host "$cli" identity --show-password)
host_id=$(sed -n 's/^Device ID: //p' <<<"$host_identity")
host_password=$(sed -n 's/^Password: //p' <<<"$host_identity")

# Started before any broker listens: it finds none.
start_program
await_control --name-matches '^All broker endpoints are unavailable'
capture broker-error

in_host "$broker" --listen 0.0.0.0:8787 >"$work/broker.log" 2>&1 &
broker_pid=$!
# The program tries again within two seconds.
await_control --name 'Ready for secure connections'
capture first-start

type_into "$viewer_id" --role text --name 'Remote device ID'
click --role 'push button' --name 'Save current device'
await_control --role text --name 'Device name'
capture save-dialog
click --role 'push button' --name 'Cancel'
atspi gone --role text --name 'Device name'

in_host xdotool windowsize --sync "$window" 720 1040
capture narrow
in_host xdotool windowsize --sync "$window" 1280 720

# The address book is read once, at the start.
stop_program
in_host "$cli" address-book save NC-AVS6H-KKM8V-AJ2 'Front desk PC' >/dev/null
in_host "$cli" address-book save NC-ZCSHG-8SATA-32L 'Warehouse tablet' >/dev/null
in_host "$cli" address-book save "$viewer_id" 'Support laptop' >/dev/null
start_program
await_control --name 'Ready for secure connections'
await_control --name "Zedezar to Warehouse tablet, NC-ZCSHG-8SATA-32L"
capture saved-devices

request_from_viewer "$host_password"
await_control --name 'Authenticated attended-support request'
capture incoming-request
click --role 'push button' --name 'Start attended sharing'
await_control --role 'push button' --name 'Stop sharing'
capture sharing
click --role 'push button' --name 'Stop sharing'
wait "$viewer_pid" || true

# A permanent password, set in its dialog, then proved by a viewer.
permanent_password='permanent horse 1'
click --role 'push button' --name 'Unattended access settings'
click --role 'check box' --name 'Allow a permanent password'
type_into "$permanent_password" --role 'password text' --name 'Permanent password' --state enabled
capture unattended-dialog
click --role 'push button' --name 'Save'
await_control --name 'Unattended access saved. New requests may use your permanent password.'
atspi gone --name 'Unattended access saved. New requests may use your permanent password.'
request_from_viewer "$permanent_password"
await_control --name 'Requested with your permanent password'
capture incoming-unattended
click --role 'push button' --name 'Decline'
wait "$viewer_pid" || true

# Many saved devices, found by typing.
stop_program
alphabet=ABCDEFGHJKLMNPQRSTUVWXYZ23456789
index=0
for n in $(seq 60); do
    for place in 'Front desk' 'Warehouse scanner' 'Clinic room' 'Workshop laptop'; do
        printf 'NC-FLEET-AAAAA-%s%sA\t%s %d\n' "${alphabet:index/32:1}" "${alphabet:index%32:1}" \
            "$place" "$n"
        index=$((index + 1))
    done
done | in_host "$cli" address-book import >/dev/null
start_program
await_control --name 'Ready for secure connections'
type_into 'scanner 1' --role text --name 'Find a saved device'
await_control --role label --name-matches '^[0-9]+ of [0-9]+$'
capture filtered-devices
stop_program

# A viewer window onto a remote device in the viewer machine that shows colour bars, then the
# same window once its session has ended.
peer_id=NC-TESTP-EERAA-AA2
in_viewer "$test_peer" "$host_broker_url" "$peer_id" <<<"peer password" >"$work/peer.log" 2>&1 &
peer_pid=$!
for _ in $(seq 200); do grep -q '^registered$' "$work/peer.log" && break; sleep 0.05; done
in_host env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NORVU_ZEDEZAR_VIEWER_TARGET_ID="$peer_id" \
    NORVU_ZEDEZAR_VIEWER_NAME='Reception tablet' \
    NORVU_ZEDEZAR_VIEWER_BROKER_URL=ws://127.0.0.1:8787/ws \
    NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL=0 \
    NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD='peer password' \
    "$program" --norvu-viewer-window >>"$work/program.log" 2>&1 &
program_pid=$!
window=$(in_host xdotool search --sync --onlyvisible --name '^Norvu Zedezar — Reception tablet' | head -n 1)
await_control --name 'Android Back' --state enabled
capture viewer-window
click --role 'push button' --name 'Disconnect'
await_control --name 'Session ended'
capture viewer-session-ended
stop_program
kill "$peer_pid"
wait "$peer_pid" || true

kill "$broker_pid"
wait "$broker_pid" || true
