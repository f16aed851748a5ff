#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh program   the program and tools, with the broker list given by NORVU_BROKER_URLS
#   scripts/build.sh test      tests and benchmarks; every network setting points at loopback
#   scripts/build.sh asan      the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   scripts/build.sh windows   the Windows program and its tests, on the libraries
#                              scripts/windows-sdk.sh builds (built first when missing), with
#                              every network setting at loopback; run under Wine
#   scripts/build.sh windows-dist   the folder a Windows user runs, and its per-user installer,
#                              with the broker list given by NORVU_BROKER_URLS (the built-in one
#                              when unset)
#   scripts/build.sh fuzz      the fuzz targets only, with clang's libFuzzer, ASan and UBSan
#   scripts/build.sh package   the Debian packages norvu-zedezar and norvu-zedezar-broker in
#                              build/package, with the broker list given by NORVU_BROKER_URLS
#                              (the built-in one when unset)
#   scripts/build.sh FLAVOUR --configure   configured only, not built
# Each flavour is built in build/FLAVOUR, or in NORVU_BUILD_DIR when set.
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-program}
shift || true
build=${NORVU_BUILD_DIR:-build/$flavour}
loopback=(-DNORVU_BROKER_URLS=ws://127.0.0.1:8787/ws -DNORVU_DEFAULT_STUN_URL=stun:127.0.0.1:19302)
case "$flavour" in
    program) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVU_BUILD_TESTS=OFF -DNORVU_BUILD_BENCH=OFF
                   "-DNORVU_BROKER_URLS=${NORVU_BROKER_URLS:-ws://127.0.0.1:8787/ws}") ;;
    test) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "${loopback[@]}") ;;
    asan) args=(-DCMAKE_BUILD_TYPE=Debug -DNORVU_SANITIZE=ON -DNORVU_BUILD_BENCH=OFF "${loopback[@]}") ;;
    fuzz) args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-16 -DNORVU_FUZZ=ON
                -DNORVU_BUILD_TESTS=OFF -DNORVU_BUILD_BENCH=OFF "${loopback[@]}")
          [ $# -gt 0 ] || set -- fuzz_targets ;;
    windows|windows-dist)
        sdk=$(scripts/windows-sdk.sh | tail -1)
        # A build configured on another prefix (an older recipe) keeps that prefix's paths cached.
        stale=$(grep -s "windows-sdk-" "$build/CMakeCache.txt" | grep -v "$sdk" || true)
        # So is a build of the former stand-in project, whose sources were elsewhere.
        stale+=$(grep -s "^CMAKE_HOME_DIRECTORY:.*/runner/windows$" "$build/CMakeCache.txt" || true)
        [ -z "$stale" ] || rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
        args=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/mingw-w64-x86_64.cmake"
              "-DNORVU_WINDOWS_SDK=$sdk")
        if [ "$flavour" = windows ]; then
            args+=("${loopback[@]}")
        else
            args+=(-DNORVU_BUILD_TESTS=OFF "-DNORVU_BROKER_URLS=${NORVU_BROKER_URLS:-}")
            [ $# -gt 0 ] || set -- installer
        fi ;;
    package)
        scripts/setup.sh package
        # Debian's hardening flags; no debug information, as the packages carry none.
        export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=-fixfilepath,-fixdebugpath"
        export DEB_CXXFLAGS_MAINT_STRIP=-g
        args=(-DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DNORVU_PACKAGES=ON
              -DNORVU_BUILD_TESTS=OFF -DNORVU_BUILD_BENCH=OFF "-DNORVU_BROKER_URLS=${NORVU_BROKER_URLS:-}"
              "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
              "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)") ;;
    *) echo "usage: $0 program|test|asan|windows|windows-dist|fuzz|package [ninja targets...]" >&2
       exit 64 ;;
esac

# Compiled objects are kept outside the clone, so that a clean clone builds what it did not change
# from the cache; paths inside the clone are hashed relative to it.
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-12G}
    args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja "${args[@]}" >/dev/null
[ "${1:-}" != --configure ] || exit 0
cmake --build "$build" -- "$@"
if [ "$flavour" = package ]; then
    (cd "$build" && cpack -G DEB | sed -n 's/^CPack: - package: //p')
fi
