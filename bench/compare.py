#!/usr/bin/env python3
"""Two side-by-side figures, medians of several runs, given as ratios:

1. Idle CPU: `kopa` sitting at its start screen under Xvfb for 10 s, against Debian's
   `milkytracker` (another tracker, a yardstick only) under the same kind of Xvfb, both with an
   audio stream open on the same JACK dummy server through ALSA. CPU is the process's user +
   system time over the window (all threads), as a percentage of one core; Xvfb's own share is
   shown beside it.
2. Rendering: `kopa-cli render` of a long song to WAV, against the song's playing time.

Usage: compare.py BUILD_DIR [--runs N] [--seconds S]
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import Daemons, fail, log  # noqa: E402
from save_kill import encode_song  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def thread_seconds(pid):
    """CPU seconds per thread, to show where the idle time goes."""
    out = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = "main" if task == str(pid) else f"{f.read().strip()}/{task}"
            out[name] = cpu_seconds(f"{pid}/task/{task}")
        except FileNotFoundError:
            pass
    return out


def idle_cpu(name, command, title, env, tmp, seconds, settle):
    """One run: starts `command` on a fresh Xvfb, waits for its window and `settle` seconds, then
    measures CPU over `seconds`. Returns (program %, Xvfb %)."""
    daemons = Daemons()
    try:
        display = harness.start_xvfb(daemons, tmp)
        xvfb = daemons.procs[-1][1]
        run_env = dict(env, DISPLAY=display, HOME=tmp)
        proc = daemons.start(name, command, cwd=tmp, env=run_env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            subprocess.run(["xdotool", "search", "--sync", "--name", title], env=run_env,
                           stdout=subprocess.DEVNULL, timeout=60, check=True)
        except (subprocess.TimeoutExpired, subprocess.CalledProcessError):
            fail(f"{name}: no window {title!r} within 60 s")
        time.sleep(settle)  # start-up work (loading, first frames) is not idling
        if proc.poll() is not None:
            fail(f"{name} ended during the measurement (status {proc.returncode})")
        threads0 = thread_seconds(proc.pid)
        p0, x0, t0 = cpu_seconds(proc.pid), cpu_seconds(xvfb.pid), time.monotonic()
        time.sleep(seconds)
        p1, x1, t1 = cpu_seconds(proc.pid), cpu_seconds(xvfb.pid), time.monotonic()
        threads1 = thread_seconds(proc.pid)
        busy = {n: 100 * (t - threads0.get(n, 0)) / (t1 - t0) for n, t in threads1.items()}
        top = sorted(busy.items(), key=lambda i: -i[1])[:5]
        log(f"{name}: busiest threads (%): " + ", ".join(f"{n} {v:.1f}" for n, v in top))
        if proc.poll() is not None:
            fail(f"{name} ended during the measurement (status {proc.returncode})")
        return 100 * (p1 - p0) / (t1 - t0), 100 * (x1 - x0) / (t1 - t0)
    finally:
        daemons.stop()


def long_song(measures, seed=7):
    """A song that keeps all four voices busy: notes, delayed notes, drums, tempo and decay."""
    rng = random.Random(seed)
    out = []
    for m in range(measures):
        cells = []
        for voice in range(4):
            for step in range(16):
                if voice == 3:
                    cells.append((1, rng.choice([1, 2, 3, 4])) if step % 2 == 0 else (0, 0))
                elif step == 0 and voice == 0:
                    cells.append((2, 30 + m % 20))
                elif step == 0:
                    cells.append((8, rng.randrange(0, 40)))
                else:
                    cells.append(rng.choice([(4, rng.randrange(24, 72)), (6, rng.randrange(24, 72)),
                                             (0, 0), (5, 0)]))
        out.append(cells)
    return encode_song(b"LongSong", out)


def render_speed(cli, tmp, runs):
    song = os.path.join(tmp, "long.ptf")
    with open(song, "wb") as f:
        f.write(long_song(300))
    wav = os.path.join(tmp, "long.wav")
    times = []
    for _ in range(runs):
        start = time.monotonic()
        done = subprocess.run([cli, "render", song, wav], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=600)
        times.append(time.monotonic() - start)
        if done.returncode != 0:
            fail(f"kopa-cli render failed: {done.stderr.decode()}")
    audio_seconds = (os.path.getsize(wav) - 44) / 22050
    return audio_seconds, statistics.median(times), times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    kopa, cli = os.path.join(build, "kopa"), os.path.join(build, "tools", "kopa-cli")

    def body():
        harness.require_tools(["Xvfb", "xdotool", "jackd", "jack_wait", "milkytracker"])
        for program in (kopa, cli):
            if not os.access(program, os.X_OK):
                fail(f"{program} is not built")
        tmp = tempfile.mkdtemp(prefix="kopa-compare-")
        daemons = Daemons()
        try:
            env = harness.start_jackd(daemons, tmp, f"kopa-compare-{os.getpid()}")
            env = dict(env, ALSA_CONFIG_PATH=harness.write_alsa_conf(tmp),
                       AUDIO_OUT_FILE="/dev/null", SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="alsa")
            env.pop("XDG_RUNTIME_DIR", None)
            results = {}
            for name, command, title in (("kopa", [kopa], "^KOPA$"),
                                         ("milkytracker", ["milkytracker"], "MilkyTracker")):
                runs = [idle_cpu(name, command, title, env, tmp, args.seconds, 3)
                        for _ in range(args.runs)]
                results[name] = runs
                log(f"{name}: idle CPU per run (program %, Xvfb %): "
                    + ", ".join(f"({p:.2f}, {x:.2f})" for p, x in runs))
            k = statistics.median(p for p, _ in results["kopa"])
            m = statistics.median(p for p, _ in results["milkytracker"])
            kx = statistics.median(p + x for p, x in results["kopa"])
            mx = statistics.median(p + x for p, x in results["milkytracker"])
            seconds, median, times = render_speed(cli, tmp, max(args.runs, 5))
            print()
            print(f"idle CPU over {args.seconds:.0f} s, median of {args.runs} runs "
                  f"(% of one core):")
            print(f"  kopa {k:.2f} %, milkytracker {m:.2f} %: kopa uses "
                  f"{k / m if m else float('nan'):.3f} x milkytracker's")
            print(f"  with Xvfb: kopa {kx:.2f} %, milkytracker {mx:.2f} %: ratio "
                  f"{kx / mx if mx else float('nan'):.3f}")
            print(f"render of a {seconds:.1f} s song (300 measures) to WAV: median "
                  f"{median:.3f} s of {len(times)} runs, {seconds / median:.0f} x faster "
                  f"than real time")
        finally:
            daemons.stop()

    harness.main_guard(body)


if __name__ == "__main__":
    main()
