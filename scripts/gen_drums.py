#!/usr/bin/env python3
"""Writes audio/drums.cpp: the four built-in drum sounds as constant data.

Each sound is 1390 unsigned 8-bit samples at 22050 Hz (63 ms) around the centre value 127, starts
at 127 and ends with samples of exactly 127:

  BD  a low sine whose half-period grows from 40 to 170 samples, overdriven so that about half
      of its samples clip at 0 and 255, fading out over its last 200 samples;
  SD  a loud burst of noise with a little 190 Hz body, clipped to 2..255, fading over its last
      300 samples;
  HH  high-passed noise that peaks at 98 off centre within its first 100 samples and settles to
      about 40, fading over its last 150 samples;
  CP  four short bursts of band-passed noise 10 ms apart, the last with a longer tail, peaking at
      125 off centre.

The noise comes from a fixed linear congruential generator with a fixed seed per sound, so the
output is the same on every run and machine. Usage: scripts/gen_drums.py [OUTPUT]
(default: audio/drums.cpp next to this script's folder).
"""

import math
import os
import sys

LENGTH = 1390
RATE = 22050
CENTRE = 127
DRIVE = 1.55  # overdrive of the bass drum: about half of its samples clip
TAIL = 8  # samples of exact silence that end every sound


class Noise:
    """32-bit linear congruential generator; uniform values in [-1, 1)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) / float(1 << 23) - 1.0


def fade_out(t, fade):
    """1 until the fade begins, then linearly down to 0 at the start of the silent tail."""
    end = LENGTH - TAIL
    start = end - fade
    if t < start:
        return 1.0
    if t >= end:
        return 0.0
    return (end - t) / fade


def to_byte(offset, low=0, high=255):
    return max(low, min(high, CENTRE + int(round(offset))))


def finish(samples):
    samples[0] = CENTRE
    for t in range(LENGTH - TAIL, LENGTH):
        samples[t] = CENTRE
    return samples


def bass_drum():
    # Half-period grows exponentially from 40 to 170 samples over the first 1150 samples, then
    # holds.
    growth = math.log(170.0 / 40.0)
    phase = 0.0
    samples = []
    for t in range(LENGTH):
        half_period = 40.0 * math.exp(growth * min(t, 1150) / 1150)
        drive = DRIVE * fade_out(t, 200)
        samples.append(to_byte(128.0 * drive * math.sin(phase)))
        phase += math.pi / half_period
    return finish(samples)


def snare_drum():
    noise = Noise(0x5D5D)
    samples = []
    for t in range(LENGTH):
        attack = min(1.0, t / 4.0)
        body = 0.35 * math.sin(2.0 * math.pi * 190.0 * t / RATE)
        level = 1.6 * attack * fade_out(t, 300) * (0.8 * noise.next() + body)
        samples.append(to_byte(128.0 * level, low=2))
    return finish(samples)


def hi_hat():
    noise = Noise(0x4848)
    previous = noise.next()
    raw = []
    for t in range(LENGTH):
        current = noise.next()
        high = 0.5 * (current - previous)  # first difference: a high-passed noise
        previous = current
        attack = min(1.0, t / 3.0)
        envelope = 40.0 + 60.0 * math.exp(-t / 22.0) if t < 100 else 40.0
        raw.append(attack * envelope * fade_out(t, 150) * high)
    samples = [to_byte(x) for x in raw]
    # The attack's loudest sample is set to exactly 98 off centre.
    loudest = max(range(100), key=lambda t: abs(raw[t]))
    samples[loudest] = CENTRE + 98 if raw[loudest] >= 0 else CENTRE - 98
    return finish(samples)


def clap():
    noise = Noise(0xC1A9)
    starts = [0, 220, 440, 660]
    previous = 0.0
    raw = []
    for t in range(LENGTH):
        white = noise.next()
        band = white - previous  # crude band-pass around a few kHz with the smoothing below
        previous = 0.6 * previous + 0.4 * white
        envelope = 0.0
        for index, start in enumerate(starts):
            if t >= start:
                decay = 200.0 if index == len(starts) - 1 else 45.0
                attack = min(1.0, (t - start) / 3.0)
                envelope = max(envelope, attack * math.exp(-(t - start) / decay))
        raw.append(envelope * fade_out(t, 250) * band)
    peak = max(abs(x) for x in raw)
    samples = [to_byte(125.0 * x / peak) for x in raw]
    return finish(samples)


def emit(path, sounds):
    lines = [
        "// The four built-in drum sounds: bass drum, snare, hi-hat and clap, 1390 unsigned",
        "// 8-bit samples each at 22050 Hz around 127. Written by scripts/gen_drums.py; do not",
        "// edit by hand.",
        '#include "audio/render.h"',
        "",
        "// clang-format off",
        "const DrumSample DRUM_SAMPLES[4] = {",
    ]
    for name, samples in sounds:
        assert len(samples) == LENGTH and samples[-1] == CENTRE
        lines.append("    // " + name)
        lines.append("    {{")
        for row in range(0, LENGTH, 20):
            lines.append("        " + ", ".join(str(x) for x in samples[row:row + 20]) + ",")
        lines.append("    }},")
    lines.append("};")
    lines.append("// clang-format on")
    with open(path, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "audio", "drums.cpp")
    emit(path, [("BD", bass_drum()), ("SD", snare_drum()), ("HH", hi_hat()), ("CP", clap())])


if __name__ == "__main__":
    main()
