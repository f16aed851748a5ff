#!/usr/bin/env bash
# The main window's start, measured: time from the process's start to "Ready for secure
# connections" and resident memory then and 3 s later, as the median of RUNS starts, against an
# empty Qt window of the same size (the toolkit's own floor). Each run has a fresh private keyring
# (so the first-start work of creating the device password is included), an Xvfb screen and a
# local broker; nothing leaves the machine. Then the same with 1,000 saved devices (ready once the
# list shows them), and a keystroke in their filter: the time from the key to the list repainted.
#   bench/main_window/run.sh [RUNS]      (5 by default; builds build/test first)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
"$root/scripts/build.sh" test main_window_bench address_book_filter_bench norvu_broker >/dev/null
build=$root/build/test
work=$(mktemp -d "${TMPDIR:-/tmp}/norvu-main-window-bench.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

display=:97
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
# The test build's broker list is this address.
"$build/broker/norvu_broker" --listen 127.0.0.1:8787 >"$work/broker.log" 2>&1 &
pids+=($!)
sleep 0.5

# Each run's HOME is new, so GStreamer's plugin registry is kept aside, as an installed program
# finds it in its user's cache; a first, untimed start builds it.
measure() {
    "$root/tests/keyring/with_private_keyring.sh" env DISPLAY="$display" \
        GST_REGISTRY="$work/gstreamer-registry.bin" \
        "$build/bench/main_window/main_window_bench" "$@"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p"; }

# The same 1,000 devices in each run's keyring, imported before the program starts (in a process
# of its own: the time counts from the program's own start).
alphabet=ABCDEFGHJKLMNPQRSTUVWXYZ23456789
for n in $(seq 0 999); do
    printf 'NC-FLEET-AAAAA-%s%s%s\tWorkstation %d\n' "${alphabet:n/1024%32:1}" \
        "${alphabet:n/32%32:1}" "${alphabet:n%32:1}" "$n"
done >"$work/devices.tsv"
measure_saved() {
    "$root/tests/keyring/with_private_keyring.sh" sh -c \
        '"$1" --seed "$2" && shift 2 && "$@"' sh "$build/bench/main_window/main_window_bench" \
        "$work/devices.tsv" env DISPLAY="$display" GST_REGISTRY="$work/gstreamer-registry.bin" \
        "$build/bench/main_window/main_window_bench" --saved
}

measure >/dev/null
: >"$work/program"
: >"$work/reference"
: >"$work/saved"
for _ in $(seq "$runs"); do
    measure >>"$work/program"
    measure --reference >>"$work/reference"
    measure_saved >>"$work/saved"
done
ready=$(field ready_ms <"$work/program" | median)
rss_ready=$(field rss_ready_kb <"$work/program" | median)
rss=$(field rss_settled_kb <"$work/program" | median)
rss_reference=$(field rss_settled_kb <"$work/reference" | median)
echo "main window, median of $runs starts with a fresh keyring:"
echo "  start to \"Ready for secure connections\": $ready ms"
echo "  resident memory at ready: $((rss_ready / 1024)) MB; 3 s later: $((rss / 1024)) MB"
echo "  empty Qt window of the same size: $((rss_reference / 1024)) MB;" \
    "ratio $(awk -v a="$rss" -v b="$rss_reference" 'BEGIN { printf "%.2f", a / b }')"
ready_saved=$(field ready_ms <"$work/saved" | median)
rss_saved=$(field rss_ready_kb <"$work/saved" | median)
echo "with 1,000 saved devices, ready and listed: $ready_saved ms" \
    "($(awk -v a="$ready_saved" -v b="$ready" 'BEGIN { printf "%.2f", a / b }') x);" \
    "resident memory at ready $((rss_saved / 1024)) MB" \
    "($(awk -v a="$rss_saved" -v b="$rss_ready" 'BEGIN { printf "%.2f", a / b }') x)"
DISPLAY=$display XDG_RUNTIME_DIR=$work "$build/bench/main_window/address_book_filter_bench" 1000 |
    sed 's/^/a keystroke in the filter at 1,000 devices, key to repainted: /'
