#!/usr/bin/env python3
"""`kopa-cli play` on a real PortAudio stream, paced by a JACK dummy server:

  1. `play demo.ptf --from 3` shows "measure 3 of 9" as the very first output on stdout, with none
     of the window program's start lines, while the stream runs; the load line is on stderr;
  2. Ctrl-C (SIGINT) ends it within 5 s with status 130 and nothing more on stderr;
  3. `play demo.ptf --from 9` plays the last measure to its end and exits 0;
  4. starting the test's JACK server leaves the slot of another user's stopped server alone.

Usage: cli_play.py BUILD_DIR
"""

import contextlib
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import fail, log, wait_until  # noqa: E402

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                    "demo.ptf")
LOADED = "KOPA Demo : 9 measures loaded ...\n"


def read(path):
    with open(path, "rb") as f:
        return f.read().decode(errors="replace")


@contextlib.contextmanager
def foreign_stale_slot():
    """What a server of another name that died leaves behind: its socket, which a harness that
    freed every stopped server's slot would start a server of that name to clear. Yields its path
    and its state."""
    path = harness.jack_socket(f"kopa-someone-else-{os.getpid()}")
    with open(path, "wb"):
        pass
    try:
        yield path, os.stat(path)
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(path)


def run_test(build):
    harness.require_tools(["jackd", "jack_wait"])
    cli = os.path.join(build, "tools", "kopa-cli")
    with harness.session("cli-play", "kopa-cli-play-") as (daemons, tmp), \
            foreign_stale_slot() as (foreign, foreign_before):
        env = harness.start_jackd(daemons, tmp, f"kopa-cli-play-{os.getpid()}")
        if not os.path.exists(foreign) or os.stat(foreign) != foreign_before:
            fail(f"starting our JACK server touched {foreign}, another server's slot")
        capture = os.path.join(tmp, "capture.raw")
        env = dict(env, ALSA_CONFIG_PATH=harness.write_alsa_conf(tmp), AUDIO_OUT_FILE=capture)
        env.pop("XDG_RUNTIME_DIR", None)

        out, err = os.path.join(tmp, "out.txt"), os.path.join(tmp, "err.txt")
        proc = daemons.start("kopa-cli", [cli, "play", DEMO, "--from", "3"], env=env,
                             stdin=subprocess.DEVNULL, stdout=open(out, "wb"),
                             stderr=open(err, "wb"))
        first = "\rPlaying KOPA Demo: measure 3 of 9 "
        wait_until("the first measure shown", lambda: read(out).startswith(first)
                   or proc.poll() is not None, 20)
        if not read(out).startswith(first):
            fail(f"play --from 3 began with {read(out)!r} (stderr {read(err)!r})")
        wait_until("the stream to run", lambda: os.path.exists(capture)
                   and os.path.getsize(capture) > 8192 or proc.poll() is not None, 20)
        if proc.poll() is not None:
            fail(f"play ended early with {proc.returncode}: {read(err)!r}")
        proc.send_signal(signal.SIGINT)
        start = time.monotonic()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            fail("play did not end within 5 s of Ctrl-C")
        if proc.returncode != 130:
            fail(f"play ended by Ctrl-C with status {proc.returncode}, not 130: {read(err)!r}")
        if read(err) != LOADED:
            fail(f"play printed on stderr: {read(err)!r}")
        log(f"play: first line right, Ctrl-C ended it in {time.monotonic() - start:.2f} s "
            "with 130")

        done = subprocess.run([cli, "play", DEMO, "--from", "9"], env=env, timeout=60,
                              stdin=subprocess.DEVNULL, capture_output=True)
        if done.returncode != 0 or done.stderr.decode() != LOADED:
            fail(f"play --from 9 ended with {done.returncode}: {done.stderr!r}")
        if not done.stdout.decode().startswith("\rPlaying KOPA Demo: measure 9 of 9 "):
            fail(f"play --from 9 printed {done.stdout!r}")
        log("play: the last measure played to its end, status 0")


if __name__ == "__main__":
    harness.script_main(__doc__, run_test)
