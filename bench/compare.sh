#!/usr/bin/env bash
# The two side-by-side comparisons in one go: idle CPU of kopa against milkytracker under Xvfb,
# and kopa-cli render of a long song against real time. Builds build/ first and installs
# milkytracker (the yardstick) when it is missing.
# Usage: bench/compare.sh [--runs N] [--seconds S]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh build >/dev/null
if ! command -v milkytracker >/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends milkytracker
fi
exec python3 bench/compare.py build "$@"
