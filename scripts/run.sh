#!/usr/bin/env bash
# Installs what is missing, builds in build/ and starts KOPA.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh build
if [ -x build/kopa ]; then
    exec build/kopa "$@"
fi
exec build/tools/kopa-cli info examples/demo.ptf
