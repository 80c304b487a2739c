#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test stage; exits non-zero on any failure.
# KOPA_STAGES selects stages (default: all), e.g. KOPA_STAGES="unit asan".
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
stages=${KOPA_STAGES:-"unit asan tsan"}
export CTEST_OUTPUT_ON_FAILURE=1

stage() { echo; echo "==== stage: $* ($(date +%H:%M:%S))"; }
want() { [[ " $stages " == *" $1 "* ]]; }

stage "build"
./scripts/setup.sh build

if want unit; then
    stage "unit tests"
    ctest --test-dir build -j"$jobs" --timeout 300
fi

if want asan; then
    stage "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
    ./scripts/setup.sh build-asan -DKOPA_SANITIZE=address
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan -j"$jobs" --timeout 600
fi

if want tsan; then
    stage "ThreadSanitizer: playback stress"
    ./scripts/setup.sh build-tsan -DKOPA_SANITIZE=thread
    if ctest --test-dir build-tsan -N -L stress | grep -q "Total Tests: 0"; then
        echo "no stress tests yet"
    else
        TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -L stress --timeout 600
    fi
fi

echo
echo "==== all stages passed ($(date +%H:%M:%S))"
