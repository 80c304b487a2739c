#!/usr/bin/env bash
# Installs the Debian packages KOPA needs (only those missing), then configures and builds.
# Usage: [KOPA_TARGETS="t1 t2"] scripts/setup.sh [BUILD_DIR [extra cmake arguments...]]
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake ninja-build make g++ pkg-config libsdl2-dev portaudio19-dev libasound2-dev libjack-jackd2-dev librtmidi-dev libavformat-dev libavcodec-dev libavutil-dev libgtest-dev libgmock-dev
          libbenchmark-dev libpng-dev clang libclang-rt-14-dev
          xvfb xauth xdotool libxtst6 imagemagick x11-utils jackd2 libasound2-plugins alsa-utils sox
          python3 python3-mido ffmpeg unifont)

./scripts/apt-install.sh "${PACKAGES[@]}"

build_dir=${1:-build}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
# Ninja for a new build folder: it compiles a library's users while the library is still being
# built, which halves the time to a first window. A folder made before keeps its generator.
generator=()
[ -f "$build_dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build_dir" "${generator[@]}" "$@" >/dev/null
# KOPA_TARGETS limits the build to some targets (a sanitizer stage needs only its tests).
targets=()
for t in ${KOPA_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build_dir" -j"$jobs" "${targets[@]}"
