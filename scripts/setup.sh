#!/usr/bin/env bash
# Installs the Debian packages that its caller needs. Safe to run again: it does nothing when they
# are already there.
#   scripts/setup.sh program   building the program and running it (scripts/run.sh)
#   scripts/setup.sh package   that, and making the Debian packages (scripts/build.sh package)
#   scripts/setup.sh [test]    everything: that, and the whole test suite (scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

program=(
    # build; compiled objects kept outside the clone between builds
    build-essential cmake ninja-build pkg-config ccache
    # libraries
    qt6-base-dev qt6-websockets-dev qcoro-qt6-dev qtkeychain-qt6-dev libssl-dev
    # the broker's instances in a cluster meet in Redis
    libhiredis-dev
    # WebRTC on GStreamer: webrtcbin with libnice, VP8, screen capture from X11 (ximagesrc is among
    # the good plug-ins) and from the desktop portal's PipeWire stream on Wayland
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
    gstreamer1.0-pipewire
    # the secure store at run time (libsecret is loaded by QtKeychain), and a private Secret
    # Service where the login session has none (scripts/run.sh from a bare console)
    libsecret-1-0 gnome-keyring dbus-daemon dbus-bin
    # the Linux window host speaks X11 itself, and on Wayland asks the compositor for activation
    # tokens and runs on Qt's Wayland platform; a private screen where there is no display
    libxcb1-dev libwayland-dev wayland-protocols qt6-wayland xvfb
    # the desktop program's look: a close sans and monospace, and the Material icon font
    fonts-inter fonts-jetbrains-mono fonts-material-design-icons-iconfont
)
package=(
    # man pages from --help; the plug-ins' and fonts' packages looked up by element and family
    # (gstreamer1.0-tools also runs the session benchmark's reference pipeline); library
    # dependencies
    help2man gstreamer1.0-tools fontconfig dpkg-dev file
)
test=(
    # formatting
    clang-format
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev openssl coturn
    # the web viewer: its logic under node's test runner, the page in a real browser
    nodejs chromium
    # the shared Redis of the broker cluster's tests and benchmark, started by them
    redis-server
    # the fuzz targets: clang with libFuzzer and its sanitizers
    clang-16 libclang-rt-16-dev
    # two machines on one for the end-to-end tests: namespaces, a virtual link, a screen
    iproute2 util-linux x11-xserver-utils
    # driving the real program from outside: input, window properties, the accessibility tree,
    # screenshots
    xdotool x11-utils at-spi2-core python3-pyatspi gir1.2-atspi-2.0 imagemagick xclip
    # a window manager (EWMH) for the window host's tests
    openbox
    # a Wayland desktop for the tests (tests/wayland/with_wayland_desktop.sh): a headless
    # compositor, screenshots, typing and the clipboard, PipeWire and the desktop portal; the
    # portal's back end is built from Debian's source package (tests/wayland/portal_backend.sh)
    # with these
    sway grim wtype wl-clipboard pipewire wireplumber xdg-desktop-portal libpipewire-0.3-dev
    libinih-dev libwayland-dev wayland-protocols libgbm-dev libdrm-dev libsystemd-dev
    # the Windows program: a cross-compiler, GoogleTest's sources, and Wine to run what it builds
    g++-mingw-w64-x86-64-posix googletest wine wine64
    # its libraries, built from Debian's source packages (scripts/windows-sdk.sh), and its installer
    meson nasm flex bison libz-mingw-w64-dev nsis
    # the licences the installed Windows program carries: the copyright files of the packages
    # built from the sources of what it ships (the fonts' and plug-ins' packages are above)
    libqt6core6 libgstreamer1.0-0 libssl3 libvpx7 libnice10 libsrtp2-1 libglib2.0-0 libffi8
    libpcre2-8-0 gcc-mingw-w64-base mingw-w64-common
    # the Debian packages' checks, and a clean Debian 12 root to install them in
    lintian desktop-file-utils appstream systemd mmdebstrap
)

case "${1:-test}" in
    program) wanted=("${program[@]}") ;;
    package) wanted=("${program[@]}" "${package[@]}") ;;
    test) wanted=("${program[@]}" "${package[@]}" "${test[@]}") ;;
    *) echo "usage: $0 [program|package|test]" >&2
       exit 64 ;;
esac

# The browser tests' driver, from the npm registry at the versions package-lock.json pins.
npm_packages() {
    [ "${1:-test}" = test ] || return 0
    cmp -s package-lock.json node_modules/.installed-lock.json 2>/dev/null && return 0
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json node_modules/.installed-lock.json
}

missing=()
for name in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$name")
done
if [ ${#missing[@]} -eq 0 ]; then
    npm_packages "${1:-test}"
    exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
npm_packages "${1:-test}"
