// The synthesizer: note pitch, the voice oscillator, the silence ramp and the measure renderer
// with its mixer. All arithmetic is single precision and defined to the bit.
#pragma once

#include <cstdint>
#include <memory>

#include "song/song.h"

constexpr int SAMPLE_RATE = 22050;
constexpr int BUFFER_SAMPLES = 220500;      // ten seconds: capacity of every voice and mix buffer
constexpr uint8_t CENTRE_LEVEL = 127;       // silence
constexpr int END_SILENCE_SAMPLES = 110250; // rendered when a job has no further measure
constexpr int DRUM_SAMPLE_LENGTH = 1390;

// The buffers one measure is rendered into, allocated once and filled with 127 (a voice that
// ends a measure short mixes what its buffer still holds, so the fill is heard).
struct RenderState {
    RenderState();
    std::unique_ptr<uint8_t[]> voiceBuffers[VOICE_COUNT];
    std::unique_ptr<uint8_t[]> mixBuffer;
    float masterGain = 1.0f;
    int32_t samplesLeft = 0; // samples of the mix block not yet handed out
    int32_t readPos = 0;     // next sample of the mix block to hand out
};

struct DrumSample {
    uint8_t samples[DRUM_SAMPLE_LENGTH];
};
// Bass drum, snare, hi-hat and clap: cell values 1 to 4.
extern const DrumSample DRUM_SAMPLES[4];

float noteFrequency(int32_t note);
uint8_t renderTone(uint8_t* buffer, int32_t& count, float frequency, int32_t length,
                   int32_t decayLength, int8_t waveform, int8_t volume);
uint8_t rampToSilence(uint8_t level, uint8_t* buffer, int32_t& count, int32_t length);
float stepDurationMs(int32_t tempo, int32_t swing, int step);
float decayDurationMs(int32_t tempo, int32_t decay);
void applyStepTempoSwing(const Measure& measure, int step, int32_t& tempo, int32_t& swing);

// Renders `measure` (or, when null, the 110250-sample silence block) into state.mixBuffer and
// sets samplesLeft and readPos. Carries tempo, swing and voice parameters in `song`.
// Allocates nothing.
void renderMeasure(RenderState& state, Song& song, const Measure* measure);

// Conversion of a duration or a sample value to an integer: truncation toward zero. A value no
// int32 can hold (NaN, an infinity, beyond 2^31) gives 0. Such values come only from songs that
// the keyboard cannot write (pitches far above the keyboard's, huge gains), and this keeps every
// conversion defined.
inline int32_t truncToInt(float x) {
    return x >= -2147483648.0f && x < 2147483648.0f ? static_cast<int32_t>(x) : 0;
}
