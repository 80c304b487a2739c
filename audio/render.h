// The measure renderer with its mixer: four voices rendered step by step into their own
// buffers, then mixed at the master gain. All arithmetic is single precision and defined to the
// bit.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/audio_constants.h"
#include "audio/oscillator.h"
#include "song/song.h"

constexpr int END_SILENCE_SAMPLES = 110250; // rendered when a job has no further measure

struct RenderState;

// Renders `measure` (or, when null, the 110250-sample silence block) into state.mixBuffer and
// sets samplesLeft and readPos. Carries tempo, swing and voice parameters in `song`.
// Allocates nothing. The same as beginMeasure, renderBlock up to the block's end and
// finishBlocks: the voice buffers hold the whole measure.
void renderMeasure(RenderState& state, Song& song, const Measure* measure);

// Starts the block of `measure` (or of the silence block) as renderMeasure does, reading its
// cells and carrying the song's parameters now, but writes no sample: renderBlock writes them a
// piece at a time, as they are wanted. What an earlier block left unwritten is written first
// wherever this block's voices leave the earlier samples standing.
void beginMeasure(RenderState& state, Song& song, const Measure* measure);

// Makes the mix buffer final up to sample `end` of the block, writing every voice ahead in step
// with it (a voice whose measure is longer than the block, and what earlier blocks left, keep
// pace to end with the block, within a few times the samples asked for). The work is in
// proportion to the samples asked for.
void renderBlock(RenderState& state, int32_t end);

// Writes everything left unwritten, of this block and of earlier ones.
void finishBlocks(RenderState& state);

// Writes up to about `samples` samples per voice of what is left unwritten, for calls with no
// block to hand out, so that the next block starts with little left over.
void renderPending(RenderState& state, int32_t samples);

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

// The working records of a block written a piece at a time.

// What one voice of one measure writes, step by step: silences, drums and notes.
struct VoiceOp {
    enum Kind : uint8_t { SILENCE, DRUM, NOTE };
    Kind kind = SILENCE;
    int8_t waveform = 0; // NOTE
    int8_t volume = 0;   // NOTE
    int16_t drum = 0;    // DRUM: 1 to 4
    int32_t start = 0;   // in the voice buffer
    int32_t length = 0;  // samples written, within the buffer's capacity
    int32_t drumVolume = 0;
    int32_t decayLength = 0; // NOTE
    float frequency = 0.0f;  // NOTE
};

// One voice of one measure, written a piece at a time: its outputs and how far it got.
struct VoiceLayer {
    static constexpr int MAX_OPS = 2 * STEP_COUNT; // a delayed note is two outputs in one step
    VoiceOp ops[MAX_OPS];
    int opCount = 0;
    int32_t count = 0;   // the voice's sample count at the measure's end
    int op = 0;          // the output being written
    int32_t written = 0; // samples of the buffer written so far
    uint8_t level = CENTRE_LEVEL;
    bool noteStarted = false;
    ToneCursor tone; // the note being written, once started
};

// The measures of one voice still being written, oldest first. Each one's count is above every
// later one's: a measure whose samples a later one overwrites entirely is dropped unwritten.
struct VoiceLayers {
    static constexpr int CAPACITY = 4;
    VoiceLayer layer[CAPACITY];
    int size = 0;
};

// The buffers one measure is rendered into, allocated once and filled with 127 (a voice that
// ends a measure short mixes what its buffer still holds, so the fill is heard), and the
// measures still being written into them.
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
    // The block's length and how much of the mix buffer holds its final samples.
    int32_t blockLength = 0;
    int32_t mixed = 0;
    // Per voice, the measures whose samples are not all written yet, oldest first.
    VoiceLayers layers[VOICE_COUNT];
};
