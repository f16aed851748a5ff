#!/usr/bin/env bash
# Prints the folder of a clean Debian 12 root in which the given dependency relations are already
# satisfied, as apt would satisfy them on a user's machine: the minimal base with systemd as its
# init, from this machine's Debian package registry. Made once with mmdebstrap (a few minutes) and
# kept outside the clone, in ~/.cache/norvu-zedezar/debian-root-NAME-HASH
# (NORVU_DEBIAN_ROOT_CACHE moves it), where HASH covers this script and the relations; the root
# of NAME's former recipe is removed. Use it read-only, under an overlay. Needs root.
#   debian_root.sh NAME 'RELATION, RELATION | ALTERNATIVE, ...'   (no relations: a fresh machine)
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 NAME RELATIONS" >&2
    exit 64
fi
name=$1
relations=$2
cache=${NORVU_DEBIAN_ROOT_CACHE:-$HOME/.cache/norvu-zedezar}
hash=$( (cat "$0"; printf '%s' "$relations") | sha256sum | cut -c1-16)
root=$cache/debian-root-$name-$hash
if [ -d "$root" ]; then
    echo "$root"
    exit 0
fi

mkdir -p "$cache"
building=$(mktemp -d "$cache/building-debian-root-$name.XXXXXX")
trap 'rm -rf "$building"' EXIT
hooks=()
[ -z "$relations" ] || hooks+=(--customize-hook="chroot \"\$1\" apt-get satisfy --yes --quiet \
--no-install-recommends '$relations'")
# The registry as this machine's apt is set up: Debian 12 with its updates and security fixes.
mmdebstrap --quiet --mode=root --variant=minbase --include=systemd "${hooks[@]}" \
    bookworm "$building/root" /etc/apt/sources.list.d/debian.sources >&2
rm -rf "$cache/debian-root-$name-"*
mv "$building/root" "$root"
echo "$root"
