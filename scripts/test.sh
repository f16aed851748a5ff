#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: every test of the normal build
# (the end-to-end tests too, which need root, with sessions between Linux and the Windows program
# under Wine) and a short soak, the Windows program's own tests and its installer under Wine, then
# the unit tests again under ASan+UBSan, and the fuzz targets for 20 s each; and the Debian packages,
# linted and installed into a clean Debian 12 root.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

scripts/setup.sh test
# Every source as the repository's .clang-format lays it out.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
# The Windows program first: the end-to-end tests run it beside the Linux program.
scripts/build.sh windows all installer
# The distributed Windows program's brokers, read from its configuration alone.
tests/windows/dist_settings_test.sh
scripts/build.sh test
ctest --test-dir build/test --output-on-failure -j "$(nproc)" --timeout 300
# A short soak: sessions one after another leave the process as they found it and are never
# taken for a flood by the broker (scripts/soak.sh runs the full hundred).
NORVU_SOAK_SESSIONS=20 tests/webrtc/with_private_network.sh build/test/tests/soak_tests

# The Debian packages: their lints, then installed into a clean Debian 12 root (made once and
# kept in ~/.cache/norvu-zedezar) and used there as their users would.
scripts/build.sh package
tests/packaging/lint_packages.sh build/package
tests/packaging/installed_packages_test.sh build/package

# The Windows program's tests under Wine on a desktop of their own, its viewers in sessions with
# remote devices of the Linux build; then its installer, installed and removed silently.
WINEPREFIX=$PWD/build/windows/wineprefix tests/windows/with_desktop.sh \
    tests/windows/with_peers.sh build/test \
    ctest --test-dir build/windows --output-on-failure -j "$(nproc)" --timeout 600
WINEPREFIX=$PWD/build/windows/wineprefix tests/windows/with_desktop.sh \
    tests/windows/installer_test.sh build/windows

scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
    ctest --test-dir build/asan --output-on-failure -j "$(nproc)" --timeout 300

# Every decoder of outside input under libFuzzer for a short while.
scripts/fuzz.sh 20

echo "Whole suite finished in $((SECONDS - start)) s."
