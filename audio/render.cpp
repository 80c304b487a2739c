// The measure renderer: four voices rendered step by step into their own buffers, then mixed
// into the mix buffer at the master gain. Tempo, swing and voice parameters flow between
// measures through the Song.
#include <algorithm>
#include <cstring>

#include "audio/drums.h"
#include "audio/oscillator.h"
#include "audio/pitch.h"
#include "audio/render.h"
#include "audio/simd.h"

namespace {

// A step whose rate is zero or negative has no length: it lasts zero samples and zero
// milliseconds, so a voice never stalls, moves backwards or divides by zero.
int64_t stepRate(int32_t tempo, int32_t swing, int step) {
    return step % 2 == 0 ? int64_t{tempo} - swing : int64_t{tempo} + swing;
}

// A silent or drum step is truncated to samples in one chain, step by step.
int32_t stepSamples(int32_t tempo, int32_t swing, int step) {
    const int64_t rate = stepRate(tempo, swing, step);
    if (rate <= 0) return 0;
    return truncToInt(60000.0f / static_cast<float>(rate) * 6.25e-5f *
                      static_cast<float>(SAMPLE_RATE));
}

int32_t msToSamples(float ms) {
    return truncToInt(ms * 0.001f * static_cast<float>(SAMPLE_RATE));
}

bool endsNote(uint8_t type) {
    return type == CMD_NOTE_OFF || type == CMD_NOTE || type == CMD_NOTE_DELAYED || type == CMD_DRUM;
}

// The two loops below are left to the compiler's vectorizer (AVX2 or SSE2, chosen at load time):
// each lane computes exactly what the scalar expression does.

// The mix of samples `from` to `to` at a gain no product can overflow.
SIMD_CLONES void mixPlain(RenderState& state, int32_t from, int32_t to) {
    const uint8_t* __restrict v0 = state.voiceBuffers[0].get();
    const uint8_t* __restrict v1 = state.voiceBuffers[1].get();
    const uint8_t* __restrict v2 = state.voiceBuffers[2].get();
    const uint8_t* __restrict v3 = state.voiceBuffers[3].get();
    uint8_t* __restrict out = state.mixBuffer.get();
    const float gain = state.masterGain;
    for (int32_t i = from; i < to; ++i) {
        const int32_t sum = v0[i] + v1[i] + v2[i] + v3[i] - 4 * CENTRE_LEVEL;
        out[i] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(sum) * gain) +
                                      CENTRE_LEVEL);
    }
}

// The mix at a gain of 1 (playback's) or 1/2 (the export's): the product is the sum, or the sum
// halved and truncated toward zero, all in integers that 16-bit lanes hold, twice as many as
// float lanes.
template <int Shift> SIMD_CLONES void mixShifted(RenderState& state, int32_t from, int32_t to) {
    const uint8_t* __restrict v0 = state.voiceBuffers[0].get();
    const uint8_t* __restrict v1 = state.voiceBuffers[1].get();
    const uint8_t* __restrict v2 = state.voiceBuffers[2].get();
    const uint8_t* __restrict v3 = state.voiceBuffers[3].get();
    uint8_t* __restrict out = state.mixBuffer.get();
    constexpr int16_t roundToZero = (1 << Shift) - 1;
    for (int32_t i = from; i < to; ++i) {
        const auto sum = static_cast<int16_t>(v0[i] + v1[i] + v2[i] + v3[i] - 4 * CENTRE_LEVEL);
        const auto bias = static_cast<int16_t>((sum >> 15) & roundToZero);
        out[i] = static_cast<uint8_t>(((sum + bias) >> Shift) + CENTRE_LEVEL);
    }
}

// A drum sample at a voice's volume: the product is an integer and the division truncates.
// For volumes a cell can hold the products fit 32 bits.
SIMD_CLONES void drumSamples(uint8_t* __restrict out, const uint8_t* __restrict sample, int32_t n,
                             int32_t volume) {
    if (volume >= -(1 << 23) && volume <= (1 << 23)) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>((sample[i] - 127) * volume / 128 + 127);
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>((int64_t{sample[i]} - 127) * int64_t{volume} / 128 + 127);
}

// The output side of one voice while its measure is planned: each output is recorded, within
// the buffer's capacity, for writing later. A note is recorded even when nothing of it fits, as
// it still leaves the voice's level at 127.
struct PlanVoice {
    VoiceLayer* layer;
    int32_t count = 0;

    int32_t fit(int32_t n) const { return n > 0 ? std::min(n, BUFFER_SAMPLES - count) : 0; }
    VoiceOp& add(VoiceOp::Kind kind, int32_t length) {
        VoiceOp& op = layer->ops[layer->opCount++];
        op = VoiceOp{};
        op.kind = kind;
        op.start = count;
        op.length = length;
        count += length;
        layer->count = count;
        return op;
    }

    void silence(int32_t n) {
        if (fit(n) > 0) add(VoiceOp::SILENCE, fit(n));
    }

    void drum(int16_t value, int32_t n, int32_t volume) {
        if (fit(n) <= 0) return;
        VoiceOp& op = add(VoiceOp::DRUM, fit(n));
        op.drum = value;
        op.drumVolume = volume;
    }

    void note(int16_t pitch, int32_t n, float decayMs, const VoiceState& captured) {
        VoiceOp& op = add(VoiceOp::NOTE, fit(n));
        op.frequency = noteFrequency(pitch);
        op.decayLength = msToSamples(decayMs);
        op.waveform = static_cast<int8_t>(captured.waveform);
        op.volume = static_cast<int8_t>(captured.volume);
    }
};

// The same voice when only its length is wanted: every output adds what it would write.
struct CountingVoice {
    int32_t count = 0;

    void add(int32_t n) {
        if (n > 0) count += std::min(n, BUFFER_SAMPLES - count);
    }
    void silence(int32_t n) { add(n); }
    void drum(int16_t, int32_t n, int32_t) { add(n); }
    void note(int16_t, int32_t n, float, const VoiceState&) { add(n); }
};

// The step rules of one voice, shared by rendering and counting.
template <typename Output> struct VoiceSteps {
    Output& out;
    VoiceState& params;
    int32_t tempo;
    int32_t swing;
    bool sounding = false;

    void silentStep(int step) { out.silence(stepSamples(tempo, swing, step)); }

    void drumStep(int step, int16_t value) {
        sounding = false;
        if (value < 1 || value > 4) {
            // Not one of the four drums: a silent step.
            silentStep(step);
            return;
        }
        out.drum(value, stepSamples(tempo, swing, step), params.volume);
    }

    // The note that starts at `step` with a first part of `lengthMs`, extended through the
    // following steps up to the next note, delayed note, note-off or drum of the voice.
    void noteStep(const Measure& measure, int voiceIndex, int step, float lengthMs, int16_t pitch,
                  int32_t measureTempo) {
        const VoiceState captured = params;
        for (int k = step + 1; k < STEP_COUNT && !endsNote(measure.at(voiceIndex, k).type); ++k) {
            applyStepTempoSwing(measure, k, tempo, swing);
            lengthMs += stepDurationMs(tempo, swing, k);
        }
        sounding = true;
        out.note(pitch, msToSamples(lengthMs), decayDurationMs(measureTempo, captured.decay),
                 captured);
    }
};

// Walks the four voices of `measure` step by step, handing each voice's output to
// `outputFor(v)`, and writes the measure's tempo and swing back into `song`. Returns the
// measure's length: the sample count of voice 3, the last voice rendered. Records where each
// voice's steps start into `stepStarts` unless it is null.
template <typename Output, typename OutputFor>
int32_t walkMeasure(Song& song, const Measure& measure, OutputFor outputFor,
                    int32_t (*stepStarts)[STEP_COUNT + 1] = nullptr) {
    int32_t measureTempo = song.tempo;
    int measureTempoStep = -1;
    int32_t measureSwing = song.swing;
    int measureSwingStep = -1;
    int32_t length = 0;
    for (int v = 0; v < VOICE_COUNT; ++v) {
        Output out = outputFor(v);
        VoiceSteps<Output> voice{out, song.voices[v], song.tempo, song.swing};
        // The step clock: the voice's own tempo and swing step by step, which a note's look
        // ahead (noteStep) does not move.
        int32_t clockTempo = song.tempo;
        int32_t clockSwing = song.swing;
        int32_t stepStart = 0;
        for (int s = 0; s < STEP_COUNT; ++s) {
            applyStepTempoSwing(measure, s, voice.tempo, voice.swing);
            const Cell& cell = measure.at(v, s);
            const int16_t value = cell.value;
            if (stepStarts) {
                applyStepTempoSwing(measure, s, clockTempo, clockSwing);
                if (cell.type == CMD_TEMPO) clockTempo = value;
                if (cell.type == CMD_SWING) clockSwing = value;
                stepStarts[v][s] = stepStart;
                stepStart =
                    std::min(stepStart + stepSamples(clockTempo, clockSwing, s), BUFFER_SAMPLES);
            }
            switch (cell.type) {
            case CMD_TEMPO:
                voice.tempo = value;
                if (s > measureTempoStep) {
                    measureTempo = value;
                    measureTempoStep = s;
                }
                break;
            case CMD_SWING:
                voice.swing = value;
                if (s > measureSwingStep) {
                    measureSwing = value;
                    measureSwingStep = s;
                }
                break;
            case CMD_VOLUME:
                voice.params.volume = value;
                break;
            case CMD_WAVEFORM:
                voice.params.waveform = value;
                break;
            case CMD_DECAY:
                voice.params.decay = value;
                break;
            case CMD_NOTE_OFF:
                voice.sounding = false;
                voice.silentStep(s);
                break;
            case CMD_DRUM:
                voice.drumStep(s, value);
                break;
            case CMD_NOTE:
                voice.noteStep(measure, v, s, stepDurationMs(voice.tempo, voice.swing, s), value,
                               measureTempo);
                break;
            case CMD_NOTE_DELAYED: {
                // The first half of the step ramps the previous sound out; the note starts at
                // the second half.
                // Halving is exact: the same value as 60000 / rate * 0.03125.
                const float halfStepMs = stepDurationMs(voice.tempo, voice.swing, s) * 0.5f;
                out.silence(msToSamples(halfStepMs));
                voice.noteStep(measure, v, s, halfStepMs, value, measureTempo);
                break;
            }
            default:
                // Codes 10 to 255 act like an empty cell.
                break;
            }
            // The cells that end a note made this step's output above.
            if (!endsNote(cell.type) && !voice.sounding) voice.silentStep(s);
        }
        if (stepStarts) stepStarts[v][STEP_COUNT] = stepStart;
        length = out.count;
    }
    song.tempo = measureTempo;
    song.swing = measureSwing;
    return length;
}

// The most a voice writes per sample handed out when it runs ahead of the block.
constexpr int64_t PACE = 4;

// |sum| <= 512, so no product of a gain up to this size leaves the int32 range and the mix
// needs no guarded conversion.
constexpr float MAX_PLAIN_GAIN = 4.0e6f;

void mix(RenderState& state, int32_t from, int32_t to) {
    const float gain = state.masterGain;
    if (gain == 1.0f) {
        mixShifted<0>(state, from, to);
        return;
    }
    if (gain == 0.5f) {
        mixShifted<1>(state, from, to);
        return;
    }
    if (gain >= -MAX_PLAIN_GAIN && gain <= MAX_PLAIN_GAIN) {
        mixPlain(state, from, to);
        return;
    }
    const uint8_t* v0 = state.voiceBuffers[0].get();
    const uint8_t* v1 = state.voiceBuffers[1].get();
    const uint8_t* v2 = state.voiceBuffers[2].get();
    const uint8_t* v3 = state.voiceBuffers[3].get();
    uint8_t* out = state.mixBuffer.get();
    for (int32_t i = from; i < to; ++i) {
        const int32_t sum = v0[i] + v1[i] + v2[i] + v3[i] - 4 * CENTRE_LEVEL;
        // No clipping: the low 8 bits wrap around.
        out[i] = static_cast<uint8_t>(
            static_cast<uint32_t>(truncToInt(static_cast<float>(sum) * gain)) + CENTRE_LEVEL);
    }
}

// Writes `layer`'s outputs into `buffer` up to at least sample `target` (a note may go up to
// TONE_GROUP - 1 samples further, to the end of its group), or to its end.
void writeLayer(VoiceLayer& layer, uint8_t* buffer, int32_t target) {
    target = std::min(target, layer.count);
    while (layer.written < target && layer.op < layer.opCount) {
        const VoiceOp& op = layer.ops[layer.op];
        const int32_t end = op.start + op.length;
        const int32_t upTo = std::min(target, end);
        switch (op.kind) {
        case VoiceOp::SILENCE:
            layer.level = rampToSilence(layer.level, buffer, layer.written, upTo - layer.written);
            break;
        case VoiceOp::DRUM: {
            // The sample at the voice's volume, then silence for the rest of a longer step.
            const int32_t from = layer.written - op.start;
            const int32_t to = upTo - op.start;
            const int32_t played = std::min(to, DRUM_SAMPLE_LENGTH);
            if (from < played)
                drumSamples(buffer + layer.written, DRUM_SAMPLES[op.drum - 1].samples + from,
                            played - from, op.drumVolume);
            const int32_t quiet = std::max(from, played);
            if (quiet < to)
                std::memset(buffer + op.start + quiet, CENTRE_LEVEL,
                            static_cast<size_t>(to - quiet));
            layer.written = upTo;
            break;
        }
        case VoiceOp::NOTE:
            if (!layer.noteStarted) {
                layer.tone =
                    startTone(op.frequency, op.length, op.decayLength, op.waveform, op.volume);
                layer.noteStarted = true;
            }
            continueTone(layer.tone, buffer + op.start, upTo - op.start);
            layer.written = op.start + layer.tone.done;
            break;
        }
        if (layer.written < end) break;
        // A note leaves its last sample as the level, 127 when it wrote none.
        if (op.kind == VoiceOp::NOTE) layer.level = op.length > 0 ? buffer[end - 1] : CENTRE_LEVEL;
        ++layer.op;
        layer.noteStarted = false;
    }
}

void dropLayer(VoiceLayers& layers, int index) {
    for (int i = index; i + 1 < layers.size; ++i)
        layers.layer[i] = layers.layer[i + 1];
    --layers.size;
}

// Writes the voice's measures up to `targets` (one per layer) oldest first, each ahead of every
// later one, so that where two measures write the same sample the later one's stands; then lets
// go of the finished ones.
void writeLayers(VoiceLayers& layers, uint8_t* buffer, const int32_t* targets) {
    for (int i = 0; i < layers.size; ++i)
        writeLayer(layers.layer[i], buffer, targets[i]);
    for (int i = layers.size - 1; i >= 0; --i)
        if (layers.layer[i].written >= layers.layer[i].count) dropLayer(layers, i);
}

// Each layer's target: `own(layer)`, and at least TONE_GROUP samples beyond the next later
// layer's target (a note overshoots its target by TONE_GROUP - 1 samples at most), within its
// count.
template <typename Own> void writeVoice(VoiceLayers& layers, uint8_t* buffer, Own own) {
    int32_t targets[VoiceLayers::CAPACITY];
    int64_t later = INT32_MIN;
    for (int i = layers.size - 1; i >= 0; --i) {
        const VoiceLayer& layer = layers.layer[i];
        const int64_t target = std::max<int64_t>(own(layer), later + TONE_GROUP);
        targets[i] = static_cast<int32_t>(std::min<int64_t>(target, layer.count));
        later = targets[i];
    }
    writeLayers(layers, buffer, targets);
}

} // namespace

RenderState::RenderState() {
    for (auto& buffer : voiceBuffers) {
        buffer = std::make_unique<uint8_t[]>(BUFFER_SAMPLES);
        std::memset(buffer.get(), CENTRE_LEVEL, BUFFER_SAMPLES);
    }
    mixBuffer = std::make_unique<uint8_t[]>(BUFFER_SAMPLES);
    std::memset(mixBuffer.get(), CENTRE_LEVEL, BUFFER_SAMPLES);
}

float stepDurationMs(int32_t tempo, int32_t swing, int step) {
    const int64_t rate = stepRate(tempo, swing, step);
    if (rate <= 0) return 0.0f;
    return 60000.0f / static_cast<float>(rate) * 0.0625f;
}

float decayDurationMs(int32_t tempo, int32_t decay) {
    // Without a positive tempo there is no decay length: zero milliseconds, no fade.
    if (tempo <= 0) return 0.0f;
    return 60000.0f / static_cast<float>(tempo) * 0.015625f * static_cast<float>(decay);
}

void applyStepTempoSwing(const Measure& measure, int step, int32_t& tempo, int32_t& swing) {
    for (int w = 0; w < VOICE_COUNT; ++w) {
        const Cell& cell = measure.at(w, step);
        if (cell.type == CMD_TEMPO) tempo = cell.value;
        if (cell.type == CMD_SWING) swing = cell.value;
    }
}

void beginMeasure(RenderState& state, Song& song, const Measure* measure) {
    state.readPos = 0;
    state.mixed = 0;
    VoiceLayer planned[VOICE_COUNT];
    if (!measure) {
        for (VoiceLayer& layer : planned) {
            PlanVoice voice{&layer};
            voice.silence(END_SILENCE_SAMPLES);
        }
        std::memset(state.stepStarts, 0, sizeof state.stepStarts);
        state.blockLength = END_SILENCE_SAMPLES;
    } else {
        state.blockLength = walkMeasure<PlanVoice>(
            song, *measure, [&](int v) { return PlanVoice{&planned[v]}; }, state.stepStarts);
    }
    state.samplesLeft = state.blockLength;
    for (int v = 0; v < VOICE_COUNT; ++v) {
        VoiceLayers& layers = state.layers[v];
        uint8_t* buffer = state.voiceBuffers[v].get();
        const int32_t count = planned[v].count;
        // Earlier measures that this one overwrites entirely are never heard.
        while (layers.size > 0 && layers.layer[layers.size - 1].count <= count)
            --layers.size;
        if (count == 0) continue;
        if (layers.size == VoiceLayers::CAPACITY) {
            // Seldom: as many measures, each longer than the next, all unfinished.
            writeLayer(layers.layer[0], buffer, layers.layer[0].count);
            dropLayer(layers, 0);
        }
        layers.layer[layers.size++] = planned[v];
    }
}

void renderBlock(RenderState& state, int32_t end) {
    end = std::min(end, state.blockLength);
    const int64_t length = state.blockLength;
    const int64_t asked = std::max(end - state.mixed, 0);
    for (int v = 0; v < VOICE_COUNT; ++v) {
        // Samples before `end` are wanted now. A voice longer than the block, or an earlier
        // block's voice, keeps pace to end with the block, but writes at most PACE samples per
        // sample asked for: what is left then goes on with the next block.
        writeVoice(state.layers[v], state.voiceBuffers[v].get(), [&](const VoiceLayer& layer) {
            const int64_t inStep =
                length > 0 ? (int64_t{layer.count} * end + length - 1) / length : layer.count;
            return std::max<int64_t>(end, std::min(inStep, layer.written + PACE * asked));
        });
    }
    if (end > state.mixed) {
        mix(state, state.mixed, end);
        state.mixed = end;
    }
}

void finishBlocks(RenderState& state) {
    for (int v = 0; v < VOICE_COUNT; ++v)
        writeVoice(state.layers[v], state.voiceBuffers[v].get(),
                   [](const VoiceLayer& layer) { return int64_t{layer.count}; });
}

void renderPending(RenderState& state, int32_t samples) {
    for (int v = 0; v < VOICE_COUNT; ++v)
        writeVoice(state.layers[v], state.voiceBuffers[v].get(),
                   [&](const VoiceLayer& layer) { return int64_t{layer.written} + samples; });
}

void renderMeasure(RenderState& state, Song& song, const Measure* measure) {
    beginMeasure(state, song, measure);
    renderBlock(state, state.blockLength);
    finishBlocks(state);
}

void mixVoices(const RenderState& state, int32_t from, int32_t count, uint8_t mutedVoices,
               uint8_t* out) {
    // A muted voice counts as silence, 127, which adds nothing to the sum.
    const uint8_t* voices[VOICE_COUNT];
    int heard = 0;
    for (int v = 0; v < VOICE_COUNT; ++v)
        if (!(mutedVoices & (1u << v))) voices[heard++] = state.voiceBuffers[v].get() + from;
    const float gain = state.masterGain;
    for (int32_t i = 0; i < count; ++i) {
        int32_t sum = 0;
        for (int v = 0; v < heard; ++v)
            sum += voices[v][i] - CENTRE_LEVEL;
        out[i] = static_cast<uint8_t>(
            static_cast<uint32_t>(truncToInt(static_cast<float>(sum) * gain)) + CENTRE_LEVEL);
    }
}

int32_t measureSampleCount(Song& song, const Measure* measure) {
    if (!measure) return END_SILENCE_SAMPLES;
    return walkMeasure<CountingVoice>(song, *measure, [](int) { return CountingVoice{}; });
}
