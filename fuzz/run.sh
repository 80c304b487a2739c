#!/usr/bin/env bash
# Builds the song-reader fuzz target and runs it: first every file of fuzz/corpus once (the
# regression cases), then fuzzing for a bounded time. Any crash, sanitizer report, timeout or
# oversized allocation fails the run; the input that caused it is copied into fuzz/corpus/ so it
# stays a regression case once committed.
# Usage: fuzz/run.sh [SECONDS [OUT_DIR]]   (defaults: 60, build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
out=${2:-build-fuzz}
fuzzer=$(./fuzz/build.sh "$out")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/found"

# An allocation above 64 MB from inputs of at most 8 KB can only come from a count that was not
# checked against the file's size.
limits=(-rss_limit_mb=1024 -malloc_limit_mb=64 -timeout=5 -max_len=8192)

keep_found() {
    local kept=0
    for f in "$work"/found/*; do
        [ -e "$f" ] || continue
        local name="fuzz/corpus/found-$(sha1sum "$f" | cut -c1-16).ptf"
        cp "$f" "$name"
        echo "fuzz: input that failed kept as $name (commit it as a regression case)" >&2
        kept=1
    done
    return $kept
}

echo "fuzz: replaying $(ls fuzz/corpus | wc -l) corpus files"
if ! "$fuzzer" "${limits[@]}" -artifact_prefix="$work/found/" fuzz/corpus/* \
        >"$work/replay.log" 2>&1; then
    tail -n 40 "$work/replay.log" >&2
    keep_found || true
    echo "fuzz: a corpus file fails" >&2
    exit 1
fi

seed=${KOPA_FUZZ_SEED:-$(date +%s)}
echo "fuzz: running for $seconds s, seed $seed"
if ! "$fuzzer" "${limits[@]}" -seed="$seed" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/found/" "$work/corpus" fuzz/corpus >"$work/fuzz.log" 2>&1; then
    tail -n 60 "$work/fuzz.log" >&2
    keep_found || true
    echo "fuzz: failure found (seed $seed)" >&2
    exit 1
fi
grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' "$work/fuzz.log" || true
echo "fuzz: no failure in $seconds s"
