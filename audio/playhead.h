// What the listener hears now: the job, its measure, the step each voice is sounding and how
// long the job has been heard. The callback works it out from the samples it has handed out,
// less the stream's output latency, and the step starts the renderer recorded for the blocks it
// handed them out of; the main thread reads the result without a lock.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "audio/render.h"
#include "audio/song_feed.h"

// The value of the published playing measure while nothing plays.
constexpr int32_t NO_PLAYBACK = INT32_MIN;

// Samples of a tenth of a second, the playing time's unit.
constexpr int32_t TENTH_SAMPLES = SAMPLE_RATE / 10;

struct HeardPosition {
    uint32_t serial = 0;           // the job the heard samples belong to; 0 when none
    int32_t measure = NO_PLAYBACK; // its measure; NO_PLAYBACK while no job's block is heard
    int32_t steps[VOICE_COUNT] = {-1, -1, -1, -1}; // per voice; -1 once its 16 steps ended
    int64_t tenths = 0; // tenths of a second heard since the job's first sample

    bool operator==(const HeardPosition&) const = default;
};

// A block the callback has handed out (or is handing out), in stream samples.
struct HeardBlock {
    uint32_t serial = 0;
    int32_t measure = NO_PLAYBACK;
    int64_t start = 0;    // stream position of its first sample
    int32_t length = 0;   // samples; cut to what was handed out when its job is dropped
    int64_t jobStart = 0; // stream position of its job's first sample
    int32_t stepStarts[VOICE_COUNT][STEP_COUNT + 1] = {};
};

// Who owns what:
// - latencySamples: written by the main thread (setOutputLatency), read by the callback.
// - sequence and the heard* fields: a sequence lock written only by the callback (publish):
//   the sequence is odd while a write is under way. The main thread (heardPosition) reads the
//   fields between two equal even values of the sequence and tries again otherwise, so it never
//   sees a half-written record, and the callback never waits. Every field is atomic, stored with
//   release after the odd value and loaded with acquire, so a new field value read means the
//   second look at the sequence sees the write; neither side has a data race.
// - everything else: the callback's alone.
struct PlayheadState {
    std::atomic<int32_t> latencySamples{0};

    std::atomic<uint32_t> sequence{0};
    std::atomic<uint32_t> heardSerial{0};
    std::atomic<int32_t> heardMeasure{NO_PLAYBACK};
    std::atomic<int32_t> heardSteps[VOICE_COUNT] = {-1, -1, -1, -1};
    std::atomic<int64_t> heardTenths{0};

    int64_t handedOut = 0;   // samples the callback has handed to the stream
    HeardBlock current;      // the latest block rendered
    HeardBlock previous;     // the one before it, still heard while the latency lasts
    HeardPosition published; // what the sequence lock holds
    int64_t nextChange = 0;  // heard count at which the position next changes
    int32_t usedLatency = 0; // the latency nextChange was worked out with
};

// Main thread: the stream's output latency in samples (0 on a device without one).
void setOutputLatency(PlayheadState& playhead, int32_t samples);

// Main thread: the latest position the callback published.
HeardPosition heardPosition(const PlayheadState& playhead);

// Main thread of a player whose callback runs apart from its memory (player_messages.h): stores
// the position that callback published there, under the sequence lock as the callback would.
void storeHeard(PlayheadState& playhead, const HeardPosition& heard);

// Callback thread: the block just rendered into `render`, measure `measure` of job `serial`,
// starts at stream position `start`.
void recordBlock(PlayheadState& playhead, uint32_t serial, int32_t measure, int64_t start,
                 const RenderState& render);

// Callback thread: the latest block's job is dropped; nothing of the block after stream
// position `end` is handed out.
void cutBlock(PlayheadState& playhead, int64_t end);

// Callback thread: measures were inserted or deleted in the song job `serial` plays; the blocks
// still heard stay on the measures they were rendered from.
void shiftHeardMeasures(PlayheadState& playhead, uint32_t serial, const IndexEdit& edit);

// Callback thread, at the end of each call once handedOut is up to date: works the position out
// again when it can have changed and publishes it. Answers whether it changed. The common call,
// inside a step, is one comparison.
bool updateHeard(PlayheadState& playhead);
