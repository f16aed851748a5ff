#!/usr/bin/env bash
# Installs what is needed, builds the program and runs it. For now the program is the
# command-line tool: give it a subcommand, or nothing for a short tour.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh program >/dev/null
cli=build/program/tools/norvu_cli

if [ $# -gt 0 ]; then
    exec "$cli" "$@"
fi
echo "norvu_cli device-id --source bios-serial --value abc"
"$cli" device-id --source bios-serial --value abc
echo "norvu_cli nonce"
"$cli" nonce
echo "norvu_cli normalize-device-id ' nc-abcde fghjk-lmn '"
"$cli" normalize-device-id ' nc-abcde fghjk-lmn '
echo "norvu_cli parse-brokers 'WS://Broker.Example:8787/ws, wss://b.example/ws'"
"$cli" parse-brokers 'WS://Broker.Example:8787/ws, wss://b.example/ws'
