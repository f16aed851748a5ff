#!/usr/bin/env bash
# Runs a command with a desktop of its own: a virtual screen and a window manager, where Wine
# shows the Windows program's windows (Windows always has a window manager; without one, Wine
# waits for each window to be mapped). Wine's server for the prefix is stopped afterwards, so the
# next run's windows go to the next screen.
#   tests/windows/with_desktop.sh COMMAND [ARGUMENT...]
set -euo pipefail
work=$(mktemp -d)
cleanup() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
    kill "${wm:-}" "${screen:-}" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# The server picks a free display number itself: other machines may share /tmp/.X11-unix.
Xvfb -displayfd 3 -screen 0 2400x1500x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
screen=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")
openbox >/dev/null 2>&1 &
wm=$!
for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done
"$@"
