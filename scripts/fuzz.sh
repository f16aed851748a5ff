#!/usr/bin/env bash
# Builds the fuzz targets (scripts/build.sh fuzz) and runs each for SECONDS (default 60), two at a
# time, on a scratch copy of its seed corpus in tests/fuzz/corpus, under ASan and UBSan. Prints the
# executions and crashes of each target; exits non-zero when any target crashed, naming the input
# that did it (kept in build/fuzz/crashes). FUZZ_JOBS sets how many targets run at once.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=${FUZZ_JOBS:-2}
scripts/build.sh fuzz fuzz_targets

bin=build/fuzz/tests/fuzz
crashes=$PWD/build/fuzz/crashes
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$crashes"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:symbolize=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp

# One target: its corpus copied to the scratch folder, its log there too. Qt's warnings and the
# broker's log lines go nowhere (-close_fd_mask); libFuzzer's and the sanitizers' reports stay.
run_target() {
    local target=$1
    mkdir -p "$scratch/$target"
    cp -r "tests/fuzz/corpus/$target" "$scratch/$target/corpus"
    "$bin/${target}_fuzz" "$scratch/$target/corpus" -max_total_time="$seconds" -timeout=10 \
        -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$crashes/$target-" \
        >"$scratch/$target/log" 2>&1 || true
}
export -f run_target
export seconds scratch crashes bin

targets=$(cd tests/fuzz/corpus && ls)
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
