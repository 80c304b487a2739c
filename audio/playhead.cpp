#include "audio/playhead.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

constexpr int64_t NEVER = INT64_MAX;

bool holds(const HeardBlock& block, int64_t sample) {
    return block.length > 0 && sample >= block.start && sample < block.start + block.length;
}

// The position once `heard` samples have been heard: the step of each voice is the one holding
// the latest sample heard. Also sets when it next changes.
HeardPosition locate(PlayheadState& p, int64_t heard) {
    HeardPosition result;
    const int64_t latest = heard - 1;
    const HeardBlock* block = holds(p.current, latest)    ? &p.current
                              : holds(p.previous, latest) ? &p.previous
                                                          : nullptr;
    if (!block) {
        // Nothing of a job is heard: the next change comes when a block still ahead starts.
        p.nextChange = NEVER;
        for (const HeardBlock* ahead : {&p.previous, &p.current})
            if (ahead->length > 0 && ahead->start > latest)
                p.nextChange = std::min(p.nextChange, ahead->start + 1);
        return result;
    }
    result.serial = block->serial;
    result.measure = block->measure;
    const int32_t at = static_cast<int32_t>(latest - block->start);
    int64_t next = block->start + block->length + 1;
    for (int v = 0; v < VOICE_COUNT; ++v) {
        const int32_t* starts = block->stepStarts[v];
        if (at >= starts[STEP_COUNT]) continue;
        int s = 0;
        while (at >= starts[s + 1])
            ++s;
        result.steps[v] = s;
        next = std::min(next, block->start + starts[s + 1] + 1);
    }
    const int64_t elapsed = heard - block->jobStart;
    result.tenths = elapsed / TENTH_SAMPLES;
    next = std::min(next, block->jobStart + (result.tenths + 1) * TENTH_SAMPLES);
    p.nextChange = next;
    return result;
}

} // namespace

// The odd value is stored before any field, and every field store releases it: a reader that
// sees one new field sees the odd value (or a later one) when it looks again.
void storeHeard(PlayheadState& p, const HeardPosition& heard) {
    const uint32_t sequence = p.sequence.load(std::memory_order_relaxed);
    p.sequence.store(sequence + 1, std::memory_order_relaxed);
    p.heardSerial.store(heard.serial, std::memory_order_release);
    p.heardMeasure.store(heard.measure, std::memory_order_release);
    for (int v = 0; v < VOICE_COUNT; ++v)
        p.heardSteps[v].store(heard.steps[v], std::memory_order_release);
    p.heardTenths.store(heard.tenths, std::memory_order_release);
    p.sequence.store(sequence + 2, std::memory_order_release);
    p.published = heard;
}

void setOutputLatency(PlayheadState& playhead, int32_t samples) {
    playhead.latencySamples.store(std::max(samples, 0), std::memory_order_relaxed);
}

HeardPosition heardPosition(const PlayheadState& p) {
    HeardPosition heard;
    for (;;) {
        const uint32_t before = p.sequence.load(std::memory_order_acquire);
        if (before % 2 == 0) {
            heard.serial = p.heardSerial.load(std::memory_order_acquire);
            heard.measure = p.heardMeasure.load(std::memory_order_acquire);
            for (int v = 0; v < VOICE_COUNT; ++v)
                heard.steps[v] = p.heardSteps[v].load(std::memory_order_acquire);
            heard.tenths = p.heardTenths.load(std::memory_order_acquire);
            if (p.sequence.load(std::memory_order_relaxed) == before) return heard;
        }
        // The callback is in the middle of a write of a few stores.
        std::this_thread::yield();
    }
}

void recordBlock(PlayheadState& p, uint32_t serial, int32_t measure, int64_t start,
                 const RenderState& render) {
    // A block of no samples is never heard; the one before it stays the previous block.
    if (render.samplesLeft <= 0) return;
    // Serials are never 0 and never used twice: a new serial is a new job.
    const int64_t jobStart = p.current.serial == serial ? p.current.jobStart : start;
    p.previous = p.current;
    p.current.serial = serial;
    p.current.measure = measure;
    p.current.start = start;
    p.current.length = render.samplesLeft;
    p.current.jobStart = jobStart;
    std::memcpy(p.current.stepStarts, render.stepStarts, sizeof p.current.stepStarts);
    p.nextChange = 0;
}

void cutBlock(PlayheadState& p, int64_t end) {
    HeardBlock& block = p.current;
    block.length = static_cast<int32_t>(std::clamp<int64_t>(end - block.start, 0, block.length));
    p.nextChange = 0;
}

void shiftHeardMeasures(PlayheadState& p, uint32_t serial, const IndexEdit& edit) {
    // A block of a deleted measure shows the measure that took its place, where the editor
    // leaves its cursor.
    const bool gone = edit.kind == IndexEdit::DELETED;
    for (HeardBlock* block : {&p.current, &p.previous})
        if (block->serial == serial && block->measure != NO_PLAYBACK &&
            !(gone && block->measure == edit.at))
            block->measure = shiftIndex(block->measure, edit);
    p.nextChange = 0;
}

bool updateHeard(PlayheadState& p) {
    const int32_t latency = p.latencySamples.load(std::memory_order_relaxed);
    const int64_t heard = p.handedOut - latency;
    if (heard < p.nextChange && latency == p.usedLatency) return false;
    p.usedLatency = latency;
    const HeardPosition now = locate(p, heard);
    if (now == p.published) return false;
    storeHeard(p, now);
    return true;
}
