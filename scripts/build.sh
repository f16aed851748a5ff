#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh program   the program and tools, with the broker list given by NORVU_BROKER_URLS
#   scripts/build.sh test      tests and benchmarks; every network setting points at loopback
#   scripts/build.sh asan      the unit tests under AddressSanitizer and UndefinedBehaviorSanitizer
#   scripts/build.sh windows   the Windows program and its tests, with mingw-w64, run under Wine
#   scripts/build.sh windows-app    the application for Windows on the libraries scripts/windows-sdk.sh
#                              builds (built first when missing); every network setting at loopback
#   scripts/build.sh windows-dist   the folder a Windows user runs, and its per-user installer
#   scripts/build.sh fuzz      the fuzz targets only, with clang's libFuzzer, ASan and UBSan
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-program}
shift || true
loopback=(-DNORVU_BROKER_URLS=ws://127.0.0.1:8787/ws -DNORVU_DEFAULT_STUN_URL=stun:127.0.0.1:19302)
case "$flavour" in
    program) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVU_BUILD_TESTS=OFF -DNORVU_BUILD_BENCH=OFF
                   "-DNORVU_BROKER_URLS=${NORVU_BROKER_URLS:-ws://127.0.0.1:8787/ws}") ;;
    test) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "${loopback[@]}") ;;
    asan) args=(-DCMAKE_BUILD_TYPE=Debug -DNORVU_SANITIZE=ON -DNORVU_BUILD_BENCH=OFF "${loopback[@]}") ;;
    fuzz) args=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-16 -DNORVU_FUZZ=ON
                -DNORVU_BUILD_TESTS=OFF -DNORVU_BUILD_BENCH=OFF "${loopback[@]}")
          [ $# -gt 0 ] || set -- fuzz_targets ;;
    windows) args=(-DCMAKE_BUILD_TYPE=Release
                   "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/mingw-w64-x86_64.cmake") ;;
    windows-app|windows-dist)
        sdk=$(scripts/windows-sdk.sh | tail -1)
        # A build configured on another prefix (an older recipe) keeps that prefix's paths cached.
        stale=$(grep -s "windows-sdk-" "build/$flavour/CMakeCache.txt" | grep -v "$sdk" || true)
        [ -z "$stale" ] || rm -f "build/$flavour/CMakeCache.txt"
        args=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/mingw-w64-x86_64.cmake"
              "-DNORVU_WINDOWS_SDK=$sdk")
        if [ "$flavour" = windows-app ]; then
            args+=("${loopback[@]}")
        else
            args+=("-DNORVU_BROKER_URLS=${NORVU_BROKER_URLS:-ws://127.0.0.1:8787/ws}")
        fi ;;
    *) echo "usage: $0 program|test|asan|windows|windows-app|windows-dist|fuzz [ninja targets...]" >&2
       exit 64 ;;
esac

source_dir=.
[ "$flavour" = windows ] && source_dir=runner/windows
cmake -S "$source_dir" -B "build/$flavour" -G Ninja "${args[@]}" >/dev/null
cmake --build "build/$flavour" -- "$@"

if [ "$flavour" = windows-dist ]; then
    # The installed folder, and the installer that puts it in the user's own Programs folder.
    folder=build/windows-dist/Norvu\ Zedezar
    rm -rf "$folder"
    cmake --install build/windows-dist --prefix "$folder" >/dev/null
    version=$(sed -n 's/^project(NorvuZedezar VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    makensis -V2 -DVERSION="$version" -DSOURCE="$PWD/$folder" \
        -DOUTPUT="$PWD/build/windows-dist/norvu-zedezar-$version-setup.exe" \
        runner/windows/installer/norvu_zedezar.nsi
fi
