#!/usr/bin/env python3
"""kopa alone under Xvfb, its sound through ALSA's file plugin into a JACK dummy server at
256-frame periods, as bench/window_compare.py runs it: CPU while playing bench/compare.sh's
song (F2, then 10 s measured), CPU and private memory (RssAnon) when idle, start-up to the
first frame. Each BUILD_DIR given is measured in turn, interleaved, so that two builds can be
compared on a loaded machine.

Usage: kopa_window_figures.py BUILD_DIR [BUILD_DIR ...] [--runs N]
"""

import argparse
import os
import statistics
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree clean
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import compare  # noqa: E402
import harness  # noqa: E402
import window_compare  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    builds = [os.path.abspath(b) for b in args.builds]

    def body():
        tmp = tempfile.mkdtemp(prefix="kopa-window-")
        song = os.path.join(tmp, "song.ptf")
        with open(song, "wb") as f:
            f.write(compare.kopa_song(compare.song_rows()))
        daemons = harness.Daemons()
        results = {b: {"play": [], "idle": [], "anon": [], "startup": []} for b in builds}
        try:
            display = harness.start_xvfb(daemons, tmp, window_compare.SCREEN_W,
                                         window_compare.SCREEN_H)
            screen = window_compare.Screen(display)
            env = harness.start_jackd(daemons, tmp, f"kopa-window-{os.getpid()}", 256)
            env = dict(env, DISPLAY=display, ALSA_CONFIG_PATH=harness.write_alsa_conf(tmp))
            for r in range(args.runs):
                for build in builds[r % len(builds):] + builds[:r % len(builds)]:
                    idle = window_compare.idle_session(tmp, env, screen, "kopa", build)
                    play = window_compare.play_session(tmp, env, screen, "kopa", build, song)
                    got = results[build]
                    got["idle"].append(idle["cpu"])
                    got["anon"].append(idle["anon"] / 1024)
                    got["startup"].append(idle["startup"] * 1000)
                    got["play"].append(play["cpu"])
                    print(f"{build}: playing {play['cpu']:.2f} %, idle {idle['cpu']:.2f} %, "
                          f"idle private {idle['anon'] / 1024:.1f} MiB, start-up "
                          f"{idle['startup'] * 1000:.0f} ms", flush=True)
        finally:
            daemons.stop()
        for build, got in results.items():
            print(f"{build}: medians over {args.runs}: playing "
                  f"{statistics.median(got['play']):.2f} % of a core, idle "
                  f"{statistics.median(got['idle']):.2f} %, idle private "
                  f"{statistics.median(got['anon']):.1f} MiB, start-up "
                  f"{statistics.median(got['startup']):.0f} ms")

    harness.main_guard(body)


if __name__ == "__main__":
    main()
