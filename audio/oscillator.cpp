// The voice oscillator (sawtooth, square, triangle with an optional linear fade) and the ramp
// that brings a voice back to the centre level.
//
// A note is rendered eight samples at a time. The two phase accumulators (h against the half
// period, q against the quarter period) are a chain of float additions, but for periods of a few
// samples and more that chain is exact integer arithmetic in units of the threshold's last bit:
// h + 1 stays on the threshold's grid, and h - threshold is exact. So eight lanes can each carry
// the phase of one sample and step eight samples ahead at once, with the wraps in between found
// by integer comparison. The one place where the float chain rounds (a wrap step whose value
// reaches the next power of two, possible when the threshold lies within one sample of it) is
// reproduced exactly. Every other note (periods under 8 samples, under 16 for the triangle, and
// those too long for the unit grid) takes the sample-by-sample loop.
#include "audio/oscillator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "audio/simd.h"

namespace {

enum Waveform : int8_t { WAVE_SAWTOOTH = 0, WAVE_SQUARE = 1, WAVE_TRIANGLE = 2 };

// The amplitude falls linearly with pitch, reaching 0 at 6000 Hz.
constexpr float AMPLITUDE_FALL_PER_HZ = 0.00016666666f;

// The low 8 bits of an integer sample value, summed in unsigned arithmetic so that no sum of
// guarded values can overflow.
inline uint8_t lowByte(uint32_t value) {
    return static_cast<uint8_t>(value);
}

struct Tone {
    float half;
    float quarter;
    float amplitude;
    int32_t decayLength;
};

// One note of `count` samples, one sample at a time. The waveform is a template parameter so
// that the per-sample loop carries no waveform branch. |e| is bounded by the amplitude times the
// buffer's length, so only the phase ratios (unbounded when a period is shorter than two
// samples) need the guarded conversion.
template <int W> uint8_t toneSamples(uint8_t* out, int32_t count, const Tone& tone) {
    const float half = tone.half;
    const float quarter = tone.quarter;
    const float decay = static_cast<float>(tone.decayLength);
    float h = 0.0f;
    float q = 0.0f;
    int u = 1;
    int w = 1;
    uint8_t sample = CENTRE_LEVEL;
    for (int32_t i = 0; i < count; ++i) {
        float e = tone.amplitude;
        if (tone.decayLength > 0) {
            e = (1.0f - static_cast<float>(i) / decay) * tone.amplitude;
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

// ---- The block path ----

// Thresholds from 4 samples up to 2^22 samples: below, more wraps would fall within eight
// samples than `advance` follows; above, a sample would be only a few units.
constexpr float MIN_BLOCK_THRESHOLD = 4.0f;
constexpr float MAX_BLOCK_THRESHOLD = 4194304.0f;
constexpr int32_t GRID_TOP = 1 << 24; // the next power of two above the threshold, in units

// A phase accumulator in units of its threshold's last bit: `limit` is the threshold, `step` one
// sample (a power of two), `scale` converts units back to the float phase.
struct Accumulator {
    int32_t limit;
    int32_t step;
    float scale;
    bool roundsUp; // whether a wrap step can reach the next power of two
};

Accumulator accumulatorFor(float threshold) {
    int exponent = 0;
    std::frexp(threshold, &exponent); // threshold = m * 2^exponent, 0.5 <= m < 1
    const int shift = 24 - exponent;  // units per sample: 2^shift
    Accumulator a;
    a.step = 1 << shift;
    a.limit = static_cast<int32_t>(std::ldexp(threshold, shift));
    a.scale = std::ldexp(1.0f, -shift);
    a.roundsUp = a.limit + a.step > GRID_TOP;
    return a;
}

// Eight lanes of one accumulator: phase in units, and the flag (all ones while it is 1), with
// the accumulator's constants as vectors.
struct Lanes {
    simd::I32 phase;
    simd::I32 flag;
    simd::I32 limit;
    simd::I32 stride; // eight samples
    simd::I32 belowStep;
};

// Moves every lane eight samples on: `Rounds` compare-and-subtract steps cover the wraps that
// eight samples can hold. With `Ties`, a wrap step that reaches GRID_TOP from an odd unit is
// rounded to the even neighbour, as the float addition rounds it (for an accumulator whose
// wraps cannot reach GRID_TOP this changes nothing).
template <int Rounds, bool Ties> SIMD_INLINE void advance(Lanes& lanes) {
    simd::I32 value = lanes.phase + lanes.stride;
    simd::I32 at = lanes.phase; // the phase at the latest wrap
    for (int round = 0; round < Rounds; ++round) {
        const simd::I32 wraps = value >= lanes.limit;
        if constexpr (Ties) {
            const simd::I32 reached = lanes.limit + ((at - lanes.limit) & lanes.belowStep);
            const simd::I32 tie = (reached >= GRID_TOP) & ((reached & 1) != 0);
            const simd::I32 up = (reached >> 1) & 1; // rounding up gives the even mantissa
            const simd::I32 delta = tie & (up + up - 1);
            at = simd::select(wraps, reached + delta - lanes.limit, at);
            value = value + (wraps & delta);
        }
        value = value - (wraps & lanes.limit);
        lanes.flag ^= wraps;
    }
    lanes.phase = value;
}

// The first eight samples' phases, by the sample loop's own steps.
Lanes startLanes(float threshold, const Accumulator& a) {
    alignas(32) int32_t phase[8];
    alignas(32) int32_t flag[8];
    float x = 0.0f;
    int32_t f = -1;
    for (int l = 0; l < 8; ++l) {
        x = x + 1.0f;
        if (x >= threshold) {
            x = x - threshold;
            f = ~f;
        }
        phase[l] = static_cast<int32_t>(x / a.scale);
        flag[l] = f;
    }
    return {simd::load(phase), simd::load(flag), simd::splat(a.limit), simd::splat(8 * a.step),
            simd::splat(a.step - 1)};
}

template <int W, int Rounds, bool Ties>
SIMD_INLINE uint8_t toneBlocks(uint8_t* out, int32_t count, const Tone& tone) {
    using namespace simd;
    const Accumulator ha = accumulatorFor(tone.half);
    const Accumulator qa = accumulatorFor(tone.quarter);
    Lanes h = startLanes(tone.half, ha);
    Lanes q = startLanes(tone.quarter, qa);
    const F32 half = splat(tone.half);
    const F32 quarter = splat(tone.quarter);
    const F32 hScale = splat(ha.scale);
    const F32 qScale = splat(qa.scale);
    const F32 amplitude = splat(tone.amplitude);
    const F32 decay = splat(static_cast<float>(tone.decayLength));
    const bool decays = tone.decayLength > 0;
    F32 index = iota();
    alignas(32) uint8_t last[8];
    for (int32_t i = 0; i < count; i += 8) {
        F32 e = amplitude;
        if (decays) {
            e = (splat(1.0f) - index / decay) * amplitude;
            e = select(e < splat(0.0f), splat(0.0f), e);
        }
        I32 sample;
        if constexpr (W == WAVE_SAWTOOTH) {
            const F32 phase = toFloat(h.phase) * hScale;
            const I32 ramp = truncate(phase / half * e);
            sample = select(h.flag, ramp + CENTRE_LEVEL, ramp - truncate(e - splat(127.0f)));
        } else if constexpr (W == WAVE_SQUARE) {
            const F32 u = select(h.flag, splat(1.0f), splat(0.0f));
            sample = truncate(u * e * splat(2.0f) + (splat(127.0f) - e));
        } else {
            const F32 phase = toFloat(q.phase) * qScale;
            const F32 ratio = select(q.flag, phase, quarter - phase) / quarter;
            const I32 offset = truncate(ratio * e);
            sample = select(h.flag, CENTRE_LEVEL + offset, CENTRE_LEVEL - offset);
        }
        if (count - i >= 8) {
            storeLowBytes(out + i, sample);
        } else {
            storeLowBytes(last, sample);
            std::memcpy(out + i, last, static_cast<size_t>(count - i));
        }
        advance<Rounds, Ties>(h);
        if constexpr (W == WAVE_TRIANGLE) advance<Rounds, Ties>(q);
        index = index + splat(8.0f);
    }
    return out[count - 1];
}

// One wrap per eight samples above 8 samples' threshold, at most three from 4 samples up; the
// sawtooth and square never look at q.
template <int W> SIMD_INLINE uint8_t toneBlocksFor(uint8_t* out, int32_t count, const Tone& tone) {
    const float shortest = W == WAVE_TRIANGLE ? tone.quarter : tone.half;
    const bool ties = accumulatorFor(tone.half).roundsUp ||
                      (W == WAVE_TRIANGLE && accumulatorFor(tone.quarter).roundsUp);
    if (shortest > 8.0f) {
        return ties ? toneBlocks<W, 1, true>(out, count, tone)
                    : toneBlocks<W, 1, false>(out, count, tone);
    }
    return ties ? toneBlocks<W, 3, true>(out, count, tone)
                : toneBlocks<W, 3, false>(out, count, tone);
}

SIMD_CLONES uint8_t renderBlocks(uint8_t* out, int32_t count, const Tone& tone, int8_t waveform) {
    switch (waveform) {
    case WAVE_SAWTOOTH:
        return toneBlocksFor<WAVE_SAWTOOTH>(out, count, tone);
    case WAVE_SQUARE:
        return toneBlocksFor<WAVE_SQUARE>(out, count, tone);
    default:
        return toneBlocksFor<WAVE_TRIANGLE>(out, count, tone);
    }
}

bool blocksApply(const Tone& tone, int8_t waveform) {
    const auto inRange = [](float t) {
        return t >= MIN_BLOCK_THRESHOLD && t <= MAX_BLOCK_THRESHOLD;
    };
    return inRange(tone.half) && (waveform != WAVE_TRIANGLE || inRange(tone.quarter));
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
    const float period = frequency > 0.0f
                             ? static_cast<float>(SAMPLE_RATE) / std::min(frequency, FLT_MAX)
                             : INFINITY;
    const float vol = static_cast<float>(volume);
    // Stored as a signed 8-bit value: the low 8 bits of the truncated result.
    const int8_t amplitude =
        static_cast<int8_t>(truncToInt(vol - (frequency * AMPLITUDE_FALL_PER_HZ) * vol));
    const Tone tone{period * 0.5f, period * 0.25f, static_cast<float>(amplitude), decayLength};

    if (blocksApply(tone, waveform)) return renderBlocks(out, n, tone, waveform);
    switch (waveform) {
    case WAVE_SAWTOOTH:
        return toneSamples<WAVE_SAWTOOTH>(out, n, tone);
    case WAVE_SQUARE:
        return toneSamples<WAVE_SQUARE>(out, n, tone);
    default:
        return toneSamples<WAVE_TRIANGLE>(out, n, tone);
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
