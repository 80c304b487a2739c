// Note pitch: the worked frequencies, the exact A of every octave, and the pitch of notes that
// only a song file can hold.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/pitch.h"

namespace {

struct PitchCase {
    int32_t note;
    float hertz;
};

TEST(NotePitch, WorkedFrequenciesAreExact) {
    const PitchCase cases[] = {
        {0, 32.77751922607422f},   {1, 34.7265739440918f}, {12, 65.55503845214844f}, {33, 220.5f},
        {36, 262.22015380859375f}, {45, 441.0f},           {48, 524.4403076171875f}, {57, 882.0f},
        {60, 1048.880615234375f},  {84, 4195.5224609375f},
    };
    for (const PitchCase& c : cases)
        EXPECT_EQ(noteFrequency(c.note), c.hertz) << "note " << c.note;
}

TEST(NotePitch, EveryOctavesAIsExact) {
    const float as[] = {55.125f, 110.25f, 220.5f, 441.0f, 882.0f, 1764.0f, 3528.0f};
    for (int octave = 0; octave < 7; ++octave)
        EXPECT_EQ(noteFrequency(octave * 12 + 9), as[octave]) << "octave " << octave;
}

TEST(NotePitch, KeyboardRangeRisesBySemitonesAndStaysBelow4200Hz) {
    EXPECT_EQ(noteFrequency(48), 2.0f * noteFrequency(36));
    const float semitone = std::pow(2.0f, 1.0f / 12.0f);
    for (int note = 0; note < 84; ++note) {
        const float low = noteFrequency(note);
        const float high = noteFrequency(note + 1);
        EXPECT_GT(low, 0.0f);
        EXPECT_NEAR(high / low, semitone, 1e-6f) << "note " << note;
    }
    EXPECT_LT(noteFrequency(84), 4200.0f);
}

// Negative notes continue the scale downwards, an octave per twelve notes.
TEST(NotePitch, NegativeNotesContinueTheScaleDownwards) {
    EXPECT_EQ(noteFrequency(-3), 27.5625f); // the A below note 0
    EXPECT_EQ(noteFrequency(-15), 13.78125f);
    for (int note = -1; note >= -40; --note) {
        const float ratio = noteFrequency(note + 12) / noteFrequency(note);
        EXPECT_NEAR(ratio, 2.0f, 1e-6f) << "note " << note;
        EXPECT_LT(noteFrequency(note), noteFrequency(note + 1)) << "note " << note;
    }
}

// Every note a file can hold gives a positive, finite pitch that never falls as the note rises.
TEST(NotePitch, EverySixteenBitNoteIsPositiveFiniteAndOrdered) {
    float previous = 0.0f;
    for (int32_t note = -32768; note <= 32767; ++note) {
        const float f = noteFrequency(note);
        ASSERT_TRUE(std::isfinite(f)) << "note " << note;
        ASSERT_GT(f, 0.0f) << "note " << note;
        ASSERT_GE(f, previous) << "note " << note;
        previous = f;
    }
}

} // namespace
