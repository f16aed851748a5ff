#!/usr/bin/env bash
# Builds the test desktop's screen-cast portal back end: Debian's xdg-desktop-portal-wlr, from its
# source package, with its DMA-BUF requirement limited to machines that have a GBM device. The
# packaged one refuses every screen cast on a machine without a GPU, where the compositor offers
# no DMA-BUF format. A test fixture only; nothing ships it.
# Prints the program's path on its last line. Kept in a cache outside the clone, keyed by a hash
# of this script and its patch, so an unchanged recipe is built once per machine and user.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version=0.7.0-1
patch=$here/portal-wlr-without-gbm.patch

hash=$(cat "$0" "$patch" | sha256sum | cut -c1-16)
# The user's own cache: test wrappers give HOME a temporary folder.
cache=$(getent passwd "$(id -u)" | cut -d: -f6)/.cache/norvu-zedezar
prefix=$cache/portal-wlr-$hash
program=$prefix/xdg-desktop-portal-wlr
if [ -x "$program" ]; then
    echo "$program"
    exit 0
fi

# apt-get source needs the registry's source index: the same entries as the binary ones.
list=/etc/apt/sources.list.d/norvu-zedezar-sources.sources
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
if [ ! -f "$list" ]; then
    sed -n '/^Types:.*deb/,/^$/p' /etc/apt/sources.list.d/debian.sources |
        sed 's/^Types:.*/Types: deb-src/' | $sudo tee "$list" >/dev/null
    $sudo apt-get update -q >&2
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/portal-wlr-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -q "xdg-desktop-portal-wlr=$version") >"$work/fetch.log" 2>&1 ||
    { cat "$work/fetch.log" >&2; exit 1; }
tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'xdg-desktop-portal-wlr-*' | head -1)
patch -d "$tree" -p1 <"$patch" >&2
meson setup "$work/build" "$tree" --buildtype=release -Dman-pages=disabled \
    >"$work/build.log" 2>&1 && ninja -C "$work/build" >>"$work/build.log" 2>&1 ||
    { tail -30 "$work/build.log" >&2; exit 1; }
mkdir -p "$prefix.partial"
cp "$work/build/xdg-desktop-portal-wlr" "$prefix.partial/"
rm -rf "$prefix"
mv "$prefix.partial" "$prefix"
echo "$program"
