// The voice oscillator and the silence ramp. Both append to a voice buffer at `count`, never
// past BUFFER_SAMPLES, advance `count` by what they wrote and return the last level written.
#pragma once

#include <cstdint>

#include "audio/audio_constants.h"

// A note's set-up, made once per note.
struct Tone {
    float half;
    float quarter;
    float amplitude;
    int32_t decayLength;
};

// A note rendered a piece at a time: its set-up and where its phase stands, so that the pieces
// together write exactly what one renderTone call writes.
struct ToneCursor {
    Tone tone{};
    int32_t length = 0; // samples of the note
    int32_t done = 0;   // samples written so far
    int8_t waveform = 0;
    // How it is written: sample by sample, eight samples at a time, or in stretches that start
    // from tables of the phase.
    enum Path : uint8_t { SAMPLES, BLOCKS, RUNS };
    Path path = SAMPLES;
    // The sample loop's accumulators and flags.
    float h = 0.0f;
    float q = 0.0f;
    int32_t u = 1;
    int32_t w = 1;
    // The eight-sample path's lanes: each accumulator's phase in units and its flag.
    int32_t hPhase[8] = {};
    int32_t hFlag[8] = {};
    int32_t qPhase[8] = {};
    int32_t qFlag[8] = {};
    // The stretches' tables (shared by every note of the same thresholds).
    const uint32_t* hStates = nullptr;
    const uint32_t* qStates = nullptr;
};

// The longest group of samples a piece of a note ends on: continueTone may write up to
// TONE_GROUP - 1 samples beyond what it is asked for.
constexpr int32_t TONE_GROUP = 256;

// Sets up a note of `length` samples with renderTone's parameters; writes nothing.
ToneCursor startTone(float frequency, int32_t length, int32_t decayLength, int8_t waveform,
                     int8_t volume);
// Writes the note's samples from cursor.done on up to at least `until` (a piece ends on a whole
// group of 8 or TONE_GROUP samples or at the note's end), into `note`, the buffer at the note's
// first sample.
void continueTone(ToneCursor& cursor, uint8_t* note, int32_t until);

// One note of `length` samples: waveform 0 sawtooth, 1 square, 2 triangle (anything else plays
// silence), faded out linearly over `decayLength` samples when that is positive. Returns 127
// when it wrote nothing.
uint8_t renderTone(uint8_t* buffer, int32_t& count, float frequency, int32_t length,
                   int32_t decayLength, int8_t waveform, int8_t volume);
// Moves `level` one step per sample toward 127, then holds 127 for the rest of `length`.
uint8_t rampToSilence(uint8_t level, uint8_t* buffer, int32_t& count, int32_t length);
