#!/usr/bin/env bash
# Installs what is missing, builds the program and kopa-cli in build/ and starts KOPA.
# Arguments are passed to the program (kopa SONG.ptf, kopa --no-audio, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
KOPA_TARGETS="kopa kopa-cli" ./scripts/setup.sh build
exec build/kopa "$@"
