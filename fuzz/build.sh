#!/usr/bin/env bash
# Builds the libFuzzer target for the song file reader with clang: only io/, song/ and the target,
# with AddressSanitizer and UndefinedBehaviorSanitizer.
# Usage: fuzz/build.sh [OUT_DIR]   (default build-fuzz); prints the path of the program.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-fuzz}
mkdir -p "$out"
cxx=${CLANGXX:-clang++}
command -v "$cxx" >/dev/null || { echo "fuzz: $cxx not found (install clang)" >&2; exit 1; }
"$cxx" -std=c++20 -O1 -g -Wall -Wextra -ffp-contract=off -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined,float-cast-overflow -fno-sanitize-recover=all \
    -I. io/*.cpp song/*.cpp fuzz/song_decode_fuzzer.cpp -o "$out/song_decode_fuzzer"
echo "$out/song_decode_fuzzer"
