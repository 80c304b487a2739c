// The voice oscillator and the silence ramp. Both append to a voice buffer at `count`, never
// past BUFFER_SAMPLES, advance `count` by what they wrote and return the last level written.
#pragma once

#include <cstdint>

#include "audio/audio_constants.h"

// One note of `length` samples: waveform 0 sawtooth, 1 square, 2 triangle (anything else plays
// silence), faded out linearly over `decayLength` samples when that is positive. Returns 127
// when it wrote nothing.
uint8_t renderTone(uint8_t* buffer, int32_t& count, float frequency, int32_t length,
                   int32_t decayLength, int8_t waveform, int8_t volume);
// Moves `level` one step per sample toward 127, then holds 127 for the rest of `length`.
uint8_t rampToSilence(uint8_t level, uint8_t* buffer, int32_t& count, int32_t length);
