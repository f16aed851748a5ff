#!/usr/bin/env bash
# Installs the Debian packages of BUILD_DIR (build/package) into a clean Debian 12 root in which
# their dependencies are satisfied as apt would (tests/packaging/debian_root.sh), and checks them
# there as their users meet them:
#   - norvu_cli answers, and every GStreamer element the program makes is installed;
#   - the broker's unit passes systemd-analyze verify, its user exists and the unit is enabled;
#     the broker started from the unit's own command line, as its user with its settings file,
#     answers a registration and stops cleanly on SIGTERM;
#   - the desktop entry's command opens the main window under Xvfb (BUILD_DIR/installed/
#     main-window.png), with the entry's WM_CLASS and icon, and a viewer window has the same;
#   - removing the packages leaves nothing but configuration, and purging them nothing but the
#     broker's system user.
# Runs as root in namespaces of its own: no network but loopback, a private /tmp, and the root
# under an overlay that goes away with them.
#   installed_packages_test.sh [BUILD_DIR]
set -euo pipefail

if [ "${1:-}" != --inside ]; then
    cd "$(dirname "$0")/../.."
    build=$(realpath "${1:-build/package}")
    debs=("$build"/*.deb)
    own=$(for deb in "${debs[@]}"; do dpkg-deb --field "$deb" Package; done | paste -sd'|')
    relations=$(for deb in "${debs[@]}"; do
                    dpkg-deb --field "$deb" Depends Recommends | sed 's/^[A-Za-z]*: //'
                done | tr ',' '\n' | sed 's/^ *//' | grep -Ev "^($own)( |$)" | sort -u |
                paste -sd, | sed 's/,/, /g')
    root=$(tests/packaging/debian_root.sh packages "$relations")
    exec unshare --mount --net --pid --fork --mount-proc "$0" --inside "$build" "$root"
fi
build=$2
lower=$3
tests=$(dirname "$0")
. "$tests/root_overlay.sh"
mount_root_overlay "$lower"
root=/tmp/root
ip link set lo up
artifacts=$build/installed
rm -rf "$artifacts"
mkdir -p "$artifacts"

failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, says whether it passed
    if "${@:2}"; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        failures=$((failures + 1))
    fi
}
in_root() { chroot "$root" "$@"; }
quietly() { "$@" >/dev/null; }
as_person() {
    chroot --userspec=person:person "$root" env -i PATH=/usr/bin:/bin HOME=/home/person \
        USER=person "$@"
}
wait_for() {  # wait_for COMMAND...: up to 20 s
    for _ in $(seq 100); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}
# Every path of the root with its kind, mode and owner, and for files their size and time;
# what users and the kernel keep elsewhere (/home, /tmp, /run, /proc, /dev) is left out.
snapshot() {
    (cd "$root" && find . -xdev -path ./home -prune -o \
        \( -type d -printf '%y %m %u:%g %p\n' \) -o -printf '%y %m %u:%g %p %s %T@\n') | sort
}
# What changed since a snapshot, less the package manager's own records and logs, and the icon
# theme's cache, which its trigger makes again whenever icons come or go.
changes_since() {
    diff "$1" <(snapshot) | grep '^[<>]' |
        grep -Ev ' \./var/(lib/dpkg|log|cache/debconf|cache/ldconfig)(/| |$)' |
        grep -Ev ' \./usr/share/icons/[^/]*/icon-theme\.cache ' || true
}
only_under() {  # only_under CHANGES PATTERN: every changed path matches the pattern
    ! grep -Ev " \./($2)( |$)" "$1"
}

# As on a booted machine: a machine ID (the device's identity is derived from it) and a user.
in_root systemd-machine-id-setup >/dev/null 2>&1
in_root useradd --create-home person
snapshot >/tmp/before
cp "$build"/*.deb "$root/tmp/"
check "the packages install into the clean root" quietly in_root sh -c 'dpkg --install /tmp/*.deb'

# The command-line tool, and the plug-ins behind the program's WebRTC.
check "norvu_cli derives the device ID" test \
    "$(as_person norvu_cli device-id --source bios-serial --value abc)" = NC-26TMP-XWF5B-AB2
cp "$(command -v gst-inspect-1.0)" "$root/tmp/"
missing_elements() {
    for element in $(cat "$build/gstreamer-elements.txt"); do
        as_person GST_REGISTRY=/tmp/gst-registry.bin /tmp/gst-inspect-1.0 "$element" >/dev/null ||
            echo "missing GStreamer element $element"
    done
}
missing=$(missing_elements)
check "every GStreamer element the program makes is installed" test -z "$missing"
[ -z "$missing" ] || echo "$missing"

# The broker as a service.
unit=/lib/systemd/system/norvu-zedezar-broker.service
check "systemd-analyze verify passes" in_root systemd-analyze verify --man=no "$unit"
check "the service's user exists" quietly in_root id norvu-broker
check "the service is enabled" test -L \
    "$root/etc/systemd/system/multi-user.target.wants/norvu-zedezar-broker.service"
setting() { sed -n "s/^$1=//p" "$root$unit"; }
mapfile -t settings < <(grep -E '^[A-Za-z_][A-Za-z0-9_]*=' "$root$(setting EnvironmentFile)")
read -r -a command <<<"$(setting ExecStart)"
chroot --userspec="$(setting User):$(setting Group)" "$root" env -i "${settings[@]}" \
    "${command[@]}" >/tmp/broker.out 2>/tmp/broker.log &
broker=$!
check "the broker listens at its settings' address" \
    wait_for grep -qs "^listening ws://127.0.0.1:8787/ws$" /tmp/broker.out
as_person norvu_cli probe-broker ws://127.0.0.1:8787/ws --mode host \
    --device-id NC-26TMP-XWF5B-AB2 </dev/null >/tmp/probe.out 2>&1 &
probe=$!
check "the broker answers a registration" wait_for grep -q "^registered in" /tmp/probe.out
kill -TERM "$broker"
broker_status=0
wait "$broker" || broker_status=$?
check "the broker ends with 0 on SIGTERM" test "$broker_status" = 0
check "its client is told why" wait_for grep -q "The broker is shutting down." /tmp/probe.out
wait "$probe" || true
check "the broker logs the stop" grep -q "signal 15: shutting down" /tmp/broker.log

# The desktop program as its entry starts it, in a login session with a Secret Service.
entry=$root/usr/share/applications/net.norvuzedezar.NorvuZedezar.desktop
desktop_key() { sed -n "s/^$1=//p" "$entry"; }
Xvfb :0 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
export DISPLAY=:0
wait_for xdpyinfo >/dev/null 2>&1
cp tests/keyring/with_private_keyring.sh "$root/tmp/"
in_root install -d -m 700 -o person -g person /tmp/runtime
# The entry's command, less any field codes.
exec_line=$(desktop_key Exec | sed 's/ *%[a-zA-Z]//g')
as_person XDG_RUNTIME_DIR=/tmp/runtime /tmp/with_private_keyring.sh env DISPLAY=:0 \
    sh -c "exec $exec_line" >/tmp/program.log 2>&1 &
main_window() { xdotool search --onlyvisible --name '^Norvu Zedezar$' | head -1; }
has_main_window() { [ -n "$(main_window)" ]; }
check "the entry's command opens the main window" wait_for has_main_window
# The screenshot once the window has settled (two pictures in a row alike): the identity from the
# keyring and the broker's state are shown by then.
settled() {
    import -window "$(main_window)" /tmp/screen.png
    cmp -s /tmp/screen.png /tmp/previous.png && return 0
    mv /tmp/screen.png /tmp/previous.png
    return 1
}
wait_for settled || true
mv /tmp/previous.png "$artifacts/main-window.png"
window=$(main_window)
wm_class() { xprop -id "$1" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\(.*\)"$/\1/p'; }
check "WM_CLASS is the entry's StartupWMClass" test "$(wm_class "$window")" = \
    "$(desktop_key StartupWMClass)"
check "the window's icon is the entry's icon" python3 "$tests/window_icon_matches.py" \
    "$window" "$root/usr/share/icons/hicolor" "$(desktop_key Icon)"
# A viewer window: the same program with the role's flag (without a request, it says why it
# cannot connect).
(exec chroot --userspec=person:person "$root" env -i PATH=/usr/bin:/bin HOME=/home/person \
    USER=person XDG_RUNTIME_DIR=/tmp/runtime DISPLAY=:0 sh -c "exec $exec_line --norvu-viewer-window") \
    >/tmp/viewer.log 2>&1 &
viewer=$!
viewer_window() { xdotool search --onlyvisible --pid "$viewer" | head -1; }
has_viewer_window() { [ -n "$(viewer_window)" ]; }
check "a viewer window opens" wait_for has_viewer_window
check "the viewer window is in the same group" test "$(wm_class "$(viewer_window)")" = \
    "$(wm_class "$window")"
kill "$viewer" "$(xdotool getwindowpid "$window")"

check "the packages remove" quietly in_root dpkg --remove norvu-zedezar norvu-zedezar-broker
changes_since /tmp/before >"$artifacts/changes-after-remove.txt"
check "removing leaves only configuration" only_under "$artifacts/changes-after-remove.txt" \
    'etc/.*|var/lib/systemd/deb-systemd-helper-[a-z]*(/.*)?'
# The program's package has no configuration files: removing it removed it all.
check "the broker's package purges" quietly in_root dpkg --purge norvu-zedezar-broker
changes_since /tmp/before >"$artifacts/changes-after-purge.txt"
check "purging leaves only the broker's system user" only_under \
    "$artifacts/changes-after-purge.txt" 'etc/(passwd|group|shadow|gshadow)-?'

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed; the program's output:" >&2
    tail -n 20 /tmp/program.log /tmp/broker.log /tmp/probe.out >&2
    exit 1
fi
echo "Installed packages: every check passed (screenshot: $artifacts/main-window.png)"
