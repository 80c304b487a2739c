// The block-wise oscillator and mixer against the sample-by-sample reference, byte for byte:
// tens of thousands of single notes (every waveform, pitches from the keyboard's to beyond any
// period, periods next to powers of two where the phase additions round, every kind of decay,
// lengths up to the buffer's end) and random songs measure after measure, whose lengths the
// sample count without rendering must also give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/oscillator.h"
#include "audio/pitch.h"
#include "audio/render.h"
#include "support/scalar_reference.h"

namespace {

struct ToneCase {
    float frequency;
    int32_t start;
    int32_t length;
    int32_t decay;
    int8_t waveform;
    int8_t volume;
};

class BlockRender : public ::testing::Test {
  protected:
    std::unique_ptr<uint8_t[]> fast = std::make_unique<uint8_t[]>(BUFFER_SAMPLES);
    std::unique_ptr<uint8_t[]> slow = std::make_unique<uint8_t[]>(BUFFER_SAMPLES);

    // Returns whether both wrote the same bytes, counts and levels; reports the first difference.
    // The bytes compared reach 64 beyond what the note may write on either side.
    bool same(const ToneCase& c) {
        const int32_t from = std::max(0, c.start - 64);
        const int32_t to = static_cast<int32_t>(
            std::min<int64_t>(BUFFER_SAMPLES, int64_t{c.start} + std::max(c.length, 0) + 64));
        std::memset(fast.get() + from, 1, static_cast<size_t>(to - from));
        std::memset(slow.get() + from, 1, static_cast<size_t>(to - from));
        int32_t fastCount = c.start;
        int32_t slowCount = c.start;
        const uint8_t fastLevel =
            renderTone(fast.get(), fastCount, c.frequency, c.length, c.decay, c.waveform, c.volume);
        const uint8_t slowLevel = scalar_reference::renderTone(
            slow.get(), slowCount, c.frequency, c.length, c.decay, c.waveform, c.volume);
        const auto describe = [&] {
            return ::testing::Message()
                   << "frequency " << c.frequency << " (" << std::hexfloat << c.frequency
                   << std::defaultfloat << "), start " << c.start << ", length " << c.length
                   << ", decay " << c.decay << ", waveform " << int{c.waveform} << ", volume "
                   << int{c.volume};
        };
        EXPECT_EQ(fastCount, slowCount) << describe();
        EXPECT_EQ(fastLevel, slowLevel) << describe();
        for (int32_t i = from; i < to; ++i)
            if (fast[i] != slow[i]) {
                ADD_FAILURE() << "sample " << i - c.start << ": " << int{fast[i]} << " against "
                              << int{slow[i]} << "; " << describe();
                return false;
            }
        return fastCount == slowCount && fastLevel == slowLevel;
    }
};

const int8_t WAVEFORMS[] = {0, 1, 2};

// Every note from far below the keyboard to far above it, each waveform, with and without decay.
TEST_F(BlockRender, EveryNoteLikeTheSampleLoop) {
    for (int note = -120; note <= 200; ++note)
        for (int8_t waveform : WAVEFORMS)
            for (int32_t decay : {0, 3000})
                for (int8_t volume : {int8_t{99}, int8_t{-100}})
                    ASSERT_TRUE(same({noteFrequency(note), 0, 4000, decay, waveform, volume}));
}

// Periods within one sample of 4, 8, ... 2^20 samples (and their halves and quarters), where a
// phase addition at the wrap rounds to the next power of two's coarser grid; and periods exactly
// on and next to those powers.
TEST_F(BlockRender, PeriodsNextToPowersOfTwo) {
    std::mt19937 random(12);
    for (int exponent = 2; exponent <= 20; ++exponent) {
        const float top = std::ldexp(1.0f, exponent);
        std::vector<float> periods;
        for (int k = 0; k < 12; ++k) {
            std::uniform_real_distribution<float> below(top - 4.0f, top);
            periods.push_back(below(random));
        }
        float p = top;
        for (int k = 0; k < 8; ++k) {
            periods.push_back(p);
            periods.push_back(std::nextafter(top, 0.0f) - static_cast<float>(k) * 1e-3f);
            p = std::nextafter(p, INFINITY);
        }
        for (float period : periods) {
            const float frequency = static_cast<float>(SAMPLE_RATE) / period;
            for (int8_t waveform : WAVEFORMS) {
                const int32_t length = std::min<int32_t>(BUFFER_SAMPLES, 20 * period + 100);
                ASSERT_TRUE(same({frequency, 0, length, 0, waveform, 120}));
                ASSERT_TRUE(same({frequency, 7, length, length / 2, waveform, -128}));
            }
        }
    }
}

// High notes, which wrap several times within eight samples: periods from 2 to 16 samples in
// steps of one 256th, each with its neighbours one float step away, and random ones between.
// The half and quarter periods cross 1, 2, 4 and 8 samples here, where the ways of stepping
// the phase part.
TEST_F(BlockRender, HighNotesWrappingSeveralTimesPerEightSamples) {
    std::vector<float> periods;
    for (int k = 2 * 256; k <= 16 * 256; ++k) {
        const float p = static_cast<float>(k) / 256.0f;
        periods.insert(periods.end(), {std::nextafter(p, 0.0f), p, std::nextafter(p, INFINITY)});
    }
    std::mt19937 random(22);
    std::uniform_real_distribution<float> anyPeriod(1.5f, 16.0f);
    for (int k = 0; k < 2000; ++k)
        periods.push_back(anyPeriod(random));
    for (float period : periods) {
        const float frequency = static_cast<float>(SAMPLE_RATE) / period;
        for (int8_t waveform : WAVEFORMS) {
            ASSERT_TRUE(same({frequency, 0, 3001, 0, waveform, 99}));
            ASSERT_TRUE(same({frequency, 5, 1203, 700, waveform, -77}));
        }
    }
}

// Every pitch a song can hold, each waveform, held to the buffer's end with and without a fade.
// The pitches whose phase additions round are rendered from tables that the first notes fill:
// short notes first, each a little longer than the last, then the whole buffer (the table grows),
// then again (the table is full).
TEST_F(BlockRender, EveryPitchOfTheFormatToTheBuffersEnd) {
    for (int32_t note = INT16_MIN; note <= INT16_MAX; ++note) {
        const float frequency = noteFrequency(note);
        const float period = static_cast<float>(SAMPLE_RATE) / frequency;
        // Pitches whose half period is under one sample or beyond 2^22 take the sample loop,
        // the reference's own code: a short note shows that.
        const bool blocks = period >= 2.0f && period <= 8388608.0f;
        for (int8_t waveform : WAVEFORMS) {
            ASSERT_TRUE(same({frequency, 0, 4097, 0, waveform, 99}));
            if (!blocks) continue;
            for (int32_t length = 4098; length < 6000; length += 97)
                ASSERT_TRUE(same({frequency, 0, length, 0, waveform, 99}));
            ASSERT_TRUE(same({frequency, 0, BUFFER_SAMPLES, 0, waveform, 99}));
            ASSERT_TRUE(same({frequency, 0, BUFFER_SAMPLES, 150000, waveform, -100}));
        }
    }
}

// Periods within one sample below a power of two round at some wraps; there are more of them
// here than tables, so the later ones take the sample loop.
TEST_F(BlockRender, MoreRoundingPitchesThanTables) {
    std::mt19937 random(64);
    std::vector<float> periods;
    for (int exponent = 2; exponent <= 20; ++exponent) {
        const float top = std::ldexp(1.0f, exponent);
        std::uniform_real_distribution<float> below(top - 2.0f, top);
        for (int k = 0; k < 16; ++k)
            periods.push_back(below(random));
    }
    for (int pass = 0; pass < 2; ++pass)
        for (float period : periods) {
            const float frequency = static_cast<float>(SAMPLE_RATE) / period;
            for (int8_t waveform : WAVEFORMS)
                ASSERT_TRUE(same({frequency, 3, 2000 + 700 * pass, 0, waveform, 90}));
        }
}

// Two threads rendering the same high notes at once (playback and an export, say) share the
// tables: whichever finds a table being filled renders sample by sample, and both get the
// reference's bytes.
TEST(BlockRenderThreads, TwoThreadsShareTheTables) {
    const int32_t length = 30000;
    std::vector<std::vector<uint8_t>> expected;
    std::vector<ToneCase> cases;
    for (int note = 60; note <= 84; ++note)
        for (int8_t waveform : WAVEFORMS) {
            cases.push_back({noteFrequency(note), 0, length, note % 2 ? 0 : 20000, waveform, 99});
            std::vector<uint8_t> bytes(BUFFER_SAMPLES);
            int32_t count = 0;
            const ToneCase& c = cases.back();
            scalar_reference::renderTone(bytes.data(), count, c.frequency, c.length, c.decay,
                                         c.waveform, c.volume);
            expected.push_back(std::move(bytes));
        }
    int mismatches[2] = {0, 0};
    const auto play = [&](int who) {
        std::vector<uint8_t> bytes(BUFFER_SAMPLES);
        for (int round = 0; round < 3; ++round)
            for (size_t i = 0; i < cases.size(); ++i) {
                const ToneCase& c = cases[who ? cases.size() - 1 - i : i];
                int32_t count = 0;
                renderTone(bytes.data(), count, c.frequency, c.length, c.decay, c.waveform,
                           c.volume);
                const auto& want = expected[who ? cases.size() - 1 - i : i];
                if (!std::equal(bytes.begin(), bytes.begin() + length, want.begin()))
                    ++mismatches[who];
            }
    };
    std::thread other(play, 1);
    play(0);
    other.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

// A note written a piece at a time, in pieces of 1 to 600 samples, each ending wherever it
// ends, against the reference's one call.
std::vector<uint8_t> inPieces(const ToneCase& c, std::mt19937& random) {
    std::vector<uint8_t> bytes(static_cast<size_t>(c.length));
    ToneCursor cursor = startTone(c.frequency, c.length, c.decay, c.waveform, c.volume);
    while (cursor.done < c.length)
        continueTone(cursor, bytes.data(), cursor.done + 1 + static_cast<int32_t>(random() % 600));
    return bytes;
}

std::vector<uint8_t> whole(const ToneCase& c) {
    std::vector<uint8_t> bytes(static_cast<size_t>(c.length));
    int32_t count = 0;
    scalar_reference::renderTone(bytes.data(), count, c.frequency, c.length, c.decay, c.waveform,
                                 c.volume);
    return bytes;
}

// Every path of the oscillator: the sample loop (the highest and lowest pitches), eight samples
// at a time, and stretches from the tables (periods just below powers of two, and the pitches
// of the top octave).
TEST(TonePieces, ANoteWrittenInPiecesIsTheWholeNote) {
    std::mt19937 random(5);
    std::vector<float> frequencies;
    for (int note = -40; note <= 140; ++note)
        frequencies.push_back(noteFrequency(note));
    for (int exponent = 2; exponent <= 12; ++exponent) {
        const float top = std::ldexp(1.0f, exponent);
        std::uniform_real_distribution<float> below(top - 2.0f, top);
        for (int k = 0; k < 3; ++k)
            frequencies.push_back(static_cast<float>(SAMPLE_RATE) / below(random));
    }
    for (float frequency : frequencies)
        for (int8_t waveform : WAVEFORMS)
            for (int32_t decay : {0, 2500}) {
                const ToneCase c{frequency, 0, 6001, decay, waveform, 99};
                ASSERT_EQ(inPieces(c, random), whole(c))
                    << "frequency " << frequency << ", waveform " << int{waveform};
            }
}

// Two threads writing the same high notes in pieces at once: the tables grow piece by piece, and
// a piece that finds its table being grown by the other thread goes on sample by sample.
TEST(TonePieces, TwoThreadsGrowingTheSameTables) {
    std::vector<ToneCase> cases;
    std::vector<std::vector<uint8_t>> expected;
    for (int note = 60; note <= 84; ++note)
        for (int8_t waveform : WAVEFORMS) {
            cases.push_back({noteFrequency(note), 0, 60000, note % 2 ? 0 : 20000, waveform, 99});
            expected.push_back(whole(cases.back()));
        }
    int mismatches[2] = {0, 0};
    const auto play = [&](int who) {
        std::mt19937 random(static_cast<uint32_t>(who));
        // Both in the same order, so that they grow the same table at the same time.
        for (size_t k = 0; k < cases.size(); ++k)
            if (inPieces(cases[k], random) != expected[k]) ++mismatches[who];
    };
    std::thread other(play, 1);
    play(0);
    other.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

// Random notes: log-uniform frequencies from far below to far above the audible range, any
// volume, decays from none to beyond the note, lengths from one sample to the buffer, starting
// anywhere in the buffer.
TEST_F(BlockRender, RandomNotes) {
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> logFrequency(std::log(1e-4), std::log(4e4));
    std::uniform_int_distribution<int> volume(-128, 127);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int n = 0; n < 30000; ++n) {
        ToneCase c;
        c.frequency = static_cast<float>(std::exp(logFrequency(random)));
        c.volume = static_cast<int8_t>(volume(random));
        c.waveform = WAVEFORMS[n % 3];
        const int lengthKind = pick(random);
        c.length = lengthKind < 60   ? 1 + static_cast<int32_t>(random() % 64)
                   : lengthKind < 97 ? 1 + static_cast<int32_t>(random() % 30000)
                                     : BUFFER_SAMPLES;
        const int startKind = pick(random);
        c.start = startKind < 80   ? 0
                  : startKind < 95 ? static_cast<int32_t>(random() % BUFFER_SAMPLES)
                                   : BUFFER_SAMPLES - 1 - static_cast<int32_t>(random() % 16);
        const int decayKind = pick(random);
        c.decay = decayKind < 30   ? 0
                  : decayKind < 40 ? -static_cast<int32_t>(random() % 1000)
                  : decayKind < 50 ? 1 + static_cast<int32_t>(random() % 8)
                  : decayKind < 95 ? static_cast<int32_t>(random() % 300000)
                                   : INT32_MAX;
        ASSERT_TRUE(same(c));
    }
}

// The values only a hostile song or caller produces.
TEST_F(BlockRender, ExtremeArguments) {
    const float rate = SAMPLE_RATE;
    const float frequencies[] = {0.0f,     -1.0f,        NAN,    INFINITY, -INFINITY,
                                 FLT_MAX,  FLT_TRUE_MIN, 1e-30f, rate / 2, rate / 4,
                                 2756.25f, 5512.5f,      1e6f,   1e30f,    0.0013f};
    for (float f : frequencies)
        for (int8_t w : {int8_t{0}, int8_t{1}, int8_t{2}, int8_t{3}, int8_t{-1}})
            for (int8_t v : {int8_t{-128}, int8_t{0}, int8_t{127}})
                for (int32_t d : {INT32_MIN, 0, 1, 500, INT32_MAX})
                    for (int32_t length : {-5, 0, 1, 9, 1000})
                        ASSERT_TRUE(same({f, 0, length, d, w, v}));
    for (int8_t w : WAVEFORMS)
        for (int32_t d : {0, 1, 100000})
            ASSERT_TRUE(same({noteFrequency(20), 0, INT32_MAX, d, w, -128}));
}

// A random song: notes, delayed notes, note-offs and drums on random steps, with tempo, swing,
// volume, waveform and decay changes, mostly in the keyboard's ranges and sometimes beyond.
Measure randomMeasure(std::mt19937& random, bool hostile) {
    Measure m;
    std::uniform_int_distribution<int> pick(0, 99);
    for (int v = 0; v < VOICE_COUNT; ++v)
        for (int s = 0; s < STEP_COUNT; ++s) {
            const int kind = pick(random);
            const auto value = [&](int lo, int hi) {
                if (hostile && pick(random) < 20)
                    return static_cast<int16_t>(static_cast<int32_t>(random() % 65536) - 32768);
                return static_cast<int16_t>(lo + static_cast<int>(random() % (hi - lo + 1)));
            };
            Cell& c = m.at(v, s);
            if (kind < 30)
                c = makeCell(CMD_NOTE, value(0, 84));
            else if (kind < 38)
                c = makeCell(CMD_NOTE_DELAYED, value(0, 84));
            else if (kind < 44)
                c = makeCell(CMD_NOTE_OFF, 0);
            else if (kind < 52)
                c = makeCell(CMD_DRUM, value(1, 4));
            else if (kind < 55)
                c = makeCell(CMD_TEMPO, value(10, 99));
            else if (kind < 57)
                c = makeCell(CMD_SWING, value(0, 30));
            else if (kind < 61)
                c = makeCell(CMD_VOLUME, value(0, 99));
            else if (kind < 64)
                c = makeCell(CMD_WAVEFORM, value(0, 2));
            else if (kind < 68)
                c = makeCell(CMD_DECAY, value(0, 99));
        }
    return m;
}

void expectSameSongs(const std::vector<Measure>& measures, float gain) {
    RenderState fast;
    RenderState slow;
    fast.masterGain = slow.masterGain = gain;
    Song fastSong;
    newSong(fastSong);
    fastSong.measures.assign(measures.begin(), measures.end());
    resolveState(fastSong, -1);
    Song slowSong = fastSong;
    Song countedSong = fastSong;
    for (size_t i = 0; i < measures.size(); ++i) {
        renderMeasure(fast, fastSong, &measures[i]);
        scalar_reference::renderMeasure(slow, slowSong, &measures[i]);
        ASSERT_EQ(fast.samplesLeft, slow.samplesLeft) << "measure " << i;
        ASSERT_EQ(measureSampleCount(countedSong, &measures[i]), fast.samplesLeft)
            << "measure " << i;
        ASSERT_EQ(countedSong.tempo, fastSong.tempo) << "measure " << i;
        ASSERT_EQ(countedSong.swing, fastSong.swing) << "measure " << i;
        ASSERT_EQ(fastSong.tempo, slowSong.tempo) << "measure " << i;
        ASSERT_EQ(fastSong.swing, slowSong.swing) << "measure " << i;
        for (int v = 0; v < VOICE_COUNT; ++v)
            ASSERT_EQ(
                std::memcmp(fast.voiceBuffers[v].get(), slow.voiceBuffers[v].get(), BUFFER_SAMPLES),
                0)
                << "measure " << i << ", voice " << v;
        ASSERT_EQ(std::memcmp(fast.mixBuffer.get(), slow.mixBuffer.get(), BUFFER_SAMPLES), 0)
            << "measure " << i;
    }
}

TEST(BlockRenderSongs, NoMeasureCountsAsTheSilenceBlock) {
    Song song;
    newSong(song);
    EXPECT_EQ(measureSampleCount(song, nullptr), END_SILENCE_SAMPLES);
}

TEST(BlockRenderSongs, RandomSongsLikeTheSampleLoop) {
    std::mt19937 random(77);
    for (bool hostile : {false, true}) {
        std::vector<Measure> measures;
        for (int i = 0; i < 400; ++i)
            measures.push_back(randomMeasure(random, hostile));
        for (float gain : {1.0f, 0.5f, -0.75f, 3.0f})
            expectSameSongs(measures, gain);
    }
}

// Gains whose products leave the integers take the guarded mix.
TEST(BlockRenderSongs, GainsBeyondRange) {
    std::mt19937 random(5);
    std::vector<Measure> measures;
    for (int i = 0; i < 10; ++i)
        measures.push_back(randomMeasure(random, false));
    for (float gain : {4.0e6f, 4.3e6f, 1e7f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN, 0.0f, -0.0f})
        expectSameSongs(measures, gain);
}

} // namespace
