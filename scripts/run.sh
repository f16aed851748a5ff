#!/usr/bin/env bash
# Installs what is needed, builds the program and runs it against a local broker on
# ws://127.0.0.1:8787/ws: the main window without arguments, or the command-line tool norvu_cli
# with the arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh program
scripts/build.sh program >/dev/null
cli=build/program/tools/norvu_cli
broker_url=ws://127.0.0.1:8787/ws

# A broker of our own unless one already listens there; it stops when this script ends.
if ! (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null; then
    build/program/broker/norvu_broker --listen 127.0.0.1:8787 >/dev/null 2>build/program/broker.log &
    broker_pid=$!
    trap 'kill "$broker_pid" 2>/dev/null; wait "$broker_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
        (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null && break
        sleep 0.1
    done
    echo "Local broker on $broker_url (log: build/program/broker.log)"
fi

if [ $# -gt 0 ]; then
    "$cli" "$@"
    exit $?
fi

# Without a display of its own (a bare console or a remote shell), a private screen to run on.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: opening the window on a private Xvfb screen :87" >&2
    Xvfb :87 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" ${broker_pid:-} 2>/dev/null || true' EXIT
    export DISPLAY=:87
    sleep 0.5
fi
# Without a session bus (a bare console) no Secret Service keeps this device's identity: a private
# keyring for this run only, so the window starts with a device of its own instead of an error.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "No session bus: this run keeps its device identity in a private, temporary keyring" >&2
    # The keyring script clears the display for its own daemons; the window needs it back.
    tests/keyring/with_private_keyring.sh env DISPLAY="$DISPLAY" build/program/runner/norvu_zedezar
else
    build/program/runner/norvu_zedezar
fi
