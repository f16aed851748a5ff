#!/usr/bin/env bash
# Runs a Windows program under Wine, in the Wine prefix WINEPREFIX names or else the build's own
# (made on first use), with Wine's own messages and its offers to install Mono and Gecko switched
# off.
#   tests/windows/with_wine.sh PROGRAM.exe [ARGUMENT...]
set -euo pipefail
program=$1
shift
build=$(cd "$(dirname "$program")" && pwd)
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do
    build=$(dirname "$build")
done
[ -f "$build/CMakeCache.txt" ] || build=${TMPDIR:-/tmp}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=-all
# Wine's own powershell.exe is a stub: the stand-in (below), where a build has one, answers.
export WINEDLLOVERRIDES="mscoree,mshtml=;powershell.exe=n"
# Two tests starting the same new prefix would both try to make it.
exec 9>"$build/wineprefix.lock"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Without a display: the prefix needs none, and its first boot then opens no window on a
    # screen that a test owns.
    env -u DISPLAY -u WAYLAND_DISPLAY wineboot --init >/dev/null 2>&1 || true
    # The registry (the machine GUID among it) is complete on disk only once Wine's server ends.
    wineserver -w
fi
# Wine has no PowerShell; the build's stand-in answers the program's identity queries, from where
# Windows keeps PowerShell.
if [ -f "$build/test-tools/powershell.exe" ]; then
    powershell=$WINEPREFIX/drive_c/windows/system32/WindowsPowerShell/v1.0
    mkdir -p "$powershell"
    cmp -s "$build/test-tools/powershell.exe" "$powershell/powershell.exe" ||
        cp "$build/test-tools/powershell.exe" "$powershell/powershell.exe"
fi
flock -u 9
exec wine "$program" "$@"
