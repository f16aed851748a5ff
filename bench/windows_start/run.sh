#!/usr/bin/env bash
# The Windows program's start under Wine, measured from outside on a desktop of its own with the
# Linux build's broker and remote devices on loopback (tests/windows/with_desktop.sh,
# tests/windows/with_peers.sh): the main window's start to "Ready for secure connections" (its
# registration with the broker, which the window shows at once) and a viewer window's start to its
# picture (its title turns "Encrypted interactive session"), warm (Wine's server and services
# already running, the program started once before), as the median of RUNS starts. Given several
# Windows builds (another commit's, say), their starts take turns, so that all are measured in the
# same minutes of a shared machine.
#   bench/windows_start/run.sh [RUNS] [WINDOWS_BUILD...]   (5; build/windows, built when missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [ "${1:-}" != --inside ]; then
    runs=${1:-5}
    shift || true
    [ $# -gt 0 ] || set -- "$root/build/windows"
    [ -f "$root/build/test/tests/norvu_test_peer" ] ||
        "$root/scripts/build.sh" test norvu_broker norvu_test_peer >/dev/null
    builds=()
    for build in "$@"; do
        [ -f "$build/bin/norvu_zedezar.exe" ] || "$root/scripts/build.sh" windows norvu_zedezar >/dev/null
        builds+=("$(cd "$build" && pwd)")
    done
    export WINEPREFIX=${WINEPREFIX:-$root/build/windows/wineprefix}
    exec "$root/tests/windows/with_desktop.sh" "$root/tests/windows/with_peers.sh" \
        "$root/build/test" "$0" --inside "$runs" "${builds[@]}"
fi
runs=$2
shift 2
export WINEDEBUG=-all
device=${NORVU_TEST_DEVICES%%,*}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
hosts() { grep -c " as host$" "$NORVU_TEST_BROKER_LOG" || true; }
# Waits (20 s at most) for the condition; the milliseconds since START, or nothing.
until_true() {
    local start=$1
    shift
    for _ in $(seq 2000); do
        if "$@"; then
            echo $((($(now) - start) / 1000000))
            return
        fi
        sleep 0.01
    done
}
registered_after() { [ "$(hosts)" -gt "$1" ]; }
titled() { xdotool search --name "$1" >/dev/null 2>&1; }
stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    # Until Wine has let go of the window and the single-instance mutex.
    for _ in $(seq 200); do titled '^Norvu Zedezar' || break; sleep 0.02; done
}

main_start() {
    local before start program
    before=$(hosts)
    start=$(now)
    "$root/tests/windows/with_wine.sh" "$1/bin/norvu_zedezar.exe" >/dev/null 2>&1 &
    program=$!
    until_true "$start" registered_after "$before"
    stop "$program"
}
viewer_start() {
    local start program
    start=$(now)
    NORVU_ZEDEZAR_VIEWER_TARGET_ID=$device NORVU_ZEDEZAR_VIEWER_NAME=Bench \
        NORVU_ZEDEZAR_VIEWER_BROKER_URL=ws://127.0.0.1:8787/ws \
        NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL=0 \
        NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD="pass $device" \
        "$root/tests/windows/with_wine.sh" "$1/bin/norvu_zedezar.exe" --norvu-viewer-window \
        >/dev/null 2>&1 &
    program=$!
    until_true "$start" titled "Encrypted interactive session"
    stop "$program"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "none") }'; }

# Warm: Wine's server stays up between starts, and each build has started once.
wineserver -p
for build in "$@"; do
    main_start "$build" >/dev/null
    viewer_start "$build" >/dev/null
done
for _ in $(seq "$runs"); do
    index=0
    for build in "$@"; do
        main_start "$build" >>"$work/main-$index"
        viewer_start "$build" >>"$work/viewer-$index"
        index=$((index + 1))
    done
done
index=0
for build in "$@"; do
    echo "$build, median of $runs warm starts under Wine:"
    echo "  main window: start to \"Ready for secure connections\": $(median <"$work/main-$index") ms"
    echo "  viewer window: start to its picture: $(median <"$work/viewer-$index") ms"
    index=$((index + 1))
done
wineserver -k
