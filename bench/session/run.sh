#!/usr/bin/env bash
# The session benchmark. Host and viewer run on two machines of their own (scripts/machines.sh)
# with a broker in the middle; screen_marker keeps the host's 1920x1080 screen moving and marked
# with the time. session_bench, the viewer, prints the time to the first picture, the frame rate,
# the bit rate, the screen-to-viewer delay and the processor time and peak memory of both sides.
# Then, as the reference on the same screen, a plain GStreamer pipeline doing the same capture,
# scale and encode without WebRTC.
#   bench/session/run.sh [SECONDS]      (20 by default; builds build/test first)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-20}
if [ -z "${NORVU_MACHINES:-}" ]; then
    "$root/scripts/build.sh" test >/dev/null
    exec "$root/scripts/machines.sh" up --screen "$0" "$seconds"
fi

build=$root/build/test
work=$(mktemp -d "${TMPDIR:-/tmp}/norvu-session-bench.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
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

# The host approves the request when it asks, and only then: an endless stream on its input would
# have it reading all the time and charge the measurement with that. The script holds the input
# open (read-write, so opening does not wait for the host) until it ends.
mkfifo "$work/answers"
exec 3<>"$work/answers"
# exec makes $! the host program itself.
exec "$root/scripts/machines.sh" run host "$build/tools/norvu_cli" host \
    --brokers "$brokers" <"$work/answers" >"$work/host.log" 2>&1 &
host_pid=$!
pids+=("$host_pid")
await_line "$work/host.log" "Ready for secure connections"

echo "Session (host and viewer on two machines, 1920x1080 screen, $seconds s measured)"
(await_line "$work/host.log" "Approve request" && echo y >&3) &
echo "$password" | in_machine viewer "$build/bench/session/session_bench" --brokers "$brokers" \
    --target "$device_id" --screen-width 1920 --seconds "$seconds" --host-pid "$host_pid" \
    >"$work/session.txt" || true
sed 's/^/  /' "$work/session.txt"
kill "$host_pid"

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
