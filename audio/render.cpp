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

// The mix at a gain no product can overflow.
SIMD_CLONES void mixPlain(RenderState& state, int32_t length) {
    const uint8_t* __restrict v0 = state.voiceBuffers[0].get();
    const uint8_t* __restrict v1 = state.voiceBuffers[1].get();
    const uint8_t* __restrict v2 = state.voiceBuffers[2].get();
    const uint8_t* __restrict v3 = state.voiceBuffers[3].get();
    uint8_t* __restrict out = state.mixBuffer.get();
    const float gain = state.masterGain;
    for (int32_t i = 0; i < length; ++i) {
        const int32_t sum = v0[i] + v1[i] + v2[i] + v3[i] - 4 * CENTRE_LEVEL;
        out[i] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(sum) * gain) +
                                      CENTRE_LEVEL);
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

// The output side of one voice while its measure is rendered: samples written into its buffer.
// Every output appends at `count` and stops at BUFFER_SAMPLES.
struct SynthVoice {
    uint8_t* buffer;
    uint8_t level = CENTRE_LEVEL;
    int32_t count = 0;

    void silence(int32_t n) { level = rampToSilence(level, buffer, count, n); }

    void drum(int16_t value, int32_t n, int32_t volume) {
        const uint8_t* sample = DRUM_SAMPLES[value - 1].samples;
        int32_t room = BUFFER_SAMPLES - count;
        const int32_t played = std::min({n, DRUM_SAMPLE_LENGTH, room});
        drumSamples(buffer + count, sample, played, volume);
        count += played;
        room -= played;
        // A step longer than the sample goes on in silence.
        const int32_t rest = std::min(n - played, room);
        if (rest > 0) {
            std::memset(buffer + count, CENTRE_LEVEL, static_cast<size_t>(rest));
            count += rest;
        }
    }

    // A full buffer takes nothing more and leaves the level at 127 (renderTone sees to both).
    void note(int16_t pitch, int32_t n, float decayMs, const VoiceState& captured) {
        level = renderTone(buffer, count, noteFrequency(pitch), n, msToSamples(decayMs),
                           static_cast<int8_t>(captured.waveform),
                           static_cast<int8_t>(captured.volume));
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

// |sum| <= 512, so no product of a gain up to this size leaves the int32 range and the mix
// needs no guarded conversion.
constexpr float MAX_PLAIN_GAIN = 4.0e6f;

void mix(RenderState& state, int32_t length) {
    state.samplesLeft = length;
    const float gain = state.masterGain;
    if (gain >= -MAX_PLAIN_GAIN && gain <= MAX_PLAIN_GAIN) {
        mixPlain(state, length);
        return;
    }
    const uint8_t* v0 = state.voiceBuffers[0].get();
    const uint8_t* v1 = state.voiceBuffers[1].get();
    const uint8_t* v2 = state.voiceBuffers[2].get();
    const uint8_t* v3 = state.voiceBuffers[3].get();
    uint8_t* out = state.mixBuffer.get();
    for (int32_t i = 0; i < length; ++i) {
        const int32_t sum = v0[i] + v1[i] + v2[i] + v3[i] - 4 * CENTRE_LEVEL;
        // No clipping: the low 8 bits wrap around.
        out[i] = static_cast<uint8_t>(
            static_cast<uint32_t>(truncToInt(static_cast<float>(sum) * gain)) + CENTRE_LEVEL);
    }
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

void renderMeasure(RenderState& state, Song& song, const Measure* measure) {
    state.readPos = 0;
    if (!measure) {
        // Four voices of 127 mix to 127 at any gain: no need to run the mix.
        for (auto& buffer : state.voiceBuffers)
            std::memset(buffer.get(), CENTRE_LEVEL, END_SILENCE_SAMPLES);
        std::memset(state.mixBuffer.get(), CENTRE_LEVEL, END_SILENCE_SAMPLES);
        std::memset(state.stepStarts, 0, sizeof state.stepStarts);
        state.samplesLeft = END_SILENCE_SAMPLES;
        return;
    }
    const int32_t length = walkMeasure<SynthVoice>(
        song, *measure, [&](int v) { return SynthVoice{state.voiceBuffers[v].get()}; },
        state.stepStarts);
    mix(state, length);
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
