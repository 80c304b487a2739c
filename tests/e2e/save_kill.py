#!/usr/bin/env python3
"""Saving under SIGKILL: `kopa-cli replay --load big.ptf --save target.ptf` (an empty script) is
killed again and again at random moments while it writes a large song over an existing file. After
every kill the file must be either the complete old song or the complete new one, byte for byte.

Half of the kills land anywhere in the run; the other half wait until the temporary file of the
save shows up in the folder and then strike at a random moment of the write, so the middle of a
save is hit for sure. The run fails unless some kills did land while a temporary file existed.

Usage: save_kill.py KOPA_CLI [--runs N] [--seed S]
"""

import argparse
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Failure, fail, log, main_guard  # noqa: E402


def encode_song(name, measures):
    """The .ptf bytes of a song: name length and name with its NUL, measure count, then the cells
    (type byte, and a little-endian int16 value unless the type is 0 or 5)."""
    out = bytearray(struct.pack("<i", len(name) + 1) + name + b"\0")
    out += struct.pack("<i", len(measures))
    for cells in measures:
        for kind, value in cells:
            out.append(kind)
            if kind not in (0, 5):
                out += struct.pack("<h", value)
    return bytes(out)


def big_song(name, count, seed):
    rng = random.Random(seed)
    kinds = [(4, lambda: rng.randrange(0, 84)), (6, lambda: rng.randrange(0, 84)),
             (1, lambda: rng.randrange(0, 4)), (3, lambda: rng.randrange(0, 100)),
             (2, lambda: rng.randrange(10, 100)), (7, lambda: rng.randrange(0, 3))]
    measures = []
    for _ in range(count):
        cells = []
        for _ in range(64):
            kind, value = rng.choice(kinds)
            cells.append((kind, value()))
        measures.append(cells)
    return encode_song(name, measures)


def folder_entries(folder):
    return set(os.listdir(folder))


def run_test(args):
    rng = random.Random(args.seed)
    log(f"save-kill: seed {args.seed}, {args.runs} runs")
    tmp = tempfile.mkdtemp(prefix="kopa-save-kill-")
    try:
        # 30000 measures of three-byte cells: about 5.8 MB, a write that takes a while.
        new = big_song(b"BigNewSong", 30000, args.seed)
        old = big_song(b"OldSong", 12000, args.seed + 1)
        source = os.path.join(tmp, "big.ptf")
        with open(source, "wb") as f:
            f.write(new)
        script = os.path.join(tmp, "empty.script")
        with open(script, "w") as f:
            f.write("# no keys: load, then save at the end\n")
        work = os.path.join(tmp, "out")
        os.mkdir(work)
        target = os.path.join(work, "target.ptf")
        command = [args.cli, "replay", script, "--load", source, "--save", target]

        def put_old():
            for name in os.listdir(work):
                os.remove(os.path.join(work, name))
            with open(target, "wb") as f:
                f.write(old)
                f.flush()
                os.fsync(f.fileno())

        # An undisturbed run: it must write the new song exactly, and it gives the timing.
        put_old()
        start = time.monotonic()
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=120)
        whole = time.monotonic() - start
        if done.returncode != 0:
            fail(f"undisturbed replay failed with status {done.returncode}: "
                 + done.stderr.decode(errors="replace").strip())
        with open(target, "rb") as f:
            if f.read() != new:
                fail("undisturbed save did not write the loaded song byte for byte")
        if folder_entries(work) != {"target.ptf"}:
            fail(f"undisturbed save left files behind: {sorted(folder_entries(work))}")
        log(f"undisturbed run: {whole:.3f} s, {len(new)} bytes over {len(old)}")

        outcomes = {"old": 0, "new": 0}
        mid_write = 0
        for run in range(args.runs):
            put_old()
            aimed = run % 2 == 1
            proc = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            if aimed:
                # Strike once the save's temporary file exists, somewhere in the write.
                deadline = time.monotonic() + 60
                while len(folder_entries(work)) < 2 and proc.poll() is None:
                    if time.monotonic() > deadline:
                        proc.kill()
                        fail("no temporary file appeared within 60 s of saving")
                    time.sleep(0.0005)
                time.sleep(rng.uniform(0, 0.05))
            else:
                time.sleep(rng.uniform(0, whole * 1.1))
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            leftovers = folder_entries(work) - {"target.ptf"}
            if leftovers:
                mid_write += 1
            with open(target, "rb") as f:
                data = f.read()
            if data == old:
                outcomes["old"] += 1
            elif data == new:
                outcomes["new"] += 1
            else:
                kept = os.path.join(tempfile.gettempdir(), "kopa-save-kill-broken.ptf")
                shutil.copyfile(target, kept)
                fail(f"run {run}: after SIGKILL the file is neither song ({len(data)} bytes; "
                     f"old {len(old)}, new {len(new)}); kept as {kept}")
        log(f"after {args.runs} kills: old song {outcomes['old']}, new song {outcomes['new']}, "
            f"killed while a temporary file existed {mid_write}")
        if mid_write == 0:
            fail("no kill landed in the middle of a save; the test proved nothing")

        # Stale temporary files from the kills must not stop the next save.
        put_old()
        with open(os.path.join(work, "target.ptf.tmp-stale"), "wb") as f:
            f.write(new[:1000])
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=120)
        with open(target, "rb") as f:
            if done.returncode != 0 or f.read() != new:
                fail("a save next to a stale temporary file did not write the new song")
        log("save-kill: passed")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--runs", type=int, default=60)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    args = parser.parse_args()
    main_guard(lambda: run_test(args))


if __name__ == "__main__":
    main()
