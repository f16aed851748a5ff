#!/usr/bin/env bash
# Builds the fuzz targets (scripts/build.sh fuzz) and runs each for SECONDS (default 60), two at a
# time, on a scratch copy of its seed corpus in tests/fuzz/corpus, under ASan and UBSan. Prints the
# executions and crashes of each target; exits non-zero when any target crashed, naming the input
# that did it (kept in build/fuzz/crashes). FUZZ_JOBS sets how many targets run at once, FUZZ_RUNS
# ends a target sooner once it ran that many inputs, FUZZ_TIMEOUT is the seconds an input may take
# (10; more on a machine busy with other work), and TARGETs after SECONDS run only those.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift $(($# > 0))
jobs=${FUZZ_JOBS:-2}
runs=${FUZZ_RUNS:--1}
timeout=${FUZZ_TIMEOUT:-10}
scripts/build.sh fuzz fuzz_targets

bin=build/fuzz/tests/fuzz
crashes=$PWD/build/fuzz/crashes
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$crashes"

# Three of ASan's defaults cost the slow targets a third to half of their speed and give this
# step little. The stack-use-after-return check, off: its fake stacks are collected at every
# exception, and the decoders throw on every bad input, while the asynchronous code keeps its
# locals in coroutine frames on the heap, where a dangling reference is still reported. The fill
# of new memory, off. The allocation stacks, cut to two frames: this step shows only a report's
# summary, and the input run again by hand gives the whole report; fewer than two would hide
# every leak from LeakSanitizer, and GLib's buffer in tests/lsan.supp is known by its second.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:symbolize=1:detect_stack_use_after_return=0
ASAN_OPTIONS+=:malloc_context_size=2:max_malloc_fill_size=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp

# One target: its corpus copied to the scratch folder, its log there too. Qt's warnings and the
# broker's log lines go nowhere (-close_fd_mask); libFuzzer's and the sanitizers' reports stay.
run_target() {
    local target=$1 limit=()
    # Each line of these is one event, and a few dozen reach every state; in long runs libFuzzer
    # lets inputs grow to 4096 bytes, hundreds of events, and each then costs twice as much.
    case $target in broker_router | broker_signal) limit=(-max_len=1024) ;; esac
    mkdir -p "$scratch/$target"
    cp -r "tests/fuzz/corpus/$target" "$scratch/$target/corpus"
    "$bin/${target}_fuzz" "$scratch/$target/corpus" -max_total_time="$seconds" -runs="$runs" \
        -timeout="$timeout" "${limit[@]}" -close_fd_mask=3 -print_final_stats=1 \
        -artifact_prefix="$crashes/$target-" >"$scratch/$target/log" 2>&1 || true
}
export -f run_target
export seconds runs timeout scratch crashes bin

targets=${*:-$(cd tests/fuzz/corpus && ls)}
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_target {}'

failed=0
printf '%-20s %15s  %s\n' target executions crashes
for target in $targets; do
    log=$scratch/$target/log
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    inputs=$(sed -n "s/^.*Test unit written to //p" "$log")
    if [ -n "$inputs" ] || ! grep -q '^Done' "$log"; then
        failed=1
        printf '%-20s %15s  %s\n' "$target" "${executions:-?}" 1
        sed -n '/ERROR\|fuzz check failed\|SUMMARY/p' "$log" | head -5
        echo "    input: ${inputs:-none written}"
    else
        printf '%-20s %15s  %s\n' "$target" "$executions" 0
    fi
done
exit "$failed"
