"""Shared pieces of the end-to-end tests: a private X server and JACK server, the ALSA
configuration that tees the program's audio into a file, bounded waits, and pictures as raw RGB.

Every daemon is started here, kept by its PID and ended by that PID; nothing system-wide changes,
and of the machine's JACK servers only the ones a test started under its own name are touched.
"""

import contextlib
import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zlib

WIDTH, HEIGHT = 640, 400
SAMPLE_RATE = 22050  # the program's output rate (SAMPLE_RATE in audio/audio_constants.h)


class Failure(Exception):
    """A check of the test failed; the message says which and why."""


def fail(message):
    raise Failure(message)


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def wait_until(what, condition, timeout, interval=0.05):
    """Polls `condition` until it returns something true; fails naming `what` after `timeout`
    seconds. Returns the condition's value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            fail(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def require_tools(names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        fail("missing tools: " + ", ".join(missing)
             + " (./scripts/setup.sh installs them: xvfb xauth xdotool imagemagick jackd2)")


def alsa_plugin_dir():
    """The folder with the ALSA plugin modules, found the way alsa-lib's own build names it."""
    for d in ("/usr/lib/x86_64-linux-gnu/alsa-lib", "/usr/lib/aarch64-linux-gnu/alsa-lib",
              "/usr/lib64/alsa-lib", "/usr/lib/alsa-lib"):
        if os.path.exists(os.path.join(d, "libasound_module_pcm_jack.so")):
            return d
    fail("the ALSA JACK plugin (libasound_module_pcm_jack.so) is missing: "
         "install libasound2-plugins (./scripts/setup.sh does)")


class Daemons:
    """Owns the processes a test starts; stop() ends each by its PID, newest first."""

    def __init__(self):
        self.procs = []

    def start(self, name, args, **kwargs):
        proc = subprocess.Popen(args, **kwargs)
        self.procs.append((name, proc))
        return proc

    def stop(self):
        for name, proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    log(f"{name} (pid {proc.pid}) ignored SIGTERM; killing it")
                    proc.kill()
                    proc.wait()
        self.procs.clear()


def start_xvfb(daemons, tmp, width=WIDTH, height=HEIGHT):
    """Starts Xvfb on a free display number of its own choosing; returns the DISPLAY value."""
    rfd, wfd = os.pipe()
    daemons.start("Xvfb", ["Xvfb", "-displayfd", str(wfd), "-screen", "0",
                           f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
                  pass_fds=(wfd,), stdout=subprocess.DEVNULL,
                  stderr=open(os.path.join(tmp, "xvfb.log"), "wb"))
    os.close(wfd)
    number = b""
    deadline = time.monotonic() + 20
    os.set_blocking(rfd, False)
    while not number.endswith(b"\n"):
        if time.monotonic() > deadline:
            fail("Xvfb did not report its display within 20 s (see xvfb.log)")
        try:
            chunk = os.read(rfd, 64)
        except BlockingIOError:
            chunk = None
        if chunk == b"":
            fail("Xvfb ended before reporting its display (see xvfb.log)")
        if chunk:
            number += chunk
        else:
            time.sleep(0.05)
    os.close(rfd)
    return ":" + number.decode().strip()


def running_jack_servers():
    """The -n names of every jackd running on the machine."""
    names = set()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if args and os.path.basename(args[0]) == b"jackd" and b"-n" in args:
            at = args.index(b"-n") + 1
            if at < len(args):
                names.add(args[at].decode(errors="replace"))
    return names


def jack_socket(name):
    """The socket a JACK server of this name and user listens on while it runs."""
    return os.path.join("/dev/shm", f"jack_{name}_{os.getuid()}_0")


def free_stale_jack_slot(tmp, name):
    """A JACK server killed with SIGKILL keeps its slot in the machine's registry (room for eight
    servers) and its socket until a server of the same name starts and stops cleanly. Does that
    for `name` only: a name of this test's own (the callers put their PID in it), about to be
    started, whose earlier server is gone (the loss tests kill theirs). Of other names, only the
    servers of ended runs are freed (orphaned_jack_servers)."""
    if not os.path.exists(jack_socket(name)) or name in running_jack_servers():
        return
    log(f"freeing the JACK registry slot of our stopped server {name!r}")
    release_jack_slot(tmp, name)


def release_jack_slot(tmp, name):
    """Frees the slot of the stopped server `name`."""
    # The first start after a crash may only clear the dead server's leftovers and refuse
    # ("already active"); the second then takes the slot and gives it back.
    for _ in range(3):
        cycle_jack_server(tmp, name)
        if not os.path.exists(jack_socket(name)):
            break


def stale_jack_servers():
    """Names of servers that are gone but still hold their registry slot (anybody's)."""
    try:
        entries = os.listdir("/dev/shm")
    except OSError:
        return []
    suffix = f"_{os.getuid()}_0"
    running = running_jack_servers()
    return sorted(e[len("jack_"):-len(suffix)] for e in entries
                  if e.startswith("jack_") and e.endswith(suffix)
                  and e[len("jack_"):-len(suffix)] not in running)


def orphaned_jack_servers():
    """Stopped servers of this project's own runs (tests and benchmarks name theirs
    "kopa-WHAT-PID...") whose run has ended too: nobody will start them again or free their
    slot, so a later run may. Servers of other names, and of runs still alive, are left alone."""
    orphans = []
    for name in stale_jack_servers():
        parts = name.split("-")
        pid = next((p for p in parts[2:] if p.isdigit()), None) if parts[0] == "kopa" else None
        if pid is not None and not os.path.exists(f"/proc/{pid}"):
            orphans.append(name)
    return orphans


def cycle_jack_server(tmp, name):
    """Starts a JACK dummy server under `name` and stops it cleanly."""
    env = dict(os.environ, JACK_DEFAULT_SERVER=name, JACK_NO_AUDIO_RESERVATION="1")
    proc = subprocess.Popen(["jackd", "--no-realtime", "-n", name, "-d", "dummy"], env=env,
                            stdout=open(os.path.join(tmp, "jackd-stale.log"), "ab"),
                            stderr=subprocess.STDOUT)
    try:
        subprocess.run(["jack_wait", "-w", "-t", "5", "-s", name], env=env, timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        pass
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def start_jackd(daemons, tmp, name, period=256):
    """Starts a JACK server on its dummy backend at the program's rate and `period` frames per
    cycle under `name`, a private server name (the caller's PID in it), and waits until it accepts
    clients. Returns the environment that reaches it and no other server."""
    free_stale_jack_slot(tmp, name)
    # The registry has room for eight servers; runs killed before they could stop theirs must
    # not use it up for good.
    for orphan in orphaned_jack_servers():
        log(f"freeing the JACK registry slot of the ended run's server {orphan!r}")
        release_jack_slot(tmp, orphan)
    env = dict(os.environ, JACK_DEFAULT_SERVER=name, JACK_NO_AUDIO_RESERVATION="1")
    daemons.start("jackd", ["jackd", "--no-realtime", "-n", name, "-d", "dummy",
                            "-r", str(SAMPLE_RATE), "-p", str(period)],
                  env=env, stdout=open(os.path.join(tmp, "jackd.log"), "wb"),
                  stderr=subprocess.STDOUT)
    try:
        subprocess.run(["jack_wait", "-w", "-s", name], env=env, timeout=20, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except (subprocess.TimeoutExpired, subprocess.CalledProcessError):
        stale = stale_jack_servers()
        hint = (f"; {len(stale)} stopped servers of other names still hold registry slots "
                f"({', '.join(stale)}), which this harness leaves alone" if stale else "")
        fail(f"the JACK dummy server did not come up within 20 s (see jackd.log){hint}")
    return env


ALSA_JACK_CONF = """\
pcm.!default {
    type file
    slave.pcm {
        type plug
        slave.pcm {
            type jack
            playback_ports { 0 system:playback_1 }
            capture_ports  { 0 system:capture_1 }
        }
    }
    file {
        @func getenv
        vars [ AUDIO_OUT_FILE ]
        default "/dev/null"
    }
    format "raw"
    perm 0644
}
"""


def write_alsa_conf(tmp):
    """An ALSA configuration of the test's own: the default device writes every byte played to
    $AUDIO_OUT_FILE and hands it on to the JACK server, which paces it in real time."""
    alsa_plugin_dir()
    path = os.path.join(tmp, "asound-jack.conf")
    with open(path, "w") as f:
        f.write(ALSA_JACK_CONF)
    return path


# ---- pictures -------------------------------------------------------------------------------

def read_ppm(data):
    """Binary PPM (P6, maxval 255) to (width, height, RGB bytes)."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        fail("screenshot is not an 8-bit binary PPM")
    w, h = int(fields[1]), int(fields[2])
    pos += 1
    return w, h, data[pos:pos + w * h * 3]


def read_png(path):
    """A non-interlaced 8-bit RGB or RGBA PNG to (width, height, RGB bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path}: not a PNG file")
    pos, idat, w, h, ctype = 8, b"", 0, 0, 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            w, h = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            depth, ctype, interlace = body[8], body[9], body[12]
            if depth != 8 or ctype not in (2, 6) or interlace:
                fail(f"{path}: only 8-bit RGB/RGBA non-interlaced PNG is read here")
        elif kind == b"IDAT":
            idat += body
    bpp = 3 if ctype == 2 else 4
    raw = zlib.decompress(idat)
    stride = w * bpp
    out = bytearray()
    prev = bytearray(stride)
    for y in range(h):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if bpp == 3:
            out += line
        else:
            for x in range(w):
                out += line[x * 4:x * 4 + 3]
    return w, h, bytes(out)


def crop(picture, x0, y0, w, h):
    pw, _, rgb = picture
    rows = [rgb[((y0 + y) * pw + x0) * 3:((y0 + y) * pw + x0 + w) * 3] for y in range(h)]
    return w, h, b"".join(rows)


def differing_pixels(a, b, limit=5):
    """The first few pixels where two pictures of the same size differ, as (x, y, rgb_a, rgb_b)."""
    aw, ah, argb = a
    bw, bh, brgb = b
    if (aw, ah) != (bw, bh):
        return [("size", (aw, ah), (bw, bh))]
    found = []
    if argb == brgb:
        return found
    for i in range(0, len(argb), 3):
        if argb[i:i + 3] != brgb[i:i + 3]:
            found.append((i // 3 % aw, i // 3 // aw, argb[i:i + 3].hex(), brgb[i:i + 3].hex()))
            if len(found) == limit:
                break
    return found


def screenshot(display, tmp):
    """The X screen's top-left 640 x 400 pixels, read exactly as Xvfb holds them."""
    result = subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8",
                             "ppm:-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    if result.returncode != 0:
        fail("import could not read the screen: " + result.stderr.decode(errors="replace"))
    return crop(read_ppm(result.stdout), 0, 0, WIDTH, HEIGHT)


# ---- X window closing -------------------------------------------------------------------------

class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def close_window(display, window_id):
    """Asks the window to close the way a window manager's close button does: a WM_DELETE_WINDOW
    client message (xdotool of this vintage has no command for it)."""
    name = ctypes.util.find_library("X11")
    if not name:
        fail("libX11 not found for sending WM_DELETE_WINDOW")
    x11 = ctypes.CDLL(name)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        fail(f"cannot open X display {display}")
    event = _XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window_id
    event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x11.XSendEvent(dpy, window_id, 0, 0, ctypes.byref(event))
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


class ProgramRun:
    """One run of the real program under a test's daemons, with its console kept in files; the
    checks every end-to-end script makes of it."""

    def __init__(self, tag, build, tmp, env, daemons, args=()):
        self.tag, self.tmp, self.env = tag, tmp, env
        self.stdout_path = os.path.join(tmp, f"{tag}-stdout.txt")
        self.stderr_path = os.path.join(tmp, f"{tag}-stderr.txt")
        # Kept with the daemons so that a failing check never leaves the program running.
        self.proc = daemons.start(
            "kopa", [os.path.join(build, "kopa"), *args], cwd=tmp, env=env,
            stdin=subprocess.DEVNULL, stdout=open(self.stdout_path, "wb"),
            stderr=open(self.stderr_path, "wb"))
        log(f"{tag}: kopa started, pid {self.proc.pid}")

    def wait_title(self, pattern, what):
        """The id of the first window whose title matches `pattern`, waited for up to 30 s."""
        try:
            found = subprocess.run(["xdotool", "search", "--sync", "--name", pattern],
                                   env=self.env, stdout=subprocess.PIPE, timeout=30)
        except subprocess.TimeoutExpired:
            self.fail_with_logs(f"no window titled {pattern!r} ({what}) within 30 s")
        ids = found.stdout.split()
        if found.returncode != 0 or not ids:
            self.fail_with_logs(f"no window titled {pattern!r} ({what})")
        log(f"{self.tag}: window {ids[0].decode()} mapped ({what})")
        return int(ids[0])

    key_delay = 60  # ms between the keys xdotool sends

    def keys(self, *names, delay=None):
        subprocess.run(["xdotool", "key", "--delay", str(delay or self.key_delay), *names],
                       env=self.env, check=True, timeout=30)

    def wait_exit(self, what, expected_status=0, timeout=20):
        try:
            status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail_with_logs(f"kopa did not end within {timeout} s after {what}")
        log(f"{self.tag}: kopa ended with status {status} after {what}")
        if status != expected_status:
            self.fail_with_logs(f"kopa ended with status {status} after {what}, "
                                f"not {expected_status}")

    def console(self):
        with open(self.stdout_path, errors="replace") as f:
            out = f.read()
        with open(self.stderr_path, errors="replace") as f:
            err = f.read()
        return out, err

    def fail_with_logs(self, message):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        out, err = self.console()
        fail(f"{self.tag}: {message}\n--- stdout:\n{out}--- stderr:\n{err}")


@contextlib.contextmanager
def session(name, prefix):
    """The working folder and the daemons of one test: the daemons are stopped at the end, and
    the folder is removed when the test passed and kept (and named) when it did not."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    log(f"{name}: working in {tmp}")
    daemons = Daemons()
    passed = False
    try:
        yield daemons, tmp
        passed = True
    finally:
        daemons.stop()
        if passed:
            shutil.rmtree(tmp, ignore_errors=True)
        else:
            log(f"{name}: logs, captures and screenshots kept in {tmp}")


def script_main(doc, run_test):
    """The command line of a test script: one argument, the build folder."""
    if len(sys.argv) != 2:
        print(doc.strip().splitlines()[-1], file=sys.stderr)
        sys.exit(2)
    main_guard(lambda: run_test(os.path.abspath(sys.argv[1])))


def main_guard(run):
    """Runs a test body; a Failure prints one line and exits 1."""
    try:
        run()
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr, flush=True)
        sys.exit(1)
