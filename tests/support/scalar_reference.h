// The synthesizer's sample loops as they were first written, one sample at a time: the
// reference that the block-wise renderer must reproduce byte for byte. Only the pitch, the drum
// data and the buffers come from the program.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "audio/audio_constants.h"
#include "audio/drums.h"
#include "audio/pitch.h"
#include "audio/render.h"

namespace scalar_reference {

enum Waveform : int8_t { WAVE_SAWTOOTH = 0, WAVE_SQUARE = 1, WAVE_TRIANGLE = 2 };

// The amplitude falls linearly with pitch, reaching 0 at 6000 Hz.
constexpr float AMPLITUDE_FALL_PER_HZ = 0.00016666666f;

// The low 8 bits of an integer sample value, summed in unsigned arithmetic so that no sum of
// guarded values can overflow.
inline uint8_t lowByte(uint32_t value) {
    return static_cast<uint8_t>(value);
}

// One note of `count` samples. The waveform is a template parameter so that the per-sample loop
// carries no waveform branch. |e| never exceeds 128, so only the phase ratios (unbounded when a
// period is shorter than two samples) need the guarded conversion.
template <int W>
inline uint8_t toneSamples(uint8_t* out, int32_t count, float half, float quarter, float amplitude,
                           int32_t decayLength) {
    const float decay = static_cast<float>(decayLength);
    float h = 0.0f;
    float q = 0.0f;
    int u = 1;
    int w = 1;
    uint8_t sample = CENTRE_LEVEL;
    for (int32_t i = 0; i < count; ++i) {
        float e = amplitude;
        if (decayLength > 0) {
            e = (1.0f - static_cast<float>(i) / decay) * amplitude;
            if (e < 0.0f) e = 0.0f;
        }
        h = h + 1.0f;
        if (h >= half) {
            h = h - half;
            u ^= 1;
        }
        q = q + 1.0f;
        if (q >= quarter) {
            w ^= 1;
            q = q - quarter;
        }
        if constexpr (W == WAVE_SAWTOOTH) {
            const uint32_t ramp = static_cast<uint32_t>(truncToInt(h / half * e));
            sample = u ? lowByte(ramp + CENTRE_LEVEL)
                       : lowByte(ramp - static_cast<uint32_t>(static_cast<int32_t>(e - 127.0f)));
        } else if constexpr (W == WAVE_SQUARE) {
            sample = static_cast<uint8_t>(
                static_cast<int32_t>(static_cast<float>(u) * e * 2.0f + (127.0f - e)));
        } else {
            const float ratio = w ? q / quarter : (quarter - q) / quarter;
            const uint32_t offset = static_cast<uint32_t>(truncToInt(ratio * e));
            sample = u ? lowByte(CENTRE_LEVEL + offset) : lowByte(CENTRE_LEVEL - offset);
        }
        out[i] = sample;
    }
    return sample;
}

inline uint8_t renderTone(uint8_t* buffer, int32_t& count, float frequency, int32_t length,
                          int32_t decayLength, int8_t waveform, int8_t volume) {
    if (length <= 0 || count >= BUFFER_SAMPLES) return CENTRE_LEVEL;
    const int32_t n = std::min(length, BUFFER_SAMPLES - count);
    uint8_t* out = buffer + count;
    count += n;
    if (waveform < WAVE_SAWTOOTH || waveform > WAVE_TRIANGLE) {
        // An unknown waveform plays silence for the note's length, keeping the voice in step.
        std::memset(out, CENTRE_LEVEL, static_cast<size_t>(n));
        return CENTRE_LEVEL;
    }

    // A frequency that is not positive has an endless period; an infinite one is held at the
    // largest float, so the half and quarter periods are never zero.
    const float period = frequency > 0.0f
                             ? static_cast<float>(SAMPLE_RATE) / std::min(frequency, FLT_MAX)
                             : INFINITY;
    const float half = period * 0.5f;
    const float quarter = period * 0.25f;
    const float vol = static_cast<float>(volume);
    // Stored as a signed 8-bit value: the low 8 bits of the truncated result.
    const int8_t amplitude =
        static_cast<int8_t>(truncToInt(vol - (frequency * AMPLITUDE_FALL_PER_HZ) * vol));
    const float a = static_cast<float>(amplitude);

    switch (waveform) {
    case WAVE_SAWTOOTH:
        return toneSamples<WAVE_SAWTOOTH>(out, n, half, quarter, a, decayLength);
    case WAVE_SQUARE:
        return toneSamples<WAVE_SQUARE>(out, n, half, quarter, a, decayLength);
    default:
        return toneSamples<WAVE_TRIANGLE>(out, n, half, quarter, a, decayLength);
    }
}

inline uint8_t rampToSilence(uint8_t level, uint8_t* buffer, int32_t& count, int32_t length) {
    int32_t remaining = length;
    while (level != CENTRE_LEVEL && remaining > 0) {
        if (count >= BUFFER_SAMPLES) return level;
        level = level < CENTRE_LEVEL ? level + 1 : level - 1;
        buffer[count++] = level;
        --remaining;
    }
    if (remaining > 0 && count < BUFFER_SAMPLES) {
        const int32_t n = std::min(remaining, BUFFER_SAMPLES - count);
        std::memset(buffer + count, CENTRE_LEVEL, static_cast<size_t>(n));
        count += n;
    }
    return level;
}

// A step whose rate is zero or negative has no length: it lasts zero samples and zero
// milliseconds, so a voice never stalls, moves backwards or divides by zero.
inline int64_t stepRate(int32_t tempo, int32_t swing, int step) {
    return step % 2 == 0 ? int64_t{tempo} - swing : int64_t{tempo} + swing;
}

inline float stepDurationMs(int32_t tempo, int32_t swing, int step) {
    const int64_t rate = stepRate(tempo, swing, step);
    if (rate <= 0) return 0.0f;
    return 60000.0f / static_cast<float>(rate) * 0.0625f;
}

inline float decayDurationMs(int32_t tempo, int32_t decay) {
    // Without a positive tempo there is no decay length: zero milliseconds, no fade.
    if (tempo <= 0) return 0.0f;
    return 60000.0f / static_cast<float>(tempo) * 0.015625f * static_cast<float>(decay);
}

inline void applyStepTempoSwing(const Measure& measure, int step, int32_t& tempo, int32_t& swing) {
    for (int w = 0; w < VOICE_COUNT; ++w) {
        const Cell& cell = measure.at(w, step);
        if (cell.type == CMD_TEMPO) tempo = cell.value;
        if (cell.type == CMD_SWING) swing = cell.value;
    }
}

// A silent or drum step is truncated to samples in one chain, step by step.
inline int32_t stepSamples(int32_t tempo, int32_t swing, int step) {
    const int64_t rate = stepRate(tempo, swing, step);
    if (rate <= 0) return 0;
    return truncToInt(60000.0f / static_cast<float>(rate) * 6.25e-5f *
                      static_cast<float>(SAMPLE_RATE));
}

inline int32_t msToSamples(float ms) {
    return truncToInt(ms * 0.001f * static_cast<float>(SAMPLE_RATE));
}

inline bool endsNote(uint8_t type) {
    return type == CMD_NOTE_OFF || type == CMD_NOTE || type == CMD_NOTE_DELAYED || type == CMD_DRUM;
}

// The state of one voice while its measure is rendered.
struct VoiceRender {
    uint8_t* buffer;
    VoiceState& params;
    int32_t tempo;
    int32_t swing;
    uint8_t level = CENTRE_LEVEL;
    int32_t count = 0;
    bool sounding = false;
};

inline void silentStep(VoiceRender& voice, int step) {
    voice.level = rampToSilence(voice.level, voice.buffer, voice.count,
                                stepSamples(voice.tempo, voice.swing, step));
}

inline void drumStep(VoiceRender& voice, int step, int16_t value) {
    voice.sounding = false;
    if (value < 1 || value > 4) {
        // Not one of the four drums: a silent step.
        silentStep(voice, step);
        return;
    }
    const uint8_t* sample = DRUM_SAMPLES[value - 1].samples;
    const int32_t n = stepSamples(voice.tempo, voice.swing, step);
    int32_t room = BUFFER_SAMPLES - voice.count;
    const int32_t played = std::min({n, DRUM_SAMPLE_LENGTH, room});
    const int64_t volume = voice.params.volume;
    uint8_t* out = voice.buffer + voice.count;
    for (int32_t i = 0; i < played; ++i)
        out[i] = static_cast<uint8_t>((int64_t{sample[i]} - 127) * volume / 128 + 127);
    voice.count += played;
    room -= played;
    // A step longer than the sample goes on in silence.
    const int32_t rest = std::min(n - played, room);
    if (rest > 0) {
        std::memset(voice.buffer + voice.count, CENTRE_LEVEL, static_cast<size_t>(rest));
        voice.count += rest;
    }
}

// Renders the note that starts at `step` with a first part of `lengthMs`, extended through the
// following steps up to the next note, delayed note, note-off or drum of the voice.
inline void noteStep(VoiceRender& voice, const Measure& measure, int voiceIndex, int step,
                     float lengthMs, int16_t note, int32_t measureTempo) {
    const float frequency = noteFrequency(note);
    const int32_t volume = voice.params.volume;
    const int32_t decay = voice.params.decay;
    const int32_t waveform = voice.params.waveform;
    for (int k = step + 1; k < STEP_COUNT && !endsNote(measure.at(voiceIndex, k).type); ++k) {
        scalar_reference::applyStepTempoSwing(measure, k, voice.tempo, voice.swing);
        lengthMs += stepDurationMs(voice.tempo, voice.swing, k);
    }
    // A full buffer takes nothing more and leaves the level at 127 (renderTone sees to both).
    voice.sounding = true;
    const int32_t decaySamples = msToSamples(decayDurationMs(measureTempo, decay));
    voice.level =
        renderTone(voice.buffer, voice.count, frequency, msToSamples(lengthMs), decaySamples,
                   static_cast<int8_t>(waveform), static_cast<int8_t>(volume));
}

inline void mix(RenderState& state, int32_t length) {
    const uint8_t* v0 = state.voiceBuffers[0].get();
    const uint8_t* v1 = state.voiceBuffers[1].get();
    const uint8_t* v2 = state.voiceBuffers[2].get();
    const uint8_t* v3 = state.voiceBuffers[3].get();
    uint8_t* out = state.mixBuffer.get();
    const float gain = state.masterGain;
    for (int32_t i = 0; i < length; ++i) {
        const int32_t sum = v0[i] + v1[i] + v2[i] + v3[i] - 4 * CENTRE_LEVEL;
        // No clipping: the low 8 bits wrap around.
        out[i] = static_cast<uint8_t>(
            static_cast<uint32_t>(truncToInt(static_cast<float>(sum) * gain)) + CENTRE_LEVEL);
    }
    state.samplesLeft = length;
}

inline void renderMeasure(RenderState& state, Song& song, const Measure* measure) {
    state.readPos = 0;
    if (!measure) {
        // Four voices of 127 mix to 127 at any gain: no need to run the mix.
        for (auto& buffer : state.voiceBuffers)
            std::memset(buffer.get(), CENTRE_LEVEL, END_SILENCE_SAMPLES);
        std::memset(state.mixBuffer.get(), CENTRE_LEVEL, END_SILENCE_SAMPLES);
        state.samplesLeft = END_SILENCE_SAMPLES;
        return;
    }

    int32_t measureTempo = song.tempo;
    int measureTempoStep = -1;
    int32_t measureSwing = song.swing;
    int measureSwingStep = -1;
    int32_t length = 0;
    for (int v = 0; v < VOICE_COUNT; ++v) {
        VoiceRender voice{state.voiceBuffers[v].get(), song.voices[v], song.tempo, song.swing};
        for (int s = 0; s < STEP_COUNT; ++s) {
            scalar_reference::applyStepTempoSwing(*measure, s, voice.tempo, voice.swing);
            const Cell& cell = measure->at(v, s);
            const int16_t value = cell.value;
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
                silentStep(voice, s);
                break;
            case CMD_DRUM:
                drumStep(voice, s, value);
                break;
            case CMD_NOTE:
                noteStep(voice, *measure, v, s, stepDurationMs(voice.tempo, voice.swing, s), value,
                         measureTempo);
                break;
            case CMD_NOTE_DELAYED: {
                // The first half of the step ramps the previous sound out; the note starts at
                // the second half.
                // Halving is exact: the same value as 60000 / rate * 0.03125.
                const float halfStepMs = stepDurationMs(voice.tempo, voice.swing, s) * 0.5f;
                voice.level =
                    rampToSilence(voice.level, voice.buffer, voice.count, msToSamples(halfStepMs));
                noteStep(voice, *measure, v, s, halfStepMs, value, measureTempo);
                break;
            }
            default:
                // Codes 10 to 255 act like an empty cell.
                break;
            }
            // The cells that end a note made this step's output above.
            if (!endsNote(cell.type) && !voice.sounding) silentStep(voice, s);
        }
        length = voice.count;
    }
    song.tempo = measureTempo;
    song.swing = measureSwing;
    mix(state, length);
}

} // namespace scalar_reference
