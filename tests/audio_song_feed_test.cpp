// The song feed: snapshots that hold the song's measures after every change, share what did not
// change, carry the inserts and deletes a player has not seen, and are freed only once the
// callback has left them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "audio/song_feed.h"

namespace {

// Checks SongFeed by making the same edit to a plain Song and to the feed, then comparing the
// snapshot a reader gets with the song byte for byte. In these tests the song is altered first and
// the feed told afterwards, because the feed is handed the song as it now stands. The chunk tables
// of two snapshots are compared by pointer to show what was shared and what was copied. The last
// tests follow the listener's acknowledgements and the enter/leave pair, which decide how long
// edits and old snapshots are kept.
Song songOf(int measures) {
    Song song;
    song.measures.resize(static_cast<size_t>(measures));
    // The place of the cell repeats every 16 measures and its value every 85, so the first 1360
    // measures all differ. Measure 17, for example, holds note 17 in voice 1, step 1. A snapshot
    // with measures shifted or swapped therefore fails the comparison.
    for (int m = 0; m < measures; ++m)
        song.measures[static_cast<size_t>(m)].at(m % 4, m % 16) =
            makeCell(CMD_NOTE, static_cast<int16_t>(m % 85));
    return song;
}

// The snapshot the callback would read now.
const SongSnapshot& latest(SongFeed& feed) {
    // The reference returned outlives the leave(), so it is good only until the feed next
    // publishes or reclaims. A test that needs the old state after another change copies the chunk
    // table or the edits out first.
    const SongSnapshot* snapshot = feed.enter();
    feed.leave();
    return *snapshot;
}

::testing::AssertionResult holdsSong(SongFeed& feed, const Song& song) {
    const SongSnapshot& snapshot = latest(feed);
    // The counts must agree before the loop below, which uses the song's count to index both
    // sides.
    if (snapshot.measureCount != measureCount(song))
        return ::testing::AssertionFailure()
               << snapshot.measureCount << " measures, the song has " << measureCount(song);
    for (int m = 0; m < measureCount(song); ++m)
        if (std::memcmp(&snapshot.measure(m), &song.measures[static_cast<size_t>(m)],
                        sizeof(Measure)) != 0)
            return ::testing::AssertionFailure() << "measure " << m << " differs";
    // Equal measures are not enough: no chunk may be empty, and none may grow past twice
    // CHUNK_MEASURES, or a single change would copy more and more of the song.
    for (const auto& chunk : snapshot.chunks)
        if (chunk->empty() || chunk->size() > static_cast<size_t>(2 * SongFeed::CHUNK_MEASURES))
            return ::testing::AssertionFailure() << "a chunk of " << chunk->size();
    return ::testing::AssertionSuccess();
}

TEST(SongFeed, EveryChangeIsHeldAndOnlyItsChunkIsNew) {
    Song song = songOf(1000);
    SongFeed feed;
    feed.sync(song);
    ASSERT_TRUE(holdsSong(feed, song));
    // A copy of the table, not a reference: the snapshot it comes from may be gone after the next
    // change. The entries are pointers, so comparing them later tells a shared chunk from a copied
    // one with equal contents.
    const auto before = latest(feed).chunks;

    song.measures[700].at(2, 3) = makeCell(CMD_DRUM, 2);
    feed.measureChanged(song, 700);
    EXPECT_TRUE(holdsSong(feed, song));
    const auto& after = latest(feed).chunks;
    // Changing a cell must neither split nor merge chunks; with equal sizes the loop can compare
    // the tables entry by entry.
    ASSERT_EQ(after.size(), before.size());
    int copied = 0;
    for (size_t c = 0; c < after.size(); ++c)
        copied += after[c] != before[c];
    EXPECT_EQ(copied, 1) << "one chunk copied, the others shared";

    // A sync of a feed in step with the song publishes nothing.
    const uint32_t version = feed.version();
    feed.sync(song);
    EXPECT_EQ(feed.version(), version);
}

TEST(SongFeed, RandomInsertsDeletesAndChangesKeepTheSnapshotEqualToTheSong) {
    // A fixed seed gives the same sequence in each run, so the change number in a failure message
    // is enough to find it again.
    std::mt19937 random(19);
    Song song = songOf(3);
    SongFeed feed;
    feed.sync(song);
    for (int i = 0; i < 3000; ++i) {
        const int count = measureCount(song);
        // Ranges from 0 to count inclusive, so an insert can also append. Deletes and changes take
        // it modulo count, which turns the one value past the end into measure 0.
        const int at = static_cast<int>(random() % static_cast<unsigned>(count + 1));
        const unsigned what = random() % 3;
        // With fewer than two measures left the step is an insert whatever was drawn, so a delete
        // cannot empty the song.
        if (what == 0 || count < 2) {
            Measure fresh;
            fresh.at(1, 1) = makeCell(CMD_DRUM, static_cast<int16_t>(1 + i % 4));
            song.measures.insert(song.measures.begin() + at, fresh);
            feed.measureInserted(song, at);
        } else if (what == 1) {
            song.measures.erase(song.measures.begin() + at % count);
            feed.measureDeleted(song, at % count);
        } else {
            song.measures[static_cast<size_t>(at % count)].at(3, i % 16) =
                makeCell(CMD_VOLUME, static_cast<int16_t>(i % 99));
            feed.measureChanged(song, at % count);
        }
        ASSERT_TRUE(holdsSong(feed, song)) << "after change " << i;
    }
    // Deletes merge small chunks: the table stays near the song's size in chunks.
    EXPECT_LE(latest(feed).chunks.size(),
              2 * static_cast<size_t>(measureCount(song)) / SongFeed::CHUNK_MEASURES + 2);
}

// Block changes: cells in a few measures anywhere, and measures added or taken away at the end,
// one snapshot each; chunks away from the changes and the end stay shared.
TEST(SongFeed, ChangesOverManyMeasuresCopyOnlyTheirChunks) {
    std::mt19937 random(23);
    Song song = songOf(700);
    SongFeed feed;
    feed.sync(song);
    for (int i = 0; i < 400; ++i) {
        if (i % 3 == 0) { // chunks of every size
            const int at = static_cast<int>(random() % song.measures.size());
            song.measures.insert(song.measures.begin() + at, Measure{});
            feed.measureInserted(song, at);
        }
        // Taken after the insert above, which the feed has already been told of: the block change
        // is measured from this count and these tables.
        const int32_t countBefore = measureCount(song);
        const auto before = latest(feed).chunks;
        const auto startsBefore = latest(feed).chunkStarts;
        std::vector<int32_t> measures;
        // Up to three measures, unsorted and possibly repeated. The resize that follows may cut
        // some of them off again, so the feed is also given indexes past the song's new end.
        for (unsigned n = random() % 4; n > 0; --n) {
            const int32_t m = static_cast<int32_t>(random() % song.measures.size());
            song.measures[static_cast<size_t>(m)].at(2, i % 16) =
                makeCell(CMD_NOTE, static_cast<int16_t>(i % 85));
            measures.push_back(m);
        }
        // From 100 measures fewer to 99 more, with at least one kept.
        const int end = static_cast<int>(random() % 200) - 100;
        song.measures.resize(static_cast<size_t>(std::max(1, measureCount(song) + end)));
        // Appended measures count as changed: growing from 700 to 750 lists 700 to 749. When the
        // song shrinks, both bounds are the new count and nothing is added.
        for (int32_t m = std::min(countBefore, measureCount(song)); m < measureCount(song); ++m)
            measures.push_back(m);
        const uint32_t version = feed.version();
        feed.measuresChanged(song, measures, countBefore);
        ASSERT_TRUE(holdsSong(feed, song)) << "after change " << i;
        EXPECT_EQ(feed.version(), version + 1);
        const SongSnapshot& after = latest(feed);
        // Chunks that reach into the last two full chunk lengths before the shorter end are left
        // out of the check, since work at the end may copy them.
        const int32_t kept =
            std::min(countBefore, measureCount(song)) - 2 * SongFeed::CHUNK_MEASURES;
        for (size_t c = 0; c + 1 < before.size() && startsBefore[c + 1] <= kept; ++c) {
            const bool touched = std::any_of(measures.begin(), measures.end(), [&](int32_t m) {
                return m >= startsBefore[c] && m < startsBefore[c + 1];
            });
            if (!touched) {
                ASSERT_EQ(after.chunks[c], before[c]) << "chunk " << c << " copied";
            }
        }
    }
    EXPECT_LE(latest(feed).chunks.size(),
              2 * static_cast<size_t>(measureCount(song)) / SongFeed::CHUNK_MEASURES + 2);
}

TEST(SongFeed, AChangeMadeBehindItsBackIsCaughtByTheCountAndBySync) {
    Song song = songOf(10);
    SongFeed feed;
    feed.sync(song);
    // The feed still believes in 10 measures when it is told of measure 1 alone.
    song.measures.resize(4);
    song.measures[1].at(0, 0) = makeCell(CMD_DRUM, 3);
    feed.measureChanged(song, 1); // the count no longer agrees: compared whole
    EXPECT_TRUE(holdsSong(feed, song));
    // This time the count stays at 4 and no notice is given, so only the comparison made by sync
    // can find the new cell.
    song.measures[2].at(0, 0) = makeCell(CMD_DRUM, 4);
    feed.sync(song);
    EXPECT_TRUE(holdsSong(feed, song));
}

TEST(SongFeed, ShiftIndexFollowsTheMeasureItStandsOn) {
    // An insert at or before the index moves it up, a delete at or before it moves it down, and an
    // edit behind it leaves it alone. Index -1 stands on no measure and stays, even for an insert
    // at 0.
    const struct {
        IndexEdit::Kind kind;
        int32_t at, index, shifted;
    } cases[] = {
        {IndexEdit::INSERTED, 2, 5, 6}, {IndexEdit::INSERTED, 5, 5, 6},
        {IndexEdit::INSERTED, 6, 5, 5}, {IndexEdit::DELETED, 2, 5, 4},
        {IndexEdit::DELETED, 5, 5, 4}, // its successor comes next
        {IndexEdit::DELETED, 6, 5, 5},  {IndexEdit::INSERTED, 0, -1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shiftIndex(c.index, {1, c.kind, c.at}), c.shifted)
            << (c.kind == IndexEdit::INSERTED ? "insert" : "delete") << " at " << c.at;
}

TEST(SongFeed, InsertsAndDeletesAreCarriedUntilTheListenerHasSeenThem) {
    Song song = songOf(4);
    SongFeed feed;
    feed.sync(song);
    // Nobody listens: nothing is carried.
    song.measures.insert(song.measures.begin() + 1, Measure{});
    feed.measureInserted(song, 1);
    EXPECT_TRUE(latest(feed).edits.empty());

    feed.setListener(7);
    // Each change takes the next version: the delete is start + 1, the insert start + 2, and the
    // cell change after them adds no edit.
    const uint32_t start = feed.version();
    song.measures.erase(song.measures.begin());
    feed.measureDeleted(song, 0);
    song.measures.insert(song.measures.begin() + 2, Measure{});
    feed.measureInserted(song, 2);
    song.measures[0].at(0, 0) = makeCell(CMD_DRUM, 1);
    feed.measureChanged(song, 0);
    const std::vector<IndexEdit> carried = latest(feed).edits;
    ASSERT_EQ(carried.size(), 2u) << "both, before the listener has seen any";
    EXPECT_EQ(carried[0].kind, IndexEdit::DELETED);
    EXPECT_EQ(carried[0].at, 0);
    EXPECT_EQ(carried[0].version, start + 1);
    EXPECT_EQ(carried[1].kind, IndexEdit::INSERTED);
    EXPECT_EQ(carried[1].at, 2);

    // An older job's acknowledgement does not count for the listener.
    feed.acknowledge(6, feed.version());
    // Nothing in the song differs here; the call moves the feed on after an acknowledgement, and
    // the carried edits are looked at only after it.
    feed.measureChanged(song, 0);
    EXPECT_EQ(latest(feed).edits.size(), 2u);
    // Covers the delete but not the insert one version later, so exactly one edit remains.
    feed.acknowledge(7, start + 1);
    feed.measureChanged(song, 0);
    ASSERT_EQ(latest(feed).edits.size(), 1u);
    EXPECT_EQ(latest(feed).edits[0].kind, IndexEdit::INSERTED);
    feed.acknowledge(7, feed.version());
    feed.measureChanged(song, 0);
    EXPECT_TRUE(latest(feed).edits.empty());
}

TEST(SongFeed, ASnapshotTheCallbackReadsIsFreedOnlyOnceItLeft) {
    Song song = songOf(2);
    SongFeed feed;
    feed.sync(song);
    EXPECT_EQ(feed.pendingSnapshots(), 0) << "nobody reads: the old snapshot goes at once";

    // Stays entered across three changes. Each change retires the snapshot before it, so the one
    // being read and the two that followed it are all waiting.
    const SongSnapshot* reading = feed.enter();
    for (int i = 0; i < 3; ++i) {
        song.measures[0].at(0, i) = makeCell(CMD_DRUM, 1);
        feed.measureChanged(song, 0);
    }
    EXPECT_EQ(feed.pendingSnapshots(), 3);
    feed.reclaim();
    EXPECT_EQ(feed.pendingSnapshots(), 3) << "still inside";
    EXPECT_EQ(reading->measureCount, 2); // still readable
    // The order matters: reclaim frees nothing while a reader is inside, not even the snapshots
    // that reader did not get.
    feed.leave();
    feed.reclaim();
    EXPECT_EQ(feed.pendingSnapshots(), 0);
}

} // namespace
