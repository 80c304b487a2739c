#!/usr/bin/env python3
"""Unsaved work kept by the real `kopa` under Xvfb, keys through xdotool.

Every session types the same keys; `kopa-cli replay` of those keys saves the song they make,
and every kept copy must equal it byte for byte.
  1. closing the window keeps the work in the recovery folder;
  2. so does SIGTERM (the program then ends by that signal);
  3. after SIGKILL the copy written once the autosave delay passed is there;
  4. the next start announces each copy left by a program no longer running, and --recover
     opens the newest as the edited song (title "KOPA *"), taking its file over as its own;
  5. q with nothing to lose ends at once and keeps nothing; q answered y after changes removes
     the copy already written;
  6. `kopa SONG.ptf` opens the song (title "KOPA - SONG.ptf", nothing to lose, so q ends at
     once); a song that cannot be loaded gives the load failure line and the new song;
  7. a lost X server (Xvfb killed) still leaves the copy up to date.

The recovery folder is the test's own ($XDG_STATE_HOME); the autosave delay is shortened through
KOPA_AUTOSAVE_SECONDS where a session waits for it. Sound is not judged here, so the stream goes to
ALSA's null device: no JACK server, which a client killed with SIGKILL would leave unable to
leave the machine's JACK registry.

Usage: recovery_e2e.py BUILD_DIR
"""

import os
import re
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import fail, log, wait_until  # noqa: E402

# e r t, Insert, Page Down, u, Shift+i: notes in two measures, a delayed one among them.
XDOTOOL_KEYS = ["e", "r", "t", "Insert", "Next", "u", "shift+i"]
REPLAY_KEYS = ["press 69", "press 82", "press 84", "press 155", "press 34", "press 85",
               "down 16", "press 73", "up 16"]
COPY_NAME = re.compile(r"^kopa-\d{8}T\d{6}Z-(\d+)\.ptf$")
LEFTOVER_LINE = re.compile(r"^unsaved work from \d{4}-\d\d-\d\d \d\d:\d\d kept in (.+)$")


class Kopa(harness.ProgramRun):
    """One run of the real program with its own console logs."""

    key_delay = 80

    def __init__(self, tag, build, tmp, env, daemons, args=(), title="^KOPA$"):
        super().__init__(tag, build, tmp, env, daemons, args)
        self.window = self.wait_title(title, "the window")
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)], env=env,
                       timeout=20, stderr=subprocess.DEVNULL)

    def type_session(self):
        self.keys(*XDOTOOL_KEYS)
        self.wait_title("^KOPA \\*$", "unsaved changes marked after typing")

    def copy_path(self, folder):
        return os.path.join(folder, next(
            (n for n in os.listdir(folder) if (m := COPY_NAME.match(n))
             and int(m.group(1)) == self.proc.pid), "none"))

    def announced(self):
        out, _ = self.console()
        return sorted(m.group(1) for line in out.splitlines()
                      if (m := LEFTOVER_LINE.match(line)))


def read(path):
    with open(path, "rb") as f:
        return f.read()


NULL_AUDIO_CONF = """\
pcm.!default {
    type file
    slave { pcm { type null } }
    file "/dev/null"
    format "raw"
}
"""


def expected_song(cli, tmp):
    script = os.path.join(tmp, "keys.script")
    with open(script, "w") as f:
        f.write("\n".join(REPLAY_KEYS) + "\n")
    out = os.path.join(tmp, "expected.ptf")
    done = subprocess.run([cli, "replay", script, "--save", out], cwd=tmp,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if done.returncode != 0:
        fail(f"kopa-cli replay failed ({done.returncode}): {done.stderr.decode()}")
    return read(out)


def copies(folder):
    return sorted(n for n in os.listdir(folder) if COPY_NAME.match(n)) \
        if os.path.isdir(folder) else []


def run_test(build):
    harness.require_tools(["Xvfb", "xdotool"])
    cli = os.path.join(build, "tools", "kopa-cli")
    with harness.session("recovery", "kopa-recovery-e2e-") as (daemons, tmp):
        song = expected_song(cli, tmp)
        state = os.path.join(tmp, "state")
        folder = os.path.join(state, "kopa", "recovery")
        display = harness.start_xvfb(daemons, tmp)
        alsa_conf = os.path.join(tmp, "asound-null.conf")
        with open(alsa_conf, "w") as f:
            f.write(NULL_AUDIO_CONF)
        env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11", XDG_STATE_HOME=state,
                   ALSA_CONFIG_PATH=alsa_conf)
        env.pop("XDG_RUNTIME_DIR", None)
        env.pop("KOPA_AUTOSAVE_SECONDS", None)
        quick = dict(env, KOPA_AUTOSAVE_SECONDS="1")

        # 1. Closing the window.
        a = Kopa("close", build, tmp, env, daemons)
        a.type_session()
        if copies(folder):
            a.fail_with_logs("a copy was written before the 10 s autosave delay passed")
        harness.close_window(display, a.window)
        a.wait_exit("closing the window")
        path_a = a.copy_path(folder)
        if not os.path.exists(path_a) or read(path_a) != song:
            a.fail_with_logs(f"the kept copy {path_a} is not the song the keys make")
        if os.stat(folder).st_mode & 0o777 != 0o700:
            fail(f"{folder} has mode {oct(os.stat(folder).st_mode & 0o777)}, not 0700")
        if f"unsaved work kept in {path_a}" not in a.console()[0]:
            a.fail_with_logs("no console line names the kept copy")
        log("close: the copy equals the replayed song")

        # 2. SIGTERM; this start announces the first copy.
        b = Kopa("sigterm", build, tmp, env, daemons)
        if b.announced() != [path_a]:
            b.fail_with_logs(f"announced {b.announced()} instead of {[path_a]}")
        b.type_session()
        b.proc.send_signal(signal.SIGTERM)
        b.wait_exit("SIGTERM", -signal.SIGTERM)
        path_b = b.copy_path(folder)
        if not os.path.exists(path_b) or read(path_b) != song:
            b.fail_with_logs("after SIGTERM the kept copy is not the song the keys make")
        if any(not COPY_NAME.match(n) for n in os.listdir(folder)):
            b.fail_with_logs(f"something besides copies in the folder: {os.listdir(folder)}")
        log("SIGTERM: the copy equals the replayed song")

        # 3. SIGKILL once the (shortened) delay passed.
        c = Kopa("sigkill", build, tmp, quick, daemons)
        c.type_session()
        wait_until("the autosaved copy", lambda: os.path.exists(c.copy_path(folder))
                   and read(c.copy_path(folder)) == song, 15)
        path_c = c.copy_path(folder)
        c.proc.kill()
        c.proc.wait()
        if read(path_c) != song:
            fail("after SIGKILL the copy is not the song the keys make")
        os.utime(path_c)  # the newest, even on a coarse clock
        log("SIGKILL: the autosaved copy equals the replayed song")

        # 4. --recover opens the newest and takes its file over.
        d = Kopa("recover", build, tmp, env, daemons, ["--recover"], title="^KOPA \\*$")
        if d.announced() != sorted([path_a, path_b]):
            d.fail_with_logs(f"announced {d.announced()} instead of the two older copies")
        path_d = d.copy_path(folder)
        if os.path.exists(path_c) or not os.path.exists(path_d) or read(path_d) != song:
            d.fail_with_logs("the recovered copy was not taken over as this program's own")
        d.keys("q")
        d.wait_title("^KOPA \\*$", "the quit question leaves the title")
        d.keys("Escape")
        harness.close_window(display, d.window)
        d.wait_exit("closing the window")
        if read(path_d) != song:
            fail("the recovered song was not kept again on close")
        log("--recover: the newest copy is the edited song, kept again on close")

        # 5. q with nothing to lose, then q answered y after an autosave.
        e = Kopa("quit-clean", build, tmp, quick, daemons)
        before = copies(folder)
        e.keys("q")
        e.wait_exit("q with nothing to lose")
        if copies(folder) != before:
            fail("q with nothing to lose changed the recovery folder")
        f = Kopa("quit-yes", build, tmp, quick, daemons)
        f.type_session()
        wait_until("the autosaved copy", lambda: os.path.exists(f.copy_path(folder)), 15)
        path_f = f.copy_path(folder)
        f.keys("q", "y")
        f.wait_exit("q answered y")
        if os.path.exists(path_f):
            fail("the copy stayed after the user let the changes go")
        log("q: nothing kept without changes, the copy removed after y")

        # 6. A song named on the command line.
        h = Kopa("open", build, tmp, env, daemons, ["expected.ptf"], title="^KOPA - expected.ptf$")
        h.keys("q")
        h.wait_exit("q after opening a song")
        if "TheSong : 2 measures loaded ..." not in h.console()[0]:
            h.fail_with_logs("no loaded line for the song named on the command line")
        m = Kopa("open-missing", build, tmp, env, daemons, ["missing.ptf"],
                 title="^KOPA - missing.ptf$")
        m.keys("q")
        m.wait_exit("q after a song that could not be loaded")
        if f"cannot load {os.path.join(tmp, 'missing.ptf')}" not in m.console()[1] and \
                "cannot load missing.ptf" not in m.console()[1]:
            m.fail_with_logs("no load failure line for a missing song")
        log("SONG.ptf: opened at start; a missing one gives its failure line")

        # 7. The X server goes away (last: the display is gone after it).
        g = Kopa("x-lost", build, tmp, env, daemons)
        g.type_session()
        xvfb = next(proc for name, proc in daemons.procs if name == "Xvfb")
        xvfb.kill()
        xvfb.wait()
        try:
            g.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            g.fail_with_logs("did not end within 20 s after the X server went away")
        path_g = g.copy_path(folder)
        if not os.path.exists(path_g) or read(path_g) != song:
            g.fail_with_logs("after the X server went away the copy is not the song the keys make")
        log(f"X server lost: ended with status {g.proc.returncode}, the copy kept")
        log("recovery: passed")


if __name__ == "__main__":
    harness.script_main(__doc__, run_test)
