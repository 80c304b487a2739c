// The voice oscillator and the silence ramp: first samples of each waveform, amplitude against
// pitch, the decay, and the buffer's capacity.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/oscillator.h"
#include "audio/pitch.h"

namespace {

// Drives renderTone and rampToSilence on a buffer held by the fixture and compares the bytes they
// write. Both append at count, advance it and return the last level written, so a test that starts
// over in the same buffer has to set count back first. tone() does that for the waveform tests,
// while the capacity and empty-length tests place count themselves.
constexpr int8_t SAWTOOTH = 0;
constexpr int8_t SQUARE = 1;
constexpr int8_t TRIANGLE = 2;

class Oscillator : public ::testing::Test {
  protected:
    std::unique_ptr<uint8_t[]> buffer = std::make_unique<uint8_t[]>(BUFFER_SAMPLES);
    int32_t count = 0;

    // The length must lie between 1 and BUFFER_SAMPLES, because the last sample is read back and
    // count is expected to grow by the full length.
    std::vector<int> tone(int note, int32_t length, int8_t waveform, int8_t volume = 25,
                          int32_t decay = 0) {
        count = 0;
        const uint8_t last =
            renderTone(buffer.get(), count, noteFrequency(note), length, decay, waveform, volume);
        EXPECT_EQ(count, length);
        EXPECT_EQ(last, buffer[length - 1]);
        return std::vector<int>(buffer.get(), buffer.get() + length);
    }
};

// 441 Hz has a period of exactly 50 samples; the phase advances before the first sample.
TEST_F(Oscillator, SquareRunsOfTheA) {
    const std::vector<int> s = tone(45, 200, SQUARE);
    // Sample i has phase i + 1, so the first high run covers phases 1 to 24 and is one sample
    // short; later runs have 25. The levels are 127 + 23 and 127 - 23.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(s[i], 150) << i;
    for (int i = 24; i < 49; ++i)
        EXPECT_EQ(s[i], 104) << i;
    for (int i = 49; i < 74; ++i)
        EXPECT_EQ(s[i], 150) << i;
    for (int i = 74; i < 99; ++i)
        EXPECT_EQ(s[i], 104) << i;
    EXPECT_EQ(s[99], 150);
}

TEST_F(Oscillator, SawtoothRisesThenDropsAtTheHalfPeriod) {
    const std::vector<int> s = tone(45, 50, SAWTOOTH);
    // An amplitude of 23 over 25 samples rises 0.92 a step. With fractions cut, phases 1, 2 and 3
    // give 0, 1 and 2 above the centre, phase 24 gives 22, and phase 25 jumps to -23.
    EXPECT_EQ(s[0], 127);
    EXPECT_EQ(s[1], 128);
    EXPECT_EQ(s[2], 129);
    EXPECT_EQ(s[23], 149);
    EXPECT_EQ(s[24], 104);
    for (int i = 25; i < 49; ++i)
        EXPECT_GE(s[i], s[i - 1]) << i;
    EXPECT_LE(s[48], 127);
}

TEST_F(Oscillator, TriangleRisesToItsPeakAndBack) {
    const std::vector<int> s = tone(45, 50, TRIANGLE);
    EXPECT_EQ(s[0], 128);
    EXPECT_EQ(s[1], 130);
    EXPECT_EQ(s[2], 132);
    EXPECT_EQ(s[11], 149);
    EXPECT_EQ(s[12], 149);
    EXPECT_EQ(s[24], 127);
    int lowest = 255;
    for (int v : s)
        lowest = std::min(lowest, v);
    // The turning points fall at phases 12.5 and 37.5, between two samples, so the wave gets to 22
    // from the centre and not to the full 23.
    EXPECT_EQ(lowest, 127 - 22);
}

// The first square sample is 127 + A.
TEST_F(Oscillator, AmplitudeFallsWithPitch) {
    struct Case {
        int note;
        int8_t volume;
        int amplitude;
    };
    const Case cases[] = {{1, 25, 24}, {45, 25, 23}, {84, 25, 7},
                          {1, 50, 49}, {45, 50, 46}, {84, 50, 15}};
    for (const Case& c : cases) {
        const std::vector<int> s = tone(c.note, 1, SQUARE, c.volume);
        EXPECT_EQ(s[0] - 127, c.amplitude) << "note " << c.note << " volume " << int{c.volume};
    }
}

TEST_F(Oscillator, DecayFadesToSilenceAndZeroDecayKeepsTheAmplitude) {
    for (int8_t waveform : {SAWTOOTH, SQUARE, TRIANGLE}) {
        const std::vector<int> faded = tone(45, 2234, waveform, 25, 1000);
        // Silence is due from index 1000, the decay passed in, although the note goes on to 2234
        // samples.
        for (int i = 1000; i < 2234; ++i)
            ASSERT_EQ(faded[i], 127) << "waveform " << int{waveform};
        int early = 0;
        for (int i = 0; i < 100; ++i)
            early = std::max(early, std::abs(faded[i] - 127));
        // Without this, a tone that was silent from its start would pass the loop above.
        EXPECT_GT(early, 15) << "waveform " << int{waveform};
    }
    const std::vector<int> held = tone(45, 2234, SQUARE, 25, 0);
    for (int v : held)
        ASSERT_TRUE(v == 150 || v == 104);
}

TEST_F(Oscillator, NothingToWriteReturnsCentre) {
    for (int32_t length : {0, -1, -100000}) {
        // A start at 7 with a marker byte there shows that neither count nor the buffer is
        // touched. tone() would not do here, as it reads buffer[length - 1].
        count = 7;
        buffer[7] = 3;
        EXPECT_EQ(renderTone(buffer.get(), count, 441.0f, length, 0, SQUARE, 25), 127);
        EXPECT_EQ(count, 7);
        EXPECT_EQ(buffer[7], 3);
    }
}

// An unknown waveform plays silence for the note's length.
TEST_F(Oscillator, UnknownWaveformIsSilenceOfTheNotesLength) {
    for (int8_t waveform : {int8_t{3}, int8_t{-1}, int8_t{127}, int8_t{-128}}) {
        const std::vector<int> s = tone(45, 300, waveform);
        for (int v : s)
            ASSERT_EQ(v, 127) << "waveform " << int{waveform};
    }
}

TEST_F(Oscillator, RampStepsTowardsCentreThenHoldsIt) {
    EXPECT_EQ(rampToSilence(200, buffer.get(), count, 100), 127);
    EXPECT_EQ(count, 100);
    // The first sample is already one step from the level, so 200 writes 199 first and reaches 127
    // at index 72.
    for (int i = 0; i < 73; ++i)
        EXPECT_EQ(buffer[i], 199 - i) << i;
    for (int i = 73; i < 100; ++i)
        EXPECT_EQ(buffer[i], 127) << i;

    struct Case {
        uint8_t level;
        int32_t length;
        uint8_t after;   // level returned
        uint8_t first;   // first sample written
        int32_t reached; // index of the first 127
    };
    // A reached of -1 means the ramp ends before the centre: ten steps from 50 stop at 60. From
    // 130 the samples are 129, 128, 127, so the centre is at index 2.
    const Case cases[] = {
        {0, 200, 127, 1, 126}, {255, 200, 127, 254, 127}, {127, 5, 127, 127, 0},
        {50, 10, 60, 51, -1},  {130, 10, 127, 129, 2},
    };
    for (const Case& c : cases) {
        count = 0;
        EXPECT_EQ(rampToSilence(c.level, buffer.get(), count, c.length), c.after)
            << "from " << int{c.level};
        EXPECT_EQ(count, c.length);
        EXPECT_EQ(buffer[0], c.first);
        if (c.reached >= 0) {
            EXPECT_EQ(buffer[c.reached], 127);
            // A ramp that starts at the centre has no earlier sample to compare, and index -1
            // would be outside the buffer.
            if (c.reached > 0) {
                EXPECT_NE(buffer[c.reached - 1], 127);
            }
        }
    }
}

TEST_F(Oscillator, BothStopAtTheBufferCapacity) {
    // One free place is left, so a request for ten samples writes one and count stops at the
    // capacity.
    count = BUFFER_SAMPLES - 1;
    renderTone(buffer.get(), count, 441.0f, 10, 0, SQUARE, 25);
    EXPECT_EQ(count, BUFFER_SAMPLES);
    EXPECT_EQ(renderTone(buffer.get(), count, 441.0f, 10, 0, SQUARE, 25), 127);
    EXPECT_EQ(count, BUFFER_SAMPLES);

    count = BUFFER_SAMPLES - 1;
    EXPECT_EQ(rampToSilence(200, buffer.get(), count, 10), 199);
    EXPECT_EQ(count, BUFFER_SAMPLES);
    // With the buffer full the ramp returns the level it was given, whereas renderTone returns
    // 127.
    EXPECT_EQ(rampToSilence(199, buffer.get(), count, 10), 199);
    EXPECT_EQ(count, BUFFER_SAMPLES);
}

} // namespace
