// The four built-in drum sounds.
#pragma once

#include <cstdint>

constexpr int DRUM_SAMPLE_LENGTH = 1390;

struct DrumSample {
    uint8_t samples[DRUM_SAMPLE_LENGTH];
};
// Bass drum, snare, hi-hat and clap: cell values 1 to 4.
extern const DrumSample DRUM_SAMPLES[4];
