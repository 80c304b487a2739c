#!/usr/bin/env python3
"""Saving under SIGKILL: `kopa-cli replay --load big.ptf --save target.ptf` (an empty script) is
killed again and again at random moments while it writes a large song over an existing file. After
every kill the file must be either the complete old song or the complete new one, byte for byte,
and nothing else may be left in the folder but a temporary named by a killed writer (the unnamed
temporary gets its name just before the rename, and a kill can fall in between); the next save
into the folder removes those, so after a last save the folder holds the song alone.

Half of the kills land anywhere in the run; the other half wait until the save has a file open in
the folder (seen in /proc/PID/fd, since the unnamed temporary has no entry to watch) and then
strike at a random moment of the write, so the middle of a save is hit for sure. The run fails
unless some kills did land while the save had its temporary open.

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

sys.dont_write_bytecode = True  # keep the source tree clean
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
    """A song of `count` measures, every cell a command with a value (three bytes each), made of
    a cycle of 101 random measures so that it is built quickly."""
    rng = random.Random(seed)
    kinds = [(4, 0, 84), (6, 0, 84), (1, 1, 5), (3, 0, 100), (2, 10, 100), (7, 0, 3)]
    cycle = []
    for _ in range(101):
        cells = []
        for _ in range(64):
            kind, low, high = rng.choice(kinds)
            cells.append((kind, rng.randrange(low, high)))
        cycle.append(encode_song(b"", [cells])[9:])
    head = encode_song(name, [])[:-4] + struct.pack("<i", count)
    return head + b"".join(cycle[i % len(cycle)] for i in range(count))


def folder_entries(folder):
    return set(os.listdir(folder))


def writing_into(pid, folder):
    """Whether process `pid` has a file in `folder` open (its temporary, named or not)."""
    fds = f"/proc/{pid}/fd"
    try:
        names = os.listdir(fds)
    except FileNotFoundError:
        return False
    for fd in names:
        try:
            where = os.readlink(os.path.join(fds, fd))
        except OSError:
            continue
        if where.startswith(folder + "/"):
            return True
    return False


def run_test(args):
    rng = random.Random(args.seed)
    log(f"save-kill: seed {args.seed}, {args.runs} runs")
    tmp = tempfile.mkdtemp(prefix="kopa-save-kill-")
    try:
        # 78000 measures of three-byte cells: about 15 MB, a large song within the 99,999-measure
        # limit, so the write takes a while.
        new = big_song(b"BigNewSong", 78000, args.seed)
        old = big_song(b"OldSong", 20000, args.seed + 1)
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

        def put_old(keep_leftovers=False):
            for name in os.listdir(work):
                if not (keep_leftovers and name.startswith(".kopa-save-")):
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
        # The write itself is some part of the run; aimed kills fall within this much of its start.
        save_window = max(0.005, whole / 2)
        log(f"undisturbed run: {whole:.3f} s, {len(new)} bytes over {len(old)}")

        outcomes = {"old": 0, "new": 0}
        mid_write = 0
        killed = set()
        left_by_killed = 0
        for run in range(args.runs):
            put_old(keep_leftovers=True)
            aimed = run % 2 == 1
            proc = subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            if aimed:
                # Strike once the save has begun (the process has its temporary open), somewhere
                # in the write.
                deadline = time.monotonic() + 60
                while not writing_into(proc.pid, work) and proc.poll() is None:
                    if time.monotonic() > deadline:
                        proc.kill()
                        fail("the save did not begin within 60 s")
                    time.sleep(0.0002)
                time.sleep(rng.uniform(0, save_window))
            else:
                time.sleep(rng.uniform(0, whole * 1.1))
            in_save = writing_into(proc.pid, work)
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            killed.add(proc.pid)
            if in_save:
                mid_write += 1
            leftovers = folder_entries(work) - {"target.ptf"}
            stray = [n for n in leftovers if not any(n.startswith(f".kopa-save-{pid}-")
                                                     for pid in killed)]
            if stray:
                fail(f"run {run}: the kill left {sorted(stray)} behind, not named as a killed "
                     "writer's temporary")
            if any(n.startswith(f".kopa-save-{proc.pid}-") for n in leftovers):
                left_by_killed += 1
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
            f"killed while the temporary was open {mid_write}")
        if mid_write == 0:
            fail("no kill landed in the middle of a save; the test proved nothing")

        # The next save removes what killed writers left. One is planted, so that this is seen
        # even when no kill fell between a temporary's naming and its rename.
        corpse = subprocess.Popen(["true"])
        corpse.wait()
        with open(os.path.join(work, f".kopa-save-{corpse.pid}-1-planted"), "wb") as f:
            f.write(new[:1000])
        put_old(keep_leftovers=True)
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=120)
        if done.returncode != 0 or folder_entries(work) != {"target.ptf"}:
            fail(f"the save after the kills left {sorted(folder_entries(work))} "
                 f"(status {done.returncode})")
        log(f"{left_by_killed} kills left a named temporary; the next save removed them all")

        # A temporary left behind some other way (an older version, a filesystem without unnamed
        # temporaries) must not stop the next save.
        put_old()
        with open(os.path.join(work, ".kopa-save-stale00"), "wb") as f:
            f.write(new[: len(new) // 2])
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
