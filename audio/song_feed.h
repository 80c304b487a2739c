// The edited song as the audio callback sees it while the song plays: immutable snapshots of its
// measures that the main thread publishes after every change, so that each measure the player
// starts is the one the editor holds at that moment. A snapshot is a table of chunks of measures;
// a change copies the one chunk it touches and the table, never the whole song, and chunks that
// did not change are shared between snapshots.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "song/song.h"

// Measures inserted or deleted in the song, in the order they happened, so that a playing
// position follows the measure it stands on instead of jumping.
struct IndexEdit {
    enum Kind : uint8_t { INSERTED, DELETED };
    uint32_t version = 0; // of the snapshot that first holds the change
    Kind kind = INSERTED;
    int32_t at = 0; // index of the measure inserted or deleted
};

// Where `index` stands after the edit. A deleted measure hands its place back to the one before
// it, so that "the next measure" after it is the one that followed it.
int32_t shiftIndex(int32_t index, const IndexEdit& edit);

struct SongSnapshot {
    uint32_t version = 0;
    int32_t measureCount = 0;
    // Chunks in song order and the index of the first measure of each; every chunk holds at
    // least one measure.
    std::vector<std::shared_ptr<const std::vector<Measure>>> chunks;
    std::vector<int32_t> chunkStarts;
    // The inserts and deletes a player may not have seen yet, oldest first.
    std::vector<IndexEdit> edits;

    // 0 <= index < measureCount.
    const Measure& measure(int32_t index) const;
};

// What the callback has taken in: the job serial it plays and the snapshot version its position
// is expressed in, packed as serial << 32 | version.
inline uint64_t packFeedSeen(uint32_t serial, uint32_t version) {
    return (uint64_t{serial} << 32) | version;
}

// Who owns what:
// - published: the latest snapshot. Written by the main thread (publish, seq_cst), read by the
//   callback between enter and leave.
// - epoch: odd while the callback reads a snapshot (enter and leave add 1). The main thread
//   frees a replaced snapshot at once when the epoch it reads right after the exchange is even
//   (no read is under way, and any later one sees the new pointer), otherwise once the epoch has
//   moved on from the odd value it read. Both sides use seq_cst for that store-then-load pair.
// - seen: stored by the callback (release) whenever its live job takes in a snapshot; read by
//   the main thread to know which inserts and deletes the next snapshots must still carry.
// - everything else: the main thread's alone (snapshots waiting to be freed, the chunks being
//   edited, the edit log).
class SongFeed {
  public:
    static constexpr int CHUNK_MEASURES = 64; // 16 KB of measures per chunk

    SongFeed();
    ~SongFeed(); // the callback must no longer run
    SongFeed(const SongFeed&) = delete;
    SongFeed& operator=(const SongFeed&) = delete;

    // Main thread. Brings the feed to `song`'s measures, reusing every chunk that still holds
    // the same measures, and publishes when anything differs. No index edits: for a song
    // replaced as a whole, and as a check before playing.
    void sync(const Song& song) { sync(song, nullptr); }
    // Main thread. One change to `song`, already made there; each publishes a new snapshot.
    void measureChanged(const Song& song, int32_t index);
    void measureInserted(const Song& song, int32_t index);
    void measureDeleted(const Song& song, int32_t index);
    // Main thread. One change over many measures: `measures` (in any order) hold new cells, and
    // the song, which held `countBefore` measures, may have gained or lost measures at its end.
    // Copies the chunks that hold them and publishes one snapshot.
    void measuresChanged(const Song& song, const std::vector<int32_t>& measures,
                         int32_t countBefore);

    // Main thread. Which job the feed plays for: the inserts and deletes are kept for it from
    // `version` on, until it has seen them. serial 0: none plays, none are kept.
    void setListener(uint32_t serial);
    // Main thread: the version of the latest snapshot, and the snapshot itself.
    uint32_t version() const { return version_; }
    const SongSnapshot& latest() const { return *current_; }
    // Main thread of a feed that mirrors one elsewhere (the callback runs apart from the
    // editor's memory): publishes `next` as it came, with its own version and edits.
    void adopt(std::unique_ptr<SongSnapshot> next);
    // Main thread: what the callback last acknowledged, packed as packFeedSeen.
    uint64_t seen() const { return seen_.load(std::memory_order_acquire); }
    // Main thread: frees the snapshots the callback has left.
    void reclaim();
    int pendingSnapshots() const { return static_cast<int>(retired_.size()); }

    // Callback thread: the latest snapshot, valid until leave().
    const SongSnapshot* enter();
    void leave();
    // Callback thread: the live job `serial` has taken in the snapshot of `version`.
    void acknowledge(uint32_t serial, uint32_t version);

  private:
    struct Retired {
        SongSnapshot* snapshot;
        uint64_t epoch; // odd: freed once the epoch has moved on
    };

    void sync(const Song& song, const IndexEdit* edit);
    // The next snapshot, sharing every chunk of the current one.
    std::unique_ptr<SongSnapshot> draft() const;
    void rebuildStarts(SongSnapshot& next) const;
    // The place in the table of the chunk holding `index`.
    size_t chunkOf(const SongSnapshot& snapshot, int32_t index) const;
    std::shared_ptr<const std::vector<Measure>> copyRange(const Song& song, int32_t first,
                                                          int32_t count) const;
    // Publishes `next` as the latest snapshot, with `edit` (if any) as its insert or delete.
    void publish(std::unique_ptr<SongSnapshot> next, const IndexEdit* edit = nullptr);
    // Makes `next`, complete with version and edits, the published snapshot.
    void install(std::unique_ptr<SongSnapshot> next);
    std::vector<IndexEdit> editsToCarry();

    std::atomic<SongSnapshot*> published_;
    std::atomic<uint64_t> epoch_{0};
    std::atomic<uint64_t> seen_{0};

    SongSnapshot* current_ = nullptr; // what published_ holds, for the main thread
    uint32_t version_ = 0;
    uint32_t listener_ = 0;
    uint32_t listenerStart_ = 0; // version the listener's position was given in
    std::vector<IndexEdit> log_;
    std::vector<Retired> retired_;
};
