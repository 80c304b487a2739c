// The measure renderer and mixer: measure lengths, swing, tempo write-back, the 10-second cap,
// the silence block, drums, delayed notes and the mix with its wrap-around.
#include <gtest/gtest.h>

#include <initializer_list>

#include "audio/audio_constants.h"
#include "audio/drums.h"
#include "audio/render.h"

namespace {

constexpr int STEP_37 = 2234; // a silent step at tempo 37, swing 0
constexpr int STEP_60 = 1378;
constexpr int STEP_80 = 1033;

class Renderer : public ::testing::Test {
  protected:
    Renderer() { reset(); }

    // One empty measure with the default parameters, except that every voice plays a square at
    // volume 25, whose samples at note 45 are exactly 150 and 104.
    void reset() {
        newSong(song);
        resolveState(song, -1);
        for (VoiceState& v : song.voices)
            v = {0, 25, 1};
    }

    // Renders `measure` (default: the song's first) and returns the measure length.
    int32_t render(const Measure* measure = nullptr, bool useSongMeasure = true) {
        if (!measure && useSongMeasure) measure = &song.measures[0];
        renderMeasure(state, song, measure);
        return state.samplesLeft;
    }
    Cell& at(int voice, int step) { return song.measures[0].at(voice, step); }
    const uint8_t* voice(int v) const { return state.voiceBuffers[v].get(); }
    const uint8_t* mixed() const { return state.mixBuffer.get(); }

    RenderState state;
    Song song;
};

TEST_F(Renderer, StepAndDecayDurations) {
    EXPECT_EQ(stepDurationMs(37, 0, 0), 101.35134887695312f);
    EXPECT_EQ(stepDurationMs(37, 0, 1), 101.35134887695312f);
    EXPECT_EQ(stepDurationMs(37, 5, 0), 117.1875f);
    EXPECT_EQ(stepDurationMs(37, 5, 1), 89.28571319580078f);
    EXPECT_EQ(stepDurationMs(37, 5, 14), 117.1875f);
    EXPECT_EQ(decayDurationMs(60, 16), 250.0f); // a quarter of a one-second measure
    EXPECT_EQ(decayDurationMs(37, 4), 101.35134887695312f);
    // No positive rate or tempo: no length at all.
    EXPECT_EQ(stepDurationMs(10, 10, 0), 0.0f);
    EXPECT_EQ(stepDurationMs(10, -20, 1), 0.0f);
    EXPECT_EQ(stepDurationMs(0, 0, 3), 0.0f);
    EXPECT_EQ(decayDurationMs(0, 10), 0.0f);
    EXPECT_EQ(decayDurationMs(-5, 10), 0.0f);
}

TEST_F(Renderer, ApplyStepTempoSwingTakesTheHighestVoice) {
    Measure m;
    m.at(0, 3) = makeCell(CMD_TEMPO, 60);
    m.at(2, 3) = makeCell(CMD_TEMPO, 80);
    m.at(1, 3) = makeCell(CMD_SWING, -7);
    int32_t tempo = 37, swing = 0;
    applyStepTempoSwing(m, 3, tempo, swing);
    EXPECT_EQ(tempo, 80);
    EXPECT_EQ(swing, -7);
    tempo = 1;
    applyStepTempoSwing(m, 4, tempo, swing);
    EXPECT_EQ(tempo, 1);
}

TEST_F(Renderer, NoMeasureIsTheSilenceBlock) {
    song.tempo = 55;
    EXPECT_EQ(render(nullptr, false), END_SILENCE_SAMPLES);
    EXPECT_EQ(state.readPos, 0);
    for (int v = 0; v < VOICE_COUNT; ++v)
        for (int i = 0; i < END_SILENCE_SAMPLES; ++i)
            ASSERT_EQ(voice(v)[i], 127);
    for (int i = 0; i < END_SILENCE_SAMPLES; ++i)
        ASSERT_EQ(mixed()[i], 127);
    EXPECT_EQ(song.tempo, 55);
}

TEST_F(Renderer, EmptyMeasureIsSixteenTruncatedSteps) {
    state.readPos = 99;
    EXPECT_EQ(render(), 16 * STEP_37);
    EXPECT_EQ(render(), 35744);
    EXPECT_EQ(state.readPos, 0);
    for (int i = 0; i < 35744; ++i)
        ASSERT_EQ(mixed()[i], 127);
}

// A note is truncated to samples once; silent steps one by one.
TEST_F(Renderer, WholeMeasureNoteOutlastsSixteenSilentSteps) {
    at(3, 0) = makeCell(CMD_NOTE, 45);
    EXPECT_EQ(render(), 35756);

    reset();
    at(0, 0) = makeCell(CMD_NOTE, 45);
    EXPECT_EQ(render(), 35744);
    // The note's last 12 samples are written but not mixed.
    for (int i = 35744; i < 35756; ++i)
        EXPECT_NE(voice(0)[i], 127) << i;
    EXPECT_EQ(voice(0)[35756], 127);
}

struct EndCase {
    const char* name;
    uint8_t type;
    int16_t value;
};

// A note at step 0 ended at step 8 lasts 8 steps (17878 samples); a drum, an unknown drum value
// and a note-off all end it.
TEST_F(Renderer, NoteEndsAtNoteOffOrAnyDrum) {
    const EndCase cases[] = {{"note-off", CMD_NOTE_OFF, 0},
                             {"bass drum", CMD_DRUM, 1},
                             {"drum 0", CMD_DRUM, 0},
                             {"drum 5", CMD_DRUM, 5},
                             {"drum -1", CMD_DRUM, -1}};
    for (const EndCase& c : cases) {
        reset();
        at(3, 0) = makeCell(CMD_NOTE, 45);
        at(3, 8) = makeCell(c.type, c.value);
        render();
        EXPECT_EQ(state.samplesLeft, 17878 + 8 * STEP_37) << c.name;
        EXPECT_EQ(state.samplesLeft, 35750) << c.name;
        const uint8_t* v3 = voice(3);
        for (int i = 0; i < 17878; ++i)
            ASSERT_TRUE(v3[i] == 150 || v3[i] == 104) << c.name;
        if (c.type == CMD_DRUM && c.value == 1) {
            // The drum step: 1390 drum samples at volume 25, then silence; the level after the
            // drum is the note's last sample, so step 9 ramps from it.
            for (int i = 0; i < DRUM_SAMPLE_LENGTH; ++i)
                ASSERT_EQ(v3[17878 + i], static_cast<uint8_t>(
                                             (DRUM_SAMPLES[0].samples[i] - 127) * 25 / 128 + 127));
            for (int i = DRUM_SAMPLE_LENGTH; i < STEP_37; ++i)
                ASSERT_EQ(v3[17878 + i], 127);
            const int last = v3[17877];
            EXPECT_EQ(v3[17878 + STEP_37], last < 127 ? last + 1 : last - 1);
        } else {
            // A silent step ramps from the note's last sample.
            const int last = v3[17877];
            EXPECT_EQ(v3[17878], last < 127 ? last + 1 : last - 1) << c.name;
        }
    }
}

// Codes 10 to 255 are like empty cells: the note sounds on through them.
TEST_F(Renderer, UnknownCodesActLikeEmptyCells) {
    at(3, 0) = makeCell(CMD_NOTE, 45);
    render();
    const std::vector<uint8_t> plain(voice(3), voice(3) + 35756);
    for (uint8_t code : {10, 12, 200, 255}) {
        at(3, 5) = makeCell(code, 3);
        at(1, 2) = makeCell(code, -9);
        EXPECT_EQ(render(), 35756) << int{code};
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), voice(3))) << int{code};
        EXPECT_EQ(render(), 35756);
    }
    // In an otherwise empty voice they are silent steps.
    at(3, 0) = makeCell(CMD_EMPTY);
    EXPECT_EQ(render(), 35744);
}

TEST_F(Renderer, SwingLengthensEvenStepsAndShortensOddOnes) {
    song.swing = 5;
    EXPECT_EQ(render(), 8 * 2583 + 8 * 1968);

    // A one-step note at step 1 starts after step 0's 2583 samples and lasts 1968.
    at(3, 1) = makeCell(CMD_NOTE, 45);
    at(3, 2) = makeCell(CMD_NOTE_OFF);
    song.swing = 5;
    render();
    EXPECT_EQ(voice(3)[2582], 127);
    EXPECT_EQ(voice(3)[2583], 150);
    EXPECT_EQ(voice(3)[2583 + 1967], 150);
    EXPECT_EQ(voice(3)[2583 + 1968], 149); // step 2 ramps from the note's last sample
}

// A step whose rate is not positive lasts no samples.
TEST_F(Renderer, StepsWithoutPositiveRateLastNoSamples) {
    struct Case {
        int32_t tempo;
        int32_t swing;
        int32_t length;
    };
    const Case cases[] = {{0, 0, 0},
                          {-37, 0, 0},
                          {10, 10, 8 * 4134}, // even steps at rate 0, odd ones at rate 20
                          {10, -10, 8 * 4134},
                          {10, -30, 8 * 2067}};
    for (const Case& c : cases) {
        for (uint8_t type : {CMD_EMPTY, CMD_NOTE, CMD_NOTE_DELAYED, CMD_DRUM}) {
            for (int s = 0; s < STEP_COUNT; ++s)
                at(3, s) = makeCell(type, type == CMD_DRUM ? 2 : 45);
            song.tempo = c.tempo;
            song.swing = c.swing;
            const int32_t length = render();
            if (type == CMD_EMPTY || type == CMD_DRUM) {
                EXPECT_EQ(length, c.length) << c.tempo << " " << c.swing;
            }
            EXPECT_GE(length, 0);
            EXPECT_LE(length, c.length + 16);
        }
    }
}

// Tempo and swing commands act for every voice from their step on; the song keeps the one at
// the latest step (the lowest voice among several there) for the next measure.
TEST_F(Renderer, TempoChangeActsOnEveryVoiceAndIsWrittenBack) {
    at(2, 8) = makeCell(CMD_TEMPO, 60);
    at(0, 15) = makeCell(CMD_NOTE, 45);
    EXPECT_EQ(render(), 8 * STEP_37 + 8 * STEP_60);
    EXPECT_EQ(voice(0)[8 * STEP_37 + 7 * STEP_60 - 1], 127);
    EXPECT_EQ(voice(0)[8 * STEP_37 + 7 * STEP_60], 150);
    EXPECT_EQ(song.tempo, 60);
    EXPECT_EQ(song.swing, 0);
    Measure empty;
    EXPECT_EQ(render(&empty), 16 * STEP_60);
}

TEST_F(Renderer, OwnTempoCommandWinsInItsVoiceOthersTakeTheHighestVoice) {
    at(0, 3) = makeCell(CMD_TEMPO, 60);
    at(2, 3) = makeCell(CMD_TEMPO, 80);
    for (int v = 0; v < VOICE_COUNT; ++v)
        at(v, 15) = makeCell(CMD_NOTE, 45);
    render();
    const int start60 = 3 * STEP_37 + 12 * STEP_60;
    const int start80 = 3 * STEP_37 + 12 * STEP_80;
    const int starts[VOICE_COUNT] = {start60, start80, start80, start80};
    for (int v = 0; v < VOICE_COUNT; ++v) {
        EXPECT_EQ(voice(v)[starts[v] - 1], 127) << "voice " << v;
        EXPECT_EQ(voice(v)[starts[v]], 150) << "voice " << v;
    }
    EXPECT_EQ(state.samplesLeft, start80 + STEP_80);
    EXPECT_EQ(song.tempo, 60);
}

TEST_F(Renderer, LatestStepOfATempoOrSwingCommandIsKept) {
    at(3, 2) = makeCell(CMD_TEMPO, 50);
    at(0, 12) = makeCell(CMD_TEMPO, 70);
    at(1, 9) = makeCell(CMD_SWING, 4);
    at(2, 5) = makeCell(CMD_SWING, 8);
    render();
    EXPECT_EQ(song.tempo, 70);
    EXPECT_EQ(song.swing, 4);
}

// Decay counts 64ths of a measure at the measure tempo in force when the note starts.
TEST_F(Renderer, DecayUsesTheMeasureTempo) {
    at(3, 0) = makeCell(CMD_DECAY, 16);
    at(3, 1) = makeCell(CMD_NOTE, 45);
    at(1, 0) = makeCell(CMD_TEMPO, 60);
    render();
    // 250 ms at tempo 60: 5512 samples of fade from the note's start (405 ms at the song's 37).
    const int start = STEP_60;
    EXPECT_EQ(voice(3)[start], 150);
    EXPECT_NE(voice(3)[start + 4000], 127);
    for (int i = start + 5512; i < start + 6000; ++i)
        ASSERT_EQ(voice(3)[i], 127) << i;
    EXPECT_EQ(song.voices[3].decay, 16);
}

TEST_F(Renderer, ParameterChangeUnderASoundingNoteWaitsForTheNextNote) {
    at(3, 0) = makeCell(CMD_NOTE, 45);
    at(3, 5) = makeCell(CMD_VOLUME, 99);
    at(3, 6) = makeCell(CMD_WAVEFORM, 0);
    at(3, 10) = makeCell(CMD_NOTE, 45);
    EXPECT_EQ(render(), 22347 + 13408);
    const int second = 22347; // ten steps of 101.35134887695312 ms, truncated once
    for (int i = 0; i < second; ++i)
        ASSERT_TRUE(voice(3)[i] == 150 || voice(3)[i] == 104) << i;
    // The second note is a sawtooth of amplitude 91.
    EXPECT_EQ(voice(3)[second], 127 + 3);
    EXPECT_EQ(voice(3)[second + 1], 127 + 7);
    EXPECT_EQ(song.voices[3].volume, 99);
    EXPECT_EQ(song.voices[3].waveform, 0);
}

// The first half of the delayed note's step ramps the previous note out; the note itself starts
// half a step late and runs through its own extension.
TEST_F(Renderer, DelayedNoteStartsHalfAStepLate) {
    at(3, 0) = makeCell(CMD_NOTE, 45);
    at(3, 4) = makeCell(CMD_NOTE_DELAYED, 33);
    EXPECT_EQ(render(), 8939 + 1117 + 25700);
    const uint8_t* v3 = voice(3);
    const int last = v3[8938];
    ASSERT_TRUE(last == 150 || last == 104);
    const int direction = last < 127 ? 1 : -1;
    for (int i = 0; i < 23; ++i)
        ASSERT_EQ(v3[8939 + i], last + direction * (i + 1)) << i;
    for (int i = 23; i < 1117; ++i)
        ASSERT_EQ(v3[8939 + i], 127) << i;
    EXPECT_EQ(v3[8939 + 1117], 127 + 24); // note 33: 220.5 Hz, amplitude 24
}

TEST_F(Renderer, DrumIsCutByAShortStepAndPlaysAtTheVoicesVolume) {
    struct Case {
        int32_t tempo;
        int32_t volume;
        int16_t drum;
        int played;
        int step;
    };
    const Case cases[] = {
        {99, 50, 1, 835, 835},       {99, 99, 2, 835, 835},    {37, 25, 3, 1390, STEP_37},
        {37, 128, 4, 1390, STEP_37}, {60, -40, 2, 1378, 1378}, {59, 0, 1, 1390, 1401},
    };
    for (const Case& c : cases) {
        reset();
        song.tempo = c.tempo;
        song.voices[3].volume = c.volume;
        at(3, 0) = makeCell(CMD_DRUM, c.drum);
        EXPECT_EQ(render(), 16 * c.step) << c.tempo;
        const uint8_t* drum = DRUM_SAMPLES[c.drum - 1].samples;
        for (int i = 0; i < c.played; ++i) {
            const int expected = (drum[i] - 127) * c.volume / 128 + 127;
            ASSERT_EQ(voice(3)[i], static_cast<uint8_t>(expected)) << c.tempo << " " << i;
        }
        for (int i = c.played; i < 16 * c.step; ++i)
            ASSERT_EQ(voice(3)[i], 127) << i;
    }
}

// Ten seconds per voice at most: tempo 1 would give 16 steps of 82687 samples.
TEST_F(Renderer, MeasureIsCutAtTenSeconds) {
    song.tempo = 1;
    EXPECT_EQ(render(), BUFFER_SAMPLES);
    for (int v = 0; v < VOICE_COUNT; ++v) {
        at(v, 0) = makeCell(CMD_NOTE, 45);
        at(v, 2) = makeCell(CMD_DRUM, 1);
        at(v, 3) = makeCell(CMD_NOTE_DELAYED, 50);
        at(v, 9) = makeCell(CMD_NOTE, 60);
    }
    song.tempo = 1;
    EXPECT_EQ(render(), BUFFER_SAMPLES);
    EXPECT_EQ(voice(0)[BUFFER_SAMPLES - 1], 127); // inside the drum step, after the drum
    at(3, 0) = makeCell(CMD_NOTE, 45);
    for (int s = 1; s < STEP_COUNT; ++s)
        at(3, s) = makeCell(CMD_EMPTY);
    song.tempo = 1;
    EXPECT_EQ(render(), BUFFER_SAMPLES);
    EXPECT_EQ(voice(3)[BUFFER_SAMPLES - 1], 150); // 220500 = 4410 whole periods; still high
}

// Four voices at volume 99, note 0: A = 98, peaks 225 and 29 together.
TEST_F(Renderer, MixWrapsAroundWithoutClipping) {
    for (int v = 0; v < VOICE_COUNT; ++v) {
        song.voices[v].volume = 99;
        at(v, 0) = makeCell(CMD_NOTE, 0);
    }
    render();
    ASSERT_EQ(voice(0)[0], 225);
    EXPECT_EQ(mixed()[0], static_cast<uint8_t>(127 + 4 * 98)); // 519 -> 7
    EXPECT_EQ(mixed()[0], 7);
    const int low = 400; // the first half period of 32.78 Hz is 336 samples
    ASSERT_EQ(voice(0)[low], 29);
    EXPECT_EQ(mixed()[low], static_cast<uint8_t>(127 - 4 * 98)); // -265 -> 247

    state.masterGain = 0.5f;
    render();
    EXPECT_EQ(mixed()[0], 127 + 196 - 256);
    EXPECT_EQ(mixed()[low], 127 - 196 + 256);
}

TEST_F(Renderer, HalfGainHalvesTheDeviation) {
    song.voices[1].volume = 19; // amplitude 17 at 441 Hz
    at(0, 0) = makeCell(CMD_NOTE, 45);
    at(1, 0) = makeCell(CMD_NOTE, 45);
    render();
    EXPECT_EQ(mixed()[0], 127 + 40);
    state.masterGain = 0.5f;
    render();
    EXPECT_EQ(mixed()[0], 127 + 20);
    EXPECT_EQ(mixed()[30], 127 - 20);
}

// Voice 3 sets the measure length; a voice that wrote less mixes what its buffer still holds.
TEST_F(Renderer, ShorterVoiceMixesWhatItsBufferHolds) {
    at(3, 0) = makeCell(CMD_NOTE, 45);
    EXPECT_EQ(render(), 35756);
    for (int i = 35744; i < 35756; ++i)
        ASSERT_EQ(mixed()[i], voice(3)[i]) << i; // fill is 127

    reset();
    at(0, 0) = makeCell(CMD_NOTE, 45);
    render(); // leaves note samples in voice 0 at 35744..35755
    at(0, 0) = makeCell(CMD_EMPTY);
    at(3, 0) = makeCell(CMD_NOTE, 45);
    EXPECT_EQ(render(), 35756);
    for (int i = 35744; i < 35756; ++i)
        ASSERT_EQ(mixed()[i], static_cast<uint8_t>(voice(0)[i] + voice(3)[i] - 127)) << i;
    EXPECT_NE(voice(0)[35750], 127);
}

} // namespace
