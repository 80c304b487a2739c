#!/usr/bin/env bash
# Times what a new contributor waits for, from `git clone` on: the window of ./scripts/run.sh
# (under a private Xvfb, with sound through a private JACK dummy server) and the built test suite
# of ./scripts/test.sh (its build stage, no test stage run). Packages must be installed already
# (run ./scripts/setup.sh once), so that only the clone and the build are timed.
# Usage: bench/fresh_clone.sh [REPOSITORY [BRANCH]]   (default: this checkout, its branch)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
repo=${1:-$here}
branch=${2:-$(git -C "$here" rev-parse --abbrev-ref HEAD)}
work=$(mktemp -d)
pids=()
cleanup() {
    # The program first, then the servers it uses.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 640x400x24 -nolisten tcp >/dev/null 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
export JACK_DEFAULT_SERVER="kopa-clone-$$" JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 22050 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
timeout 20 jack_wait -w -s "$JACK_DEFAULT_SERVER" >/dev/null
cat >"$work/asound.conf" <<'EOF'
pcm.!default {
    type plug
    slave.pcm {
        type jack
        playback_ports { 0 system:playback_1 }
        capture_ports  { 0 system:capture_1 }
    }
}
EOF
export ALSA_CONFIG_PATH="$work/asound.conf"

now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc; }

start=$(now)
git clone -q -b "$branch" "$repo" "$work/run"
(cd "$work/run" && exec ./scripts/run.sh) >"$work/run.log" 2>&1 &
pids+=($!)
timeout 900 xdotool search --sync --name '^KOPA' >/dev/null || {
    cat "$work/run.log" >&2
    exit 1
}
printf 'clone to window (run.sh):        %6.1f s\n' "$(since "$start")"

start=$(now)
git clone -q -b "$branch" "$repo" "$work/test"
(cd "$work/test" && KOPA_STAGES=none ./scripts/test.sh) >"$work/test.log" 2>&1 || {
    cat "$work/test.log" >&2
    exit 1
}
printf 'clone to built tests (test.sh): %6.1f s\n' "$(since "$start")"
