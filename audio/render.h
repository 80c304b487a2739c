// The measure renderer with its mixer: four voices rendered step by step into their own
// buffers, then mixed at the master gain. All arithmetic is single precision and defined to the
// bit.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/audio_constants.h"
#include "song/song.h"

constexpr int END_SILENCE_SAMPLES = 110250; // rendered when a job has no further measure

// The buffers one measure is rendered into, allocated once and filled with 127 (a voice that
// ends a measure short mixes what its buffer still holds, so the fill is heard).
struct RenderState {
    RenderState();
    std::unique_ptr<uint8_t[]> voiceBuffers[VOICE_COUNT];
    std::unique_ptr<uint8_t[]> mixBuffer;
    float masterGain = 1.0f;
    int32_t samplesLeft = 0; // samples of the mix block not yet handed out
    int32_t readPos = 0;     // next sample of the mix block to hand out
    // Where each voice's steps start in the block, and [STEP_COUNT] where its last step ends:
    // sums of silent-step lengths at the tempo and swing in force for the voice at each step, so
    // a sounding note spans steps without moving them. Capped at BUFFER_SAMPLES. Zero after the
    // silence block.
    int32_t stepStarts[VOICE_COUNT][STEP_COUNT + 1] = {};
};

// Renders `measure` (or, when null, the 110250-sample silence block) into state.mixBuffer and
// sets samplesLeft and readPos. Carries tempo, swing and voice parameters in `song`.
// Allocates nothing.
void renderMeasure(RenderState& state, Song& song, const Measure* measure);

// Writes `count` samples of the block from index `from` into `out`, mixed as renderMeasure mixes
// them but without the voices whose bit is set in `mutedVoices`. With no voice muted the result
// is the mix buffer's, byte for byte.
void mixVoices(const RenderState& state, int32_t from, int32_t count, uint8_t mutedVoices,
               uint8_t* out);

// The samplesLeft that renderMeasure would set, found by the same steps without synthesizing a
// sample; carries the song's tempo, swing and voice parameters exactly as renderMeasure does.
int32_t measureSampleCount(Song& song, const Measure* measure);

float stepDurationMs(int32_t tempo, int32_t swing, int step);
float decayDurationMs(int32_t tempo, int32_t decay);
void applyStepTempoSwing(const Measure& measure, int step, int32_t& tempo, int32_t& swing);
