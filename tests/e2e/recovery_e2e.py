#!/usr/bin/env python3
"""Unsaved work kept by the real `kopa` under Xvfb, keys through xdotool.

Every session types the same keys; `kopa-cli replay` of those keys saves the song they make,
and every kept copy must equal it byte for byte.
  1. closing the window keeps the work in the recovery folder;
  2. so does SIGTERM (the program then ends by that signal);
  3. after SIGKILL the copy written once the autosave delay passed is there;
  4. the next start announces each copy left by a program no longer running, and --recover
     opens the newest as the edited song (title "KOPA *"), taking its file over as its own;
     without --recover the newest copy's line names F8, which opens it the same way;
  5. q with nothing to lose ends at once and keeps nothing; q answered y after changes removes
     the copy already written;
  6. `kopa SONG.ptf` opens the song (title "KOPA - SONG.ptf", nothing to lose, so q ends at
     once); a song that cannot be loaded gives the load failure line and the new song;
  7. --recover with a newest copy that cannot be loaded opens the newest one that can, and
     says which it skipped;
  8. a recovery folder that cannot take the copy (a full 1 MiB tmpfs, XDG_STATE_HOME naming a
     file): the copy goes to the fallback folder ($XDG_RUNTIME_DIR/kopa-recovery) and back to
     the folder once it has room; the last line names the file that holds the work, and when no
     place takes it, says so and the status is 1;
  9. a lost X server (Xvfb killed) still leaves the copy up to date.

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
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import fail, log, wait_until  # noqa: E402

# e r t, Insert, Page Down, u, Shift+i: notes in two measures, a delayed one among them.
XDOTOOL_KEYS = ["e", "r", "t", "Insert", "Next", "u", "shift+i"]
REPLAY_KEYS = ["press 69", "press 82", "press 84", "press 155", "press 34", "press 85",
               "down 16", "press 73", "up 16"]
COPY_NAME = re.compile(r"^kopa-\d{8}T\d{6}Z-(\d+)\.ptf$")
LEFTOVER_LINE = re.compile(
    r"^unsaved work from \d{4}-\d\d-\d\d \d\d:\d\d kept in (.+?)( \(F8 opens it\))?$")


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
        names = os.listdir(folder) if os.path.isdir(folder) else []
        return os.path.join(folder, next(
            (n for n in names if (m := COPY_NAME.match(n))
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


def ended_pid():
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


def plant_copy(folder, data, age):
    """A copy left by a program that ended, `age` seconds old."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    path = os.path.join(folder, f"kopa-20261222T093112Z-{ended_pid()}.ptf")
    with open(path, "wb") as f:
        f.write(data)
    when = time.time() - age
    os.utime(path, (when, when))
    return path


def last_line(text):
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else ""


def check_recover_skips_broken(build, tmp, env, daemons, song, display):
    state = os.path.join(tmp, "state-broken")
    folder = os.path.join(state, "kopa", "recovery")
    good = plant_copy(folder, song, 120)
    broken = plant_copy(folder, b"\xff\xff\xff\x7f garbage", 60)
    r = Kopa("recover-broken", build, tmp, dict(env, XDG_STATE_HOME=state), daemons,
             ["--recover"], title="^KOPA \\*$")
    out, err = r.console()
    if f"skipped unsaved work from " not in err or broken not in err:
        r.fail_with_logs("the copy that cannot be loaded was not named as skipped")
    if os.path.exists(good) or read(r.copy_path(folder)) != song:
        r.fail_with_logs("the newest copy that loads was not recovered")
    harness.close_window(display, r.window)
    r.wait_exit("closing the window")
    if not os.path.exists(broken):
        fail("the copy that cannot be loaded was removed")
    log("--recover: a broken newest copy skipped, the one before it recovered")


def fill(path):
    """Writes into `path` until its filesystem is full."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    try:
        while True:
            os.write(fd, b"\0" * 4096)
    except OSError:
        pass
    finally:
        os.close(fd)


def check_no_room(build, tmp, env, daemons, song, display):
    full = os.path.join(tmp, "full")
    os.makedirs(full)
    mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", full],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if mount.returncode != 0:
        log(f"no room: skipped, cannot mount a tmpfs: {mount.stdout.decode().strip()}")
        return
    try:
        runtime = os.path.join(tmp, "runtime")
        os.mkdir(runtime, 0o700)
        fallback = os.path.join(runtime, "kopa-recovery")
        folder = os.path.join(full, "kopa", "recovery")
        quick = dict(env, XDG_STATE_HOME=full, XDG_RUNTIME_DIR=runtime, KOPA_AUTOSAVE_SECONDS="1")
        filler = os.path.join(full, "filler")

        # The autosave fails, goes to the fallback folder; room is made; the window closed.
        fill(filler)
        a = Kopa("full-freed", build, tmp, quick, daemons)
        a.type_session()
        wait_until("the autosaved copy in the fallback folder, and the line that says so",
                   lambda: os.path.exists(a.copy_path(fallback))
                   and f"unsaved work kept in {a.copy_path(fallback)}" in a.console()[1], 15)
        os.unlink(filler)
        harness.close_window(display, a.window)
        a.wait_exit("closing the window with room made")
        kept = a.copy_path(folder)
        if last_line(a.console()[0]) != f"unsaved work kept in {kept}" or read(kept) != song:
            a.fail_with_logs("the work is not in the recovery folder the last line names")
        if os.path.exists(a.copy_path(fallback)):
            a.fail_with_logs("the older copy in the fallback folder was left behind")
        os.unlink(kept)
        log("no room: the autosave went to the fallback folder, the end to the folder")

        # Still full at the end: the fallback folder holds the work.
        fill(filler)
        b = Kopa("full", build, tmp, quick, daemons)
        b.type_session()
        harness.close_window(display, b.window)
        b.wait_exit("closing the window on a full disk")
        kept = b.copy_path(fallback)
        if last_line(b.console()[0]) != f"unsaved work kept in {kept}" or read(kept) != song:
            b.fail_with_logs("the work is not in the fallback folder the last line names")
        log(f"no room: the work kept in {kept}")

        # No fallback either (TMPDIR names a file): the last line says the work is lost.
        nowhere = os.path.join(tmp, "not-a-folder")
        with open(nowhere, "w") as f:
            f.write("x")
        lost = dict(quick, TMPDIR=nowhere)
        lost.pop("XDG_RUNTIME_DIR")
        c = Kopa("nowhere", build, tmp, lost, daemons)
        c.type_session()
        harness.close_window(display, c.window)
        c.wait_exit("closing the window with nowhere to keep the work", 1)
        out, err = c.console()
        if "unsaved work kept" in out or last_line(err) != "unsaved work could not be kept":
            c.fail_with_logs("the end did not say that the work could not be kept")
        log("no room anywhere: 'unsaved work could not be kept', status 1")
    finally:
        subprocess.run(["umount", full])

    # XDG_STATE_HOME naming a file.
    state_file = os.path.join(tmp, "state-file")
    with open(state_file, "w") as f:
        f.write("x")
    d = Kopa("state-file", build, tmp, dict(env, XDG_STATE_HOME=state_file,
                                            XDG_RUNTIME_DIR=runtime), daemons)
    d.type_session()
    harness.close_window(display, d.window)
    d.wait_exit("closing the window with XDG_STATE_HOME naming a file")
    kept = d.copy_path(fallback)
    if last_line(d.console()[0]) != f"unsaved work kept in {kept}" or read(kept) != song:
        d.fail_with_logs("the work is not in the fallback folder the last line names")
    log("XDG_STATE_HOME naming a file: the work kept in the fallback folder")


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

        # 4b. Without --recover the announcement of the newest copy names F8, which opens it.
        k = Kopa("recover-key", build, tmp, env, daemons)
        offered = wait_until("the announcement naming F8", lambda: [
            line for line in k.console()[0].splitlines() if line.endswith("(F8 opens it)")], 15)
        if len(offered) != 1 or LEFTOVER_LINE.match(offered[0]).group(1) != path_d:
            k.fail_with_logs(f"the newest copy {path_d} is not offered with F8: {offered}")
        k.keys("F8")
        k.wait_title("^KOPA \\*$", "F8 opening the newest copy")
        path_k = k.copy_path(folder)
        if os.path.exists(path_d) or not os.path.exists(path_k) or read(path_k) != song:
            k.fail_with_logs("the copy F8 opened was not taken over as this program's own")
        harness.close_window(display, k.window)
        k.wait_exit("closing the window")
        log("F8: the announced newest copy opened, as --recover opens it")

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

        # 7. and 8.
        check_recover_skips_broken(build, tmp, env, daemons, song, display)
        check_no_room(build, tmp, env, daemons, song, display)

        # 9. The X server goes away (last: the display is gone after it).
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
