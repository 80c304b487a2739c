#!/usr/bin/env python3
"""Writes the hostile and extreme songs whose sound the digest table holds fixed.

The files are kept in the repository: this script documents how they were made and can make them
again (python3 make_songs.py DIR). Each song pushes the renderer somewhere the examples do not:
tempo and swing at and past their limits, rates of zero and below, the 220500-sample cap,
pitches and volumes far outside the keyboard's range, drum values and cell codes without a
meaning, wrap-around in the mix, and a long seeded random song.
"""
import random
import struct
import sys
from pathlib import Path

EMPTY, DRUM, TEMPO, VOLUME, NOTE, NOTE_OFF, DELAYED, WAVEFORM, DECAY, SWING = range(10)
VOICES, STEPS = 4, 16


def measure():
    return [[(EMPTY, 0)] * STEPS for _ in range(VOICES)]


def encode(name, measures):
    out = bytearray(struct.pack('<i', len(name) + 1) + name.encode() + b'\0')
    out += struct.pack('<i', len(measures))
    for m in measures:
        for v in range(VOICES):
            for kind, value in m[v]:
                out.append(kind)
                if kind not in (EMPTY, NOTE_OFF):
                    out += struct.pack('<h', (value + 32768) % 65536 - 32768)
    return bytes(out)


def tempo_limits():
    ms = []
    for tempo, swing in [(1, 0), (99, 0), (10, 9), (10, 20), (-5, 0), (32767, 0), (37, -99),
                         (0, 0), (60, 60), (10, -9)]:
        m = measure()
        m[0][0] = (TEMPO, tempo)
        m[1][0] = (SWING, swing)
        m[2][1] = (NOTE, 45)
        m[3][3] = (DRUM, 1)
        m[0][5] = (NOTE, 30)
        m[1][8] = (DELAYED, 50)
        ms.append(m)
    return ms


def wild_values():
    ms = []
    for volume, pitch, decay, wave in [(99, 0, 0, 0), (99, 84, 3, 1), (-128, 45, -4, 2),
                                       (32767, 32767, 32767, 3), (-32768, -32768, -1, -1),
                                       (50, -100, 100, 100), (127, 200, 16, 2)]:
        m = measure()
        for v in range(VOICES):
            m[v][0] = (VOLUME, volume)
            m[v][1] = (DECAY, decay)
            m[v][2] = (WAVEFORM, wave)
            m[v][3] = (NOTE, pitch + v)
            m[v][9] = (DELAYED, pitch - v)
            m[v][12] = (DRUM, v + 1)
        ms.append(m)
    return ms


def odd_cells():
    ms = []
    m = measure()
    for s in range(STEPS):
        m[0][s] = (DRUM, [0, 5, -1, 4, 3, 2, 1, 6, 100, -100, 32767, -32768, 1, 1, 2, 3][s])
        m[1][s] = (10 + s * 15, s * 1000 - 8000)
        m[2][s] = (DELAYED, 20 + s)
        m[3][s] = (NOTE_OFF, 0) if s % 2 else (NOTE, 60 - s)
    ms.append(m)
    # Tempo commands in two voices at once, swing changed under a sounding note.
    m = measure()
    m[0][3] = (TEMPO, 60)
    m[2][3] = (TEMPO, 80)
    m[1][6] = (SWING, 9)
    m[3][0] = (NOTE, 40)
    m[3][10] = (SWING, -9)
    ms.append(m)
    ms.append(measure())
    return ms


def capped():
    # Rates of 1 make steps of about half a minute: every voice stops at the buffer's cap.
    m = measure()
    m[0][0] = (TEMPO, 10)
    m[1][0] = (SWING, 9)
    m[2][0] = (NOTE, 45)
    m[3][1] = (NOTE, 33)
    return [m, measure()]


def random_song():
    rng = random.Random(20)
    kinds = [EMPTY] * 10 + [DRUM, TEMPO, VOLUME, NOTE, NOTE, NOTE, NOTE_OFF, DELAYED, WAVEFORM,
                            DECAY, SWING]
    ms = []
    for _ in range(120):
        m = measure()
        for v in range(VOICES):
            for s in range(STEPS):
                kind = rng.choice(kinds)
                value = {DRUM: rng.randint(1, 4), TEMPO: rng.randint(10, 99),
                         VOLUME: rng.randint(0, 99), NOTE: rng.randint(0, 84),
                         DELAYED: rng.randint(0, 84), WAVEFORM: rng.randint(0, 2),
                         DECAY: rng.randint(0, 16), SWING: rng.randint(0, 9)}.get(kind, 0)
                m[v][s] = (kind, value)
        ms.append(m)
    return ms


SONGS = {
    'tempo-limits.ptf': ('Tempo limits', tempo_limits),
    'wild-values.ptf': ('Wild values', wild_values),
    'odd-cells.ptf': ('Odd cells', odd_cells),
    'capped.ptf': ('Capped', capped),
    'random.ptf': ('Random 20', random_song),
}

if __name__ == '__main__':
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    for file, (name, make) in SONGS.items():
        (folder / file).write_bytes(encode(name, make()))
