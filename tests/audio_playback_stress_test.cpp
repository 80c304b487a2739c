// The two threads at full speed: one calls the callback without pause, with small frame counts
// that keep changing, while this one starts, replaces and stops jobs, reclaims them, follows the
// playing measure and exports songs. Run under ThreadSanitizer and AddressSanitizer, where a
// race, a leak or a use after free fails it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/playback.h"
#include "audio/player.h"
#include "audio/wav_export.h"
#include "song/song.h"
#include "support/temp_folder.h"

namespace {

// Short measures, so that the callback crosses many measure boundaries: a tempo far above the
// keyboard's range (a few hundred samples per measure), with notes and drums in every voice.
Song shortSong(int measures, int16_t tempo) {
    Song song;
    newSong(song);
    song.measures.resize(measures);
    for (int m = 0; m < measures; ++m) {
        Measure& measure = song.measures[m];
        measure.at(0, 0) = makeCell(CMD_TEMPO, tempo);
        for (int v = 0; v < VOICE_COUNT; ++v) {
            measure.at(v, 1) = makeCell(CMD_NOTE, static_cast<int16_t>(12 + 7 * v + m));
            measure.at(v, 9) = makeCell(CMD_DRUM, static_cast<int16_t>(1 + (v + m) % 4));
        }
    }
    return song;
}

std::atomic<int> wakes{0};

} // namespace

TEST(PlaybackStress, StartReplaceStopAndExportWhileTheCallbackRuns) {
    Player player;
    setWakeHook(
        player, [](void*) { wakes.fetch_add(1, std::memory_order_relaxed); }, nullptr);

    std::atomic<bool> running{true};
    std::atomic<long> calls{0};
    std::atomic<bool> badIdleSample{false};
    std::thread audio([&] {
        uint8_t out[700];
        std::minstd_rand random(7);
        while (running.load(std::memory_order_relaxed)) {
            const unsigned long frames = 1 + random() % sizeof out;
            // job and activeSerial are this thread's: unchanged and empty means no job was
            // taken up during the call, so all of it must be silence.
            const uint32_t serialBefore = player.activeSerial;
            const bool idleBefore = player.job == nullptr;
            playerCallback(player, out, frames);
            if (idleBefore && player.job == nullptr && player.activeSerial == serialBefore)
                for (unsigned long i = 0; i < frames; ++i)
                    if (out[i] != CENTRE_LEVEL) badIdleSample = true;
            calls.fetch_add(1, std::memory_order_relaxed);
        }
    });

    const Song songs[] = {shortSong(3, 3000), shortSong(1, 5000), shortSong(6, 2000),
                          shortSong(2, 99)};
    std::vector<PlaybackJob> templates;
    for (const Song& song : songs) {
        for (int32_t mode : {JOB_CONTINUE, JOB_SINGLE}) {
            PlaybackJob job;
            copySong(song, job.song);
            job.mode = mode;
            templates.push_back(job);
        }
    }
    TempFolder temp("kopa-stress");
    const std::string wavPath = (temp / "export.wav").string();
    Song exported = shortSong(2, 4000);

    std::minstd_rand random(11);
    int starts = 0, stops = 0, exports = 0;
    for (int i = 0; i < 20000; ++i) {
        const unsigned action = random() % 16;
        if (action < 8) {
            PlaybackJob& job = templates[random() % templates.size()];
            job.measureIndex = static_cast<int32_t>(random() % 7);
            if (action == 0) {
                job.measureIndex -= 1;
                job.loopMeasure = 0;
                startJob(player, job);
            } else {
                playFromMeasure(player, job);
            }
            ++starts;
        } else if (action < 11) {
            requestStop(player);
            ++stops;
        } else if (action == 11 && i % 8 == 3) {
            requestStop(player);
            std::string reason;
            ASSERT_TRUE(writeSongWav(wavPath, exported, reason)) << reason;
            ++exports;
        } else {
            const int32_t measure = playingMeasure(player);
            EXPECT_TRUE(measure == NO_PLAYBACK || (measure >= -1 && measure < 7)) << measure;
            reclaimJobs(player);
        }
        if (i % 64 == 0) std::this_thread::yield();
    }

    // Wind down: stop whatever plays, let the callback drop it, then stop the callback.
    requestStop(player);
    const long seen = calls.load();
    while (isPlaying(player) || calls.load() < seen + 2)
        std::this_thread::yield();
    running = false;
    audio.join();
    reclaimJobs(player);

    EXPECT_EQ(player.jobCopies, 0);
    EXPECT_FALSE(badIdleSample.load()) << "an idle callback sent something other than silence";
    EXPECT_GT(wakes.load(), 0);
    std::printf("%d starts, %d stops, %d exports, %ld callback calls\n", starts, stops, exports,
                calls.load());
}

namespace {

// Every voice steps alike (tempo cells in one voice at a time), so the four steps of one
// published position are always equal; a position read half old and half new would show two
// different steps. Songs of 2, 3 and 5 measures: a measure beyond the job's song would be a
// serial read with another job's measure.
Song evenStepSong(int measures, int16_t tempo) {
    Song song;
    newSong(song);
    song.measures.resize(measures);
    for (int m = 0; m < measures; ++m) {
        song.measures[m].at(m % VOICE_COUNT, 0) = makeCell(CMD_TEMPO, tempo);
        song.measures[m].at(1, 2) = makeCell(CMD_NOTE, static_cast<int16_t>(30 + m));
        song.measures[m].at(2, 5) = makeCell(CMD_SWING, static_cast<int16_t>(m % 2 ? 10 : 0));
    }
    return song;
}

} // namespace

TEST(PlaybackStress, HeardPositionIsNeverTornWhileTheCallbackPublishes) {
    Player player;
    std::atomic<bool> running{true};
    std::atomic<long> calls{0};
    std::thread audio([&] {
        uint8_t out[300];
        std::minstd_rand random(3);
        while (running.load(std::memory_order_relaxed)) {
            playerCallback(player, out, 1 + random() % sizeof out);
            calls.fetch_add(1, std::memory_order_relaxed);
        }
    });

    const int counts[] = {2, 3, 5};
    std::vector<PlaybackJob> jobs;
    for (int count : counts) {
        PlaybackJob job;
        job.song = evenStepSong(count, static_cast<int16_t>(900 + 300 * count));
        job.measureIndex = -1;
        job.loopMeasure = 0;
        jobs.push_back(job);
    }
    // Which song each serial plays; serials count up from 1.
    std::vector<int> countOfSerial{0};
    std::minstd_rand random(5);
    long reads = 0, heardSteps = 0;
    // Until the callback has run many times during the reads, however the two threads are
    // scheduled.
    const long callsBefore = calls.load(std::memory_order_relaxed);
    for (long i = 0; i < 200000 || calls.load(std::memory_order_relaxed) < callsBefore + 50000;
         ++i) {
        if (i % 64 == 0) {
            reclaimJobs(player);
            std::this_thread::yield();
        }
        if (i % 2000 == 0) {
            const size_t which = random() % jobs.size();
            startJob(player, jobs[which]);
            countOfSerial.push_back(counts[which]);
        }
        if (i % 5000 == 2500)
            setOutputLatency(player.playhead, static_cast<int32_t>(random() % 900));
        if (i % 7000 == 6999) requestStop(player);
        const HeardPosition heard = heardPosition(player.playhead);
        ++reads;
        if (heard.serial == 0) {
            ASSERT_EQ(heard.measure, NO_PLAYBACK);
            continue;
        }
        ASSERT_LT(heard.serial, countOfSerial.size());
        ASSERT_GE(heard.measure, 0);
        ASSERT_LT(heard.measure, countOfSerial[heard.serial]) << "serial " << heard.serial;
        for (int v = 1; v < VOICE_COUNT; ++v)
            ASSERT_EQ(heard.steps[v], heard.steps[0]) << "a torn read";
        ASSERT_GE(heard.tenths, 0);
        heardSteps += heard.steps[0] >= 0;
    }
    running = false;
    audio.join();
    reclaimJobs(player);
    EXPECT_GT(heardSteps, 0) << "the reads saw playback";
    std::printf("%ld reads, %ld with a step heard, %ld callback calls\n", reads, heardSteps,
                calls.load() - callsBefore);
}
