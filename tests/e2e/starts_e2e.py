#!/usr/bin/env python3
"""End-to-end test of how the real `kopa` starts, ends and keeps its sound, under Xvfb with its
audio on a JACK dummy server (as kopa_e2e.py):

  1. no display: one line "cannot open the window: ..." and status 1 within 5 s, and with no
     sound device either nothing about sound after it;
  2. no audio device: the start lines and "PortAudio error: ...", then the editor all the same
     with "no sound device: ..."; editing goes on, and once a sound server starts the device is
     found ("sound device found") and F1 plays the measure;
  3. --no-audio: the window opens without PortAudio, playback keys are silent, q y ends it;
  4. a song whose read would wait (/proc/kmsg, a FIFO nobody writes to): the window opens with
     the load's failure line, and SIGTERM, SIGINT and SIGHUP each end the program within 1 s;
  5. idle: a stream with nothing to play stops (the capture stops growing); the next F1 starts
     it again and plays exactly the measure's samples;
  6. the JACK server killed while a measure plays: "audio lost: ..." and q y ends the program
     within 2 s with status 0;
  7. the same, then a new server: "audio back", and F1 plays the measure again.

Usage: starts_e2e.py BUILD_DIR
"""

import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import fail, log, wait_until  # noqa: E402
from kopa_e2e import (BANNER, PRIMING, SILENCE, Session, check_played,  # noqa: E402
                      expected_pictures_and_audio)

NO_AUDIO_HINT = "start with --no-audio to edit without sound"
PRESS_ANY_KEY = "--== PRESS ANY KEY ==--"
NO_SERVER = "kopa-e2e-no-server"


def run_briefly(build, tmp, env, timeout=10):
    """Runs kopa to its end; returns (status, seconds, stdout, stderr)."""
    start = time.monotonic()
    try:
        done = subprocess.run([os.path.join(build, "kopa")], cwd=tmp, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        fail(f"kopa still ran after {timeout} s")
    return (done.returncode, time.monotonic() - start, done.stdout.decode(errors="replace"),
            done.stderr.decode(errors="replace"))


def check_no_display(build, tmp):
    base = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR")}
    # A working sound device (ALSA's null device), so that the window is what fails; then none.
    conf = os.path.join(tmp, "asound-null.conf")
    with open(conf, "w") as f:
        f.write("pcm.!default { type null }\n")
    base.update(ALSA_CONFIG_PATH=conf, JACK_DEFAULT_SERVER=NO_SERVER)
    no_sound = {"ALSA_CONFIG_PATH": harness.write_alsa_conf(tmp)}
    for name, extra in (("DISPLAY unset", {}), ("DISPLAY of no server", {"DISPLAY": ":9876"}),
                        ("DISPLAY unset, no sound device", no_sound)):
        status, seconds, out, err = run_briefly(build, tmp, dict(base, **extra))
        lines = [line for line in err.splitlines() if line.strip()]
        window_lines = [line for line in lines if line.startswith("cannot open the window: ")]
        if status != 1 or seconds > 5 or len(window_lines) != 1:
            fail(f"no display ({name}): status {status} after {seconds:.1f} s, stderr:\n{err}"
                 f"stdout:\n{out}")
        # The start line comes before the window is tried; nothing about sound after it.
        for said in ("PortAudio error", "no sound device", NO_AUDIO_HINT, PRESS_ANY_KEY):
            if said in out or said in err:
                fail(f"no display ({name}): {said!r} printed after the window failed:\n"
                     f"stdout:\n{out}stderr:\n{err}")
        log(f"no display ({name}): status 1 after {seconds:.2f} s: {window_lines[0]!r}")


def check_no_audio(build, tmp, env, daemons, expected):
    name = f"kopa-starts-late-{os.getpid()}"
    s = Session("no-sound", build, tmp, dict(env, JACK_DEFAULT_SERVER=name), daemons)
    wait_until("'no sound device' on the console",
               lambda: s.alive() and "no sound device: " in s.console()[1], 10)
    out, err = s.console()
    lines = [line for line in out.splitlines() if line.strip()]
    if (lines[:2] != [BANNER, "--== Starting PortAudio ==--"] or len(lines) < 3
            or not lines[2].startswith("PortAudio error: ")
            or NO_AUDIO_HINT in out or PRESS_ANY_KEY in out):
        s.fail_with_logs("no audio device: not the start lines, the error and the editor")
    log(f"no audio device: the editor runs; {err.strip().splitlines()[-1]!r}")
    subprocess.run(["xdotool", "windowfocus", "--sync", str(s.window)], env=s.env, timeout=20,
                   stderr=subprocess.DEVNULL)
    s.keys("e", "r", "t")
    s.wait_title("^KOPA \\*$", "editing without sound")
    harness.start_jackd(daemons, tmp, name)
    started = time.monotonic()
    # Information, so on the standard output.
    wait_until("'sound device found' on the console",
               lambda: s.alive() and "sound device found" in s.console()[0], 15)
    log(f"no audio device: found {time.monotonic() - started:.2f} s after a server started")
    s.keys("F1")
    wait_until("the measure's samples once a device was found",
               lambda: s.capture_bytes().find(expected) >= 0, 30, interval=0.25)
    s.keys("q", "y")
    s.wait_exit("q then y after the sound device was found")
    log("no audio device: F1 plays the measure exactly as offline")


def check_without_audio(build, tmp, env, daemons):
    s = Session("no-audio", build, tmp, env, daemons, args=["--no-audio"])
    subprocess.run(["xdotool", "windowfocus", "--sync", str(s.window)], env=env, timeout=20,
                   stderr=subprocess.DEVNULL)
    s.keys("e", "F1")
    time.sleep(0.5)
    s.keys("F2")
    time.sleep(0.5)
    s.alive()
    s.keys("q", "y")
    s.wait_exit("q then y without audio")
    out, err = s.console()
    if "PortAudio" in out or s.capture_bytes():
        fail(f"--no-audio opened the audio device:\n{out}{err}")
    log("--no-audio: the editor ran without PortAudio; q y ended it")


def check_blocking_files(build, tmp, env, daemons):
    fifo = os.path.join(tmp, "nobody-writes.ptf")
    os.mkfifo(fifo)
    cases = [(fifo, signal.SIGINT)]
    if os.access("/proc/kmsg", os.R_OK):
        cases += [("/proc/kmsg", signal.SIGTERM), ("/proc/kmsg", signal.SIGHUP)]
    for path, number in cases:
        tag = f"blocking-{os.path.basename(path)}-{number.name}"
        s = harness.ProgramRun(tag, build, tmp, env, daemons, ["--no-audio", path])
        s.wait_title("^KOPA", "the window, with a song whose read would wait")
        wait_until("the load's failure line", lambda: f"cannot load {path}: " in s.console()[1],
                   10)
        sent = time.monotonic()
        s.proc.send_signal(number)
        s.wait_exit(number.name, -number, timeout=10)
        took = time.monotonic() - sent
        if took > 1:
            fail(f"{tag}: {took:.2f} s from {number.name} to the end")
        log(f"{tag}: '{s.console()[1].strip().splitlines()[-1]}'; {number.name} ended it in "
            f"{took:.2f} s")


def wait_stream_stopped(s, timeout):
    """Waits until the capture stops growing for a second; returns its size then."""
    last = [-1, time.monotonic()]

    def still():
        size = len(s.capture_bytes())
        now = time.monotonic()
        if size != last[0]:
            last[0], last[1] = size, now
            return None
        return size if now - last[1] >= 1.0 else None
    return wait_until("the idle stream to stop", still, timeout, interval=0.1)


def check_jack_clients(s, when):
    """The JACK clients open in kopa, by the semaphores their library maps: the one of ALSA's
    plugin while the stream runs and none once it is closed; never one of PortAudio's own
    JACK host API, which would stay in the server's graph from start to end."""
    with open(f"/proc/{s.proc.pid}/maps") as f:
        names = {line.split("/dev/shm/", 1)[1].strip() for line in f if "/dev/shm/jack_sem." in line}
    clients = sorted(n for n in names if n.split("_", 1)[1].rsplit("_", 1)[-1].startswith("kopa"))
    portaudio = sorted(n for n in names if n.endswith("_PortAudio"))
    if portaudio:
        fail(f"{when}: PortAudio's own JACK client is open: {portaudio}")
    if (when == "running") != bool(clients):
        fail(f"{when}: the JACK clients of kopa's stream are {clients or 'none'}")
    log(f"{when}: JACK clients in kopa: {clients or 'none'}; none of PortAudio's own")


def check_idle(build, tmp, env, daemons, expected):
    s = Session("idle", build, tmp, env, daemons)
    wait_until("the audio stream to run", lambda: s.alive() and len(s.capture_bytes()) > 8192,
               20)
    check_jack_clients(s, "running")
    size = wait_stream_stopped(s, 15)
    check_jack_clients(s, "idle")
    seconds = size / harness.SAMPLE_RATE
    log(f"idle: the stream stopped after {size} bytes ({seconds:.1f} s of silence)")
    subprocess.run(["xdotool", "windowfocus", "--sync", str(s.window)], env=env, timeout=20,
                   stderr=subprocess.DEVNULL)
    s.keys("e", "r", "t", "F1")
    check_played(s, expected)
    s.keys("q", "y")
    s.wait_exit("q then y")
    s.check_console()


def kill_server_while_playing(s, env, daemons):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(s.window)], env=env, timeout=20,
                   stderr=subprocess.DEVNULL)
    wait_until("the audio stream to run", lambda: s.alive() and len(s.capture_bytes()) > 8192,
               20)
    s.keys("e", "r", "t", "F1")
    wait_until("the measure to play", lambda: any(b not in (SILENCE, PRIMING)
                                                  for b in s.capture_bytes()), 10)
    # The newest server is the one this session plays to.
    for i in reversed(range(len(daemons.procs))):
        name, proc = daemons.procs[i]
        if name == "jackd" and proc.poll() is None:
            proc.kill()
            proc.wait()
            daemons.procs.pop(i)
            break
    else:
        fail("no JACK server to kill")
    killed = time.monotonic()
    wait_until("'audio lost' on the console", lambda: s.alive() and "audio lost: " in
               s.console()[1], 10)
    log(f"{s.tag}: 'audio lost' {time.monotonic() - killed:.2f} s after the server was killed")


def check_loss_then_quit(build, tmp, env, daemons):
    s = Session("lost", build, tmp, env, daemons)
    kill_server_while_playing(s, env, daemons)
    asked = time.monotonic()
    s.keys("q", "y")
    s.wait_exit("q then y with the server gone", timeout=10)
    took = time.monotonic() - asked
    if took > 2:
        fail(f"q y took {took:.2f} s to end the program with its server gone")
    log(f"lost: q y ended the program {took:.2f} s after q was sent")
    # A server killed outright keeps its slot in the machine's JACK registry until a server of
    # the same name starts again; this one is ended cleanly with the other daemons.
    harness.start_jackd(daemons, tmp, env["JACK_DEFAULT_SERVER"])


def check_loss_then_back(build, tmp, env, daemons, jack_name, expected):
    env = dict(env, **harness.start_jackd(daemons, tmp, jack_name))
    s = Session("back", build, tmp, env, daemons)
    kill_server_while_playing(s, env, daemons)
    harness.start_jackd(daemons, tmp, jack_name)  # also frees the killed one's registry slot
    restarted = time.monotonic()
    # Information, so on the standard output.
    wait_until("'audio back' on the console", lambda: s.alive() and "audio back" in
               s.console()[0], 15)
    log(f"back: 'audio back' {time.monotonic() - restarted:.2f} s after the new server started")
    mark = len(s.capture_bytes())
    s.keys("F1")

    def found():
        data = s.capture_bytes()
        start = mark if len(data) >= mark else 0  # the file plugin may begin the file anew
        return data.find(expected, start) >= 0
    wait_until("the measure's samples after the server came back", found, 30, interval=0.25)
    log("back: F1 plays the measure again, exactly as offline")
    s.keys("q", "y")
    s.wait_exit("q then y after the server came back")


def run_test(build):
    harness.require_tools(["Xvfb", "xdotool", "jackd", "jack_wait", "import"])
    cli = os.path.join(build, "tools", "kopa-cli")
    for program in (os.path.join(build, "kopa"), cli):
        if not os.access(program, os.X_OK):
            fail(f"{program} is not built")
    with harness.session("starts", "kopa-starts-") as (daemons, tmp):
        _, _, _, expected = expected_pictures_and_audio(cli, tmp)
        check_no_display(build, tmp)

        display = harness.start_xvfb(daemons, tmp)
        jack_name = f"kopa-starts-{os.getpid()}"
        env = harness.start_jackd(daemons, tmp, jack_name)
        env = dict(env, DISPLAY=display, SDL_VIDEODRIVER="x11",
                   ALSA_CONFIG_PATH=harness.write_alsa_conf(tmp))
        env.pop("XDG_RUNTIME_DIR", None)
        check_without_audio(build, tmp, env, daemons)
        check_blocking_files(build, tmp, env, daemons)
        check_idle(build, tmp, env, daemons, expected)
        check_loss_then_quit(build, tmp, env, daemons)  # ends the server
        check_loss_then_back(build, tmp, env, daemons, jack_name + "-b", expected)
        # Last: the server it starts would be the newest, which the loss checks kill.
        check_no_audio(build, tmp, env, daemons, expected)
        log("starts: passed")


if __name__ == "__main__":
    harness.script_main(__doc__, run_test)
