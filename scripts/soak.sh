#!/usr/bin/env bash
# The soak test: a hundred sessions in one process must leave its threads, open files and memory
# flat. Builds the test flavour and runs it inside a private network namespace (root).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh test
tests/webrtc/with_private_network.sh build/test/tests/soak_tests "$@"
