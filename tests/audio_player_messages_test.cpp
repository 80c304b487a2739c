// The player across a boundary of memory: a main player whose records are carried to a far
// player (as the page carries them to its audio worklet), with the far callback's news carried
// back, against one player whose callback shares the editor's memory. The same keys must give
// the same samples, byte for byte, and the editor must read the same playing measure and heard
// position.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/playback.h"
#include "audio/player.h"
#include "audio/player_messages.h"
#include "song/song.h"

namespace {

// Six measures with a note on every other step of voice 0 and a drum on voice 3, each measure
// its own pitch; a tempo change in measure 2 that the later measures inherit.
Song sixMeasureSong() {
    Song song;
    newSong(song);
    song.measures.resize(6);
    for (int m = 0; m < 6; ++m) {
        for (int s = 0; s < STEP_COUNT; s += 2)
            song.measures[m].at(0, s) = makeCell(CMD_NOTE, static_cast<int16_t>(20 + 3 * m + s));
        song.measures[m].at(3, 4) = makeCell(CMD_DRUM, static_cast<int16_t>(1 + m % 4));
    }
    song.measures[2].at(1, 0) = makeCell(CMD_TEMPO, 70);
    return song;
}

// What the editor does to a player: the same call on the direct player and on the main side of
// the relayed one.
struct Edit {
    Player& player;
    Song& song;
};

// The direct player and the relayed pair, each with its own copy of the song as the editor
// would hold it, fed in periods of one render quantum of the page.
class Pair {
  public:
    static constexpr unsigned long PERIOD = 128;

    Pair() : directSong(sixMeasureSong()), mainSong(sixMeasureSong()) {
        setOutputLatency(direct.playhead, 300);
        setOutputLatency(main.playhead, 300);
    }

    // Does `change` to both sides.
    void both(const std::function<void(Edit)>& change) {
        change(Edit{direct, directSong});
        change(Edit{main, mainSong});
    }

    // One period: the main side's records go over, both callbacks run, the news come back.
    void period() {
        std::vector<uint8_t> bytes;
        if (collectPlayerMessages(main, outbox, bytes)) {
            ASSERT_TRUE(deliverPlayerMessages(far, inbox, bytes.data(), bytes.size()));
        }
        uint8_t a[PERIOD], b[PERIOD];
        playerCallback(direct, a, PERIOD);
        playerCallback(far, b, PERIOD);
        directOut.insert(directOut.end(), a, a + PERIOD);
        farOut.insert(farOut.end(), b, b + PERIOD);
        uint8_t news[PLAYER_NEWS_BYTES];
        encodePlayerNews(playerNews(far), news);
        applyPlayerNews(main, decodePlayerNews(news));
        reclaimJobs(direct);
        reclaimJobs(main);
    }

    // Periods until `samples` more have been handed out, checking after each that the editor
    // reads the same position from both.
    void run(long samples, const std::string& when) {
        for (long done = 0; done < samples; done += PERIOD) {
            period();
            ASSERT_EQ(playingMeasure(main), playingMeasure(direct)) << when << ", at " << done;
            ASSERT_EQ(isPlaying(main), isPlaying(direct)) << when;
            ASSERT_TRUE(heardPosition(main.playhead) == heardPosition(direct.playhead))
                << when << ", at " << done;
        }
    }

    Player direct, main, far;
    Song directSong, mainSong;
    PlayerOutbox outbox;
    PlayerInbox inbox;
    std::vector<uint8_t> directOut, farOut;
};

// A scratch job of one note, as a typed note plays.
PlaybackJob noteJob(int16_t note) {
    PlaybackJob job;
    newSong(job.song);
    job.song.measures[0].at(1, 0) = makeCell(CMD_NOTE, note);
    job.measureIndex = -1;
    job.mode = JOB_SINGLE;
    return job;
}

void playLive(Edit e, int32_t from, JobLoop loop = {}) {
    PlaybackJob position;
    position.measureIndex = from - 1;
    position.mode = JOB_CONTINUE;
    // The editor keeps the feed in step with the song.
    e.player.feed.sync(e.song);
    startSongJob(e.player, e.song, position, loop);
}

struct Step {
    const char* what;
    long after; // samples played before the step
    std::function<void(Edit)> change;
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    long tail; // samples played after the last step
};

TEST(PlayerMessages, RelayedPlayerSoundsAndReadsAsTheDirectOne) {
    const std::vector<Scenario> scenarios = {
        {"a private job to its end",
         {{"start", 0, [](Edit e) { startJob(e.player, noteJob(30)); }}},
         60000},
        {"the song live, looped over two measures, edited while it plays",
         {{"play", 0,
           [](Edit e) {
               playLive(e, 1, JobLoop{1, 2});
           }},
          {"change the next measure", 30000,
           [](Edit e) {
               e.song.measures[2].at(2, 0) = makeCell(CMD_NOTE, 50);
               e.player.feed.measureChanged(e.song, 2);
           }},
          {"insert before the loop", 70000,
           [](Edit e) {
               e.song.measures.insert(e.song.measures.begin(), Measure{});
               e.player.feed.measureInserted(e.song, 0);
           }},
          {"delete inside the loop", 140000,
           [](Edit e) {
               e.song.measures.erase(e.song.measures.begin() + 3);
               e.player.feed.measureDeleted(e.song, 3);
           }},
          {"mute voice 3", 160000, [](Edit e) { setMutedVoices(e.player, 1u << 3); }},
          {"a note over the music", 170000,
           [](Edit e) {
               PlaybackJob note = noteJob(44);
               note.measureIndex = -1;
               startPreview(e.player, note);
           }},
          {"stop", 230000, [](Edit e) { requestStop(e.player); }}},
         30000},
        {"a job replaced before its first period, a stop and a note at once",
         {{"two starts", 0,
           [](Edit e) {
               startJob(e.player, noteJob(20));
               startJob(e.player, noteJob(60));
           }},
          {"stop, then a note", 20000,
           [](Edit e) {
               requestStop(e.player);
               startJob(e.player, noteJob(36));
           }},
          {"the whole song, latency changed", 40000,
           [](Edit e) {
               setOutputLatency(e.player.playhead, 900);
               playLive(e, 0);
           }}},
         600000},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        Pair pair;
        long played = 0;
        for (const Step& step : scenario.steps) {
            pair.run(step.after - played, std::string("before ") + step.what);
            played = step.after;
            pair.both(step.change);
        }
        pair.run(scenario.tail, "at the end");
        ASSERT_EQ(pair.farOut.size(), pair.directOut.size());
        long differing = 0;
        for (size_t i = 0; i < pair.farOut.size(); ++i)
            differing += pair.farOut[i] != pair.directOut[i];
        EXPECT_EQ(differing, 0) << "samples differ";
        long sounding = 0;
        for (uint8_t s : pair.directOut)
            sounding += s != 127;
        EXPECT_GT(sounding, 10000) << "the scenario makes sound";
        EXPECT_FALSE(isPlaying(pair.main)) << "every job ended or was stopped";
        pair.period();
        EXPECT_EQ(pair.main.jobCopies, 0) << "the main side keeps no copy it sent";
        EXPECT_EQ(pair.far.jobCopies, 0) << "the far side freed what it played";
    }
}

// Only changes travel: an unchanged song sends nothing, a changed measure sends its chunk alone.
TEST(PlayerMessages, OnlyChangedChunksGoOver) {
    Player main, far;
    Song song = sixMeasureSong();
    song.measures.resize(SongFeed::CHUNK_MEASURES * 3);
    PlayerOutbox outbox;
    PlayerInbox inbox;
    std::vector<uint8_t> bytes;
    main.feed.sync(song);
    ASSERT_TRUE(collectPlayerMessages(main, outbox, bytes));
    EXPECT_GT(bytes.size(), sizeof(Measure) * song.measures.size());
    ASSERT_TRUE(deliverPlayerMessages(far, inbox, bytes.data(), bytes.size()));
    bytes.clear();
    EXPECT_FALSE(collectPlayerMessages(main, outbox, bytes));
    song.measures[100].at(0, 0) = makeCell(CMD_NOTE, 40);
    main.feed.measureChanged(song, 100);
    ASSERT_TRUE(collectPlayerMessages(main, outbox, bytes));
    EXPECT_LT(bytes.size(), sizeof(Measure) * (SongFeed::CHUNK_MEASURES + 4));
    ASSERT_TRUE(deliverPlayerMessages(far, inbox, bytes.data(), bytes.size()));
    const SongSnapshot& copy = far.feed.latest();
    EXPECT_EQ(copy.version, main.feed.version());
    ASSERT_EQ(copy.measureCount, measureCount(song));
    for (int m = 0; m < measureCount(song); ++m)
        ASSERT_EQ(0, std::memcmp(&copy.measure(m), &song.measures[m], sizeof(Measure))) << m;
}

// A record cut short or of no known kind is refused, and what came before it stands.
TEST(PlayerMessages, BrokenRecordsAreRefused) {
    Player main;
    PlayerOutbox outbox;
    std::vector<uint8_t> job;
    startJob(main, noteJob(30));
    ASSERT_TRUE(collectPlayerMessages(main, outbox, job));
    std::vector<uint8_t> mute;
    setMutedVoices(main, 2);
    ASSERT_TRUE(collectPlayerMessages(main, outbox, mute));

    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a job cut short", {job.begin(), job.end() - 1}},
        {"a mute, then a job cut in its header",
         [&] {
             std::vector<uint8_t> b = mute;
             b.insert(b.end(), job.begin(), job.begin() + 5);
             return b;
         }()},
        {"no known kind", {0x7f}},
        {"a chunk that refers to none received",
         {3, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Player far;
        PlayerInbox inbox;
        EXPECT_FALSE(deliverPlayerMessages(far, inbox, c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(far.mailbox.load(), nullptr) << c.what;
        EXPECT_EQ(far.feed.version(), 0u) << c.what;
    }
    Player far;
    PlayerInbox inbox;
    std::vector<uint8_t> cut = mute;
    cut.push_back(0x7f);
    EXPECT_FALSE(deliverPlayerMessages(far, inbox, cut.data(), cut.size()));
    EXPECT_EQ(mutedVoices(far), 2) << "the record before the broken one was applied";
}

} // namespace
