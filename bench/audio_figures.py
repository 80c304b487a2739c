#!/usr/bin/env python3
"""Three figures of the real `kopa` under Xvfb with its audio on a JACK dummy server:

startup  time from exec to the first frame on the screen: the X screen is polled (XGetImage of
         a few pixels, about 1 ms a poll) until they show the start screen that
         `kopa-cli frame` draws.
idle     CPU of the process (user + system, all threads) over S seconds while nobody touches
         it, after a settling time long enough for an idle stream to have stopped. Two clocks:
         /proc/PID/stat in clock ticks (10 ms) and the sum of every thread's
         /proc/PID/task/*/schedstat run time (nanoseconds).
latency  key to sound, measured outside kopa: e is typed (a note on step 0), the stream is
         left idle until it stops, then F1 is sent. The keys go through the XTEST extension
         from this script's own connection to the X server (libXtst through ctypes), so no
         process start is in the figure: the figure runs from just before the key press is
         sent to the X server to the first sound. A JACK client of the script's own
         (jack_probe.py), to which ALSA's JACK plugin connects kopa's stream, timestamps on
         JACK's clock the first sample that is neither silence (127) nor PortAudio's priming
         (128). The X server, SDL's event delivery and kopa's main loop are in the figure. The
         same is measured with the stream running, and after a key that plays nothing (an
         arrow) sent `--ahead` seconds before F1 on an idle stream, and after the window gets
         the focus `--ahead` seconds before F1 on an idle stream. kopa's own trace
         (KOPA_TRACE_LATENCY=1) is given beside each.

With --native-jack kopa runs with KOPA_AUDIO=jack (a client of the JACK server itself), and the
probe connects kopa's ports to itself as they appear.

Usage: audio_figures.py BUILD_DIR [startup|idle|latency ...] [--period N] [--runs N]
       [--seconds S] [--settle S] [--ahead S] [--native-jack]
"""

import argparse
import ctypes
import ctypes.util
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
from harness import Daemons, fail, log  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jack_probe  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint8)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """A connection to the X server that reads single pixels of the root window."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x = self.x11
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(_XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            fail(f"cannot open X display {display}")
        self.root = x.XDefaultRootWindow(self.dpy)

    def pixel(self, px, py):
        image = self.x11.XGetImage(self.dpy, self.root, px, py, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        data = image.contents.data
        rgb = (data[2], data[1], data[0])
        self.x11.XFree(data)
        self.x11.XFree(image)
        return rgb


class Keys:
    """Key presses sent through the XTEST extension on a connection of this process's own."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        x = self.x11
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            fail(f"cannot open X display {display}")

    def press(self, name):
        """Sends the press of key `name` (an X keysym name) and flushes it to the server."""
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.x11.XFlush(self.dpy)
        self.code = code

    def release(self):
        self.xtst.XTestFakeKeyEvent(self.dpy, self.code, 0, 0)
        self.x11.XSync(self.dpy, 0)

    def key(self, name):
        self.press(name)
        self.release()


def probe_pixels(start):
    """Pixels of the start screen whose colour is neither black nor white (Xvfb's empty root is a
    black-and-white weave), spread over the screen."""
    w, h, rgb = start
    found = []
    for py in range(0, h, 23):
        for px in range(0, w, 37):
            c = tuple(rgb[(py * w + px) * 3:(py * w + px) * 3 + 3])
            if c not in ((0, 0, 0), (255, 255, 255)):
                found.append((px, py, c))
    if len(found) < 8:
        fail("the start screen has too few coloured pixels to probe")
    return found[::max(1, len(found) // 24)]


def kopa(build, tmp, env, capture=os.devnull, stderr=subprocess.DEVNULL):
    # A HOME of the run's own: the work kopa keeps when it is ended stays out of the user's.
    env = {k: v for k, v in env.items() if not k.startswith("XDG_")}
    return subprocess.Popen([os.path.join(build, "kopa")], cwd=tmp,
                            env=dict(env, AUDIO_OUT_FILE=capture, HOME=tmp),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)


def end(proc):
    proc.terminate()
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def wait_window(env):
    subprocess.run(["xdotool", "search", "--sync", "--name", "^KOPA$"], env=env,
                   stdout=subprocess.DEVNULL, timeout=30, check=True)


def startup(build, tmp, env, runs):
    out = os.path.join(tmp, "start.png")
    subprocess.run([os.path.join(build, "tools", "kopa-cli"), "frame", out], check=True,
                   stdout=subprocess.DEVNULL, timeout=60)
    probes = probe_pixels(harness.read_png(out))
    screen = Screen(env["DISPLAY"])
    times = []
    for _ in range(runs):
        t0 = time.monotonic()
        proc = kopa(build, tmp, env)
        try:
            while not all(screen.pixel(px, py) == c for px, py, c in probes):
                if proc.poll() is not None:
                    fail(f"kopa ended during start-up (status {proc.returncode})")
                if time.monotonic() - t0 > 30:
                    fail("no start screen within 30 s")
                time.sleep(0.001)
            times.append(time.monotonic() - t0)
        finally:
            end(proc)
        time.sleep(0.5)
    log("start-up, exec to first frame (ms): " + ", ".join(f"{1000 * t:.0f}" for t in times))
    return statistics.median(times)


def proc_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def thread_ns(pid):
    out = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                ns = int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                out[f"{f.read().strip()}/{task}"] = ns
        except FileNotFoundError:
            pass
    return out


def idle(build, tmp, env, runs, seconds, settle):
    figures = []
    for _ in range(runs):
        proc = kopa(build, tmp, env)
        try:
            wait_window(env)
            time.sleep(settle)
            n0, p0, t0 = thread_ns(proc.pid), proc_ticks(proc.pid), time.monotonic()
            time.sleep(seconds)
            n1, p1, t1 = thread_ns(proc.pid), proc_ticks(proc.pid), time.monotonic()
            if proc.poll() is not None:
                fail(f"kopa ended during the measurement (status {proc.returncode})")
            span = t1 - t0
            per = {n: (v - n0.get(n, 0)) / 1e9 / span * 100 for n, v in n1.items()}
            gone = [n for n in n0 if n not in n1]
            ticks = 100 * (p1 - p0) / span
            precise = sum(per.values())
            log(f"idle: {ticks:.2f} % (ticks), {precise:.3f} % (schedstat, {len(n1)} threads"
                + (f", {len(gone)} ended" if gone else "") + "): "
                + ", ".join(f"{n} {v:.3f}" for n, v in sorted(per.items(), key=lambda i: -i[1]) if v >= 0.001))
            figures.append((ticks, precise))
        finally:
            end(proc)
    return (statistics.median(t for t, _ in figures), statistics.median(p for _, p in figures))


def traced_lines(path, seen):
    """The key-to-sound lines kopa has written since the first `seen`."""
    with open(path, errors="replace") as f:
        lines = [line.strip() for line in f if line.startswith("latency: ")]
    return lines[seen:]


def latency(build, tmp, env, server, runs, settle, ahead, period_s=0.05):
    trace = os.path.join(tmp, "latency.err")
    conf = os.path.join(tmp, "asound-probe.conf")
    with open(conf, "w") as f:
        f.write(jack_probe.ALSA_PROBE_CONF)
    probe = jack_probe.Probe(server, follow="PortAudio" if env.get("KOPA_AUDIO") == "jack"
                             else None)
    keys = Keys(env["DISPLAY"])
    proc = kopa(build, tmp, dict(env, KOPA_TRACE_LATENCY="1", ALSA_CONFIG_PATH=conf),
                stderr=open(trace, "w"))
    # (name, wait before, what comes `ahead` seconds before F1)
    cases = (("after idle", settle, None), ("stream running", 0.5, None),
             ("after idle, an arrow key first", settle, "Right"),
             ("after idle, the focus first", settle, "focus"))
    results = {case: [] for case, _, _ in cases}
    traced = {case: [] for case in results}
    seen = 0
    try:
        wait_window(env)
        time.sleep(1)
        wid = subprocess.run(["xdotool", "search", "--name", "^KOPA$"], env=env,
                             stdout=subprocess.PIPE, check=True).stdout.split()[0]

        def focus():
            subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env,
                           stderr=subprocess.DEVNULL, timeout=20)

        focus()
        keys.key("e")
        keys.key("Home")
        # A window of another client's own to take the focus away from kopa's and give it back.
        other = subprocess.Popen(["xmessage", "-geometry", "+700+0", "focus"], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            other_wid = harness.wait_until("the other window", lambda: subprocess.run(
                ["xdotool", "search", "--class", "xmessage"], env=env, stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL).stdout.split()[:1], 20)[0]
            for _ in range(runs):
                for case, wait, first in cases:
                    if first == "focus":
                        subprocess.run(["xdotool", "windowfocus", "--sync", other_wid], env=env,
                                       stderr=subprocess.DEVNULL, timeout=20)
                    time.sleep(wait)
                    if first == "focus":
                        focus()
                        time.sleep(ahead)
                    elif first:
                        keys.key(first)
                        time.sleep(ahead)
                    # Keys land anywhere in the JACK cycle, not in step with the script's sleeps.
                    time.sleep(random.uniform(0, period_s))
                    t0 = probe.now()
                    keys.press("F1")
                    keys.release()
                    while (onset := probe.onset_after(t0)) is None:
                        if probe.now() - t0 > 10e6:
                            fail(f"{case}: no sound within 10 s of F1")
                        time.sleep(0.001)
                    results[case].append((onset - t0) / 1e6)
                    # Stop the measure, so the next case starts from silence; not before kopa
                    # has run a pass after the job's first buffer and told its trace (its
                    # next key starts a new one), which a native client's sound can precede.
                    time.sleep(0.05)
                    keys.key("Escape")
                    if first and first != "focus":
                        keys.key("Left")
                    time.sleep(0.2)
                    lines = traced_lines(trace, seen)
                    seen += len(lines)
                    if len(lines) != 1:
                        fail(f"{case}: {len(lines)} key-to-sound lines from kopa for one F1")
                    traced[case].append(lines[0])
        finally:
            end(other)
    finally:
        end(proc)
        probe.close()
    figures = {}
    for case, times in results.items():
        log(f"latency, {case} (ms): " + ", ".join(f"{1000 * t:.0f}" for t in times))
        for line in traced[case]:
            log(f"  in kopa: {line[len('latency: '):]}")
        inside = [float(line.rsplit("key to sound ", 1)[1].split()[0]) / 1000
                  for line in traced[case]]
        figures[case] = (statistics.median(times), max(times), statistics.median(inside))
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("what", nargs="*", default=["startup", "idle", "latency"])
    parser.add_argument("--period", type=int, default=256)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--settle", type=float, default=8)
    parser.add_argument("--ahead", type=float, default=0.3)
    parser.add_argument("--native-jack", action="store_true",
                        help="kopa with KOPA_AUDIO=jack: a client of the JACK server itself")
    args = parser.parse_args()
    build = os.path.abspath(args.build)

    def body():
        harness.require_tools(["Xvfb", "xdotool", "xmessage", "jackd", "jack_wait"])
        tmp = tempfile.mkdtemp(prefix="kopa-figures-")
        daemons = Daemons()
        try:
            display = harness.start_xvfb(daemons, tmp)
            server = f"kopa-figures-{os.getpid()}"
            env = harness.start_jackd(daemons, tmp, server, args.period)
            env = dict(env, DISPLAY=display, SDL_VIDEODRIVER="x11",
                       ALSA_CONFIG_PATH=harness.write_alsa_conf(tmp))
            env.pop("XDG_RUNTIME_DIR", None)
            if args.native_jack:
                env["KOPA_AUDIO"] = "jack"
            print(f"JACK dummy at {args.period}-frame periods"
                  + (", kopa a JACK client itself" if args.native_jack else ""))
            if "startup" in args.what:
                t = startup(build, tmp, env, max(args.runs, 5))
                print(f"start-up, exec to first frame: median {1000 * t:.0f} ms")
            if "idle" in args.what:
                ticks, precise = idle(build, tmp, env, args.runs, args.seconds, args.settle)
                print(f"idle CPU over {args.seconds:.0f} s after {args.settle:.0f} s: median "
                      f"{ticks:.2f} % (clock ticks), {precise:.3f} % (schedstat) of one core")
            if "latency" in args.what:
                for case, (t, worst, inside) in latency(build, tmp, env, server, args.runs,
                                                        args.settle, args.ahead,
                                                        args.period / 22050).items():
                    print(f"key to sound, {case}: median {1000 * t:.0f} ms (slowest "
                          f"{1000 * worst:.0f}) from the key sent to X to the first sound "
                          f"reaching a JACK client; {1000 * inside:.0f} ms in kopa (key event "
                          f"to the first buffer with the job, plus that buffer's delay as the "
                          f"stream reports it)")
        finally:
            daemons.stop()

    harness.main_guard(body)


if __name__ == "__main__":
    main()
