// The voice oscillator (sawtooth, square, triangle with an optional linear fade) and the ramp
// that brings a voice back to the centre level.
//
// A note is rendered eight samples at a time. The two phase accumulators (h against the half
// period, q against the quarter period) are a chain of float additions, but for thresholds of a
// sample and more that chain is exact integer arithmetic in units of the threshold's last bit,
// except for one rounding that only some thresholds meet (see Accumulator). Without it, the
// phase n samples in is (n steps) mod threshold, so eight lanes each carry the phase of one
// sample and jump eight samples at once. With it, each sample's phase hangs on the one before:
// the lanes then run eight separate stretches of the note side by side, each from a phase kept
// in a table per threshold, filled once by the sample loop's own steps. Thresholds under one
// sample and beyond 2^22 samples take the sample-by-sample loop.
#include "audio/oscillator.h"

#include <algorithm>
#include <atomic>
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

// Samples `from` to `to` of a note, one sample at a time, going on from the cursor's phase. The
// waveform is a template parameter so that the per-sample loop carries no waveform branch. |e|
// is bounded by the amplitude times the buffer's length, so only the phase ratios (unbounded
// when a period is shorter than two samples) need the guarded conversion.
template <int W> void toneSamples(uint8_t* out, int32_t from, int32_t to, ToneCursor& cursor) {
    // A copy: the byte stores below could otherwise alias the cursor, which would then be read
    // again at every sample.
    const Tone tone = cursor.tone;
    const float half = tone.half;
    const float quarter = tone.quarter;
    const float decay = static_cast<float>(tone.decayLength);
    float h = cursor.h;
    float q = cursor.q;
    int u = cursor.u;
    int w = cursor.w;
    uint8_t sample = CENTRE_LEVEL;
    for (int32_t i = from; i < to; ++i) {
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
    cursor.h = h;
    cursor.q = q;
    cursor.u = u;
    cursor.w = w;
}

// ---- The block paths ----

// A phase accumulator on its threshold's grid. For thresholds from 1 sample up to 2^22 samples
// the chain h = h + 1, h = h - threshold is integer arithmetic in units of the threshold's last
// bit: h + 1 stays on that grid below the next power of two (GRID_TOP units) and h - threshold
// is exact. At and above GRID_TOP the float grid is two units, so a wrap step from an odd unit
// rounds to the neighbour with an even mantissa; that can happen only when the threshold lies
// within one sample of the power of two and has an odd last unit (`rounds`). Since the threshold
// is at least one sample, a sample wraps at most once.
constexpr float MIN_BLOCK_THRESHOLD = 1.0f;
constexpr float MAX_BLOCK_THRESHOLD = 4194304.0f;
constexpr int32_t GRID_TOP = 1 << 24;

struct Accumulator {
    float threshold;
    int32_t limit; // the threshold in units
    int32_t step;  // one sample in units, a power of two
    float scale;   // one unit as a float
    bool rounds;   // whether some wrap step rounds
};

Accumulator accumulatorFor(float threshold) {
    int exponent = 0;
    std::frexp(threshold, &exponent); // threshold = m * 2^exponent, 0.5 <= m < 1
    const int shift = 24 - exponent;  // units per sample: 2^shift
    Accumulator a;
    a.threshold = threshold;
    a.step = 1 << shift;
    a.limit = static_cast<int32_t>(std::ldexp(threshold, shift));
    a.scale = std::ldexp(1.0f, -shift);
    a.rounds = (a.limit & 1) != 0 && a.limit + a.step > GRID_TOP;
    return a;
}

// Eight lanes of one accumulator: phase in units, and the flag (all ones while it is 1).
struct Lanes {
    simd::I32 phase;
    simd::I32 flag;
};

// The waveform's samples from the phases of eight lanes and their envelope.
struct Shape {
    simd::F32 half;
    simd::F32 quarter;
    simd::F32 hScale;
    simd::F32 qScale;
    // The square's two levels while the envelope is the constant amplitude, by the sample
    // loop's own expression.
    simd::I32 high;
    simd::I32 low;
};

SIMD_INLINE Shape shapeOf(const Tone& tone, const Accumulator& h, const Accumulator& q) {
    const float e = tone.amplitude;
    const auto level = [e](float u) { return static_cast<int32_t>(u * e * 2.0f + (127.0f - e)); };
    return {simd::splat(h.threshold), simd::splat(q.threshold), simd::splat(h.scale),
            simd::splat(q.scale),     simd::splat(level(1.0f)), simd::splat(level(0.0f))};
}

template <int W, bool Decays>
SIMD_INLINE simd::I32 waveSamples(const Lanes& h, const Lanes& q, simd::F32 e, const Shape& s) {
    using namespace simd;
    if constexpr (W == WAVE_SQUARE && !Decays) {
        return select(h.flag, s.high, s.low);
    } else if constexpr (W == WAVE_SAWTOOTH) {
        const F32 phase = toFloat(h.phase) * s.hScale;
        const I32 ramp = truncate(phase / s.half * e);
        return select(h.flag, ramp + CENTRE_LEVEL, ramp - truncate(e - splat(127.0f)));
    } else if constexpr (W == WAVE_SQUARE) {
        const F32 u = select(h.flag, splat(1.0f), splat(0.0f));
        return truncate(u * e * splat(2.0f) + (splat(127.0f) - e));
    } else {
        const F32 phase = toFloat(q.phase) * s.qScale;
        const F32 ratio = select(q.flag, phase, s.quarter - phase) / s.quarter;
        const I32 offset = truncate(ratio * e);
        return select(h.flag, CENTRE_LEVEL + offset, CENTRE_LEVEL - offset);
    }
}

// The envelope of eight samples at `index`.
struct Envelope {
    simd::F32 amplitude;
    simd::F32 decay;
};

SIMD_INLINE Envelope envelopeOf(const Tone& tone) {
    return {simd::splat(tone.amplitude), simd::splat(static_cast<float>(tone.decayLength))};
}

template <bool Decays> SIMD_INLINE simd::F32 envelopeAt(const Envelope& env, simd::F32 index) {
    using namespace simd;
    if constexpr (!Decays) return env.amplitude;
    const F32 e = (splat(1.0f) - index / env.decay) * env.amplitude;
    return select(e < splat(0.0f), splat(0.0f), e);
}

// -- Notes whose additions never round: lane l holds sample i + l, and eight samples on is
// (h + 8 steps) mod limit, flipping the flag once per whole limit passed.

struct Stride {
    simd::I32 limit;
    simd::I32 rest;  // eight steps mod limit
    simd::I32 flips; // all ones when eight steps hold an odd number of whole limits
};

SIMD_INLINE Stride strideOf(const Accumulator& a) {
    const int32_t distance = 8 * a.step; // at most 2^26
    return {simd::splat(a.limit), simd::splat(distance % a.limit),
            simd::splat((distance / a.limit) % 2 != 0 ? -1 : 0)};
}

SIMD_INLINE void advance(Lanes& lanes, const Stride& s) {
    const simd::I32 value = lanes.phase + s.rest;
    const simd::I32 wraps = value >= s.limit;
    lanes.phase = value - (wraps & s.limit);
    lanes.flag ^= s.flips ^ wraps;
}

// The first eight samples' phases, by the sample loop's own steps.
SIMD_INLINE Lanes startLanes(const Accumulator& a) {
    alignas(32) int32_t phase[8];
    alignas(32) int32_t flag[8];
    float x = 0.0f;
    int32_t f = -1;
    for (int l = 0; l < 8; ++l) {
        x = x + 1.0f;
        if (x >= a.threshold) {
            x = x - a.threshold;
            f = ~f;
        }
        phase[l] = static_cast<int32_t>(x / a.scale);
        flag[l] = f;
    }
    return {simd::load(phase), simd::load(flag)};
}

SIMD_INLINE void keepLanes(const Lanes& lanes, int32_t* phase, int32_t* flag) {
    std::memcpy(phase, &lanes.phase, sizeof lanes.phase);
    std::memcpy(flag, &lanes.flag, sizeof lanes.flag);
}

// Samples `from` (a multiple of eight) to `to` of a note, going on from the cursor's lanes.
template <int W, bool Decays>
SIMD_INLINE void toneBlocks(uint8_t* out, int32_t from, int32_t to, ToneCursor& cursor,
                            const Accumulator& ha, const Accumulator& qa) {
    using namespace simd;
    const Tone tone = cursor.tone;
    Lanes h{load(cursor.hPhase), load(cursor.hFlag)};
    Lanes q{load(cursor.qPhase), load(cursor.qFlag)};
    const Stride hStride = strideOf(ha);
    const Stride qStride = strideOf(qa);
    const Shape shape = shapeOf(tone, ha, qa);
    const Envelope env = envelopeOf(tone);
    // Whole numbers below 2^24: the sum is what adding 8 block after block gives.
    F32 index = iota() + splat(static_cast<float>(from));
    alignas(32) uint8_t last[8];
    int32_t i = from;
    // Four vectors at a time while they fit: their low bytes packed into one store.
    for (; to - i >= 32; i += 32) {
        I32 samples[4];
        for (int k = 0; k < 4; ++k) {
            samples[k] = waveSamples<W, Decays>(h, q, envelopeAt<Decays>(env, index), shape);
            advance(h, hStride);
            if constexpr (W == WAVE_TRIANGLE) advance(q, qStride);
            index = index + splat(8.0f);
        }
        storeLowBytes32(out + i, samples);
    }
    for (; i < to; i += 8) {
        const I32 sample = waveSamples<W, Decays>(h, q, envelopeAt<Decays>(env, index), shape);
        if (to - i >= 8) {
            storeLowBytes(out + i, sample);
        } else {
            storeLowBytes(last, sample);
            std::memcpy(out + i, last, static_cast<size_t>(to - i));
        }
        advance(h, hStride);
        if constexpr (W == WAVE_TRIANGLE) advance(q, qStride);
        index = index + splat(8.0f);
    }
    keepLanes(h, cursor.hPhase, cursor.hFlag);
    keepLanes(q, cursor.qPhase, cursor.qFlag);
}

// -- Notes whose additions round: the rounding ties each sample's phase to the one before, so
// lane l runs a stretch of RUN consecutive samples one sample at a time, from the phase that a
// table holds for the stretch's start.

constexpr int32_t RUN = 32;
constexpr int32_t BLOCK = 8 * RUN; // the samples of one pass over the eight lanes
static_assert(BLOCK == TONE_GROUP);
// A table entry for every stretch start up to the last block that a note can begin.
constexpr int32_t CHECKPOINTS = (BUFFER_SAMPLES + BLOCK - 1) / BLOCK * 8;

// One sample on, as the float addition and subtraction do it. Everything is decided from the
// phase before the step, so that the lanes' chain from one sample to the next stays short: the
// step wraps when h + step reaches the limit, and rounds when it reaches GRID_TOP (the low two
// bits of h + step are those of h: wherever a step can round, it is a multiple of four units).
struct Runner {
    simd::I32 step;
    simd::I32 limit;
    simd::I32 lastBelowWrap; // limit - step - 1
    simd::I32 lastBelowTop;  // GRID_TOP - step - 1
};

SIMD_INLINE Runner runnerOf(const Accumulator& a) {
    return {simd::splat(a.step), simd::splat(a.limit), simd::splat(a.limit - a.step - 1),
            simd::splat(GRID_TOP - a.step - 1)};
}

// `Rounds` says whether the accumulator has steps that round; without, the step is plain.
template <bool Rounds> SIMD_INLINE void stepOnce(Lanes& lanes, const Runner& r) {
    using namespace simd;
    const I32 h = lanes.phase;
    const I32 wraps = h > r.lastBelowWrap;
    I32 next = h + r.step;
    if constexpr (Rounds) {
        // At and above GRID_TOP an odd value goes to the neighbour with an even mantissa: up
        // when its bit 1 is set, down otherwise, which is adding bit 1 and clearing bit 0.
        const I32 topBit = (h > r.lastBelowTop) & 1;
        next = (next + ((h >> 1) & topBit)) & ~topBit;
    }
    lanes.phase = next - (wraps & r.limit);
    lanes.flag ^= wraps;
}

// Table entries hold the phase in units in bits 0 to 23 and the flag in bit 31.
SIMD_INLINE Lanes lanesAt(const uint32_t* states) {
    using namespace simd;
    I32 v;
    std::memcpy(&v, states, sizeof v);
    return {v & 0x7fffffff, v >> 31};
}

// Writes lane l's byte of rows[k] at dest[l * RUN + k], k from 0 to 7.
SIMD_INLINE void storeTransposed(uint8_t* dest, const simd::I32 (&rows)[8]) {
    using Bytes32 = uint8_t __attribute__((vector_size(32)));
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    // Each row's low bytes, then pairs of rows lane by lane: rows 2m and 2m + 1 side by side.
    const auto low = [&](int k) {
        const Bytes32 all = reinterpret_cast<Bytes32>(rows[k]);
        return __builtin_shufflevector(all, all, 0, 4, 8, 12, 16, 20, 24, 28);
    };
    const auto pair = [&](int k) {
        return __builtin_shufflevector(low(k), low(k + 1), 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13,
                                       6, 14, 7, 15);
    };
    const Bytes16 p0 = pair(0);
    const Bytes16 p1 = pair(2);
    const Bytes16 p2 = pair(4);
    const Bytes16 p3 = pair(6);
    // Four rows lane by lane: lanes 0 to 3, then lanes 4 to 7.
    const Bytes16 a0 =
        __builtin_shufflevector(p0, p1, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
    const Bytes16 a1 = __builtin_shufflevector(p0, p1, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29,
                                               14, 15, 30, 31);
    const Bytes16 b0 =
        __builtin_shufflevector(p2, p3, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
    const Bytes16 b1 = __builtin_shufflevector(p2, p3, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29,
                                               14, 15, 30, 31);
    // Eight rows, two lanes a vector.
    const Bytes16 lanes[4] = {
        __builtin_shufflevector(a0, b0, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23),
        __builtin_shufflevector(a0, b0, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30,
                                31),
        __builtin_shufflevector(a1, b1, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23),
        __builtin_shufflevector(a1, b1, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30,
                                31),
    };
    for (int m = 0; m < 4; ++m) {
        std::memcpy(dest + (2 * m) * RUN, &lanes[m], 8);
        std::memcpy(dest + (2 * m + 1) * RUN, reinterpret_cast<const uint8_t*>(&lanes[m]) + 8, 8);
    }
}

// Samples `from` (a multiple of BLOCK) to `to` of a note.
template <int W, bool Decays, bool HRounds, bool QRounds>
SIMD_INLINE void toneRuns(uint8_t* out, int32_t from, int32_t to, const Tone& tone,
                          const Accumulator& ha, const uint32_t* hStates, const Accumulator& qa,
                          const uint32_t* qStates) {
    using namespace simd;
    const Runner hRunner = runnerOf(ha);
    const Runner qRunner = runnerOf(qa);
    const Shape shape = shapeOf(tone, ha, qa);
    const Envelope env = envelopeOf(tone);
    const F32 laneStart = iota() * splat(static_cast<float>(RUN));
    alignas(32) uint8_t partial[BLOCK];
    for (int32_t start = from; start < to; start += BLOCK) {
        const int32_t checkpoint = start / RUN;
        Lanes h = lanesAt(hStates + checkpoint);
        Lanes q{};
        if constexpr (W == WAVE_TRIANGLE) q = lanesAt(qStates + checkpoint);
        F32 index = splat(static_cast<float>(start)) + laneStart;
        uint8_t* dest = to - start >= BLOCK ? out + start : partial;
        for (int32_t j = 0; j < RUN; j += 8) {
            I32 rows[8];
            for (int k = 0; k < 8; ++k) {
                stepOnce<HRounds>(h, hRunner);
                if constexpr (W == WAVE_TRIANGLE) stepOnce<QRounds>(q, qRunner);
                rows[k] = waveSamples<W, Decays>(h, q, envelopeAt<Decays>(env, index), shape);
                index = index + splat(1.0f);
            }
            storeTransposed(dest + j, rows);
        }
        if (dest == partial) std::memcpy(out + start, partial, static_cast<size_t>(to - start));
    }
}

// The envelope is constant without a fade: a template parameter keeps its arithmetic out of
// those loops.
template <int W>
SIMD_INLINE void toneBlocksFor(uint8_t* out, int32_t from, int32_t to, ToneCursor& cursor,
                               const Accumulator& ha, const Accumulator& qa) {
    const Tone& tone = cursor.tone;
    return tone.decayLength > 0 ? toneBlocks<W, true>(out, from, to, cursor, ha, qa)
                                : toneBlocks<W, false>(out, from, to, cursor, ha, qa);
}

template <int W, bool HRounds, bool QRounds>
SIMD_INLINE void toneRunsFor(uint8_t* out, int32_t from, int32_t to, const ToneCursor& cursor,
                             const Accumulator& ha, const Accumulator& qa) {
    const Tone& tone = cursor.tone;
    const uint32_t* hStates = cursor.hStates;
    const uint32_t* qStates = cursor.qStates;
    return tone.decayLength > 0
               ? toneRuns<W, true, HRounds, QRounds>(out, from, to, tone, ha, hStates, qa, qStates)
               : toneRuns<W, false, HRounds, QRounds>(out, from, to, tone, ha, hStates, qa,
                                                      qStates);
}

SIMD_CLONES void renderBlocks(uint8_t* out, int32_t from, int32_t to, ToneCursor& cursor,
                              const Accumulator& ha, const Accumulator& qa) {
    switch (cursor.waveform) {
    case WAVE_SAWTOOTH:
        return toneBlocksFor<WAVE_SAWTOOTH>(out, from, to, cursor, ha, qa);
    case WAVE_SQUARE:
        return toneBlocksFor<WAVE_SQUARE>(out, from, to, cursor, ha, qa);
    default:
        return toneBlocksFor<WAVE_TRIANGLE>(out, from, to, cursor, ha, qa);
    }
}

SIMD_CLONES void renderRuns(uint8_t* out, int32_t from, int32_t to, const ToneCursor& cursor,
                            const Accumulator& ha, const Accumulator& qa) {
    switch (cursor.waveform) {
    // The sawtooth and square come here only when h rounds; the triangle when h, q or both do.
    case WAVE_SAWTOOTH:
        return toneRunsFor<WAVE_SAWTOOTH, true, false>(out, from, to, cursor, ha, qa);
    case WAVE_SQUARE:
        return toneRunsFor<WAVE_SQUARE, true, false>(out, from, to, cursor, ha, qa);
    default:
        if (!ha.rounds)
            return toneRunsFor<WAVE_TRIANGLE, false, true>(out, from, to, cursor, ha, qa);
        if (!qa.rounds)
            return toneRunsFor<WAVE_TRIANGLE, true, false>(out, from, to, cursor, ha, qa);
        return toneRunsFor<WAVE_TRIANGLE, true, true>(out, from, to, cursor, ha, qa);
    }
}

// -- The tables of stretch starts, one per threshold, shared by every thread that renders. An
// entry is claimed for a threshold once and never given back; its first `reach` states are
// written before `reach` is published and never change after, and only the thread holding
// `extending` writes more. A thread that finds the entries all taken, or the entry it needs
// being extended, renders the note sample by sample instead of waiting.

constexpr int TABLE_COUNT = 64;

struct PhaseTable {
    std::atomic<uint32_t> key{0}; // the threshold's bits; 0 while free
    std::atomic<int32_t> reach{0};
    std::atomic_flag extending;
    uint32_t states[CHECKPOINTS];
};

PhaseTable phaseTables[TABLE_COUNT];

PhaseTable* tableFor(float threshold) {
    uint32_t key;
    std::memcpy(&key, &threshold, sizeof key);
    for (PhaseTable& table : phaseTables) {
        uint32_t found = table.key.load(std::memory_order_acquire);
        if (found == 0 && table.key.compare_exchange_strong(found, key, std::memory_order_acq_rel))
            return &table;
        if (found == key) return &table;
    }
    return nullptr;
}

// The states of stretch starts 0 to needed - 1, by the sample loop's own steps.
void extendTable(PhaseTable& table, const Accumulator& a, int32_t needed) {
    int32_t k = table.reach.load(std::memory_order_relaxed);
    if (k >= needed) return;
    float h = 0.0f;
    uint32_t u = 1;
    if (k == 0) {
        table.states[0] = u << 31;
        k = 1;
    } else {
        h = static_cast<float>(table.states[k - 1] & 0x7fffffff) * a.scale;
        u = table.states[k - 1] >> 31;
    }
    for (; k < needed; ++k) {
        for (int32_t i = 0; i < RUN; ++i) {
            h = h + 1.0f;
            if (h >= a.threshold) {
                h = h - a.threshold;
                u ^= 1;
            }
        }
        table.states[k] = static_cast<uint32_t>(h / a.scale) | u << 31;
    }
    table.reach.store(needed, std::memory_order_release);
}

// The stretch starts of `a` for a note of `count` samples, or null when no table can serve.
const uint32_t* statesFor(const Accumulator& a, int32_t count) {
    PhaseTable* table = tableFor(a.threshold);
    if (!table) return nullptr;
    const int32_t needed = (count + BLOCK - 1) / BLOCK * 8;
    if (table->reach.load(std::memory_order_acquire) < needed) {
        if (table->extending.test_and_set(std::memory_order_acquire)) return nullptr;
        extendTable(*table, a, needed);
        table->extending.clear(std::memory_order_release);
    }
    return table->states;
}

// The stretch starts of `a` up to the one at sample `upTo`, or null when no table can serve.
const uint32_t* statesUpTo(const Accumulator& a, int32_t upTo) {
    return statesFor(a, std::min(upTo + 1, BUFFER_SAMPLES));
}

bool knownWaveform(int8_t waveform) {
    return waveform >= WAVE_SAWTOOTH && waveform <= WAVE_TRIANGLE;
}

// The accumulators a note's path works with; the sawtooth and square never look at q.
Accumulator halfOf(const ToneCursor& cursor) {
    return accumulatorFor(cursor.tone.half);
}
Accumulator quarterOf(const ToneCursor& cursor) {
    return accumulatorFor(cursor.waveform == WAVE_TRIANGLE ? cursor.tone.quarter
                                                           : cursor.tone.half);
}

// A note whose tables cannot serve any further goes on sample by sample, from the phase its
// tables hold for sample `at`, the start of a stretch.
void leaveRuns(ToneCursor& cursor, int32_t at) {
    const Accumulator ha = halfOf(cursor);
    const Accumulator qa = quarterOf(cursor);
    const uint32_t hState = cursor.hStates[at / RUN];
    const uint32_t qState = cursor.qStates[at / RUN];
    cursor.h = static_cast<float>(hState & 0x7fffffff) * ha.scale;
    cursor.u = static_cast<int32_t>(hState >> 31);
    cursor.q = static_cast<float>(qState & 0x7fffffff) * qa.scale;
    cursor.w = static_cast<int32_t>(qState >> 31);
    cursor.path = ToneCursor::SAMPLES;
}

} // namespace

ToneCursor startTone(float frequency, int32_t length, int32_t decayLength, int8_t waveform,
                     int8_t volume) {
    ToneCursor cursor;
    cursor.length = std::max(length, 0);
    cursor.waveform = waveform;
    if (!knownWaveform(waveform)) return cursor;

    // A frequency that is not positive has an endless period; an infinite one is held at the
    // largest float, so the half and quarter periods are never zero.
    const float period = frequency > 0.0f
                             ? static_cast<float>(SAMPLE_RATE) / std::min(frequency, FLT_MAX)
                             : INFINITY;
    const float vol = static_cast<float>(volume);
    // Stored as a signed 8-bit value: the low 8 bits of the truncated result.
    const int8_t amplitude =
        static_cast<int8_t>(truncToInt(vol - (frequency * AMPLITUDE_FALL_PER_HZ) * vol));
    cursor.tone = Tone{period * 0.5f, period * 0.25f, static_cast<float>(amplitude), decayLength};

    // The block paths take thresholds in their range; the rest goes sample by sample.
    const auto inRange = [](float t) {
        return t >= MIN_BLOCK_THRESHOLD && t <= MAX_BLOCK_THRESHOLD;
    };
    const bool triangle = waveform == WAVE_TRIANGLE;
    if (!inRange(cursor.tone.half) || (triangle && !inRange(cursor.tone.quarter))) return cursor;
    const Accumulator ha = halfOf(cursor);
    const Accumulator qa = quarterOf(cursor);
    if (!ha.rounds && !qa.rounds) {
        cursor.path = ToneCursor::BLOCKS;
        keepLanes(startLanes(ha), cursor.hPhase, cursor.hFlag);
        keepLanes(startLanes(qa), cursor.qPhase, cursor.qFlag);
        return cursor;
    }
    cursor.hStates = statesUpTo(ha, 0);
    cursor.qStates = triangle ? statesUpTo(qa, 0) : cursor.hStates;
    if (cursor.hStates && cursor.qStates) cursor.path = ToneCursor::RUNS;
    return cursor;
}

void continueTone(ToneCursor& cursor, uint8_t* note, int32_t until) {
    const int32_t from = cursor.done;
    // The block paths stop only where their lanes stand: between groups of eight samples, or of
    // BLOCK samples when the lanes start from the tables.
    const int32_t group = cursor.path == ToneCursor::BLOCKS ? 8
                          : cursor.path == ToneCursor::RUNS ? BLOCK
                                                            : 1;
    const int32_t to = std::min(cursor.length, (until + group - 1) / group * group);
    if (to <= from) return;
    cursor.done = to;
    if (!knownWaveform(cursor.waveform)) {
        // An unknown waveform plays silence for the note's length, keeping the voice in step.
        std::memset(note + from, CENTRE_LEVEL, static_cast<size_t>(to - from));
        return;
    }
    if (cursor.path == ToneCursor::RUNS) {
        // The tables grow with the note; one being grown by another thread is not waited for.
        const bool triangle = cursor.waveform == WAVE_TRIANGLE;
        const uint32_t* hStates = statesUpTo(halfOf(cursor), to);
        const uint32_t* qStates = triangle ? statesUpTo(quarterOf(cursor), to) : hStates;
        if (hStates && qStates) {
            renderRuns(note, from, to, cursor, halfOf(cursor), quarterOf(cursor));
            return;
        }
        leaveRuns(cursor, from);
    }
    if (cursor.path == ToneCursor::BLOCKS) {
        renderBlocks(note, from, to, cursor, halfOf(cursor), quarterOf(cursor));
        return;
    }
    switch (cursor.waveform) {
    case WAVE_SAWTOOTH:
        toneSamples<WAVE_SAWTOOTH>(note, from, to, cursor);
        break;
    case WAVE_SQUARE:
        toneSamples<WAVE_SQUARE>(note, from, to, cursor);
        break;
    default:
        toneSamples<WAVE_TRIANGLE>(note, from, to, cursor);
        break;
    }
}

uint8_t renderTone(uint8_t* buffer, int32_t& count, float frequency, int32_t length,
                   int32_t decayLength, int8_t waveform, int8_t volume) {
    if (length <= 0 || count >= BUFFER_SAMPLES) return CENTRE_LEVEL;
    const int32_t n = std::min(length, BUFFER_SAMPLES - count);
    ToneCursor cursor = startTone(frequency, n, decayLength, waveform, volume);
    continueTone(cursor, buffer + count, n);
    count += n;
    return buffer[count - 1];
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
