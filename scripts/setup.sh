#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the program need. Safe to run again:
# it does nothing when everything is already there.
set -euo pipefail

packages=(
    # build; compiled objects kept outside the clone between builds
    build-essential cmake ninja-build pkg-config clang-format ccache
    # libraries
    qt6-base-dev qt6-websockets-dev qcoro-qt6-dev qtkeychain-qt6-dev libssl-dev
    # WebRTC on GStreamer: webrtcbin with libnice, VP8, screen capture from X11
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
    gstreamer1.0-x
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev openssl coturn
    # the fuzz targets: clang with libFuzzer and its sanitizers
    clang-16 libclang-rt-16-dev
    # the session benchmark's reference pipeline
    gstreamer1.0-tools
    # the secure store at run time (libsecret is loaded by QtKeychain), and a private Secret
    # Service for the keyring tests
    libsecret-1-0 gnome-keyring dbus-daemon dbus-bin
    # the Linux window host speaks X11 itself
    libxcb1-dev
    # two machines on one for the end-to-end tests: namespaces, a virtual link, a screen
    iproute2 util-linux xvfb x11-xserver-utils
    # the desktop program's look: a close sans and monospace, and the Material icon font
    fonts-inter fonts-jetbrains-mono fonts-material-design-icons-iconfont
    # driving the real program from outside: input, window properties, the accessibility tree,
    # screenshots
    xdotool x11-utils at-spi2-core python3-pyatspi gir1.2-atspi-2.0 imagemagick xclip
    # a window manager (EWMH) for the window host's tests
    openbox
    # the Windows program: a cross-compiler, GoogleTest's sources, and Wine to run what it builds
    g++-mingw-w64-x86-64-posix googletest wine wine64
    # its libraries, built from Debian's source packages (scripts/windows-sdk.sh), and its installer
    dpkg-dev meson nasm flex bison libz-mingw-w64-dev nsis
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
