// The playback engine driven through the offline device, compared sample for sample with the
// renderer's own blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/offline_device.h"
#include "audio/playback.h"
#include "audio/player.h"
#include "audio/render.h"
#include "song/song.h"

namespace {

// Five measures that sound different and carry state forward: a note per measure on voice 0,
// a tempo change in measure 1 and a volume change in measure 2 that later measures inherit.
Song fiveMeasureSong() {
    Song song;
    newSong(song);
    song.measures.resize(5);
    for (int m = 0; m < 5; ++m) {
        song.measures[m].at(0, 0) = makeCell(CMD_NOTE, static_cast<int16_t>(24 + 5 * m));
        song.measures[m].at(3, 4) = makeCell(CMD_DRUM, static_cast<int16_t>(1 + m % 4));
    }
    song.measures[1].at(2, 8) = makeCell(CMD_TEMPO, 60);
    song.measures[2].at(0, 12) = makeCell(CMD_VOLUME, 60);
    song.measures[2].at(1, 2) = makeCell(CMD_NOTE, 40);
    return song;
}

Song twoMeasureSong() {
    Song song = fiveMeasureSong();
    song.measures.resize(2);
    return song;
}

// What the engine should send for `measures` of `song` played in that order, starting from the
// state at the end of measure `resolvedAt`: the renderer's blocks at gain 1.0.
std::vector<uint8_t> expectedBlocks(const Song& song, int resolvedAt,
                                    std::initializer_list<int> measures) {
    Song copy;
    copySong(song, copy);
    resolveState(copy, resolvedAt);
    RenderState render;
    std::vector<uint8_t> out;
    for (int m : measures) {
        renderMeasure(render, copy, &copy.measures[m]);
        out.insert(out.end(), render.mixBuffer.get(), render.mixBuffer.get() + render.samplesLeft);
    }
    return out;
}

std::vector<uint8_t> silence(size_t n) {
    return std::vector<uint8_t>(n, CENTRE_LEVEL);
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

PlaybackJob makeJob(const Song& song, int measureIndex, int32_t mode, int32_t loopMeasure = -1) {
    PlaybackJob job;
    copySong(song, job.song);
    job.measureIndex = measureIndex;
    job.mode = mode;
    job.loopMeasure = loopMeasure;
    return job;
}

// Compares without printing a quarter million bytes when they differ.
::testing::AssertionResult sameSamples(const std::vector<uint8_t>& actual,
                                       const std::vector<uint8_t>& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "got " << actual.size() << " samples, expected " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i])
            return ::testing::AssertionFailure()
                   << "first difference at sample " << i << ": got " << int(actual[i])
                   << ", expected " << int(expected[i]);
    return ::testing::AssertionSuccess();
}

class Playback : public ::testing::TestWithParam<unsigned long> {
  protected:
    explicit Playback(unsigned long chunk = 512) : device(chunk) {
        device.open(player);
        device.setRecording(true);
    }
    ~Playback() override { device.close(); }

    // What was heard since the last forgetHeard().
    std::vector<uint8_t> recorded() const {
        return {device.recorded().begin() + heardBefore, device.recorded().end()};
    }
    void forgetHeard() { heardBefore = static_cast<ptrdiff_t>(device.recorded().size()); }
    ptrdiff_t heardBefore = 0;

    Player player;
    OfflineDevice device;
};

class PlaybackInChunks : public Playback {
  protected:
    PlaybackInChunks() : Playback(GetParam()) {}
};

} // namespace

TEST_F(Playback, NewPlayerIsTheProcessWidePlayerAndIdle) {
    EXPECT_EQ(globalPlayer(), &player);
    EXPECT_FALSE(isPlaying(player));
    EXPECT_EQ(playingMeasure(player), NO_PLAYBACK);
    EXPECT_EQ(player.render.masterGain, 1.0f);
    EXPECT_EQ(player.render.samplesLeft, 0);
}

TEST_F(Playback, WithNoJobTheOutputIsAllCentreLevel) {
    device.pull(300000);
    EXPECT_TRUE(sameSamples(recorded(), silence(300000)));
    EXPECT_EQ(playingMeasure(player), NO_PLAYBACK);
}

TEST_F(Playback, RequestStopWithNoJobChangesNothing) {
    requestStop(player);
    requestStop(player);
    EXPECT_EQ(player.mailbox.load(), nullptr);
    EXPECT_FALSE(isPlaying(player));

    // No stop is left behind for the next job to trip over.
    const Song song = fiveMeasureSong();
    startJob(player, makeJob(song, 0, JOB_SINGLE));
    const std::vector<uint8_t> block = expectedBlocks(song, 0, {1});
    device.pull(block.size());
    EXPECT_TRUE(sameSamples(recorded(), block));
}

TEST_F(Playback, SingleMeasurePlaysOnceThenSilenceAndTheJobIsFreed) {
    const Song song = fiveMeasureSong();
    PlaybackJob editJob = makeJob(song, 3, JOB_SINGLE);
    playFromMeasure(player, editJob);
    EXPECT_EQ(editJob.measureIndex, 2) << "the caller keeps the lowered index";
    EXPECT_EQ(editJob.loopMeasure, -1);
    EXPECT_EQ(playingMeasure(player), 2) << "before the callback has taken the job up";

    const std::vector<uint8_t> block = expectedBlocks(song, 2, {3});
    device.pull(block.size());
    EXPECT_EQ(playingMeasure(player), 3);
    EXPECT_TRUE(isPlaying(player)) << "the block is used up, the job not yet asked again";

    device.pull(1);
    EXPECT_FALSE(isPlaying(player)) << "released in the callback that passes the block's end";
    device.pull(40000);
    EXPECT_TRUE(sameSamples(recorded(), concat(block, silence(40001))));

    EXPECT_EQ(player.jobCopies, 1) << "handed back, not freed on the callback thread";
    reclaimJobs(player);
    EXPECT_EQ(player.jobCopies, 0);
}

TEST_P(PlaybackInChunks, ContinueFromTheFirstMeasurePlaysEveryBlockInOrder) {
    const Song song = fiveMeasureSong();
    PlaybackJob editJob = makeJob(song, 0, JOB_CONTINUE);
    playFromMeasure(player, editJob);
    EXPECT_EQ(editJob.measureIndex, -1);

    const std::vector<uint8_t> blocks = expectedBlocks(song, -1, {0, 1, 2, 3, 4});
    device.pull(blocks.size() + 20000);
    EXPECT_TRUE(sameSamples(recorded(), concat(blocks, silence(20000))));
    EXPECT_FALSE(isPlaying(player));
}

INSTANTIATE_TEST_SUITE_P(FrameCounts, PlaybackInChunks,
                         ::testing::Values(1ul, 191ul, 512ul, 4096ul, 250000ul));

TEST_F(Playback, ContinueFromTheLastMeasurePlaysItOnce) {
    const Song song = fiveMeasureSong();
    PlaybackJob editJob = makeJob(song, 4, JOB_CONTINUE);
    playFromMeasure(player, editJob);
    const std::vector<uint8_t> block = expectedBlocks(song, 3, {4});
    device.pull(block.size() + 1000);
    EXPECT_TRUE(sameSamples(recorded(), concat(block, silence(1000))));
    EXPECT_FALSE(isPlaying(player));
}

TEST_F(Playback, JobOutsideItsSongEndsAtOnce) {
    const Song song = twoMeasureSong();
    for (int index : {2, 7, -3}) {
        startJob(player, makeJob(song, index, JOB_CONTINUE));
        device.pull(100);
        EXPECT_FALSE(isPlaying(player)) << index;
    }
    EXPECT_TRUE(sameSamples(recorded(), silence(300)));
}

TEST_F(Playback, LoopOverTwoMeasuresPlaysZeroOneZeroOne) {
    const Song song = twoMeasureSong();
    startJob(player, makeJob(song, -1, JOB_CONTINUE, 0));
    const std::vector<uint8_t> first = expectedBlocks(song, -1, {0});
    const std::vector<uint8_t> laps = expectedBlocks(song, -1, {0, 1, 0, 1});

    std::vector<int32_t> measures;
    const size_t chunk = first.size() / 4; // shorter than every block of the two laps
    for (size_t pulled = 0; pulled < laps.size(); pulled += chunk) {
        device.pull(std::min(chunk, laps.size() - pulled));
        if (measures.empty() || measures.back() != playingMeasure(player))
            measures.push_back(playingMeasure(player));
    }
    EXPECT_TRUE(sameSamples(recorded(), laps));
    EXPECT_EQ(measures, (std::vector<int32_t>{0, 1, 0, 1}));
    EXPECT_TRUE(isPlaying(player));

    requestStop(player);
    device.pull(1);
    EXPECT_FALSE(isPlaying(player));
}

TEST_F(Playback, NewJobWhilePlayingStartsAtTheNextCallback) {
    const Song song = fiveMeasureSong();
    startJob(player, makeJob(song, -1, JOB_CONTINUE));
    device.pull(5000); // well inside measure 0's block

    Song other = fiveMeasureSong();
    other.measures[3].at(1, 0) = makeCell(CMD_NOTE, 50);
    PlaybackJob editJob = makeJob(other, 3, JOB_SINGLE);
    playFromMeasure(player, editJob);
    const std::vector<uint8_t> block = expectedBlocks(other, 2, {3});
    device.pull(block.size() + 10);

    const std::vector<uint8_t> expected = expectedBlocks(song, -1, {0});
    const std::vector<uint8_t> heard = recorded();
    EXPECT_TRUE(sameSamples(std::vector<uint8_t>(heard.begin(), heard.begin() + 5000),
                            std::vector<uint8_t>(expected.begin(), expected.begin() + 5000)));
    EXPECT_TRUE(sameSamples(std::vector<uint8_t>(heard.begin() + 5000, heard.end()),
                            concat(block, silence(10))));

    reclaimJobs(player);
    EXPECT_EQ(player.jobCopies, 0) << "the replaced job and the finished one are both freed";
}

TEST_F(Playback, StopSilencesFromTheNextCallback) {
    const Song song = fiveMeasureSong();
    startJob(player, makeJob(song, -1, JOB_CONTINUE));
    device.pull(3000);
    EXPECT_TRUE(isPlaying(player));

    requestStop(player);
    EXPECT_TRUE(isPlaying(player)) << "the job is dropped by the callback, not by the request";
    device.pull(50000);
    EXPECT_FALSE(isPlaying(player));
    const std::vector<uint8_t> head = expectedBlocks(song, -1, {0});
    EXPECT_TRUE(
        sameSamples(recorded(), concat(std::vector<uint8_t>(head.begin(), head.begin() + 3000),
                                       silence(50000))));
    reclaimJobs(player);
    EXPECT_EQ(player.jobCopies, 0);
}

// Requests made between two callbacks: the later one wins, and a copy that never reached the
// callback is freed at once on the main thread.
TEST_F(Playback, RequestsBetweenTwoCallbacks) {
    const Song song = fiveMeasureSong();
    Song other = fiveMeasureSong();
    other.measures[1].at(1, 0) = makeCell(CMD_NOTE, 50);
    const std::vector<uint8_t> otherBlock = expectedBlocks(other, 0, {1});

    // Two starts: only the second is heard; the first is freed by the second.
    startJob(player, makeJob(song, 0, JOB_SINGLE));
    startJob(player, makeJob(other, 0, JOB_SINGLE));
    EXPECT_EQ(player.jobCopies, 1);
    device.pull(otherBlock.size() + 1);
    EXPECT_TRUE(sameSamples(recorded(), concat(otherBlock, silence(1))));
    reclaimJobs(player);
    forgetHeard();

    // Start then stop: nothing is heard and the copy is gone before any callback.
    startJob(player, makeJob(song, 0, JOB_SINGLE));
    requestStop(player);
    EXPECT_EQ(player.jobCopies, 0);
    EXPECT_FALSE(isPlaying(player));
    device.pull(1000);
    EXPECT_TRUE(sameSamples(recorded(), silence(1000)));
    forgetHeard();

    // Playing, then stop and start: the new job plays from its start.
    startJob(player, makeJob(song, -1, JOB_CONTINUE));
    device.pull(1000);
    requestStop(player);
    startJob(player, makeJob(other, 0, JOB_SINGLE));
    device.pull(otherBlock.size());
    const std::vector<uint8_t> heard = recorded();
    EXPECT_TRUE(sameSamples(std::vector<uint8_t>(heard.begin() + 1000, heard.end()), otherBlock));
    device.pull(1);
    reclaimJobs(player);
    EXPECT_EQ(player.jobCopies, 0);
}

TEST_F(Playback, WakeHookRunsWhenThePlayingMeasureOrAHeardStepChanges) {
    // Replaces the hook for this player only; the callback runs on this thread here, so the hook
    // can read what was just published.
    struct Seen {
        Player* player;
        std::vector<int32_t> measures;
        std::vector<HeardPosition> heard;
    };
    static Seen seen;
    seen = Seen{&player, {}, {}};
    setWakeHook(
        player,
        [](void*) {
            seen.measures.push_back(playingMeasure(*seen.player));
            seen.heard.push_back(heardPosition(seen.player->playhead));
        },
        nullptr);

    const Song song = fiveMeasureSong();
    startJob(player, makeJob(song, 1, JOB_CONTINUE));
    const std::vector<uint8_t> blocks = expectedBlocks(song, 1, {2, 3, 4});
    for (size_t pulled = 0; pulled < blocks.size() + 2000; pulled += 500)
        device.pull(500);
    ASSERT_FALSE(seen.measures.empty());
    for (size_t i = 1; i < seen.measures.size(); ++i)
        EXPECT_TRUE(seen.measures[i] != seen.measures[i - 1] ||
                    !(seen.heard[i] == seen.heard[i - 1]))
            << "wake " << i << " without a change";
    std::vector<int32_t> measures;
    for (int32_t m : seen.measures)
        if (measures.empty() || measures.back() != m) measures.push_back(m);
    EXPECT_EQ(measures, (std::vector<int32_t>{2, 3, 4, NO_PLAYBACK}));
    // Every step of voice 0 shows up in each of the three measures (500-sample pulls are shorter
    // than any step here).
    int stepChanges = 0;
    for (size_t i = 1; i < seen.heard.size(); ++i)
        stepChanges += seen.heard[i].steps[0] != seen.heard[i - 1].steps[0];
    EXPECT_GE(stepChanges, 3 * STEP_COUNT - 1);
    const size_t wakes = seen.measures.size();
    device.pull(5000);
    EXPECT_EQ(seen.measures.size(), wakes) << "nothing changes while idle";
}

TEST_F(Playback, ALoopStartsEveryLapWithTheParametersOfItsFirstMeasure) {
    // The song changes tempo in measure 1 and volume in measure 2, so a lap that carried the
    // parameters on from the one before would sound different.
    const Song song = fiveMeasureSong();
    const struct {
        int from;
        JobLoop loop;
        std::vector<uint8_t> lap, firstLap;
    } cases[] = {
        {2, {2, 3}, expectedBlocks(song, 1, {2, 3}), expectedBlocks(song, 1, {2, 3})},
        {3, {0, 9}, expectedBlocks(song, -1, {0, 1, 2, 3, 4}), expectedBlocks(song, 2, {3, 4})},
        {1, {1, 1}, expectedBlocks(song, 0, {1}), expectedBlocks(song, 0, {1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        forgetHeard();
        startJob(player, makeJob(song, c.from - 1, JOB_CONTINUE), c.loop);
        const std::vector<uint8_t> expected = concat(concat(c.firstLap, c.lap), c.lap);
        device.pull(expected.size());
        EXPECT_TRUE(sameSamples(recorded(), expected));
        EXPECT_TRUE(isPlaying(player)) << "until stopped";
        requestStop(player);
        device.pull(512);
    }
}

TEST_F(Playback, LoopOfSoundlessMeasuresDoesNotHangTheCallback) {
    // A tempo below zero gives steps of no samples: the measure renders to an empty block.
    Song song;
    newSong(song);
    song.measures[0].at(0, 0) = makeCell(CMD_TEMPO, -5);
    startJob(player, makeJob(song, -1, JOB_CONTINUE, 0));
    device.pull(256);
    EXPECT_FALSE(isPlaying(player));
    EXPECT_TRUE(sameSamples(recorded(), silence(256)));
}

TEST(PlayerLifetime, DestroyingThePlayerFreesEveryCopy) {
    // Checked by the leak checker of the sanitizer build. startJob reclaims before it posts, so
    // the copies left at the end are an installed job with either a handed-back one or a posted
    // one.
    const Song song = fiveMeasureSong();
    for (bool lastPosted : {false, true}) {
        auto player = std::make_unique<Player>();
        OfflineDevice device(256);
        device.open(*player);
        startJob(*player, makeJob(song, -1, JOB_CONTINUE));
        device.pull(10);
        startJob(*player, makeJob(song, 2, JOB_SINGLE));
        if (!lastPosted) device.pull(10);
        EXPECT_EQ(player->jobCopies, 2);
        device.close();
        player.reset();
        EXPECT_EQ(globalPlayer(), nullptr);
    }

    // With no player the callback still answers with silence.
    uint8_t out[64];
    audioCallback(out, 64);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 64), silence(64));
}
