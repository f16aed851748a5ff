#!/usr/bin/env bash
# Runs a command with the Linux build's broker on loopback (ws://127.0.0.1:8787/ws, the Windows
# test build's own list) and two remote devices registered with it, each the test peer that shows
# colour bars and accepts control. The command finds the devices' IDs in NORVU_TEST_DEVICES
# (separated by commas), and the broker's log in NORVU_TEST_BROKER_LOG; each device's password is
# "pass " and its ID.
#   tests/windows/with_peers.sh LINUX_BUILD COMMAND [ARGUMENT...]
set -euo pipefail
linux_build=$(cd "$1" && pwd)
shift
work=$(mktemp -d)
pids=()
cleanup() {
    kill "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Waits until the file has a line matching the pattern, or says what the program printed.
await_line() {
    for _ in $(seq 300); do
        grep -q "$2" "$1" && return 0
        sleep 0.1
    done
    echo "with_peers.sh: no \"$2\" from $(basename "$1" .log):" >&2
    cat "$1" >&2
    return 1
}

"$linux_build/broker/norvu_broker" --listen 127.0.0.1:8787 >"$work/broker.log" 2>&1 &
pids+=($!)
await_line "$work/broker.log" "^listening "

devices=(NC-TESTP-EERAA-AA2 NC-TESTP-EERBB-BB3)
for device in "${devices[@]}"; do
    # The password on its first input line; the pipe stays open while the peer runs.
    mkfifo "$work/$device.in"
    "$linux_build/tests/norvu_test_peer" ws://127.0.0.1:8787/ws "$device" \
        <"$work/$device.in" >"$work/$device.log" 2>&1 &
    pids+=($!)
    exec {input}>"$work/$device.in"
    echo "pass $device" >&$input
done
for device in "${devices[@]}"; do
    await_line "$work/$device.log" "^registered$"
done

NORVU_TEST_DEVICES=$(IFS=,; echo "${devices[*]}") NORVU_TEST_BROKER_LOG=$work/broker.log "$@"
