#!/usr/bin/env bash
# The Debian packages of BUILD_DIR (build/package) against the checkers of their kinds: lintian
# (errors and warnings fail), desktop-file-validate for the desktop entry and appstreamcli for the
# AppStream metadata (without the network: its screenshot addresses are not fetched). The systemd
# unit is verified where the packages are installed (installed_packages_test.sh).
#   lint_packages.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/package}

contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
for deb in "$build"/*.deb; do
    dpkg-deb --extract "$deb" "$contents"
done

# Its one remark on running as root (CI runs as root) is left out of the report.
lintian_status=0
lintian --fail-on error,warning "$build"/*.deb >"$contents/lintian.log" 2>&1 || lintian_status=$?
grep -v "running with root privileges is not recommended" "$contents/lintian.log" || true
[ "$lintian_status" -eq 0 ]
desktop-file-validate "$contents"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml
echo "Package lints: lintian, desktop-file-validate and appstreamcli passed"
