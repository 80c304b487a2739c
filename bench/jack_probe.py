"""A JACK client that receives a program's sound and timestamps, on JACK's clock, the first
sample of each sound that follows silence: the measuring end of key-to-sound figures taken from
outside the program.

Its input port is `kopa-probe:in`; the ALSA configuration of the session (ALSA_PROBE_CONF) makes
ALSA's JACK plugin connect the program's stream to it whenever the stream opens. A sample is
sound when it is neither the program's centre level (127, -1/128 as the plugin's float) nor
PortAudio's priming (128, 0.0). The time of a sample is the moment it reaches this client, on
JACK's clock (jack_get_time() in the client's process callback, which runs after the program's
in the same cycle), plus its offset in the buffer: in microseconds of CLOCK_MONOTONIC, the
clock of time.monotonic().

A program that is a JACK client itself (kopa with KOPA_AUDIO=jack) is followed instead: every
output port of a client whose name starts with `follow` is connected to the probe as soon as it
appears (looked for every millisecond), so a port made by a stream reopened on a key is
connected within about a millisecond of its registration.
"""

import array
import ctypes
import ctypes.util
import threading
import time

PROBE_PORT = "kopa-probe:in"

ALSA_PROBE_CONF = """\
pcm.!default {
    type plug
    slave.pcm {
        type jack
        playback_ports { 0 kopa-probe:in }
        capture_ports  { 0 system:capture_1 }
    }
}
"""

_QUIET = (-1.0 / 128.0, 0.0)
_PROCESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_uint32, ctypes.c_void_p)


class Probe:
    def __init__(self, server_name, rest_periods=4, follow=None):
        jack = ctypes.CDLL(ctypes.util.find_library("jack"))
        jack.jack_client_open.restype = ctypes.c_void_p
        jack.jack_client_open.argtypes = [ctypes.c_char_p, ctypes.c_int,
                                          ctypes.POINTER(ctypes.c_int), ctypes.c_char_p]
        jack.jack_port_register.restype = ctypes.c_void_p
        jack.jack_port_register.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                            ctypes.c_ulong, ctypes.c_ulong]
        jack.jack_port_get_buffer.restype = ctypes.c_void_p
        jack.jack_port_get_buffer.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
        jack.jack_set_process_callback.argtypes = [ctypes.c_void_p, _PROCESS, ctypes.c_void_p]
        jack.jack_activate.argtypes = [ctypes.c_void_p]
        jack.jack_client_close.argtypes = [ctypes.c_void_p]
        jack.jack_last_frame_time.restype = ctypes.c_uint32
        jack.jack_last_frame_time.argtypes = [ctypes.c_void_p]
        jack.jack_frames_to_time.restype = ctypes.c_uint64
        jack.jack_frames_to_time.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
        jack.jack_get_time.restype = ctypes.c_uint64
        jack.jack_get_sample_rate.restype = ctypes.c_uint32
        jack.jack_get_sample_rate.argtypes = [ctypes.c_void_p]
        jack.jack_get_ports.restype = ctypes.POINTER(ctypes.c_char_p)
        jack.jack_get_ports.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                        ctypes.c_ulong]
        jack.jack_connect.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
        self.jack = jack
        status = ctypes.c_int(0)
        # JackServerName (4): the session's own server.
        self.client = jack.jack_client_open(b"kopa-probe", 4, ctypes.byref(status),
                                            server_name.encode())
        if not self.client:
            raise RuntimeError(f"jack_client_open failed (status {status.value})")
        self.rate = jack.jack_get_sample_rate(self.client)
        self.port = jack.jack_port_register(self.client, b"in", b"32 bit float mono audio",
                                            1, 0)  # JackPortIsInput
        self.lock = threading.Lock()
        self.onsets = []  # microseconds, JACK's clock
        self.quiet_periods = rest_periods
        self.rest_periods = rest_periods
        self._callback = _PROCESS(self._process)
        jack.jack_set_process_callback(self.client, self._callback, None)
        if jack.jack_activate(self.client) != 0:
            raise RuntimeError("jack_activate failed")
        self.following = follow is not None
        if follow:
            threading.Thread(target=self._follow, args=(follow,), daemon=True).start()

    def _follow(self, prefix):
        connected = set()
        pattern = ("^" + prefix).encode()
        while self.following:
            ports = self.jack.jack_get_ports(self.client, pattern, b"32 bit float mono audio",
                                             2)  # JackPortIsOutput
            names = set()
            i = 0
            while ports and ports[i]:
                names.add(ports[i])
                i += 1
            for name in names - connected:
                self.jack.jack_connect(self.client, name, PROBE_PORT.encode())
            connected = names
            time.sleep(0.001)

    def _process(self, frames, _arg):
        buffer = self.jack.jack_port_get_buffer(self.port, frames)
        samples = array.array("f", ctypes.string_at(buffer, 4 * frames))
        first = next((i for i, x in enumerate(samples) if x not in _QUIET), None)
        if first is None:
            self.quiet_periods += 1
        else:
            if self.quiet_periods >= self.rest_periods:
                at = self.jack.jack_get_time() + first * 1000000 // self.rate
                with self.lock:
                    self.onsets.append(at)
            self.quiet_periods = 0
        return 0

    def now(self):
        return self.jack.jack_get_time()

    def onset_after(self, since):
        """The first onset at or after `since` (JACK microseconds), or None."""
        with self.lock:
            return next((t for t in self.onsets if t >= since), None)

    def close(self):
        self.following = False
        time.sleep(0.01)
        self.jack.jack_client_close(self.client)
