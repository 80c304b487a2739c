// Writing a song as a Standard MIDI File, for notation programs, DAWs and other trackers.
//
// Type 1, 96 ticks per quarter note: a step is a sixteenth note (24 ticks), so every step and
// every half step (a delayed note) falls on a whole tick, and a measure is a 4/4 bar.
// - Track 0: the song's name, 4/4, and the tempo map: a tempo event wherever the rate of a step
//   changes, so swing shows as tempos alternating between even and odd steps. A step at rate r
//   (measures per minute: tempo - swing on even steps, tempo + swing on odd ones) lasts
//   3750 / r ms, a quarter note 15000000 / r microseconds (rounded); a rate of zero or less,
//   whose steps last nothing, gets the shortest tempo the format holds.
// - One track per voice ("Voice 1" to "Voice 4"), on channels 1 to 4: a note starts at its step
//   (a delayed note at the step's half) and ends where the song ends it: at the next note, delayed
//   note, note-off or drum of its voice, or at the end of its measure. Drums go to channel 10 as
//   General MIDI notes (BD 36, SD 38, HH 42, CP 39) lasting their step. The voice's volume (0 to
//   99) is the velocity, scaled to 0 to 127; a note at volume 0 or less is left out. The waveform
//   picks a General MIDI program (square: 81 Square Lead, sawtooth: 82 Saw Lead, triangle: 80
//   Ocarina, counted from 1).
// - Pitch by sound: KOPA's note n is MIDI note n + 24, so note 45 (441 Hz) is MIDI's A4 (69).
//   Notes that would fall outside MIDI's 0 to 127 are left out.
// The tempo the map holds at a step is the one every voice that holds no tempo command of its own
// there uses (the highest-numbered voice's, when several hold one at the same step). The
// renderer's ten-second cap on a measure is not modelled: the file holds all sixteen steps.
#pragma once

#include <string>

#include "audio/wav_export.h"
#include "io/safe_writer.h"
#include "song/song.h"

constexpr int MIDI_TICKS_PER_QUARTER = 96;
constexpr int MIDI_TICKS_PER_STEP = MIDI_TICKS_PER_QUARTER / 4;
constexpr int MIDI_NOTE_OFFSET = 24; // KOPA note + 24 = MIDI note

// Writes `song` (the options' range of measures, with the state in force at the first, and a
// track for each chosen voice; format, rate and stems do not apply) as a MIDI file through the
// safe writer. On failure `reason` says why and any existing file is untouched. The song's
// playing parameters are left as at the end of the range.
bool writeSongMidi(const OutputTarget& target, Song& song, std::string& reason,
                   const ExportOptions& options = {});
