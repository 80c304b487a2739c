// The step starts the renderer records, and the heard position the callback works out from them:
// samples handed out, less the output latency, placed in the blocks they came from.
#include <gtest/gtest.h>

#include <vector>

#include "audio/offline_device.h"
#include "audio/playback.h"
#include "audio/player.h"
#include "audio/render.h"
#include "song/song.h"

namespace {

// Samples of a silent step: 60000 / rate x 0.0000625 x 22050, truncated.
constexpr int32_t AT_37 = 2234;
constexpr int32_t EVEN_37_SWING_5 = 2583;
constexpr int32_t ODD_37_SWING_5 = 1968;
constexpr int32_t AT_60 = 1378;
constexpr int32_t AT_80 = 1033;

// The step starts of one voice from the lengths of its sixteen steps.
std::vector<int32_t> startsOf(const std::vector<int32_t>& lengths) {
    // The leading 0 makes sixteen lengths into seventeen entries, the last being where the voice's
    // final step ends.
    std::vector<int32_t> starts{0};
    for (int32_t n : lengths)
        starts.push_back(starts.back() + n);
    return starts;
}

// Copies one entry more than there are steps, so that the end of the last step is compared too.
std::vector<int32_t> recorded(const RenderState& state, int voice) {
    return std::vector<int32_t>(state.stepStarts[voice], state.stepStarts[voice] + STEP_COUNT + 1);
}

// Step s at `first` before `from`, at `then` from it on.
std::vector<int32_t> lengthsChangingAt(int from, int32_t first, int32_t then) {
    // With `from` at 0 no step takes `first`, which is how a uniform measure is built.
    std::vector<int32_t> lengths;
    for (int s = 0; s < STEP_COUNT; ++s)
        lengths.push_back(s < from ? first : then);
    return lengths;
}

// The expectations below rely on this song starting at tempo 37 with swing 0.
Song oneMeasure() {
    Song song;
    newSong(song);
    resolveState(song, -1);
    return song;
}

// Each case puts a few cells into an empty measure, renders it and compares the seventeen
// boundaries of each voice. Cell i goes to position i of `at`, so the two lists must stay the same
// length.
TEST(StepStarts, FollowEachVoicesOwnTempoAndSwing) {
    struct Case {
        const char* name;
        std::vector<Cell> cells; // placed as (voice, step) below
        std::vector<std::pair<int, int>> at;
        std::vector<int32_t> lengths[VOICE_COUNT];
    };
    std::vector<int32_t> swing;
    for (int s = 0; s < STEP_COUNT; ++s)
        swing.push_back(s % 2 == 0 ? EVEN_37_SWING_5 : ODD_37_SWING_5);
    const std::vector<int32_t> plain = lengthsChangingAt(0, AT_37, AT_37);
    const std::vector<int32_t> from8 = lengthsChangingAt(8, AT_37, AT_60);
    const Case cases[] = {
        {"empty", {}, {}, {plain, plain, plain, plain}},
        {"swing 5 from step 0", {makeCell(CMD_SWING, 5)}, {{1, 0}}, {swing, swing, swing, swing}},
        {"tempo 60 at step 8 of voice 2: every voice",
         {makeCell(CMD_TEMPO, 60)},
         {{2, 8}},
         {from8, from8, from8, from8}},
        // At one step the highest voice's tempo is everyone's but the voice's own cell wins, and
        // each carries its own on.
        {"tempo 80 in voice 0 and 60 in voice 3 at step 3",
         {makeCell(CMD_TEMPO, 80), makeCell(CMD_TEMPO, 60)},
         {{0, 3}, {3, 3}},
         {lengthsChangingAt(3, AT_37, AT_80), lengthsChangingAt(3, AT_37, AT_60),
          lengthsChangingAt(3, AT_37, AT_60), lengthsChangingAt(3, AT_37, AT_60)}},
        // A note spans its steps; the tempo under it still sets their lengths.
        {"note at step 0 of voice 0, tempo 60 at step 8 of voice 1",
         {makeCell(CMD_NOTE, 36), makeCell(CMD_TEMPO, 60)},
         {{0, 0}, {1, 8}},
         {from8, from8, from8, from8}},
        {"delayed note under a swing",
         {makeCell(CMD_NOTE_DELAYED, 40), makeCell(CMD_SWING, 5)},
         {{2, 4}, {0, 0}},
         {swing, swing, swing, swing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh song per case, because rendering writes tempo and swing back into it and the
        // next case would start from those.
        Song song = oneMeasure();
        for (size_t i = 0; i < c.cells.size(); ++i)
            song.measures[0].at(c.at[i].first, c.at[i].second) = c.cells[i];
        RenderState state;
        renderMeasure(state, song, &song.measures[0]);
        for (int v = 0; v < VOICE_COUNT; ++v)
            EXPECT_EQ(recorded(state, v), startsOf(c.lengths[v])) << "voice " << v;
    }
}

TEST(StepStarts, SilenceBlockHasNone) {
    Song song = oneMeasure();
    RenderState state;
    // Fills the step starts with nonzero values first, so the zeros expected below show that the
    // silence block cleared them.
    renderMeasure(state, song, &song.measures[0]);
    renderMeasure(state, song, nullptr);
    for (int v = 0; v < VOICE_COUNT; ++v)
        EXPECT_EQ(recorded(state, v), std::vector<int32_t>(STEP_COUNT + 1, 0));
}

// Two steps take 82687 + 4351 = 87038 samples, so the fifth would end at 256763, past the
// ten-second buffer of 220500. The boundaries from there on are held at the capacity.
TEST(StepStarts, StopAtTheBufferCapacity) {
    // Tempo 10, swing 9: even steps of rate 1 are 82687 samples each.
    Song song = oneMeasure();
    song.measures[0].at(0, 0) = makeCell(CMD_TEMPO, 10);
    song.measures[0].at(1, 0) = makeCell(CMD_SWING, 9);
    RenderState state;
    renderMeasure(state, song, &song.measures[0]);
    EXPECT_EQ(state.stepStarts[0][STEP_COUNT], BUFFER_SAMPLES);
    EXPECT_EQ(state.stepStarts[0][2], 82687 + 4351) << "odd steps of rate 19";
}

// --- the heard position through the offline device ---

class Heard : public testing::Test {
  protected:
    Heard() : device(512) { device.open(player); }
    // Closes the device while the player it was opened with still exists.
    ~Heard() override { device.close(); }

    // Plays `song` from its first measure.
    void play(const Song& song, int32_t mode = JOB_CONTINUE) {
        // The job gets its own copy, so the caller's song can be played again unchanged.
        PlaybackJob job;
        copySong(song, job.song);
        job.measureIndex = -1;
        job.mode = mode;
        startJob(player, job);
        // Read only after the job has started, since this is the serial its heard positions are
        // expected to carry.
        serial = player.startSerial;
    }
    HeardPosition heard() const { return heardPosition(player.playhead); }

    // Declared before the device so that it is destroyed after it.
    Player player;
    OfflineDevice device;
    uint32_t serial = 0;
};

// Measure 0: voice 0 on its own faster tempo from step 3; measure 1: swing.
Song twoVoiceTempoThenSwing() {
    Song song = oneMeasure();
    song.measures.resize(2);
    // Voice 0 ends at 3 * 2234 + 13 * 1033 = 20131 samples, while the others, on voice 3's tempo,
    // run to 24616.
    song.measures[0].at(0, 3) = makeCell(CMD_TEMPO, 80);
    song.measures[0].at(3, 3) = makeCell(CMD_TEMPO, 60);
    // Sets the tempo back, as the one left by measure 0 would otherwise carry over and the swing
    // lengths for tempo 37 would not apply.
    song.measures[1].at(0, 0) = makeCell(CMD_TEMPO, 37);
    song.measures[1].at(2, 0) = makeCell(CMD_SWING, 5);
    return song;
}

// Which step of each voice holds sample `at` of a block with these starts; -1 after the 16th.
HeardPosition expectedAt(uint32_t serial, int32_t measure, const RenderState& block, int64_t at,
                         int64_t tenths) {
    HeardPosition expected;
    expected.serial = serial;
    expected.measure = measure;
    expected.tenths = tenths;
    for (int v = 0; v < VOICE_COUNT; ++v) {
        // Stays -1 when the sample lies beyond the voice's last boundary, as for voice 0 from
        // 20131 to the end of measure 0. The intervals are half open, so a boundary sample belongs
        // to the step it starts.
        expected.steps[v] = -1;
        for (int s = 0; s < STEP_COUNT; ++s)
            if (at >= block.stepStarts[v][s] && at < block.stepStarts[v][s + 1])
                expected.steps[v] = s;
    }
    return expected;
}

} // namespace

// Read by gtest's messages (found by argument lookup, so outside the unnamed namespace).
void PrintTo(const HeardPosition& h, std::ostream* out) {
    *out << "serial " << h.serial << " measure " << h.measure << " steps " << h.steps[0] << ","
         << h.steps[1] << "," << h.steps[2] << "," << h.steps[3] << " tenths " << h.tenths;
}

namespace {

TEST_F(Heard, TheLatestSampleHeardNamesEachVoicesStep) {
    const Song song = twoVoiceTempoThenSwing();
    // Rendering changes the song's tempo and swing, so the expected blocks come from a copy,
    // rendered in playing order.
    Song reference;
    copySong(song, reference);
    resolveState(reference, -1);
    RenderState blocks[2];
    renderMeasure(blocks[0], reference, &reference.measures[0]);
    renderMeasure(blocks[1], reference, &reference.measures[1]);
    // Nothing has been handed out of the block yet, so what is left is its whole length.
    const int64_t first = blocks[0].samplesLeft;
    ASSERT_EQ(first, 3 * AT_37 + 13 * AT_60) << "voice 3's count";
    ASSERT_LT(blocks[0].stepStarts[0][STEP_COUNT], first) << "voice 0 ends its steps early";

    // These count samples heard, so the latest is one less: 2234 still ends in step 0 and 2235 is
    // the first in step 1. At 7736 voice 0 has reached step 4 while the others are in step 3.
    const int64_t counts[] = {1,
                              AT_37,
                              AT_37 + 1,
                              3 * AT_37 + AT_80 + 1,
                              first - 1,
                              first,
                              first + 1,
                              first + EVEN_37_SWING_5,
                              first + EVEN_37_SWING_5 + 1,
                              first + 30000};
    for (int32_t latency : {0, 700}) {
        for (int64_t count : counts) {
            SCOPED_TRACE(testing::Message() << "latency " << latency << ", " << count);
            play(song);
            setOutputLatency(player.playhead, latency);
            // Pulling the latency on top leaves exactly `count` samples of this job heard.
            device.pull(static_cast<unsigned long>(count + latency));
            const int64_t latest = count - 1;
            const int measure = latest < first ? 0 : 1;
            const int64_t at = measure == 0 ? latest : latest - first;
            // The step is looked up within the measure, but the tenths come from the count over
            // the whole job.
            EXPECT_EQ(heard(),
                      expectedAt(serial, measure, blocks[measure], at, count / TENTH_SAMPLES));
        }
    }
}

TEST_F(Heard, NothingBeforeTheFirstSampleOrAfterTheLastIsHeard) {
    const Song song = oneMeasure();
    EXPECT_EQ(heard(), HeardPosition{}) << "never played";
    play(song, JOB_SINGLE);
    setOutputLatency(player.playhead, 1000);
    // As many samples as the latency have been handed out, so none is heard yet; the next one
    // makes sample 0 heard.
    device.pull(1000);
    EXPECT_EQ(heard().measure, NO_PLAYBACK) << "still in the stream's delay";
    device.pull(1);
    EXPECT_EQ(heard().steps[0], 0);
    // Brings the total to 1000 + 35744, which makes sample 35743, the last of the measure, the
    // latest heard.
    device.pull(16 * AT_37 - 1);
    EXPECT_EQ(heard().steps[0], 15) << "the last sample, still in the delay";
    device.pull(1);
    EXPECT_EQ(heard(), HeardPosition{}) << "after the measure's last sample";
}

TEST_F(Heard, AStoppedOrReplacedJobIsHeardUpToWhereItWasCut) {
    const Song song = oneMeasure();
    play(song);
    const uint32_t first = serial;
    setOutputLatency(player.playhead, 3000);
    device.pull(5000);
    requestStop(player);
    // 5512 handed out less 3000 leaves 2512 heard, so a stopped job goes on being reported from
    // what was already delivered.
    device.pull(512);
    EXPECT_EQ(heard().serial, first);
    EXPECT_EQ(heard().steps[0], 2511 / AT_37) << "sample 2511 of the job";
    // The total is now 8000, so all 5000 samples delivered before the stop have been heard; the
    // latest is in step 2.
    device.pull(2488);
    EXPECT_EQ(heard().steps[0], 4999 / AT_37) << "the last sample handed out";
    device.pull(1);
    EXPECT_EQ(heard(), HeardPosition{}) << "what was never handed out is never heard";

    play(song);
    const uint32_t second = serial;
    // The latency of 3000 set above still holds for this job and the next.
    device.pull(8000);
    play(song);
    // 8000 samples of the second job and 512 of its replacement are out; less 3000, the latest
    // heard is still the second job's, 5512 samples in.
    device.pull(512);
    EXPECT_EQ(heard().serial, second) << "the replaced job while the delay lasts";
    EXPECT_EQ(heard().tenths, 5512 / TENTH_SAMPLES);
    // Now 3512 samples of the new job are out and 512 of them heard, less than a tenth of a
    // second.
    device.pull(3000);
    EXPECT_EQ(heard().serial, serial);
    EXPECT_EQ(heard().tenths, 0) << "the new job's time starts at its first sample";
}

TEST_F(Heard, PlayingTimeRunsOnAcrossMeasures) {
    Song song = oneMeasure();
    song.measures.resize(3);
    play(song);
    // No latency is set here, so all 107132 samples count as heard. Measure 2 starts at 71488, and
    // the time is still counted from the start of the job.
    device.pull(3 * 16 * AT_37 - 100);
    EXPECT_EQ(heard().measure, 2);
    EXPECT_EQ(heard().tenths, (3 * 16 * AT_37 - 100) / TENTH_SAMPLES);
}

} // namespace
