#!/usr/bin/env python3
"""End-to-end test of the real `kopa` program, the way a user meets it: a real SDL window on a
private X server (Xvfb), real key events (xdotool), and the real PortAudio stream, paced in real
time by a JACK dummy server and copied byte for byte into a file by ALSA's file plugin.

What it shows:
  1. the start banner and the audio lines reach standard output, in order;
  2. the window shows the start screen: pixel for pixel what `kopa-cli replay` draws offline,
     and read back as text: "TheSong", 0001/0001, octave 3 highlighted, v25, m37, the menu;
  3. typing e r t shows C3 D3 E3 in the first three cells of "Voice 1", and the notes are heard;
  4. F1 plays the measure: past the silence before it, the captured stream holds exactly the
     samples `kopa-cli replay` of the same keys produces on the offline device, then silence;
  5. q then y ends the program with status 0 and the stream closed without an error;
  6. closing the window ends it too;
  7. names typed into the save dialog arrive as the keyboard layout types them (xdotool type of
     punctuation, Shift+digits and non-ASCII), get the default extension, and the status line
     says "saved".

Every wait is for a condition with a bounded timeout. Missing tools fail the test.

Usage: kopa_e2e.py BUILD_DIR
"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import fail, log, wait_until  # noqa: E402
from screen_text import dump, read_text  # noqa: E402

BANNER = "--== KOPA v1.0 ==--"
AUDIO_LINES = ["--== Starting PortAudio ==--", "--== SUCCESS ==--"]
SILENCE, PRIMING = 0x7F, 0x80

# Keys as the program sees them: e r t, F1.
TYPED = ["press 69", "press 82", "press 84"]
PLAY = TYPED + ["press 112"]
AFTER_BLOCK_SECONDS = 3
QUIT_ASKED = PLAY + [f"wait {AFTER_BLOCK_SECONDS + 2}", "press 81"]

# (row, column, text, foreground, background) of the start screen; a space checks only the
# background.
START_SCREEN = [
    (1, 1, "TheSong", 11, 1),
    (1, 47, "0001", 14, 6), (1, 52, "/", 14, 6), (1, 54, "0001", 14, 6),
    (6, 2, "Voice 1", 10, 2), (8, 2, "Voice 2", 10, 2),
    (10, 2, "Voice 3", 10, 2), (12, 2, "Voice 4", 10, 2),
    (6, 13, ".. ", 2, 0), (6, 22, ".. ", 10, 0),
    (23, 50, " v25 ", 12, 0), (23, 54, " m37 ", 12, 0),
    (24, 51, "VOL", 1, 3), (24, 55, "MPM", 1, 3),
    (1, 62, "-- KOPA --------", 15, 1),
    (3, 61, " N ", 0, 7), (3, 65, "New", 15, 1), (4, 61, " L ", 0, 3), (4, 65, "Load", 15, 1),
    (3, 70, " S ", 0, 3), (3, 74, "Save", 15, 1), (4, 70, " Q ", 0, 7), (4, 74, "Quit", 15, 1),
    (6, 62, "-- MEASURE -----", 15, 1),
    (8, 61, " HOME/END ", 0, 7), (9, 63, "Start/End of", 15, 1),
    (10, 61, " PGUP/PGDN ", 0, 3), (11, 63, "Previous/Next", 15, 1),
    (12, 61, " INSERT/DELETE ", 0, 7), (13, 63, "Add/Remove", 15, 1),
    (14, 61, " F5/F7 ", 0, 3), (15, 63, "Copy/Paste", 15, 1),
    (17, 62, "-- TRACK ------", 15, 1),
    (19, 61, " F1 ", 0, 7), (19, 66, "Play Measure", 15, 1),
    (20, 61, " F2 ", 0, 3), (20, 66, "Play Track", 15, 1),
    (21, 61, " F3 ", 0, 7), (21, 66, "Name Track", 15, 1),
    (22, 61, " F4 ", 0, 3), (22, 66, "JAMM Mode", 15, 1),
    (23, 61, " F10 ", 0, 7), (23, 67, "Track 2 WAV", 15, 1),
] + [
    # The octave selector: octave 0 in colour 6, octave i in i + 8; octave 3 on grey (8).
    (23, 26 + 3 * i, f" {i} ", 6 if i == 0 else i + 8, 8 if i == 3 else 0) for i in range(7)
]

AFTER_TYPING = [
    # Notes of octave 3 in colour 11; the cursor (background 8) moved on to step 3.
    (6, 10, "C3 D3 E3 ", 11, 0),
    (6, 19, ".. ", 2, 8),
]


def text_problems(picture, expected):
    problems = []
    for row, column, text, fg, bg in expected:
        got, fgs, bgs = read_text(picture, row, column, len(text))
        want = text.replace("8", "B")  # one glyph serves both
        for i, ch in enumerate(want):
            ok = got[i] == ch and bgs[i] == bg and (ch == " " or fgs[i] == fg)
            if not ok:
                problems.append(f"row {row} column {column}: want {text!r} in {fg} on {bg}, "
                                f"read {got!r} in {fgs} on {bgs}")
                break
    return problems


class Session(harness.ProgramRun):
    """One run of the real program with its own capture file and console logs."""

    def __init__(self, tag, build, tmp, env, daemons, args=()):
        self.capture = os.path.join(tmp, f"{tag}-capture.raw")
        super().__init__(tag, build, tmp, dict(env, AUDIO_OUT_FILE=self.capture), daemons, args)
        self.window = self.wait_title("^KOPA$", "the window")

    def alive(self):
        if self.proc.poll() is not None:
            self.fail_with_logs(f"kopa ended early with status {self.proc.returncode}")
        return True

    def shot(self):
        self.alive()
        return harness.screenshot(self.env["DISPLAY"], self.tmp)

    def wait_for_picture(self, what, expected, timeout=30):
        """Waits until the screen is `expected` pixel for pixel; returns the screenshot."""
        last = [None]

        def same():
            last[0] = self.shot()
            return last[0] if not harness.differing_pixels(last[0], expected) else None
        try:
            return wait_until(what, same, timeout, interval=0.2)
        except harness.Failure as e:
            diff = harness.differing_pixels(last[0], expected)
            fail(f"{e}; differing pixels (x, y, screen, expected): {diff}\n"
                 f"screen as text:\n{dump(last[0])}")

    def check_console(self):
        out, err = self.console()
        lines = [line for line in out.splitlines() if line.strip()]
        want = [BANNER] + AUDIO_LINES
        found = [line for line in lines if line in want]
        if found != want:
            fail(f"{self.tag}: console lines {found} instead of {want} in this order; "
                 f"stdout was:\n{out}")
        for text in ("PortAudio error", "PRESS ANY KEY"):
            if text in out or text in err:
                fail(f"{self.tag}: {text!r} on the console:\n{out}{err}")
        if err.strip():
            log(f"{self.tag}: stderr lines (not failing): {err.strip()[:400]}")

    def capture_bytes(self):
        try:
            with open(self.capture, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""


def replay(cli, tmp, name, lines, *outputs):
    script = os.path.join(tmp, name + ".script")
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    args = [cli, "replay", script]
    for flag in outputs:
        args += [flag, os.path.join(tmp, f"{name}{'.png' if flag == '--frame' else '.raw'}")]
    done = subprocess.run(args, cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)
    if done.returncode != 0:
        fail(f"kopa-cli replay {name} failed ({done.returncode}): {done.stderr.decode()}")
    return [os.path.join(tmp, f"{name}{'.png' if flag == '--frame' else '.raw'}")
            for flag in outputs]


def expected_pictures_and_audio(cli, tmp):
    (start_png,) = replay(cli, tmp, "start", ["# nothing typed"], "--frame")
    (typed_png,) = replay(cli, tmp, "typed", TYPED, "--frame")
    (play_raw,) = replay(cli, tmp, "play", PLAY + [f"wait {AFTER_BLOCK_SECONDS + 2}"], "--audio")
    (asked_png,) = replay(cli, tmp, "asked", QUIT_ASKED, "--frame")
    start, typed = harness.read_png(start_png), harness.read_png(typed_png)
    with open(play_raw, "rb") as f:
        audio = f.read()
    first = next((i for i, b in enumerate(audio) if b != SILENCE), None)
    if first is None:
        fail("kopa-cli replay of e r t F1 produced only silence")
    last = len(audio) - next(i for i, b in enumerate(reversed(audio)) if b != SILENCE)
    block = audio[first:last]
    log(f"offline: measure block of {len(block)} samples after {first} samples of silence")
    # The measure's block, then silence for a while: the real stream must hold exactly this.
    expected_audio = block + bytes([SILENCE]) * (AFTER_BLOCK_SECONDS * harness.SAMPLE_RATE)
    return start, typed, harness.read_png(asked_png), expected_audio


def compare_with_frame_command(cli, tmp, start):
    """`kopa-cli frame` draws the start screen without the application; it must agree too."""
    out = os.path.join(tmp, "frame-command.png")
    done = subprocess.run([cli, "frame", out], cwd=tmp, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    if done.returncode != 0:
        fail(f"kopa-cli frame failed ({done.returncode}): {done.stderr.decode()}")
    diff = harness.differing_pixels(harness.read_png(out), start)
    if diff:
        fail(f"kopa-cli frame and the replayed start screen differ at {diff}")


def check_played(session, expected):
    def found():
        data = session.capture_bytes()
        at = data.find(expected)
        return (at, data) if at >= 0 else None
    try:
        at, data = wait_until("the measure's samples in the captured stream", found, 30,
                              interval=0.25)
    except harness.Failure:
        data = session.capture_bytes()
        head = expected[:64]
        near = data.find(head)
        fail(f"captured stream ({len(data)} bytes) does not hold the offline samples "
             f"({len(expected)} bytes); their first 64 bytes are at {near}")
    before = data[:at]
    if all(b in (SILENCE, PRIMING) for b in before):
        fail("the typed notes were not heard before the measure")
    tail = data[at + len(expected):]
    if any(b != SILENCE for b in tail):
        fail("the captured stream is not silent after the measure")
    log(f"F1: measure found at byte {at} of the stream, exactly as offline, then silence")


# Typed with `xdotool type` into the save dialog, and the file each must give.
TYPED_NAMES = [
    ("\u00fcn\u00ef \u6b4c song", "\u00fcn\u00ef \u6b4c song.ptf"),
    ("v1.2 final", "v1.2 final.ptf"),
    ("(a,b)~!@#", "(a,b)~!@#.ptf"),
]


def check_typed_names(build, tmp, env, daemons):
    s = Session("names", build, tmp, env, daemons)
    wait_until("the audio stream to run", lambda: s.alive() and
               len(s.capture_bytes()) > 8192, 20)
    subprocess.run(["xdotool", "windowfocus", "--sync", str(s.window)], env=env,
                   timeout=20, stderr=subprocess.DEVNULL)
    for typed, file_name in TYPED_NAMES:
        target = os.path.join(tmp, file_name)
        s.keys("s")
        time.sleep(0.5)
        # The name proposed from the last save is selected: typing replaces it.
        subprocess.run(["xdotool", "type", "--delay", "80", typed], env=env, check=True,
                       timeout=30)
        s.keys("Return")
        try:
            wait_until(f"{file_name!r} saved", lambda: s.alive() and os.path.exists(target), 20)
        except harness.Failure:
            saved = sorted(n for n in os.listdir(tmp) if n.endswith(".ptf"))
            s.fail_with_logs(f"typing {typed!r} did not save {file_name!r}; .ptf files: {saved}")
        log(f"names: typed {typed!r}, saved {file_name!r}")

        def says_saved():
            got, fgs, bgs = read_text(s.shot(), 15, 0, 6)
            return got == "saved " and fgs[0] == 7 and bgs[0] == 0
        wait_until("the status line to say saved", says_saved, 10, interval=0.2)
    s.keys("q")
    time.sleep(0.3)
    s.keys("y")
    s.wait_exit("q then y after saving")


def run_test(build):
    harness.require_tools(["Xvfb", "xdotool", "jackd", "jack_wait", "import"])
    cli = os.path.join(build, "tools", "kopa-cli")
    for program in (os.path.join(build, "kopa"), cli):
        if not os.access(program, os.X_OK):
            fail(f"{program} is not built")
    with harness.session("e2e", "kopa-e2e-") as (daemons, tmp):
        start, typed, asked, expected_audio = expected_pictures_and_audio(cli, tmp)
        problems = text_problems(start, START_SCREEN)
        if problems:
            fail("offline start screen: " + "; ".join(problems) + "\n" + dump(start))
        compare_with_frame_command(cli, tmp, start)

        display = harness.start_xvfb(daemons, tmp)
        env = harness.start_jackd(daemons, tmp, f"kopa-e2e-{os.getpid()}")
        # Unsaved work the sessions leave goes to the test's own folder.
        env = dict(env, DISPLAY=display, SDL_VIDEODRIVER="x11",
                   ALSA_CONFIG_PATH=harness.write_alsa_conf(tmp),
                   XDG_STATE_HOME=os.path.join(tmp, "state"))
        env.pop("XDG_RUNTIME_DIR", None)
        log(f"e2e: Xvfb on {display}, JACK server {env['JACK_DEFAULT_SERVER']}")

        # A session typed and played, ended by q then y.
        s = Session("keys", build, tmp, env, daemons)
        shot = s.wait_for_picture("the start screen", start)
        problems = text_problems(shot, START_SCREEN)
        if problems:
            fail("start screen: " + "; ".join(problems))
        log("keys: start screen shown, pixel for pixel and as text")
        wait_until("the audio stream to run", lambda: s.alive() and
                   len(s.capture_bytes()) > 8192, 20)

        subprocess.run(["xdotool", "windowfocus", "--sync", str(s.window)], env=env,
                       timeout=20, stderr=subprocess.DEVNULL)
        s.keys("e", "r", "t")
        shot = s.wait_for_picture("C3 D3 E3 after typing e r t", typed)
        problems = text_problems(shot, AFTER_TYPING)
        if problems:
            fail("after e r t: " + "; ".join(problems))
        log("keys: e r t shows C3 D3 E3 in Voice 1")

        s.keys("F1")
        check_played(s, expected_audio)

        s.keys("q")
        s.wait_for_picture("the quit question", asked)
        s.keys("y")
        s.wait_exit("q then y")
        s.check_console()
        # Up to the closed stream's last byte: the measure once, silence after it, no click.
        data = s.capture_bytes()
        at = data.find(expected_audio)
        if at < 0 or any(b != SILENCE for b in data[at + len(expected_audio):]):
            fail("after the program ended, the captured stream is not the measure then silence")
        if any(proc.poll() is not None for name, proc in daemons.procs if name == "jackd"):
            fail("the JACK server ended with the program's stream")

        check_typed_names(build, tmp, env, daemons)

        # A session ended by closing the window.
        c = Session("close", build, tmp, env, daemons)
        c.wait_for_picture("the start screen", start)
        wait_until("the audio stream to run", lambda: c.alive() and
                   len(c.capture_bytes()) > 8192, 20)
        harness.close_window(display, c.window)
        c.wait_exit("closing the window")
        c.check_console()
        if any(b not in (SILENCE, PRIMING) for b in c.capture_bytes()):
            fail("a session with no key pressed put sound into the stream")
        log("e2e: passed")


if __name__ == "__main__":
    harness.script_main(__doc__, run_test)
