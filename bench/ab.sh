#!/usr/bin/env bash
# Two commits measured side by side: builds REV in a worktree of its own, then runs the same
# benchmark command in REV and in this checkout, in turns (ABBA, so that a machine growing busier
# weighs on both alike), and prints each figure's medians and their ratio. On a shared, noisy
# machine this is the only fair comparison: figures from another hour are not comparable.
#   bench/ab.sh REV [--rounds N] [--bench-from-checkout] -- COMMAND [ARGUMENT...]
#       REV      any commit (a hash, a tag, HEAD~3); its worktree is kept in
#                ${NORVU_AB_DIR:-/tmp/norvu-ab}/HASH for the next comparison, and the runs'
#                outputs in .../last-runs
#       --rounds N               runs per side, 3 by default
#       --bench-from-checkout    REV runs this checkout's bench/ and scripts/machines.sh, for a REV
#                                older than the benchmark (its code must still build against REV)
#       COMMAND  a path inside the repository and its arguments, for example
#                bench/main_window/run.sh 5, or bench/session/run.sh 20 10 (as root)
# A figure is a line of the benchmark's output with numbers in it: lines that read alike once
# their numbers are set aside, under the same heading, are the same figure, and each number in
# them that changes from run to run is compared.
set -euo pipefail

usage() {
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 64
}

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 3 ] || usage
rev=$1
shift
rounds=3
from_checkout=0
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case $1 in
        --rounds) rounds=${2:?}; shift 2 ;;
        --bench-from-checkout) from_checkout=1; shift ;;
        *) usage ;;
    esac
done
[ "${1:-}" = "--" ] && [ $# -ge 2 ] || usage
shift
command=("$@")

hash=$(git -C "$root" rev-parse --verify "$rev^{commit}")
tree=${NORVU_AB_DIR:-/tmp/norvu-ab}/$hash
if [ ! -d "$tree" ]; then
    mkdir -p "$(dirname "$tree")"
    git -C "$root" worktree add --detach "$tree" "$hash" >/dev/null
fi
# A kept worktree is brought back to REV as committed, whatever an earlier comparison put in it.
git -C "$tree" checkout --quiet -- .
git -C "$tree" clean -fdq -- bench scripts
# The browser driver's packages (the web viewer's figures) are this checkout's.
[ ! -d "$root/node_modules" ] || [ -e "$tree/node_modules" ] ||
    ln -s "$root/node_modules" "$tree/node_modules"
if [ "$from_checkout" = 1 ]; then
    rm -rf "$tree/bench"
    cp -r "$root/bench" "$tree/bench"
    cp "$root/scripts/machines.sh" "$tree/scripts/machines.sh"
fi

# The runs' own outputs stay for a second look until the next comparison.
work=${NORVU_AB_DIR:-/tmp/norvu-ab}/last-runs
rm -rf "$work"
mkdir -p "$work"

# Each side builds what it needs once, untimed, before the first measured round.
echo "building $rev ($hash) and this checkout" >&2
"$tree/scripts/build.sh" test >/dev/null
"$root/scripts/build.sh" test >/dev/null
# Checked once built: the command may be a program of the build.
[ -e "$root/${command[0]}" ] || { echo "ab.sh: no ${command[0]} in this checkout" >&2; exit 64; }
[ -e "$tree/${command[0]}" ] ||
    { echo "ab.sh: ${command[0]} is not in $rev: try --bench-from-checkout" >&2; exit 64; }

run_side() {
    local side=$1 dir=$2 round=$3
    echo "round $round: $side" >&2
    (cd "$dir" && "${command[@]}") >"$work/$side.$round" 2>"$work/$side.$round.err" || {
        echo "ab.sh: the benchmark failed in $side (round $round):" >&2
        tail -n 20 "$work/$side.$round.err" >&2
        exit 1
    }
}
for round in $(seq "$rounds"); do
    if [ $((round % 2)) = 1 ]; then
        run_side a "$tree" "$round"
        run_side b "$root" "$round"
    else
        run_side b "$root" "$round"
        run_side a "$tree" "$round"
    fi
done

echo "$(date -u '+%Y-%m-%d %H:%M') UTC, $rounds rounds each: a = $rev (${hash:0:9}), b = this" \
    "checkout ($(git -C "$root" rev-parse --short HEAD)$(git -C "$root" diff --quiet || echo '+changes'))"
echo "command: ${command[*]}"
python3 "$root/bench/ab_figures.py" "$work" "$rounds"
