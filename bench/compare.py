#!/usr/bin/env python3
"""Side-by-side figures against Debian's openmpt123 and milkytracker (other players, used only
as yardsticks), in one run with interleaved repetitions:

- Render CPU: `kopa-cli render` of a generated 27-minute, 4-voice song to an 8-bit WAV, against
  `openmpt123` rendering a generated 4-channel ProTracker MOD of the same length and the same
  row grid to a 16-bit mono 22050 Hz WAV, at `--filter 1` (nearest) and `--filter 8` (8 taps).
  Then the same for a song of high notes only (the top of the keyboard: notes 77 to 84 on the
  square and sawtooth voices, 65 to 84 on the triangle voice that replaces the drums), against a
  module of the same rows in ProTracker's top octave.
  CPU is the child's user + system time from wait4() (GNU time's own share, about a
  millisecond, included); peak memory is GNU time's maximum resident set size.

- The window programs (bench/window_compare.py says how each figure is taken): start-up time to
  the first frame, idle CPU after milkytracker's splash at 256- and 1024-frame JACK periods, CPU
  while playing the same songs (milkytracker with its scopes on and off), peak memory.

What is not like for like: openmpt123 mixes sampled instruments and resamples them to the output
rate, dithers and writes 16-bit samples; kopa synthesizes its waveforms and writes 8-bit ones.
milkytracker mixes 16-bit stereo (4 bytes a frame against kopa's 1), draws a 640 x 480 window
(kopa 640 x 400) and animates its scopes and pattern view while playing. The two songs have the
same length and the same notes per row, not the same sound.

- Key to sound at 256- and 1024-frame JACK periods: kopa as bench/audio_figures.py measures it
  (F1 on a note, with the stream running and after kopa has closed it for idleness), and
  milkytracker's note key on a silent module that it plays (its stream always runs), both
  from the key sent through XTEST to the first sound reaching a JACK client of the script's
  own. milkytracker's buffer is its configured 512 frames, kopa's the device's low latency
  (one JACK period); both go through ALSA's JACK plugin.

Usage: compare.py BUILD_DIR [--runs N] [--window-runs N] [--latency-runs N] [--no-window]
       [--no-render] [--no-latency]
"""

import argparse
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from save_kill import encode_song  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_compare  # noqa: E402
import harness  # noqa: E402

# 8192 rows (128 patterns of 64) of 6 ticks at 76 BPM: 0.19737 s a row, 1616.8 s in all.
# kopa at tempo 19 has steps of 60000 / 19 / 16 ms = 0.19737 s: 512 measures of 16 steps.
MEASURES = 512
KOPA_TEMPO = 19
MOD_SPEED, MOD_BPM = 6, 76
PATTERNS = MEASURES * 16 // 64


def song_rows(seed=7, high=False):
    """One row per step: for each of the four voices (note number 0..84, or None) and, for the
    last voice, a drum 1..4 on even rows. With `high`, the notes are the keyboard's highest and
    the last voice plays notes too (the voices' own waveforms: square, square, sawtooth,
    triangle)."""
    rng = random.Random(seed)
    rows = []
    for r in range(MEASURES * 16):
        row = []
        for voice in range(3):
            note = rng.randrange(77, 85) if high else rng.randrange(24, 72)
            row.append(note if r % 2 == 0 or voice == 0 else None)
        if high:
            row.append(rng.randrange(65, 85) if r % 2 == 0 else None)
        else:
            row.append(1 + rng.randrange(4) if r % 2 == 0 else None)
        rows.append(row)
    return rows


def kopa_song(rows, high=False):
    measures = []
    for m in range(MEASURES):
        cells = []
        for voice in range(4):
            for step in range(16):
                value = rows[m * 16 + step][voice]
                if m == 0 and voice == 0 and step == 0:
                    # The tempo command takes this cell; the note starts at step 1.
                    cells.append((2, KOPA_TEMPO))
                elif value is None:
                    cells.append((0, 0))
                elif voice == 3 and not high:
                    cells.append((1, value))
                else:
                    cells.append((4, value))
        measures.append(cells)
    return encode_song(b"CompareSong", measures)


# Amiga periods of octaves 1 to 3 (C-1 .. B-3), the range ProTracker plays.
PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
           428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
           214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113]


def mod_song(rows, high=False):
    """A 4-channel M.K. module: sample 1 a looped square wave for the three tone channels,
    samples 2 to 5 short noise bursts for the drum channel. With `high`, all four channels play
    the square wave, the notes moved down into ProTracker's three octaves from the top."""
    lowest = 48 if high else 24
    rng = random.Random(3)
    square = bytes([0x40] * 16 + [0xC0] * 16)  # signed 8-bit, 32 samples, looped
    drums = [bytes(rng.randrange(256) for _ in range(1390 // 2 * 2)) for _ in range(4)]
    samples = [square] + drums
    out = bytearray(b"compare".ljust(20, b"\0"))
    for i in range(31):
        if i < len(samples):
            data = samples[i]
            loop = (0, len(data) // 2) if i == 0 else (0, 1)
            out += (b"s%d" % i).ljust(22, b"\0")
            out += struct.pack(">HBBHH", len(data) // 2, 0, 64, loop[0], loop[1])
        else:
            out += bytes(22) + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    out += bytes([PATTERNS, 127]) + bytes(range(PATTERNS)).ljust(128, b"\0") + b"M.K."
    for p in range(PATTERNS):
        for r in range(64):
            index = p * 64 + r
            for channel in range(4):
                value = rows[index][channel]
                effect = 0
                param = 0
                if index == 0 and channel == 0:
                    effect, param = 0xF, MOD_SPEED
                elif index == 0 and channel == 1:
                    effect, param = 0xF, MOD_BPM
                if value is None:
                    sample, period = 0, 0
                elif channel == 3 and not high:
                    sample, period = 1 + value, PERIODS[24]
                else:
                    sample, period = 1, PERIODS[max(0, min(35, value - lowest))]
                out += struct.pack(">BBBB", (sample & 0xF0) | (period >> 8), period & 0xFF,
                                   ((sample & 0x0F) << 4) | effect, param)
    for data in samples:
        out += data
    return bytes(out)


def run_measured(command):
    """Runs `command`; returns (CPU seconds, peak resident KiB) of the child. The peak comes from
    GNU time's %M, since a child forked from this Python process would inherit its resident
    size in ru_maxrss; the CPU time is GNU time's child as wait4() reports it."""
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M"] + command,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"compare: {command[0]} failed: {err.strip()}")
    return usage.ru_utime + usage.ru_stime, int(err.strip().splitlines()[-1])


def wav_seconds(path, bytes_per_sample):
    return (os.path.getsize(path) - 44) / bytes_per_sample / 22050


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--window-runs", type=int, default=3)
    parser.add_argument("--latency-runs", type=int, default=5)
    parser.add_argument("--no-window", action="store_true")
    parser.add_argument("--no-render", action="store_true")
    parser.add_argument("--no-latency", action="store_true")
    args = parser.parse_args()
    cli = os.path.join(os.path.abspath(args.build), "tools", "kopa-cli")
    if not os.access(cli, os.X_OK):
        sys.exit(f"compare: {cli} is not built")

    tmp = tempfile.mkdtemp(prefix="kopa-compare-")
    ptf, mod = os.path.join(tmp, "song.ptf"), os.path.join(tmp, "song.mod")
    for high in (False, True):
        rows = song_rows(high=high)
        name = "high" if high else "song"
        song_ptf, song_mod = os.path.join(tmp, name + ".ptf"), os.path.join(tmp, name + ".mod")
        with open(song_ptf, "wb") as f:
            f.write(kopa_song(rows, high))
        with open(song_mod, "wb") as f:
            f.write(mod_song(rows, high))
        if not args.no_render:
            print("the song of high notes:" if high else "the song:")
            render_figures(cli, tmp, song_ptf, song_mod, args.runs)
    if not args.no_window:
        harness.main_guard(lambda: window_figures(os.path.abspath(args.build), tmp, ptf, mod,
                                                  args.window_runs))
    if not args.no_latency:
        harness.main_guard(lambda: latency_figures(os.path.abspath(args.build), tmp,
                                                   args.latency_runs))


def render_figures(cli, tmp, ptf, mod, runs):
    kopa_wav, mpt_wav = os.path.join(tmp, "kopa.wav"), os.path.join(tmp, "openmpt.wav")
    commands = {
        "kopa-cli render": [cli, "render", ptf, kopa_wav],
        "openmpt123 --filter 1": ["openmpt123", "--batch", "-q", "--samplerate", "22050",
                                  "--channels", "1", "--no-float", "--filter", "1", "--force",
                                  "-o", mpt_wav, mod],
        "openmpt123 --filter 8": ["openmpt123", "--batch", "-q", "--samplerate", "22050",
                                  "--channels", "1", "--no-float", "--filter", "8", "--force",
                                  "-o", mpt_wav, mod],
    }
    cpu = {name: [] for name in commands}
    memory = {name: [] for name in commands}
    lengths = {}
    names = list(commands)
    for run in range(runs):
        # Interleaved, and each run starts with a different program.
        for name in names[run % len(names):] + names[:run % len(names)]:
            seconds, kib = run_measured(commands[name])
            cpu[name].append(seconds)
            memory[name].append(kib)
            lengths[name] = (wav_seconds(kopa_wav, 1) if name.startswith("kopa")
                             else wav_seconds(mpt_wav, 2))

    print(f"render CPU (user + system) of each program, median of {runs} interleaved runs:")
    kopa = statistics.median(cpu["kopa-cli render"])
    for name in names:
        median = statistics.median(cpu[name])
        ratio = "" if name.startswith("kopa") else f", kopa uses {kopa / median:.3f} x of it"
        print(f"  {name}: {median:.3f} s for {lengths[name]:.1f} s of audio "
              f"(runs {', '.join(f'{t:.3f}' for t in cpu[name])}){ratio}")
    print("peak resident memory (GNU time %M), median:")
    for name in names:
        print(f"  {name}: {statistics.median(memory[name]) / 1024:.1f} MiB")


def window_figures(build, tmp, ptf, mod, runs):
    print(f"window sessions ({runs} interleaved runs each):", flush=True)
    results = window_compare.run(build, tmp, ptf, mod, runs,
                                 lambda line: print(line, flush=True))

    def med(key, field):
        return statistics.median(r[field] for r in results[key])

    def runs_of(key, field, fmt):
        return ", ".join(fmt.format(r[field]) for r in results[key])

    for period in (256, 1024):
        print(f"start-up at {period}-frame JACK periods, exec to the first frame on the screen "
              f"(idle sessions), median:")
        for program in ("kopa", "milkytracker"):
            key = ("idle", program, period)
            print(f"  {program}: {med(key, 'startup'):.3f} s "
                  f"(runs {runs_of(key, 'startup', '{:.3f}')})")
    for period in (256, 1024):
        print(f"idle CPU at {period}-frame JACK periods, all threads, over "
              f"{window_compare.MEASURE_SECONDS:.0f} s after settling, median:")
        for program in ("kopa", "milkytracker"):
            key = ("idle", program, period)
            print(f"  {program}: {med(key, 'cpu'):.2f} % of a core (runs "
                  f"{runs_of(key, 'cpu', '{:.2f}')}); settled {med(key, 'settled'):.1f} s "
                  f"after its first frame; sound {med(key, 'rate'):.0f} bytes/s")
        kopa = med(("idle", "kopa", period), "cpu")
        milky = med(("idle", "milkytracker", period), "cpu")
        if milky > 0:
            print(f"  kopa uses {kopa / milky:.3f} x of milkytracker's idle CPU")
    print("CPU while playing, 256-frame periods, median:")
    for program in ("kopa", "milkytracker scopes on", "milkytracker scopes off"):
        key = ("play", program, 256)
        print(f"  {program}: {med(key, 'cpu'):.2f} % of a core "
              f"(runs {runs_of(key, 'cpu', '{:.2f}')}); sound {med(key, 'rate'):.0f} bytes/s")
    print("memory of the window programs, median: peak resident (VmHWM, shared libraries "
          "included) / private resident at the end (RssAnon):")
    for key in sorted(results):
        print(f"  {key[0]} {key[1]} at {key[2]} frames: {med(key, 'peak') / 1024:.1f} MiB / "
              f"{med(key, 'anon') / 1024:.1f} MiB")


def latency_figures(build, tmp, runs):
    import audio_figures  # noqa: E402 (bench/, beside this file)
    silent = os.path.join(tmp, "silent.mod")
    with open(silent, "wb") as f:
        f.write(mod_song([[None] * 4 for _ in range(MEASURES * 16)]))
    print(f"key to sound, from the key sent through XTEST to the first sound reaching a JACK "
          f"client, {runs} keys each, median (slowest):", flush=True)
    for period in (256, 1024):
        daemons = harness.Daemons()
        try:
            display = harness.start_xvfb(daemons, tmp, window_compare.SCREEN_W,
                                         window_compare.SCREEN_H)
            server = f"kopa-compare-latency-{os.getpid()}-{period}"
            env = harness.start_jackd(daemons, tmp, server, period)
            env = dict(env, DISPLAY=display, SDL_VIDEODRIVER="x11")
            env.pop("XDG_RUNTIME_DIR", None)
            milky = window_compare.milkytracker_latency(tmp, env, server, audio_figures.Keys,
                                                        runs, silent)
            kopa = audio_figures.latency(build, tmp, env, server, runs, 8, 0.3, period / 22050)
        finally:
            daemons.stop()
        ms = 1000
        print(f"  {period}-frame periods (one period {period / 22.05:.1f} ms):")
        for case in ("stream running", "after idle", "after idle, the focus first"):
            median, worst, _ = kopa[case]
            print(f"    kopa, {case}: {median * ms:.0f} ms ({worst * ms:.0f})")
        print(f"    milkytracker, its stream always running: "
              f"{statistics.median(milky) * ms:.0f} ms ({max(milky) * ms:.0f}); runs "
              + ", ".join(f"{t * ms:.0f}" for t in milky), flush=True)


if __name__ == "__main__":
    main()
