#!/usr/bin/env python3
"""kopa-cli midi read back by an independent parser (Debian's python3-mido): notes, times and
tempos against the song that made them.

Usage: midi_readback.py KOPA_CLI
"""
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import mido

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / 'tests/data/sound'))
from make_songs import (DELAYED, DRUM, EMPTY, NOTE, NOTE_OFF, SWING, TEMPO, VOLUME, WAVEFORM,
                        encode, measure)

STEP = 24  # ticks


def midi_of(cli, song, out, *options):
    subprocess.run([cli, 'midi', str(song), str(out), *options], check=True,
                   stderr=subprocess.DEVNULL)
    return mido.MidiFile(str(out))


def notes(track):
    """(start tick, end tick, channel, note, velocity) of every note, in order of start."""
    tick, open_notes, found = 0, {}, []
    for message in track:
        tick += message.time
        if message.type == 'note_on' and message.velocity > 0:
            open_notes[(message.channel, message.note)] = (tick, message.velocity)
        elif message.type in ('note_off', 'note_on'):
            start, velocity = open_notes.pop((message.channel, message.note))
            found.append((start, tick, message.channel, message.note, velocity))
    assert not open_notes, f'notes never ended: {open_notes}'
    return sorted(found)


def tempos(track):
    tick, found = 0, []
    for message in track:
        tick += message.time
        if message.type == 'set_tempo':
            found.append((tick, message.tempo))
    return found


def check_written_song(cli, work):
    m0, m1 = measure(), measure()
    m0[0][0] = (NOTE, 45)          # A at 441 Hz: MIDI's A4, 69
    m0[0][4] = (NOTE_OFF, 0)
    m0[0][6] = (DELAYED, 48)       # half a step late, to the end of the measure
    m0[1][0] = (VOLUME, 99)
    m0[1][2] = (DRUM, 1)
    m0[1][3] = (DRUM, 3)
    m0[2][8] = (TEMPO, 60)
    m0[2][9] = (NOTE, 0)           # the lowest key: MIDI 24
    m0[3][10] = (WAVEFORM, 0)
    m0[3][11] = (NOTE, 84)         # the highest key: MIDI 108
    m0[3][12] = (DRUM, 2)          # ends the note
    m1[1][0] = (SWING, 5)
    m1[1][1] = (NOTE, 40)
    m1[1][3] = (VOLUME, 0)
    m1[1][5] = (NOTE, 41)          # at volume 0: not written, but it ends the note before
    m1[2][15] = (DRUM, 4)
    song = work / 'written.ptf'
    song.write_bytes(encode('Written', [m0, m1]))
    midi = midi_of(cli, song, work / 'written.mid')

    assert midi.type == 1 and midi.ticks_per_beat == 96, (midi.type, midi.ticks_per_beat)
    assert len(midi.tracks) == 5
    assert [t.name for t in midi.tracks] == ['Written', 'Voice 1', 'Voice 2', 'Voice 3', 'Voice 4']
    end = 2 * 16 * STEP
    for track in midi.tracks:
        assert sum(m.time for m in track) == end, track.name
    # Tempo 37 from the start, 60 from step 8 on, then swing 5: 55 on even steps, 65 on odd.
    expected = [(0, 405405), (8 * STEP, 250000)]
    for s in range(16):
        expected.append((end // 2 + s * STEP, 272727 if s % 2 == 0 else 230769))
    assert tempos(midi.tracks[0]) == expected, tempos(midi.tracks[0])
    assert notes(midi.tracks[1]) == [(0, 4 * STEP, 0, 69, 32),
                                     (6 * STEP + 12, 16 * STEP, 0, 72, 32)], notes(midi.tracks[1])
    assert notes(midi.tracks[2]) == [(2 * STEP, 3 * STEP, 9, 36, 127),
                                     (3 * STEP, 4 * STEP, 9, 42, 127),
                                     (end // 2 + STEP, end // 2 + 5 * STEP, 1, 64, 127)], \
        notes(midi.tracks[2])
    assert notes(midi.tracks[3]) == [(9 * STEP, 16 * STEP, 2, 24, 32),
                                     (end - STEP, end, 9, 39, 32)], notes(midi.tracks[3])
    assert notes(midi.tracks[4]) == [(11 * STEP, 12 * STEP, 3, 108, 64),
                                     (12 * STEP, 13 * STEP, 9, 38, 64)], notes(midi.tracks[4])
    programs = [m.program for m in midi.tracks[4] if m.type == 'program_change']
    assert programs == [81], programs  # the sawtooth's lead

    # A range and a set of voices: measure 2 alone, with the swing it sets, and voice 2's track.
    part = midi_of(cli, song, work / 'part.mid', '--from', '2', '--voices', '2')
    assert [t.name for t in part.tracks] == ['Written', 'Voice 2']
    assert notes(part.tracks[1]) == [(STEP, 5 * STEP, 1, 64, 127)], notes(part.tracks[1])
    assert tempos(part.tracks[0])[0] == (0, 272727)


def info_seconds(cli, song):
    out = subprocess.run([cli, 'info', str(song)], check=True, capture_output=True, text=True)
    line = next(l for l in out.stdout.splitlines() if l.startswith('length:'))
    samples = int(line.split()[1])
    return samples / 22050, samples


def decode(data):
    """The measures of a song file: [measure][voice][step] = (type, value)."""
    name_length = struct.unpack_from('<i', data, 0)[0]
    at = 4 + name_length
    count = struct.unpack_from('<i', data, at)[0]
    at += 4
    measures = []
    for _ in range(count):
        m = measure()
        for v in range(4):
            for s in range(16):
                kind = data[at]
                value = 0
                if kind not in (EMPTY, NOTE_OFF):
                    value = struct.unpack_from('<h', data, at + 1)[0]
                    at += 2
                at += 1
                m[v][s] = (kind, value)
        measures.append(m)
    return measures


def check_examples(cli, work):
    for song in sorted((ROOT / 'examples').glob('*.ptf')):
        midi = midi_of(cli, song, work / (song.stem + '.mid'))
        seconds, _ = info_seconds(cli, song)
        # The render truncates every step to whole samples: it is at most a sample a step short
        # of the tempo map's time.
        total_steps = sum(m.time for m in midi.tracks[0]) // STEP
        assert 0 <= midi.length - seconds <= total_steps / 22050 + 1e-6, \
            (song.name, midi.length, seconds)
        # Every note and drum cell is a note of its voice's track, at its step.
        measures = decode(song.read_bytes())
        for v in range(4):
            cells = [(m * 16 + s) * STEP + (STEP // 2 if kind == DELAYED else 0)
                     for m, measure_cells in enumerate(measures)
                     for s, (kind, _) in enumerate(measure_cells[v])
                     if kind in (NOTE, DELAYED, DRUM)]
            starts = [start for start, *_ in notes(midi.tracks[v + 1])]
            assert starts == cells, (song.name, v, starts[:8], cells[:8])


def main():
    cli = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        check_written_song(cli, work)
        check_examples(cli, work)
    print('midi read back: ok')


if __name__ == '__main__':
    main()
