#!/usr/bin/env bash
# Side-by-side figures against openmpt123 and milkytracker (yardsticks; Debian's packages,
# installed when missing): render CPU on songs of the same length at --filter 1 and --filter 8,
# start-up time, idle and playing CPU of the window programs, key to sound, and peak memory, in
# interleaved runs. A manual script, not part of CI. Builds build/ first.
# Usage: bench/compare.sh [--runs N] [--window-runs N] [--latency-runs N] [--no-window]
#                         [--no-render] [--no-latency]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh build >/dev/null
missing=()
command -v openmpt123 >/dev/null || missing+=(openmpt123)
command -v milkytracker >/dev/null || missing+=(milkytracker)
[ -x /usr/bin/time ] || missing+=(time)
if ((${#missing[@]})); then
    if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "${missing[@]}"
fi
exec python3 bench/compare.py build "$@"
