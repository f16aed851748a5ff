#!/usr/bin/env bash
# Times scripts/run.sh on a fresh machine: a clean Debian 12 root (tests/packaging/debian_root.sh)
# with nothing of the project's installed and an empty compiler cache, holding the sources of
# REVISION (default HEAD). Prints when the packages were installed and when the main window
# appeared, in seconds from the start, and how many packages came. Downloads from this machine's
# Debian package registry, as a fresh machine would; everything else stays on the machine (the
# window opens on a private Xvfb screen). Needs root; takes as long as a first run.
#   bench/first_run/run.sh [REVISION]
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ "${1:-}" != --inside ]; then
    revision=$(git rev-parse "${1:-HEAD}")
    root=$(tests/packaging/debian_root.sh fresh '')
    exec unshare --mount --fork "$0" --inside "$revision" "$root"
fi
revision=$2
lower=$3
. tests/packaging/root_overlay.sh
mount_root_overlay "$lower"
root=/tmp/root
mount --bind /etc/resolv.conf "$root/etc/resolv.conf"
mkdir "$root/src"
git archive "$revision" | tar -x -C "$root/src"

# A screen of our own: a display number nothing on this machine uses.
display=187
while [ -e "/proc/net/unix" ] && grep -q "@/tmp/.X11-unix/X$display\$" /proc/net/unix; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:$display

start=$(date +%s.%N)
setsid chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb \
    DISPLAY="$DISPLAY" bash -c 'cd /src && exec scripts/run.sh' >/tmp/run.log 2>&1 &
run=$!
cleanup() {
    kill -- "-$run" "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
until xdotool search --name '^Norvu Zedezar$' >/dev/null 2>&1; do
    if ! kill -0 "$run" 2>/dev/null; then
        echo "scripts/run.sh ended without a main window:" >&2
        tail -n 30 /tmp/run.log >&2
        exit 1
    fi
    sleep 1
done
window=$(date +%s.%N)
# apt's own record of the installation, to the second.
installed=$(sed -n 's/^End-Date: //p' "$root/var/log/apt/history.log" | tail -1)
packages=$(grep -c '^Unpacking ' /tmp/run.log || true)
echo "revision $revision, load average $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v start="$start" -v installed="$(date -d "$installed" +%s)" -v window="$window" \
    -v packages="$packages" 'BEGIN {
        printf "packages installed (%d) after %.0f s\n", packages, installed - start
        printf "main window after %.0f s\n", window - start
    }'
