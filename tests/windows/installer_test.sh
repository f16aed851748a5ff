#!/usr/bin/env bash
# The per-user installer under Wine, as a Windows user meets it. Needs a screen.
# - Installed silently without administrator rights into the user's Programs folder, with a
#   Start-menu entry and the licences of every part it ships; the installed program starts and
#   opens its main window; the uninstaller removes the program but leaves the user's secure-store
#   entries (this device's password) where they were.
# - Installed into a folder of the user's that holds their own programs: while any process of
#   the program runs from it (the main window, a viewer window, norvu_cli), the installer and the
#   uninstaller fail and change nothing; once it ends, both succeed, and the uninstaller takes
#   away every file of the program and none of the user's.
#   tests/windows/installer_test.sh WINDOWS_BUILD   (its target "installer" built)
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
setup=$(ls "$build"/dist/norvu-zedezar-*-setup.exe)
dist="$build/dist/Norvu Zedezar"
# The prefix with_wine.sh runs in, for the commands run here without it.
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null || true; rm -rf "$work"' EXIT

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
# The exit status of a Windows program run so.
status_of() {
    local status=0
    run "$@" >/dev/null || status=$?
    echo "$status"
}
# A folder of the user's, from its environment variable.
user_folder() {
    winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null
}
windows_path() { winepath -w "$1" 2>/dev/null; }
window_named() { xdotool search --name "$1" >/dev/null 2>&1; }
# Every Wine process of the prefix has ended (the uninstaller goes on from a copy of itself
# after the command returns).
all_ended() { wineserver -w 2>/dev/null || true; }

identity=$(run "$build/bin/norvu_cli.exe" identity --show-password)
[ -n "$identity" ] || fail "the build's norvu_cli.exe shows no identity"

# --- Into the user's Programs folder -----------------------------------------------------------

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

# A copyright and licence statement for every part shipped from others, and the offer of the
# sources at the versions the Windows libraries are built from.
for part in qt gstreamer gst-plugins-base gst-plugins-good gst-plugins-bad openssl libvpx libnice \
    libsrtp glib libffi pcre2 zlib gcc-runtime winpthreads inter jetbrains-mono material-icons; do
    grep -qi copyright "$folder/licences/$part.txt" 2>/dev/null ||
        fail "no licence statement: licences/$part.txt"
done
offer="$folder/licences/source-offer.txt"
[ -f "$offer" ] || fail "no source offer"
sed -n 's/^ *\[\([a-z0-9.+-]*\)\]=\([^ ]*\)$/\1 \2/p' "$root/scripts/windows-sdk.sh" >"$work/sources"
[ -s "$work/sources" ] || fail "no source versions found in scripts/windows-sdk.sh"
while read -r source; do
    grep -qF "  $source " "$offer" || fail "the source offer does not name $source"
done <"$work/sources"
[ -f "$folder/licences/norvu-zedezar.txt" ] || fail "no licence of the program's own"

# The installed program runs as a user runs it, with nothing set by hand.
[ "$(run "$folder/norvu_cli.exe" identity --show-password)" = "$identity" ] ||
    fail "the installed norvu_cli.exe shows another identity"
wine "$folder/norvu_zedezar.exe" >/dev/null 2>&1 &
program=$!
eventually window_named '^Norvu Zedezar$' || fail "no main window"
kill "$program"
all_ended

run "$folder/uninstall.exe" /S
all_ended
[ ! -e "$folder" ] || fail "the program folder is still there: $(ls "$folder")"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is still there"
[ "$(run "$build/bin/norvu_cli.exe" identity --show-password)" = "$identity" ] ||
    fail "the device's identity did not outlive the uninstaller"
echo "installer_test.sh: installed, started and uninstalled"

# --- Into a folder of the user's own ----------------------------------------------------------

# NSIS takes /D= and _?= unquoted and last: a folder without spaces.
tools="$(user_folder LOCALAPPDATA)/Tools"
own_files=(tool.exe helper.dll notes.txt fonts/MyFont.ttf platforms/their-plugin.dll
    licences/their-licence.txt)
for file in "${own_files[@]}"; do
    mkdir -p "$(dirname "$tools/$file")"
    echo "the user's $file" >"$tools/$file"
done
run "$setup" /S "/D=$(windows_path "$tools")"
[ -f "$tools/norvu_zedezar.exe" ] || fail "not installed into the chosen folder $tools"

# Every file of the folder and the Start-menu entry dated long ago: the installer gives a file it
# writes again the date it was packed with.
backdate() { find "$tools" "$shortcut" -exec touch -h -d @1000000000 {} +; }
# The folder, the Start-menu entry and the uninstaller's registry entry as they are.
state() {
    (cd "$tools" && find . -printf '%p %y %s %T@\n' | sort)
    stat -c '%n %Y' "$shortcut"
    wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\NorvuZedezar' \
        2>/dev/null | tr -d '\r'
}

# Each way the program runs: starts one of its processes from the chosen folder in the
# background, sets "running" to its process, and waits until it has started.
start_main_window() {
    wine "$tools/norvu_zedezar.exe" >/dev/null 2>&1 &
    running=$!
    eventually window_named '^Norvu Zedezar$'
}
start_viewer_window() {
    NORVU_ZEDEZAR_VIEWER_TARGET_ID=NC-AAAAA-AAAAA-AAA NORVU_ZEDEZAR_VIEWER_NAME="Installer check" \
        NORVU_ZEDEZAR_VIEWER_BROKER_URL=ws://127.0.0.1:9/ws \
        NORVU_ZEDEZAR_VIEWER_USE_SAVED_CREDENTIAL=0 NORVU_ZEDEZAR_VIEWER_TRANSIENT_PASSWORD=unused \
        wine "$tools/norvu_zedezar.exe" --norvu-viewer-window >/dev/null 2>&1 &
    running=$!
    eventually window_named 'Installer check'
}
# It decodes lines of its input until the input ends.
start_cli() {
    rm -f "$work/input" "$work/output"
    mkfifo "$work/input"
    wine "$tools/norvu_cli.exe" control-decode <"$work/input" >"$work/output" 2>/dev/null &
    running=$!
    exec 3>"$work/input"
    echo "not a control message" >&3
    eventually grep -q invalid "$work/output"
}
for way in start_main_window start_viewer_window start_cli; do
    "$way" || fail "$way: the program did not start"
    backdate
    before=$(state)
    [ "$(status_of "$setup" /S "/D=$(windows_path "$tools")")" != 0 ] ||
        fail "$way: the installer succeeded while the program ran"
    [ "$(state)" = "$before" ] || fail "$way: the installer changed the folder while the program ran"
    # Run in place (_?=), the uninstaller's exit status is its own.
    [ "$(status_of "$tools/uninstall.exe" /S "_?=$(windows_path "$tools")")" != 0 ] ||
        fail "$way: the uninstaller succeeded while the program ran"
    [ "$(state)" = "$before" ] ||
        fail "$way: the uninstaller changed the folder while the program ran"
    exec 3>&-
    kill "$running" 2>/dev/null || true
    all_ended
done
echo "installer_test.sh: with the program running, nothing was installed or uninstalled"

# Run by hand, the installer asks for the program to be closed, and goes on once it is: Retry
# leads to the licence page.
start_main_window || fail "the program did not start"
wine "$setup" >/dev/null 2>&1 &
installer=$!
eventually window_named '^Norvu Zedezar Setup$' || fail "the installer did not ask to close the program"
kill "$running"
wait "$running" 2>/dev/null || true
xdotool key Return
eventually window_named '^Norvu Zedezar Setup: License Agreement$' ||
    fail "the installer did not go on to its licence page"
kill "$installer"
all_ended

[ "$(status_of "$setup" /S "/D=$(windows_path "$tools")")" = 0 ] ||
    fail "the installer failed once the program had ended"
run "$tools/uninstall.exe" /S
all_ended
for file in "${own_files[@]}"; do
    [ "$(cat "$tools/$file" 2>/dev/null)" = "the user's $file" ] ||
        fail "the uninstaller took the user's $file"
done
left=$( (cd "$dist" && find . -type f) | while read -r file; do
    [ ! -e "$tools/$file" ] || echo "$file"
done)
[ -z "$left" ] && [ ! -e "$tools/uninstall.exe" ] ||
    fail "the uninstaller left files of the program: $left"
[ ! -e "$tools/gstreamer-1.0" ] || fail "the uninstaller left the program's emptied folder"
echo "installer_test.sh: in the user's own folder, only the program's files were removed"
