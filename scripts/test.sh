#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test stage; exits non-zero on any failure.
# KOPA_STAGES selects stages (default: all), e.g. KOPA_STAGES="unit asan". Stages: unit package
# e2e save-kill asan replay-fuzz tsan fuzz web. KOPA_FUZZ_SECONDS sets the fuzzing time (default
# 60).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
stages=${KOPA_STAGES:-"unit package e2e save-kill asan replay-fuzz tsan fuzz web"}
export CTEST_OUTPUT_ON_FAILURE=1

stage() { echo; echo "==== stage: $* ($(date +%H:%M:%S))"; }
want() { [[ " $stages " == *" $1 "* ]]; }

stage "build"
./scripts/setup.sh build
# The CMake files list their sources by name; a source missing from them would not be built.
# (The browser layer's own sources are checked against the browser build in the web stage.)
for f in $(git ls-files '*.cpp' ':!fuzz/' ':!platform/web/'); do
    grep -qF "\"file\": \"$root/$f\"" build/compile_commands.json ||
        { echo "$f is in no CMake source list" >&2; exit 1; }
done

if want unit; then
    stage "unit tests"
    ctest --test-dir build -j"$jobs" --timeout 300
fi

if want package; then
    stage "install and Debian package: cmake --install, cpack, validators, lintian, dpkg -i and -r in a private tree"
    ./scripts/test_package.sh build-package build/tools/kopa-cli
fi

if want e2e; then
    stage "end to end: the real kopa under Xvfb, keys through xdotool, audio through JACK and ALSA"
    python3 tests/e2e/kopa_e2e.py build
    python3 tests/e2e/recovery_e2e.py build
    python3 tests/e2e/cli_play.py build
    python3 tests/e2e/starts_e2e.py build
    python3 tests/e2e/midi_e2e.py build
fi

if want save-kill; then
    stage "saving under SIGKILL"
    python3 tests/e2e/save_kill.py build/tools/kopa-cli --runs 60
fi

if want asan; then
    stage "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
    # The baseline vector code, which a machine with AVX2 never runs otherwise, under the
    # sanitizers; the AVX2 clone runs in every other build.
    ./scripts/setup.sh build-asan -DKOPA_SANITIZE=address -DKOPA_SIMD_CLONES=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan -j"$jobs" --timeout 600
    # And the baseline code as the normal build compiles it. The sanitizer build compiles the
    # oscillator without -fgcse (see CMakeLists.txt and scripts/gcc12-gcse-reproducer.c).
    # The sound fingerprints of the digest table are checked there too.
    KOPA_TARGETS="audio_block_render_test audio_extreme_values_test kopa-cli cli_sound_digest_test" \
        ./scripts/setup.sh build-baseline -DKOPA_SIMD_CLONES=OFF
    ctest --test-dir build-baseline -j"$jobs" --timeout 600 \
        -R "^(BlockRender|ExtremeValues|SoundDigest)"
fi

if want replay-fuzz; then
    stage "random key sessions through kopa-cli replay, ASan + UBSan build"
    ./scripts/setup.sh build-asan -DKOPA_SANITIZE=address -DKOPA_SIMD_CLONES=OFF
    python3 fuzz/replay_fuzz.py build-asan/tools/kopa-cli --reference build/tools/kopa-cli \
        --sessions 4 --events 1500
fi

if want tsan; then
    stage "ThreadSanitizer build and the whole unit suite"
    ./scripts/setup.sh build-tsan -DKOPA_SANITIZE=thread
    # The suppressions cover only the system's sound libraries, which are not built with it.
    TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/tsan_suppressions.txt" \
        ctest --test-dir build-tsan -j"$jobs" --timeout 600
fi

if want fuzz; then
    stage "libFuzzer: song file reader"
    ./fuzz/run.sh "${KOPA_FUZZ_SECONDS:-60}" build-fuzz
fi

if want web; then
    stage "web: the browser build in headless Chromium, against kopa-cli"
    ./scripts/web.sh --test-deps
    for f in $(git ls-files 'platform/web/*.cpp'); do
        grep -qF "\"file\": \"$root/$f\"" build-web/compile_commands.json ||
            { echo "$f is in no CMake source list of the browser build" >&2; exit 1; }
    done
    # One after the other: two browsers at once would time each other's sound.
    for t in serve kopa_web kopa_page kopa_reach kopa_sound; do node --test "tests/web/$t.test.mjs"; done
fi

echo
echo "==== all stages passed ($(date +%H:%M:%S))"
