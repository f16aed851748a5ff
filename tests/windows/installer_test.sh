#!/usr/bin/env bash
# The per-user installer under Wine, as a Windows user meets it: installed silently without
# administrator rights into the user's Programs folder with a Start-menu entry, the installed
# program starts and opens its main window, and the uninstaller removes the program but leaves
# the user's secure-store entries (this device's password) where they were. Needs a screen.
#   tests/windows/installer_test.sh WINDOWS_BUILD   (its target "installer" built)
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
setup=$(ls "$build"/dist/norvu-zedezar-*-setup.exe)

fail() {
    echo "installer_test.sh: $*" >&2
    exit 1
}
# Polls for up to 30 s.
eventually() {
    for _ in $(seq 300); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
# A Windows program of the build under Wine; its output with Windows' line ends taken off.
run() { "$here/with_wine.sh" "$@" 2>/dev/null | tr -d '\r'; }
# A folder of the user's, from its environment variable.
user_folder() {
    winepath -u "$(WINEDEBUG=-all wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null
}

identity=$(run "$build/bin/norvu_cli.exe" identity --show-password)
[ -n "$identity" ] || fail "the build's norvu_cli.exe shows no identity"

run "$setup" /S
folder="$(user_folder LOCALAPPDATA)/Programs/Norvu Zedezar"
for file in norvu_zedezar.exe norvu_cli.exe uninstall.exe Qt6Widgets.dll platforms/qwindows.dll \
    gstreamer-1.0/libgstwebrtc.dll fonts/MaterialIcons-Regular.ttf; do
    [ -f "$folder/$file" ] || fail "not installed: $file"
done
[ ! -e "$folder/Qt6Test.dll" ] || fail "a test library was installed"
shortcut="$(user_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/Norvu Zedezar.lnk"
[ -f "$shortcut" ] || fail "no Start-menu entry at $shortcut"
echo "installed: $(du -sm "$folder" | cut -f1) MB in $folder"

# The installed program runs as a user runs it, with nothing set by hand.
[ "$(run "$folder/norvu_cli.exe" identity --show-password)" = "$identity" ] ||
    fail "the installed norvu_cli.exe shows another identity"
wine "$folder/norvu_zedezar.exe" >/dev/null 2>&1 &
program=$!
main_window() { xdotool search --name '^Norvu Zedezar$' >/dev/null 2>&1; }
eventually main_window || fail "no main window"
kill "$program"
wineserver -w 2>/dev/null || true

run "$folder/uninstall.exe" /S
# The uninstaller goes on from a copy of itself after the command returns.
eventually test ! -e "$folder" || fail "the program folder is still there: $(ls "$folder")"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is still there"
[ "$(run "$build/bin/norvu_cli.exe" identity --show-password)" = "$identity" ] ||
    fail "the device's identity did not outlive the uninstaller"
echo "installer_test.sh: installed, started and uninstalled"
