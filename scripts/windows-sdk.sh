#!/usr/bin/env bash
# Builds the libraries of the Windows program (Qt, QCoro's headers, OpenSSL and the GStreamer
# WebRTC stack) with mingw-w64, from Debian's source packages only, into a prefix cached outside
# the clone. Prints the prefix's path on its last line.
#   scripts/windows-sdk.sh          the prefix, built when the cache has none for this recipe
#   scripts/windows-sdk.sh --hash   the recipe's hash only
#
# The prefix is keyed by a hash of this script and its patches (which pin every source version),
# so a changed recipe builds a new prefix and an unchanged one is never built twice. An archive
# windows-sdk-HASH.tar.* beside the clone's parent (../shared/) is unpacked instead of building.
# A build that stops half-way resumes at the component it stopped in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
patches=$root/scripts/windows-sdk

hash=$( (cat "$0"; find "$patches" -type f -print0 | sort -z | xargs -0 cat) | sha256sum | cut -c1-16)
if [ "${1:-}" = --hash ]; then
    echo "$hash"
    exit 0
fi

cache=${NORVU_WINDOWS_SDK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/norvu-zedezar}
prefix=$cache/windows-sdk-$hash
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
mkdir -p "$cache"
for archive in "$root"/../shared/windows-sdk-"$hash".tar.*; do
    [ -f "$archive" ] || continue
    echo "Unpacking $archive" >&2
    rm -rf "$prefix.partial"
    mkdir -p "$prefix.partial"
    tar -xf "$archive" -C "$prefix.partial"
    touch "$prefix.partial/.complete"
    mv "$prefix.partial" "$prefix"
    echo "$prefix"
    exit 0
done

# Each build step's output goes to a log of its own; on failure its end is shown.
work=$cache/work
sources=$work/sources
stage=$work/prefix
logs=$work/logs
mkdir -p "$sources" "$stage" "$logs"
jobs=$(nproc)
host=x86_64-w64-mingw32
export PKG_CONFIG_LIBDIR=$stage/lib/pkgconfig
export PKG_CONFIG_PATH=
export CPPFLAGS="-I$stage/include"
export LDFLAGS="-L$stage/lib"

# --- Sources ----------------------------------------------------------------------------------

# Debian source packages at the versions of the Linux build's libraries. Where the registry lacks
# the newest security update's source, the previous version is pinned.
declare -A versions=(
    [qt6-base]=6.4.2+dfsg-10
    [openssl]=3.0.20-1~deb12u2
    [libffi]=3.4.4-1
    [pcre2]=10.42-1
    [glib2.0]=2.74.6-2+deb12u9
    [libnice]=0.1.21-1
    [libvpx]=1.12.0-1+deb12u5
    [libsrtp2]=2.5.0-3
    [gstreamer1.0]=1.22.0-2+deb12u1
    [gst-plugins-base1.0]=1.22.0-3+deb12u6
    [gst-plugins-good1.0]=1.22.0-5+deb12u3
    [gst-plugins-bad1.0]=1.22.0-4+deb12u7
)

# apt-get source needs the registry's source index, which a machine has not by default: the same
# entries as its binary ones, as deb-src.
enable_source_index() {
    local list=/etc/apt/sources.list.d/norvu-zedezar-sources.sources
    [ -f "$list" ] && return
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    sed -n '/^Types:.*deb/,/^$/p' /etc/apt/sources.list.d/debian.sources |
        sed 's/^Types:.*/Types: deb-src/' | $sudo tee "$list" >/dev/null
    $sudo apt-get update -q >&2
}

# Unpacks one source package (Debian's patches applied) into $sources/NAME.
fetch() {
    local name=$1 version=${versions[$1]}
    [ -d "$sources/$name" ] && return
    enable_source_index
    local download=$sources/.download-$name
    rm -rf "$download"
    mkdir -p "$download"
    (cd "$download" && apt-get source -q "$name${version:+=$version}" >"$logs/fetch-$name.log" 2>&1) ||
        { tail -20 "$logs/fetch-$name.log" >&2; return 1; }
    local tree
    tree=$(find "$download" -mindepth 1 -maxdepth 1 -type d | head -1)
    mv "$tree" "$sources/$name"
    rm -rf "$download"
}

# --- Tools ------------------------------------------------------------------------------------

cat >"$work/toolchain.cmake" <<CMAKE
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH $stage /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
CMAKE

cat >"$work/cross.meson" <<MESON
[binaries]
c = '$host-gcc-posix'
cpp = '$host-g++-posix'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
pkgconfig = 'pkg-config'

[properties]
needs_exe_wrapper = true
pkg_config_libdir = '$stage/lib/pkgconfig'

[built-in options]
c_args = ['-I$stage/include']
cpp_args = ['-I$stage/include']
c_link_args = ['-L$stage/lib']
cpp_link_args = ['-L$stage/lib']

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
MESON

# Runs one step's commands with its output in its own log.
logged() {
    local log=$logs/$1.log
    shift
    "$@" >>"$log" 2>&1 || { echo "failed: $* (the end of $log follows)" >&2; tail -40 "$log" >&2; return 1; }
}

meson_project() {
    local name=$1
    shift
    rm -rf "$work/build/$name"
    logged "$name" meson setup "$work/build/$name" "$sources/$name" --cross-file "$work/cross.meson" \
        --prefix "$stage" --libdir lib --buildtype release --default-library shared \
        --wrap-mode nodownload "$@"
    logged "$name" ninja -C "$work/build/$name" -j "$jobs"
    logged "$name" ninja -C "$work/build/$name" install
}

cmake_project() {
    local name=$1
    shift
    rm -rf "$work/build/$name"
    logged "$name" cmake -S "$sources/$name" -B "$work/build/$name" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_INSTALL_PREFIX="$stage" \
        -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON "$@"
    logged "$name" cmake --build "$work/build/$name" -j "$jobs"
    logged "$name" cmake --install "$work/build/$name"
}

autotools_project() {
    local name=$1
    shift
    rm -rf "$work/build/$name"
    mkdir -p "$work/build/$name"
    (cd "$work/build/$name" &&
        logged "$name" "$sources/$name/configure" --host=$host --prefix="$stage" \
            CC=$host-gcc-posix CXX=$host-g++-posix --enable-shared --disable-static "$@")
    logged "$name" make -C "$work/build/$name" -j "$jobs"
    logged "$name" make -C "$work/build/$name" install
}

# --- Components -------------------------------------------------------------------------------

# glib needs an intl library, and Debian has no Windows build of one: a minimal one without
# translations serves, as the program ships none.
build_intl() {
    mkdir -p "$work/build/intl" "$stage/include" "$stage/lib"
    cp "$patches/intl/libintl.h" "$stage/include/"
    logged intl $host-gcc-posix -O2 -c "$patches/intl/intl.c" -I"$stage/include" \
        -o "$work/build/intl/intl.o"
    logged intl $host-ar rcs "$stage/lib/libintl.a" "$work/build/intl/intl.o"
}

build_libffi() {
    fetch libffi
    autotools_project libffi --disable-docs --disable-multi-os-directory
}

build_pcre2() {
    fetch pcre2
    autotools_project pcre2 --enable-pcre2-16=no --enable-pcre2-32=no --disable-pcre2grep-libz \
        --disable-pcre2grep-libbz2
}

build_zlib() {
    # Debian's zlib for Windows, as a library of the prefix so that pkg-config finds it.
    cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$stage/include/"
    cp /usr/$host/lib/libz.a "$stage/lib/"
    mkdir -p "$stage/lib/pkgconfig"
    printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: zlib\nDescription: zlib compression library\nVersion: 1.2.13\nLibs: -L${libdir} -lz\nCflags: -I${includedir}\n' \
        "$stage" >"$stage/lib/pkgconfig/zlib.pc"
}

build_glib() {
    fetch glib2.0
    meson_project glib2.0 -Dtests=false -Dinstalled_tests=false -Dnls=disabled -Dman=false \
        -Dgtk_doc=false -Dlibmount=disabled -Dselinux=disabled -Dxattr=false -Dlibelf=disabled \
        -Ddtrace=false -Dsystemtap=false -Dsysprof=disabled -Dglib_debug=disabled
}

build_openssl() {
    fetch openssl
    rm -rf "$work/build/openssl"
    cp -a "$sources/openssl" "$work/build/openssl"
    (cd "$work/build/openssl" &&
        logged openssl env CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib RC=$host-windres \
            ./Configure mingw64 --prefix="$stage" --libdir=lib shared no-tests no-unit-test &&
        logged openssl make -j "$jobs" build_sw && logged openssl make install_sw)
}

build_libsrtp2() {
    fetch libsrtp2
    meson_project libsrtp2 -Dcrypto-library=openssl -Dtests=disabled -Ddoc=disabled
}

build_libvpx() {
    fetch libvpx
    rm -rf "$work/build/libvpx"
    mkdir -p "$work/build/libvpx"
    (cd "$work/build/libvpx" &&
        logged libvpx env CROSS=$host- CC=$host-gcc-posix CXX=$host-g++-posix \
            "$sources/libvpx/configure" --target=x86_64-win64-gcc --prefix="$stage" \
            --as=nasm --enable-vp8 --disable-vp9 --disable-examples --disable-tools \
            --disable-docs --disable-unit-tests --enable-pic &&
        logged libvpx make -j "$jobs" && logged libvpx make install)
}

build_gstreamer() {
    fetch gstreamer1.0
    meson_project gstreamer1.0 -Dtests=disabled -Dexamples=disabled -Dbenchmarks=disabled \
        -Dtools=enabled -Dintrospection=disabled -Dnls=disabled -Ddoc=disabled \
        -Dlibunwind=disabled -Dlibdw=disabled -Dbash-completion=disabled -Dcheck=disabled
}

build_gst_plugins_base() {
    fetch gst-plugins-base1.0
    meson_project gst-plugins-base1.0 -Dauto_features=disabled -Dapp=enabled \
        -Dvideoconvertscale=enabled -Dvideorate=enabled -Dvideotestsrc=enabled \
        -Dtypefind=enabled -Dtools=enabled
}

build_gst_plugins_good() {
    fetch gst-plugins-good1.0
    meson_project gst-plugins-good1.0 -Dauto_features=disabled -Dvpx=enabled -Drtp=enabled \
        -Drtpmanager=enabled
}

build_libnice() {
    fetch libnice
    meson_project libnice -Dcrypto-library=openssl -Dgstreamer=enabled -Dgupnp=disabled \
        -Dexamples=disabled -Dtests=disabled -Dintrospection=disabled
}

build_gst_plugins_bad() {
    fetch gst-plugins-bad1.0
    meson_project gst-plugins-bad1.0 -Dauto_features=disabled -Dwebrtc=enabled -Ddtls=enabled \
        -Dsrtp=enabled -Dsctp=enabled -Dd3d11=enabled -Dwinscreencap=enabled
}

build_qtbase() {
    fetch qt6-base
    cmake_project qt6-base -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQT_BUILD_EXAMPLES=OFF \
        -DQT_BUILD_TESTS=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DINPUT_opengl=no \
        -DFEATURE_tabletevent=OFF \
        -DFEATURE_printsupport=OFF -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_xml=OFF -DFEATURE_testlib=ON
}

# --- The build --------------------------------------------------------------------------------

# Runs the steps of one chain in order. A step is done when its stamp holds the hash of its own
# recipe, of the chain's files (its tool file, its patches) and of every step before it, so a
# changed step builds again with all that follows it.
run_chain() {
    local key files=$1 step
    shift
    # shellcheck disable=SC2086  # the chain's files are a list
    key=$(cat $files | sha256sum | cut -c1-16)
    for step in "$@"; do
        key=$( (echo "$key"; declare -f "build_$step" logged meson_project cmake_project \
            autotools_project) | sha256sum | cut -c1-16)
        if [ "$(cat "$work/stamps/$step" 2>/dev/null)" != "$key" ]; then
            echo "Building $step" >&2
            rm -f "$logs/$step.log"
            "build_$step"
            echo "$key" >"$work/stamps/$step"
        fi
    done
}

qt_chain() { run_chain "$work/toolchain.cmake" qtbase; }
gst_chain() {
    run_chain "$work/cross.meson $patches/intl/*" intl zlib libffi pcre2 glib openssl libsrtp2 libvpx gstreamer \
        gst_plugins_base gst_plugins_good libnice gst_plugins_bad
}

mkdir -p "$work/stamps"
start=$SECONDS
# One chain alone, for work on its recipe: --chain qt|gst.
if [ "${1:-}" = --chain ]; then
    enable_source_index
    "${2}_chain"
    exit 0
fi
# The two chains share nothing but the prefix: they build side by side. The source index is
# made first, or one chain could fetch while the other is still making it.
enable_source_index
qt_chain &
qt_chain=$!
gst_chain &
gst_chain=$!
status=0
wait $qt_chain || status=1
wait $gst_chain || status=1
[ $status -eq 0 ] || exit 1

# The finished prefix: stripped, without what only a build of these libraries needed, and with
# pkg-config files that hold wherever the prefix is unpacked.
rm -rf "$prefix.partial"
cp -a "$stage" "$prefix.partial"
cd "$prefix.partial"
# QCoro's source is not in the registry, but what the program uses of it (tasks, futures,
# signals) is header-only: Debian's headers serve for Windows as they are.
rm -rf include/qcoro6
cp -a /usr/include/qcoro6 include/qcoro6
rm -rf share/doc share/man share/gtk-doc share/locale share/bash-completion lib/*.la etc/ssl/misc
find . \( -name '*.dll' -o -name '*.exe' \) -exec $host-strip --strip-unneeded {} +
find . -name '*.pc' -exec sed -i "s|$stage|\${pcfiledir}/../..|g" {} +
echo "$hash" >.complete
cd "$cache"
mv "$prefix.partial" "$prefix"
echo "Built in $((SECONDS - start)) s: $(du -sh "$prefix" | cut -f1) in $prefix" >&2
echo "$prefix"
