// The built-in drum sounds have the character their names promise, start at the centre and end
// in exact silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "audio/drums.h"

namespace {

// Measures four entries of DRUM_SAMPLES as unsigned 8-bit waves centred on 127. Each test picks an
// entry through drum() and judges its shape by peak(), the largest distance from the centre in a
// half-open window, and by crossings(), the places where the wave changes side. The enumerators
// index the table directly, so their order has to follow the table's.
enum Drum { BD, SD, HH, CP };

const uint8_t* drum(Drum d) {
    return DRUM_SAMPLES[d].samples;
}

int deviation(const uint8_t* s, int i) {
    return s[i] - 127;
}

int peak(const uint8_t* s, int from, int to) {
    int p = 0;
    for (int i = from; i < to; ++i)
        p = std::max(p, std::abs(deviation(s, i)));
    return p;
}

// Sign changes around the centre, samples at exactly 127 skipped.
std::vector<int> crossings(const uint8_t* s) {
    std::vector<int> at;
    int previous = 0;
    for (int i = 0; i < DRUM_SAMPLE_LENGTH; ++i) {
        const int sign = (s[i] > 127) - (s[i] < 127);
        // The side is remembered across centre samples: 130, 127, 127, 120 gives one crossing, at
        // the index of 120, while 130, 127, 131 gives none.
        if (sign != 0 && previous != 0 && sign != previous) at.push_back(i);
        if (sign != 0) previous = sign;
    }
    return at;
}

TEST(DrumSamples, StartAtCentreAndEndInExactSilence) {
    for (Drum d : {BD, SD, HH, CP}) {
        const uint8_t* s = drum(d);
        EXPECT_LE(std::abs(deviation(s, 0)), 1) << d;
        for (int i = DRUM_SAMPLE_LENGTH - 4; i < DRUM_SAMPLE_LENGTH; ++i)
            EXPECT_EQ(s[i], 127) << d;
    }
}

TEST(DrumSamples, BassDrumIsAFallingClippedTone) {
    const uint8_t* s = drum(BD);
    const std::vector<int> at = crossings(s);
    // Eight crossings leave at least seven gaps, so front() and the dereferenced max_element below
    // always have an element.
    ASSERT_GE(at.size(), 8u);
    std::vector<int> halves;
    for (size_t i = 1; i < at.size(); ++i)
        halves.push_back(at[i] - at[i - 1]);
    EXPECT_NEAR(at[0], 43, 5);
    EXPECT_NEAR(halves.front(), 43, 5);
    EXPECT_NEAR(*std::max_element(halves.begin(), halves.end()), 170, 15);
    // A longer half period is a lower pitch. The bound leaves out the last gap, which may be
    // shorter than the one before it.
    for (size_t i = 1; i + 1 < halves.size(); ++i)
        EXPECT_GE(halves[i], halves[i - 1]) << i;

    const int clipped = static_cast<int>(
        std::count_if(s, s + DRUM_SAMPLE_LENGTH, [](uint8_t v) { return v == 0 || v == 255; }));
    EXPECT_NEAR(clipped, DRUM_SAMPLE_LENGTH / 2, DRUM_SAMPLE_LENGTH / 10);
    // The peak of 128 below can only come from a 255, since 0 lies 127 from the centre; this line
    // proves the lower limit is reached too.
    EXPECT_NE(std::find(s, s + DRUM_SAMPLE_LENGTH, 0), s + DRUM_SAMPLE_LENGTH);
    // Fading out over the last 200 samples.
    EXPECT_EQ(peak(s, 1000, 1190), 128);
    EXPECT_LT(peak(s, 1340, DRUM_SAMPLE_LENGTH), 64);
}

TEST(DrumSamples, SnareIsALoudNoiseBurst) {
    const uint8_t* s = drum(SD);
    EXPECT_EQ(*std::min_element(s, s + DRUM_SAMPLE_LENGTH), 2);
    EXPECT_EQ(*std::max_element(s, s + DRUM_SAMPLE_LENGTH), 255);
    EXPECT_GT(crossings(s).size(), 100u);
    EXPECT_GT(peak(s, 1000, 1090), 120);
    EXPECT_LT(peak(s, 1350, DRUM_SAMPLE_LENGTH), 60);
}

TEST(DrumSamples, HiHatIsHighNoiseThatSettlesQuickly) {
    const uint8_t* s = drum(HH);
    EXPECT_GT(crossings(s).size(), 300u);
    EXPECT_EQ(peak(s, 0, 100), 98);
    EXPECT_LE(peak(s, 100, DRUM_SAMPLE_LENGTH), 45);
    EXPECT_GE(peak(s, 100, 1000), 35);
}

TEST(DrumSamples, ClapIsSeveralBurstsOfNoise) {
    const uint8_t* s = drum(CP);
    EXPECT_EQ(peak(s, 0, DRUM_SAMPLE_LENGTH), 125);
    EXPECT_GT(crossings(s).size(), 100u);
    // Each burst dies down before the next one starts: loud windows separated by quiet ones.
    int bursts = 0;
    bool loud = false;
    for (int from = 0; from + 20 <= DRUM_SAMPLE_LENGTH; from += 20) {
        const int p = peak(s, from, from + 20);
        // Two thresholds keep a wavering burst from counting twice: window peaks 70, 50, 65, 30,
        // 61 make two bursts, because 50 does not end the first and 30 does.
        if (!loud && p > 60) {
            ++bursts;
            loud = true;
        } else if (loud && p < 40) {
            loud = false;
        }
    }
    EXPECT_GE(bursts, 3);
}

} // namespace
