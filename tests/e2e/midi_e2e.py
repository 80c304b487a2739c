#!/usr/bin/env python3
"""End-to-end test of the MIDI keyboard: the real `kopa` under Xvfb with its sound and its MIDI
on a JACK dummy server (as kopa_e2e.py), and a small MIDI keyboard of the same library
(kopa-test-midi-keys) playing into it, without hardware:

  1. kopa says on the console that its input port is "KOPA"; the port is in JACK's graph only
     while there is a MIDI source to hear from (a client in the graph is woken every period);
  2. MIDI notes 60 62 64 played into it give the screen the keys e r t give (C3 D3 E3 in the
     first cells of "Voice 1"), and F1 then plays exactly the samples `kopa-cli replay` of e r t
     F1 produces; once the keyboard has gone, so has the port;
  3. with --midi-in NAME kopa connects to the source of that name, and its notes enter the same
     way; a note outside the keyboard is left out.

Usage: midi_e2e.py BUILD_DIR
"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import fail, log, wait_until  # noqa: E402
from kopa_e2e import Session, check_played, expected_pictures_and_audio  # noqa: E402

NOTES = [60, 62, 64]  # KOPA's C3 D3 E3: the keys e r t at octave 3


class Keyboard:
    """kopa-test-midi-keys, fed line by line."""

    def __init__(self, build, env, tmp, daemons, *args):
        self.proc = daemons.start(
            "midi-keys", [os.path.join(build, "tests", "kopa-test-midi-keys"), *args], env=env,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=open(os.path.join(tmp, "midi-keys.log"), "wb"))
        self.expect("ready")

    def expect(self, what):
        line = self.proc.stdout.readline().decode().strip()
        if line != what:
            fail(f"the MIDI keyboard said {line!r} instead of {what!r} (see midi-keys.log)")

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        self.expect(f"done {line}")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def console_says(session, text):
    return session.alive() and text in session.console()[0]


def kopa_port_there(env):
    ports = subprocess.run(["jack_lsp"], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True, timeout=10).stdout.split("\n")
    return "KOPA:KOPA" in ports


def run_test(build):
    harness.require_tools(["Xvfb", "xdotool", "jackd", "jack_wait", "jack_lsp", "import"])
    cli = os.path.join(build, "tools", "kopa-cli")
    with harness.session("midi", "kopa-midi-") as (daemons, tmp):
        start, typed, _, expected_audio = expected_pictures_and_audio(cli, tmp)
        display = harness.start_xvfb(daemons, tmp)
        env = harness.start_jackd(daemons, tmp, f"kopa-midi-{os.getpid()}")
        env = dict(env, DISPLAY=display, SDL_VIDEODRIVER="x11",
                   ALSA_CONFIG_PATH=harness.write_alsa_conf(tmp),
                   XDG_STATE_HOME=os.path.join(tmp, "state"))
        env.pop("XDG_RUNTIME_DIR", None)

        # The port KOPA, played into.
        s = Session("port", build, tmp, env, daemons)
        wait_until("the MIDI port on the console",
                   lambda: console_says(s, "MIDI in: port KOPA (JACK)"), 20)
        s.wait_for_picture("the start screen", start)
        wait_until("the audio stream to run", lambda: s.alive() and
                   len(s.capture_bytes()) > 8192, 20)
        if kopa_port_there(env):
            fail("KOPA:KOPA is in JACK's graph with no MIDI source to hear from")
        keyboard = Keyboard(build, env, tmp, daemons, "to", "KOPA")
        for note in NOTES:
            keyboard.send(f"note {note}")
            keyboard.send("wait 150")
        s.wait_for_picture("C3 D3 E3 after MIDI notes 60 62 64", typed)
        log("port: MIDI notes 60 62 64 show C3 D3 E3 in Voice 1, as e r t do")
        keyboard.close()
        wait_until("KOPA:KOPA to leave JACK's graph with the keyboard",
                   lambda: not kopa_port_there(env), 10)
        log("port: in JACK's graph only while a MIDI source is there")
        subprocess.run(["xdotool", "windowfocus", "--sync", str(s.window)], env=env,
                       timeout=20, stderr=subprocess.DEVNULL)
        s.keys("F1")
        check_played(s, expected_audio)
        s.keys("q", "y")
        s.wait_exit("q then y")

        # A named source that kopa connects to; a note outside the keyboard changes nothing.
        keyboard = Keyboard(build, env, tmp, daemons, "virtual", "test-keyboard")
        s = Session("source", build, tmp, env, daemons, ["--midi-in", "test-keyboard"])
        wait_until("the connection on the console",
                   lambda: console_says(s, "MIDI in: kopa-test-keys:test-keyboard (JACK)"), 20)
        s.wait_for_picture("the start screen", start)
        keyboard.send("note 12")
        for note in NOTES:
            keyboard.send(f"note {note}")
            keyboard.send("wait 150")
        # The status line says why note 12 was left out; the cells are those of e r t.
        wait_until("C3 D3 E3 from the named source", lambda: not harness.differing_pixels(
            harness.crop(s.shot(), 0, 0, 640, 14 * 16), harness.crop(typed, 0, 0, 640, 14 * 16)),
            20, interval=0.2)
        log("source: --midi-in connects to the named source; its notes enter as keys")
        keyboard.close()
        s.keys("q", "y")
        s.wait_exit("q then y")


if __name__ == "__main__":
    harness.script_main(__doc__, run_test)
