#!/usr/bin/env bash
# The session benchmark. Host and viewer run on two machines of their own (scripts/machines.sh)
# with a broker in the middle; screen_marker keeps the host's 1920x1080 screen moving and marked
# with the time. session_bench, the viewer, prints the time to the first picture, the frame rate,
# the bit rate, the screen-to-viewer delay and the processor time and peak memory of both sides.
# Then the real viewer window views the same host: the time from its start to the first picture
# painted, the pictures painted per second, and its processor time and peak memory; and the
# broker's web viewer in Chromium, from the press of its button to the first picture shown.
# Then, as the reference on the same screen, a plain GStreamer pipeline doing the same capture,
# scale and encode without WebRTC. Last, the same sessions with the host on a Wayland desktop
# (sway, the desktop portal and PipeWire), beside the X11 figures.
#   bench/session/run.sh [SECONDS] [SESSIONS]   (20 s and 10 sessions by default; builds build/test
#                                               first)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
sessions=${2:-10}
# Which screen the host has: "x11" (Xvfb) or "wayland".
desktop=${NORVU_SESSION_BENCH_DESKTOP:-x11}
if [ -z "${NORVU_MACHINES:-}" ]; then
    "$root/scripts/build.sh" test >/dev/null
    "$root/scripts/machines.sh" up --screen "$0" "$seconds" "$sessions"
    NORVU_SESSION_BENCH_DESKTOP=wayland exec "$root/scripts/machines.sh" up --wayland "$0" \
        "$seconds" "$sessions"
fi

build=$root/build/test
work=$(mktemp -d "${TMPDIR:-/tmp}/norvu-session-bench.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    stop_answering
    rm -rf "$work"
}
trap cleanup EXIT
in_machine() { "$root/scripts/machines.sh" run "$@"; }

# Waits for a line in a log; fails after 20 seconds.
await_line() {
    for _ in $(seq 400); do
        grep -q -- "$2" "$1" && return 0
        sleep 0.05
    done
    echo "run.sh: no \"$2\" in $1" >&2
    cat "$1" >&2
    return 1
}

# User and system processor time of a process, in milliseconds.
cpu_ms() {
    local fields
    fields=$(sed 's/^.*) //' "/proc/$1/stat")
    echo $(( ($(echo "$fields" | cut -d' ' -f12) + $(echo "$fields" | cut -d' ' -f13)) * 1000 /
        $(getconf CLK_TCK) ))
}

brokers=ws://10.77.0.1:8787/ws
in_machine network "$build/broker/norvu_broker" --listen 10.77.0.1:8787 >"$work/broker.log" 2>&1 &
pids+=("$!")
in_machine host "$build/bench/session/screen_marker" &
pids+=("$!")
identity=$(in_machine host "$build/tools/norvu_cli" identity --show-password)
device_id=$(echo "$identity" | sed -n 's/^Device ID: //p')
password=$(echo "$identity" | sed -n 's/^Password: //p')

# The host approves each request as soon as it asks, and only then: an endless stream on its input
# would have it reading all the time and charge the measurement with that. The script holds the
# input open (read-write, so opening does not wait for the host) until it ends.
mkfifo "$work/answers"
exec 3<>"$work/answers"
start_host() {
    # exec makes $! the host program itself.
    exec "$root/scripts/machines.sh" run host "$build/tools/norvu_cli" host \
        --brokers "$brokers" <"$work/answers" >"$work/host.log" 2>&1 &
    host_pid=$!
    pids+=("$host_pid")
    await_line "$work/host.log" "Ready for secure connections"
    stop_answering
    # A process group of its own, so that stopping it ends the whole pipeline.
    setsid bash -c 'tail -n +1 -F "$0" 2>/dev/null | grep --line-buffered "Approve request" |
        while read -r _; do echo y; done' "$work/host.log" >&3 &
    answering_pid=$!
}
stop_answering() {
    [ -z "${answering_pid:-}" ] || kill -- "-$answering_pid" 2>/dev/null || true
    answering_pid=
}

start_host
if [ "$desktop" = wayland ]; then
    echo "Session with the host on Wayland (sway, the desktop portal and PipeWire; host and viewer"
    echo "on two machines, 1920x1080 screen, $sessions sessions, the last one measured for $seconds s)"
else
    echo "Session (host and viewer on two machines, 1920x1080 screen, $sessions sessions, the last one"
    echo "measured for $seconds s)"
fi
echo "$password" | in_machine viewer "$build/bench/session/session_bench" --brokers "$brokers" \
    --target "$device_id" --screen-width 1920 --seconds "$seconds" --sessions "$sessions" \
    --host-pid "$host_pid" | tee "$work/session.txt" | sed -u 's/^/  /' || true
kill "$host_pid"
wait "$host_pid" 2>/dev/null || true
# The viewer window and the reference do not depend on the host's desktop: measured on X11 only.
[ "$desktop" = wayland ] && exit 0

# The same session seen in the real viewer window, on a 1280x720 screen of the viewer machine's
# own, started as the main window starts it when a device is clicked.
echo "Viewer window (the program's own window in place of session_bench, $seconds s measured)"
# A display number of its own: the machines share /tmp/.X11-unix but not the lock files, so a
# free number looked up there would be the host's, whose socket this screen would then remove.
viewer_display=:$((200 + $$ % 500))
exec "$root/scripts/machines.sh" run viewer Xvfb "$viewer_display" -screen 0 1280x720x24 \
    -nolisten tcp >"$work/viewer-screen.log" 2>&1 &
viewer_screen_pid=$!
pids+=("$viewer_screen_pid")
for _ in $(seq 100); do
    in_machine viewer xdpyinfo -display "$viewer_display" >/dev/null 2>&1 && break
    sleep 0.05
done
start_host
opened=$(date +%s%3N)
exec "$root/scripts/machines.sh" run viewer env DISPLAY="$viewer_display" \
    NORVU_ZEDEZAR_PAINT_STATS=1 NORVU_ZEDEZAR_VIEWER_TARGET_ID="$device_id" \
    NORVU_ZEDEZAR_VIEWER_NAME="Benchmark host" NORVU_ZEDEZAR_VIEWER_BROKER_URL="$brokers" \
    NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL=0 NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD="$password" \
    "$build/runner/norvu_zedezar" --norvu-viewer-window >"$work/window.log" 2>&1 &
window_pid=$!
pids+=("$window_pid")
await_line "$work/window.log" "first picture painted at"
first=$(sed -n 's/^first picture painted at \([0-9]*\) ms$/\1/p' "$work/window.log")
echo "  first picture painted: $((first - opened)) ms after the window's process was started"
sleep 2
painted_before=$(grep -c "^pictures painted" "$work/window.log" || true)
cpu_start=$(cpu_ms "$window_pid")
sleep "$seconds"
cpu_end=$(cpu_ms "$window_pid")
rates=$(grep "^pictures painted" "$work/window.log" | tail -n +"$((painted_before + 1))" |
    sed 's/^pictures painted: \([0-9]*\).*/\1/' | sort -n)
if [ -n "$rates" ]; then
    echo "  pictures painted per second: median $(echo "$rates" | awk '{ v[NR] = $1 } END {
        print v[int((NR + 1) / 2)] }'), lowest $(echo "$rates" | head -1)"
fi
echo "  viewer window: $(( (cpu_end - cpu_start) / seconds )) ms CPU per second," \
    "peak memory $(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$window_pid/status") MB"
kill "$window_pid" "$host_pid" "$viewer_screen_pid"

# The broker's page in Chromium, headless in the viewer machine, as a supporter with only a
# browser meets the same host: from the press of its button to the first picture shown, against
# the viewer window's start above. Each run is a browser of its own, as a new tab would be.
# A build from before the web viewer has no page to measure.
if [ -f "$root/tests/e2e/web/drive_viewer.mjs" ]; then
    echo "Web viewer (the broker's page in Chromium in place of the viewer window, 5 runs)"
    start_host
    # The pages' input, held open (read-write): each page runs until told to quit.
    mkfifo "$work/page-input"
    exec 4<>"$work/page-input"
    web_times=()
    for run in $(seq 5); do
        exec "$root/scripts/machines.sh" run viewer node "$root/tests/e2e/web/drive_viewer.mjs" \
            "http://10.77.0.1:8787/" "$device_id" "$password" <&4 >"$work/web.$run.log" 2>&1 &
        page_pid=$!
        pids+=("$page_pid")
        await_line "$work/web.$run.log" "first picture"
        web_times+=("$(sed -n 's/^first picture \([0-9]*\) ms after the button$/\1/p' \
            "$work/web.$run.log")")
        echo quit >&4
        wait "$page_pid" 2>/dev/null || true
    done
    echo "  first picture shown: median $(printf '%s\n' "${web_times[@]}" | sort -n |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }') ms after the button" \
        "(runs: ${web_times[*]} ms)"
    kill "$host_pid"
fi

echo "Reference (plain GStreamer capture, scale and encode, no WebRTC)"
# The same elements and settings as the host's capture and sender, without WebRTC around them.
exec "$root/scripts/machines.sh" run host gst-launch-1.0 -q \
    ximagesrc use-damage=false show-pointer=true ! videorate drop-only=true max-rate=20 \
    ! videoconvert ! video/x-raw,format=I420 ! videoscale ! video/x-raw,width=960,height=540 \
    ! vp8enc deadline=1 cpu-used=8 lag-in-frames=0 keyframe-max-dist=60 threads=2 \
    error-resilient=default end-usage=cbr target-bitrate=2500000 \
    ! rtpvp8pay picture-id-mode=15-bit ! fakesink sync=false >"$work/reference.log" 2>&1 &
reference_pid=$!
pids+=("$reference_pid")
sleep 2
if ! kill -0 "$reference_pid" 2>/dev/null; then
    echo "  the reference pipeline did not run:" >&2
    cat "$work/reference.log" >&2
    exit 1
fi
start=$(cpu_ms "$reference_pid")
sleep "$seconds"
end=$(cpu_ms "$reference_pid")
reference=$(( (end - start) / seconds ))
echo "  reference: $reference ms CPU per second"
host=$(sed -n 's/^host: \([0-9]*\) ms CPU per second.*/\1/p' "$work/session.txt")
if [ -n "$host" ] && [ "$reference" -gt 0 ]; then
    echo "  host CPU / reference: $(awk "BEGIN { printf \"%.2f\", $host / $reference }")"
fi
