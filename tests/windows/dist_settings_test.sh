#!/usr/bin/env bash
# The Windows program a user installs knows the brokers the Debian package knows: the built-in
# pair unless NORVU_BROKER_URLS names others, and nothing on loopback, which is the test build's
# alone. The distributed flavour is only configured, in a folder of its own, and the settings it
# would compile in are read.
#   tests/windows/dist_settings_test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "dist_settings_test.sh: $*" >&2
    exit 1
}

# NORVU_BROKER_URLS as given (unset for "-") | the broker list compiled in
cases=(
    "-|"
    "wss://one.example/ws,wss://two.example/ws|wss://one.example/ws,wss://two.example/ws"
)
for case in "${cases[@]}"; do
    given=${case%%|*}
    expected=${case#*|}
    if [ "$given" = - ]; then
        env -u NORVU_BROKER_URLS NORVU_BUILD_DIR="$work" scripts/build.sh windows-dist --configure
    else
        NORVU_BROKER_URLS=$given NORVU_BUILD_DIR="$work" scripts/build.sh windows-dist --configure
    fi
    settings=$work/generated/build_settings.h
    grep -qxF "inline constexpr const char* brokerUrls = \"$expected\";" "$settings" ||
        fail "NORVU_BROKER_URLS=$given: $(grep brokerUrls "$settings")"
    ! grep -q "127\.0\.0\.1" "$settings" || fail "NORVU_BROKER_URLS=$given: loopback compiled in"
done
echo "dist_settings_test.sh: the distributed program knows the built-in brokers"
