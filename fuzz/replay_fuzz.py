#!/usr/bin/env python3
"""Random key sessions through `kopa-cli replay`, meant for the sanitizer build: thousands of key
events (seeded, the seed printed) run through the real application, its dialogs and the offline
audio device. Any crash, sanitizer report or non-zero exit fails the run, and the failing script
is kept so the session can be replayed.

Nothing may be written outside the run's own folder, so the keys that could write a file are
fenced in: the save and export dialogs (s, F10) are opened only in short episodes in which
neither Enter nor y is ever pressed, and each episode ends with Escape. Quitting (q) is left out
so every session runs to its end.

With --reference OTHER_CLI (the normal build) each session is replayed there too, and the two
builds must write the same frame, song and audio: a difference means the program depends on
something other than its input (an uninitialised read, undefined behaviour).

Usage: replay_fuzz.py KOPA_CLI [--reference CLI] [--seed S] [--sessions N] [--events N]
                      [--keep DIR]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ENTER, ESCAPE, BACKSPACE, SPACE = 10, 27, 8, 32
SHIFT, CONTROL, ALT = 16, 17, 18
KEY_Q, KEY_S, KEY_Y, KEY_F10 = 81, 83, 89, 121

NOTE_KEYS = [ord(c) for c in "ERTYUIOP"] + [ord(c) for c in "45789"]
DIGITS = list(range(48, 58))
CELL_KEYS = [ord("X"), 46, 110, ord("H"), ord("J"), ord("K"), ord("V"), ord("M"), 61, 107, 108, 109,
             189, 191]  # - (octave down), / (with Shift the help page)
# With Alt held: copy, cut, paste, transpose (Shift: an octave), interpolate, unmark, clear.
BLOCK_KEYS = [ord("C"), ord("Z"), ord("P"), ord("Q"), ord("A"), ord("I"), ord("U"), BACKSPACE]
MOVES = [37, 38, 39, 40, 33, 34, 35, 36]
MEASURE_KEYS = [155, 127, 116, 118]  # Insert, Delete, F5 (copy), F7 (paste)
PLAY_KEYS = [112, 113, 115, ESCAPE]  # F1, F2, F4, Escape
PROMPT_KEYS = [114, ord("N"), ord("L"), ENTER, BACKSPACE, SPACE, KEY_Y, ord("A"), ord("Z")]
WRITING = {KEY_S, KEY_F10, KEY_Q}

# Dialog episodes: moving, typing names and paths, climbing folders; never choosing.
DIALOG_KEYS = MOVES + DIGITS + [BACKSPACE, SPACE, 46, 109] + \
    [c for c in range(65, 91) if c != KEY_Y and c not in WRITING]


# Every code some key delivers (platform/key_codes.cpp, isKeyCode): a replay refuses the others.
KEY_CODES = [c for first, last in [(8, 10), (12, 12), (16, 20), (27, 27), (32, 40), (44, 44),
                                   (46, 46), (48, 57), (61, 61), (65, 93), (96, 135), (127, 127),
                                   (144, 146), (155, 155), (186, 192), (219, 223), (226, 226)]
             for c in range(first, last + 1)]


def any_code(rng, banned):
    while True:
        code = rng.choice(KEY_CODES)
        if code not in banned:
            return code


def written(code):
    """A key code as a replay script writes it: two digits at least, as one digit is the key
    printed with it."""
    return f"{code:02d}"


def session(rng, events):
    """One replay script of about `events` key events."""
    lines = []
    held = set()
    n = 0
    while n < events:
        roll = rng.random()
        if roll < 0.03:
            # A save or export dialog, fenced: no Enter, no y, closed with Escape.
            lines.append(f"press {written(rng.choice([KEY_S, KEY_F10]))}")
            length = rng.randrange(1, 40)
            for _ in range(length):
                code = rng.choice(DIALOG_KEYS) if rng.random() < 0.9 else \
                    any_code(rng, WRITING | {ENTER, KEY_Y})
                lines.append(f"press {written(code)}")
            lines.append(f"press {written(ESCAPE)}")
            n += length + 2
            continue
        if roll < 0.08:
            key = rng.choice([SHIFT, CONTROL])
            lines.append(f"{'up' if key in held else 'down'} {key}")
            held ^= {key}
        elif roll < 0.12:
            lines.append(f"wait {rng.choice(['0.01', '0.05', '0.2'])}")
        elif roll < 0.135:
            # Alt only around its key: q or a alone would quit or write a note.
            lines += [f"down {ALT}", f"press {written(rng.choice(BLOCK_KEYS))}", f"up {ALT}"]
        elif roll < 0.15:
            lines.append(f"press {written(any_code(rng, WRITING))}")
        else:
            pool = rng.choice([NOTE_KEYS, NOTE_KEYS, DIGITS, CELL_KEYS, MOVES, MEASURE_KEYS,
                               PLAY_KEYS, PROMPT_KEYS])
            lines.append(f"press {written(rng.choice(pool))}")
        n += 1
    lines += [f"up {key}" for key in sorted(held)]
    return "\n".join(lines) + "\n"


OUTPUTS = ("last.png", "last.ptf", "last.raw")
# Sessions run in an empty folder this deep inside their own temporary folder, so that dialogs
# climbing to parent folders see the same listings in both builds.
DEPTH = 12


def run_session(cli, script, base, prefix, env):
    """Runs one script in a fresh, empty folder at the same path every time; the outputs go to
    `base` with `prefix`. Returns (exit status or "timeout", standard error)."""
    top = os.path.join(base, "run")
    shutil.rmtree(top, ignore_errors=True)
    folder = os.path.join(top, *["d"] * DEPTH)
    os.makedirs(folder)
    args = [os.path.abspath(cli), "replay", script]
    for flag, name in zip(("--frame", "--save", "--audio"), OUTPUTS):
        args += [flag, os.path.join(base, prefix + name)]
    try:
        done = subprocess.run(args, cwd=folder, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=600)
        return done.returncode, done.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return "timeout", "no end within 600 s\n"


def same_file(base, name):
    paths = [os.path.join(base, name), os.path.join(base, "ref-" + name)]
    if not all(os.path.exists(p) for p in paths):
        return os.path.exists(paths[0]) == os.path.exists(paths[1])
    with open(paths[0], "rb") as a, open(paths[1], "rb") as b:
        return a.read() == b.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--sessions", type=int, default=3)
    parser.add_argument("--events", type=int, default=1500)
    parser.add_argument("--reference", help="a second build that must give the same outputs")
    parser.add_argument("--keep", default=tempfile.gettempdir(),
                        help="folder for the script of a failing session")
    args = parser.parse_args()
    print(f"replay-fuzz: seed {args.seed}, {args.sessions} sessions of {args.events} events",
          flush=True)

    env = dict(os.environ,
               ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1",
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
    failed = False
    for i in range(args.sessions):
        seed = args.seed + i
        script_text = session(random.Random(seed), args.events)
        work = tempfile.mkdtemp(prefix="kopa-replay-fuzz-")
        try:
            # The script sits outside the run's folder tree, as do the outputs.
            script = os.path.join(work, "session.script")
            with open(script, "w") as f:
                f.write(script_text)
            start = time.monotonic()
            status, stderr = run_session(args.cli, script, work, "", env)
            reports = [l for l in stderr.splitlines()
                       if "Sanitizer" in l or "runtime error" in l]
            took = time.monotonic() - start
            problem = None
            if status != 0 or reports:
                problem = f"status {status}\n" + "\n".join(stderr.splitlines()[-40:])
            elif args.reference:
                ref_status, ref_stderr = run_session(args.reference, script, work, "ref-", env)
                differ = [name for name in OUTPUTS if not same_file(work, name)]
                if ref_status != 0:
                    problem = f"reference build: status {ref_status}\n{ref_stderr}"
                elif differ:
                    problem = "the two builds wrote different " + ", ".join(differ)
            if problem:
                kept = os.path.join(args.keep, f"replay-fuzz-{seed}.script")
                shutil.copyfile(script, kept)
                print(f"replay-fuzz: session seed {seed} FAILED; script kept as {kept}\n"
                      f"{problem}", file=sys.stderr)
                failed = True
            else:
                print(f"replay-fuzz: session seed {seed}: {script_text.count(chr(10))} lines, "
                      f"clean{', same as the reference' if args.reference else ''}, "
                      f"{took:.1f} s", flush=True)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
