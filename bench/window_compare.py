"""The window side of bench/compare.py: kopa and milkytracker (Debian's, a yardstick only) run
under one private Xvfb screen (1024 x 768), with their sound going through the same ALSA file
plugin into a private JACK server on its dummy backend at 22050 Hz, the end-to-end tests' path.

Each session starts one program in a fresh temporary HOME and measures:

- start-up: from just before the fork to the first X screen grab (XGetImage of the whole root
  window, polled every 5 ms; a grab takes a few ms more) that differs from the empty screen:
  the first frame the program has put on the screen (milkytracker's is its splash picture).
- settling: the session waits until the program has used under 10 % of a core over the last
  second (its CPU read every 0.25 s), then 2 s more; that is where milkytracker's splash
  animation has ended. Then, for at most 8 s, until the program's sound stops (kopa closes its
  stream 5 s after its last job; milkytracker never stops its own). The wait is reported.
  milkytracker starts playing a module named on its command line at once, so its CPU never
  falls: playing sessions wait a fixed 8 s after its first frame instead, and kopa's playing
  sessions settle, press F2 and wait 2 s.
- CPU: user + system time of the whole process (/proc/PID/stat, threads that ended included)
  over a 10 s window, in percent of one core.
- sound: the bytes the ALSA file plugin wrote during that window, per second: the proof that
  the program's audio really runs at 22050 Hz (kopa writes 1 byte a frame, milkytracker 4, its
  16-bit stereo), and, while playing, that the sound is not silence.
- memory: VmHWM of /proc/PID/status at the end of the session (the peak resident size, which
  counts the pages of shared libraries it touched: Mesa's software OpenGL and LLVM are most of
  it for both programs) and RssAnon then (its private memory).

milkytracker reads its configuration from $HOME/.config/milkytracker/config, a file of
length-prefixed key and value strings, which this module writes: 22050 Hz, a buffer of 512 frames
(what PortAudio chooses for kopa here), scopes on or off. At its 48 kHz default it cannot open the
22050 Hz JACK dummy and shows an error dialog instead of running.
"""

import ctypes
import ctypes.util
import os
import random
import signal
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

SCREEN_W, SCREEN_H = 1024, 768
MEASURE_SECONDS = 10.0
SETTLED_CPU = 0.10
SETTLE_EXTRA = 2.0
SETTLE_LIMIT = 30.0
MILKY_BUFFER = 512
# milkytracker's splash animation ends 4 to 5 s after its first frame in the idle sessions.
PLAYING_SPLASH_WAIT = 8.0
# kopa stops its stream after 5 s without a job; milkytracker never stops its own.
IDLE_STOP_LIMIT = 8.0


class Screen:
    """Grabs of the root window through Xlib, to see the first frame as soon as it is there."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            harness.fail(f"cannot open X display {display}")
        self.root = self.x11.XDefaultRootWindow(self.dpy)
        self.background = self.grab()

    def grab(self):
        image = self.x11.XGetImage(self.dpy, self.root, 0, 0, SCREEN_W, SCREEN_H,
                                   0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            harness.fail("XGetImage of the root window failed")
        # XImage: width, height, xoffset, format (ints), then the data pointer; 32-bit pixels at
        # depth 24. The image is freed through its own destroy function (the XDestroyImage macro).
        data = ctypes.c_void_p.from_address(image + 16).value
        pixels = ctypes.string_at(data, SCREEN_W * SCREEN_H * 4)
        destroy = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)(
            ctypes.c_void_p.from_address(image + 96).value)
        destroy(image)
        return pixels

    def empty(self):
        """Whether the screen shows nothing but the root's own background."""
        return self.grab() == self.background


def cpu_seconds(pid):
    """CPU time of `pid` so far, in seconds, threads that have ended included: user + system
    from /proc/PID/stat (clock ticks, the kernel's exact sum rounded; 0.1 % of a core over
    10 s). Summing the live threads' own figures would lose a thread that ends, as kopa's audio
    threads do when it stops its stream."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def memory_kib(pid):
    """(VmHWM, RssAnon) of `pid` in KiB: the peak resident size, shared libraries included, and
    the private memory resident now."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value
    return int(fields["VmHWM"].split()[0]), int(fields["RssAnon"].split()[0])


def write_milky_config(home, scopes):
    items = {"VERSION": "66304", "MIXERFREQ": "22050", "BUFFERSIZE": str(MILKY_BUFFER),
             "AUDIODRIVER": "SDLAudio", "SCOPES": "1" if scopes else "0"}
    folder = os.path.join(home, ".config", "milkytracker")
    os.makedirs(folder, exist_ok=True)
    out = struct.pack("<i", len(items))
    for key, value in items.items():
        for text in (key.encode(), value.encode()):
            out += struct.pack("<i", len(text)) + text
    with open(os.path.join(folder, "config"), "wb") as f:
        f.write(out)


def window_of(pid, env, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--pid", str(pid), "--onlyvisible", "--name",
                                "."], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True).stdout.split()
        if found:
            return int(found[-1])
        time.sleep(0.1)
    harness.fail(f"no window of pid {pid} within {timeout} s")


def window_origin(window, env):
    out = subprocess.run(["xdotool", "getwindowgeometry", str(window)], env=env,
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    position = out.split("Position:")[1].split()[0]
    x, y = position.split(",")
    return int(x), int(y)


class Session:
    """One program started, measured and ended. `program` is "kopa" or "milkytracker";
    `song` is a file to open and play, or None for idle."""

    def __init__(self, tmp, env, screen, program, build, song=None, scopes=True):
        self.tmp, self.screen, self.program = tmp, screen, program
        home = os.path.join(tmp, f"home-{time.monotonic_ns()}")
        os.makedirs(home)
        self.capture = os.path.join(home, "capture.raw")
        self.env = dict(env, HOME=home, AUDIO_OUT_FILE=self.capture, SDL_VIDEODRIVER="x11")
        self.env.pop("XDG_RUNTIME_DIR", None)
        if program == "kopa":
            command = [os.path.join(build, "kopa")] + ([song] if song else [])
        else:
            write_milky_config(home, scopes)
            command = ["milkytracker"] + ([song] if song else [])
        self.log = open(os.path.join(home, "console.log"), "wb")
        harness.wait_until("the previous window to go", screen.empty, 20)
        start = time.monotonic()
        self.proc = subprocess.Popen(command, cwd=home, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        while screen.empty():
            if self.proc.poll() is not None:
                harness.fail(f"{program} ended with status {self.proc.returncode} at start")
            if time.monotonic() - start > 30:
                harness.fail(f"{program} drew nothing within 30 s")
            time.sleep(0.005)
        self.startup = time.monotonic() - start
        self.window = window_of(self.proc.pid, self.env)

    def play(self):
        """Starts the song in kopa (F2); milkytracker plays a module named on its command line
        from the start."""
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window)], env=self.env,
                       timeout=20, stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "key", "F2"], env=self.env, check=True)

    def capture_size(self):
        return os.path.getsize(self.capture) if os.path.exists(self.capture) else 0

    def settle(self):
        """Waits until the program has used under 10 % of a core over the last second, then 2 s
        more, then (for at most IDLE_STOP_LIMIT) until its sound has stopped if it stops it when
        idle; returns the seconds since the first frame."""
        begin = time.monotonic()
        samples = [(begin, cpu_seconds(self.proc.pid))]
        while True:
            time.sleep(0.25)
            now = time.monotonic()
            samples.append((now, cpu_seconds(self.proc.pid)))
            old = [s for s in samples if s[0] <= now - 1.0]
            if old and (samples[-1][1] - old[-1][1]) / (now - old[-1][0]) < SETTLED_CPU:
                break
            if now - begin > SETTLE_LIMIT:
                harness.fail(f"{self.program} kept above 10 % of a core for {SETTLE_LIMIT:.0f} s")
        time.sleep(SETTLE_EXTRA)
        deadline = time.monotonic() + IDLE_STOP_LIMIT
        size = self.capture_size()
        while time.monotonic() < deadline:
            time.sleep(0.5)
            if self.capture_size() == size:
                break
            size = self.capture_size()
        return time.monotonic() - begin

    def measure(self):
        """CPU in percent of a core and sound bytes per second over MEASURE_SECONDS, and whether
        the sound in that time held anything but silence."""
        size0 = os.path.getsize(self.capture) if os.path.exists(self.capture) else 0
        t0, c0 = time.monotonic(), cpu_seconds(self.proc.pid)
        time.sleep(MEASURE_SECONDS)
        t1, c1 = time.monotonic(), cpu_seconds(self.proc.pid)
        size1 = os.path.getsize(self.capture) if os.path.exists(self.capture) else 0
        with open(self.capture, "rb") if size1 else open(os.devnull, "rb") as f:
            f.seek(size0)
            sound = f.read(size1 - size0)
        # kopa's silence is the byte 127 (and PortAudio's priming 128); milkytracker's zeros.
        quiet = {127, 128} if self.program == "kopa" else {0}
        audible = any(b not in quiet for b in sound[::7])
        if self.proc.poll() is not None:
            harness.fail(f"{self.program} ended while being measured")
        return 100 * (c1 - c0) / (t1 - t0), (size1 - size0) / (t1 - t0), audible

    def end(self):
        """Ends the program (closing its window, then signals); returns memory_kib() of it."""
        memory = memory_kib(self.proc.pid)
        harness.close_window(self.env["DISPLAY"], self.window)
        for sig in (None, signal.SIGTERM, signal.SIGKILL):
            if sig:
                self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout=5)
                break
            except subprocess.TimeoutExpired:
                pass
        self.log.close()
        return memory


def idle_session(tmp, env, screen, program, build):
    s = Session(tmp, env, screen, program, build)
    settled = s.settle()
    cpu, rate, _ = s.measure()
    peak, anon = s.end()
    return {"startup": s.startup, "settled": settled, "cpu": cpu, "rate": rate, "peak": peak,
            "anon": anon}


def play_session(tmp, env, screen, program, build, song, scopes=True):
    s = Session(tmp, env, screen, program, build, song=song, scopes=scopes)
    if program == "kopa":
        s.settle()
        s.play()
        time.sleep(2)
    else:
        # Already playing, so its CPU never falls: a fixed wait past the splash instead.
        time.sleep(PLAYING_SPLASH_WAIT)
    cpu, rate, audible = s.measure()
    if not audible:
        harness.fail(f"{program} played only silence from {os.path.basename(song)}")
    peak, anon = s.end()
    return {"startup": s.startup, "cpu": cpu, "rate": rate, "peak": peak, "anon": anon}


def milkytracker_latency(tmp, env, server, keys_of, runs, silent_mod):
    """milkytracker's key to sound, as bench/audio_figures.py measures kopa's: a JACK client
    (jack_probe.py) takes its sound through ALSA's JACK plugin and timestamps the first sample
    after silence; the key goes through XTEST (`keys_of(display)`, a key sender) from this
    process. milkytracker plays the module named on its command line at once and keeps its
    stream running; the module here is silent, so its sound stays silence until a note key of
    the pattern editor (q, its C of the upper octave) plays instrument 1, a looped square wave,
    for as long as the key is held (0.3 s). Returns the times in seconds."""
    import jack_probe  # noqa: E402 (bench/, beside this file)
    home = os.path.join(tmp, f"home-latency-{time.monotonic_ns()}")
    os.makedirs(home)
    write_milky_config(home, False)
    conf = os.path.join(home, "asound-probe.conf")
    with open(conf, "w") as f:
        # Its 16-bit stereo, both channels into the probe's one port.
        f.write(jack_probe.ALSA_PROBE_CONF.replace("{ 0 kopa-probe:in }",
                                                   "{ 0 kopa-probe:in 1 kopa-probe:in }"))
    probe = jack_probe.Probe(server)
    menv = dict(env, HOME=home, ALSA_CONFIG_PATH=conf, SDL_VIDEODRIVER="x11")
    menv.pop("XDG_RUNTIME_DIR", None)
    proc = subprocess.Popen(["milkytracker", silent_mod], cwd=home, env=menv,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    times = []
    try:
        window = window_of(proc.pid, menv)
        # Past the splash, as in the idle sessions.
        time.sleep(PLAYING_SPLASH_WAIT)
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], env=menv,
                       timeout=20, stderr=subprocess.DEVNULL)
        keys = keys_of(menv["DISPLAY"])
        for _ in range(runs):
            # Keys land anywhere in the JACK cycle, not in step with the script's sleeps.
            time.sleep(0.5 + random.uniform(0, 0.05))
            t0 = probe.now()
            keys.press("q")
            time.sleep(0.3)
            keys.release()
            onset = probe.onset_after(t0)
            if onset is None:
                harness.fail("milkytracker: no sound within 0.3 s of its note key")
            times.append((onset - t0) / 1e6)
    finally:
        proc.kill()
        proc.wait(timeout=10)
        probe.close()
    return times


def run(build, tmp, ptf, mod, runs, log):
    """All window sessions, interleaved: for each JACK period, idle kopa and idle milkytracker;
    at 256 frames also kopa playing `ptf` and milkytracker playing `mod` with and without
    scopes. Returns {(what, program, period): [result, ...]}."""
    daemons = harness.Daemons()
    results = {}
    try:
        display = harness.start_xvfb(daemons, tmp, SCREEN_W, SCREEN_H)
        screen = Screen(display)
        conf = harness.write_alsa_conf(tmp)
        for period in (256, 1024):
            env = harness.start_jackd(daemons, tmp, f"kopa-compare-{os.getpid()}-{period}",
                                      period)
            env = dict(env, DISPLAY=display, ALSA_CONFIG_PATH=conf)
            jobs = [("idle", "kopa", lambda: idle_session(tmp, env, screen, "kopa", build)),
                    ("idle", "milkytracker",
                     lambda: idle_session(tmp, env, screen, "milkytracker", build))]
            if period == 256:
                jobs += [
                    ("play", "kopa", lambda: play_session(tmp, env, screen, "kopa", build, ptf)),
                    ("play", "milkytracker scopes on",
                     lambda: play_session(tmp, env, screen, "milkytracker", build, mod, True)),
                    ("play", "milkytracker scopes off",
                     lambda: play_session(tmp, env, screen, "milkytracker", build, mod, False))]
            for r in range(runs):
                # Interleaved, and each run starts with a different session.
                for what, program, job in jobs[r % len(jobs):] + jobs[:r % len(jobs)]:
                    result = job()
                    log(f"  {what} {program} at {period} frames: " +
                        ", ".join(f"{k} {v:.3f}" for k, v in result.items()))
                    results.setdefault((what, program, period), []).append(result)
            # This server's sessions are over; the next period gets its own server.
            name, proc = daemons.procs.pop()
            proc.send_signal(signal.SIGTERM)
            proc.wait(timeout=10)
    finally:
        daemons.stop()
    return results
