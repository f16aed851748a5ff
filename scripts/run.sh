#!/usr/bin/env bash
# Installs what is needed, builds the program and runs it against a local broker on
# ws://127.0.0.1:8787/ws. For now the program is the command-line tool: give it a subcommand, or
# nothing for a short tour.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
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

show() {
    echo "\$ norvu_cli $*"
    "$cli" "$@" || true
    echo
}
show device-id --source bios-serial --value abc
show nonce
show normalize-device-id ' nc abcde-fghjk lmn '
show parse-brokers "WS://LOCALHOST:8787/ws, $broker_url"
echo "\$ norvu_cli probe-broker $broker_url --mode host --device-id NC-26TMP-XWF5B-AB2   (1 s)"
timeout -s INT 1 "$cli" probe-broker "$broker_url" --mode host --device-id NC-26TMP-XWF5B-AB2 </dev/null || true
