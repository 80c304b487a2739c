// The voice oscillator (sawtooth, square, triangle with an optional linear fade) and the ramp
// that brings a voice back to the centre level.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "audio/oscillator.h"

namespace {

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
uint8_t toneSamples(uint8_t* out, int32_t count, float half, float quarter, float amplitude,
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

} // namespace

uint8_t renderTone(uint8_t* buffer, int32_t& count, float frequency, int32_t length,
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
    const float period = frequency > 0.0f ? 22050.0f / std::min(frequency, FLT_MAX) : INFINITY;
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

uint8_t rampToSilence(uint8_t level, uint8_t* buffer, int32_t& count, int32_t length) {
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
