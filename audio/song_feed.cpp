/*
 * Publishes a song's measures as versioned snapshots that a concurrent reader can use without a
 * lock. A snapshot is a table of shared, constant chunks: an edit drafts a new table, copies the
 * chunks it touches from the song, shares the rest and swaps the published pointer. The reader
 * brackets its use with enter and leave, whose counter tells the editing side when a replaced
 * snapshot can be freed. Inserts and deletes also travel in the snapshots until the listener
 * acknowledges them. The table, log and retired list have no lock, so editing calls must not
 * overlap.
 */
#include "audio/song_feed.h"

#include <algorithm>
#include <cstring>

// Carries an index across one edit. An insert at 3 moves 3 to 4 and leaves 2; a delete at 3 moves
// 5 to 4 and also 3 to 2, so the deleted measure's own index falls to the one before it, and to -1
// for a delete at 0.
int32_t shiftIndex(int32_t index, const IndexEdit& edit) {
    if (edit.kind == IndexEdit::INSERTED) return edit.at <= index ? index + 1 : index;
    return edit.at <= index ? index - 1 : index;
}

namespace {

// The song must hold the chunk's whole length from `first`; sync compares the sizes before
// calling.
bool sameMeasures(const std::vector<Measure>& chunk, const Song& song, int32_t first) {
    for (size_t i = 0; i < chunk.size(); ++i)
        if (std::memcmp(&chunk[i], &song.measures[static_cast<size_t>(first) + i],
                        sizeof(Measure)) != 0)
            return false;
    return true;
}

} // namespace

const Measure& SongSnapshot::measure(int32_t index) const {
    // The first start above `index` lies one past the wanted chunk. With starts 0, 4, 9 and index
    // 5 it is the 9, so the chunk is 1 and the offset 5 - 4 = 1. The index must lie within the
    // snapshot.
    const auto after = std::upper_bound(chunkStarts.begin(), chunkStarts.end(), index);
    const size_t chunk = static_cast<size_t>(after - chunkStarts.begin()) - 1;
    return (*chunks[chunk])[static_cast<size_t>(index - chunkStarts[chunk])];
}

// Starting from an empty snapshot means a reader that enters before the first edit still gets a
// valid pointer.
SongFeed::SongFeed() : current_(new SongSnapshot) {
    published_.store(current_, std::memory_order_seq_cst);
}

// Frees the retired snapshots without looking at the epoch, so the reader must have left for good.
SongFeed::~SongFeed() {
    delete current_;
    for (const Retired& retired : retired_)
        delete retired.snapshot;
}

std::shared_ptr<const std::vector<Measure>> SongFeed::copyRange(const Song& song, int32_t first,
                                                                int32_t count) const {
    const auto begin = song.measures.begin() + first;
    return std::make_shared<const std::vector<Measure>>(begin, begin + count);
}

// Needed after a chunk's size or place changes: shared chunks keep their contents while their
// starts move.
void SongFeed::rebuildStarts(SongSnapshot& next) const {
    next.chunkStarts.clear();
    next.chunkStarts.reserve(next.chunks.size());
    int32_t start = 0;
    for (const auto& chunk : next.chunks) {
        next.chunkStarts.push_back(start);
        start += static_cast<int32_t>(chunk->size());
    }
    next.measureCount = start;
}

// Gives 0 for an empty table too, so callers that may have no chunks check for that first.
size_t SongFeed::chunkOf(const SongSnapshot& snapshot, int32_t index) const {
    const auto after =
        std::upper_bound(snapshot.chunkStarts.begin(), snapshot.chunkStarts.end(), index);
    return after == snapshot.chunkStarts.begin()
               ? 0
               : static_cast<size_t>(after - snapshot.chunkStarts.begin()) - 1;
}

void SongFeed::sync(const Song& song, const IndexEdit* edit) {
    const int32_t count = measureCount(song);
    auto next = std::make_unique<SongSnapshot>();
    bool changed = false;
    // The chunk boundaries stay where they are, so that a feed in step with the song compares
    // equal chunk by chunk and copies nothing.
    int32_t at = 0;
    for (const auto& chunk : current_->chunks) {
        if (at >= count) {
            changed = true;
            break;
        }
        // Clipping to the song's end keeps both the comparison and the copy inside the song; a
        // clipped chunk counts as changed.
        const int32_t size = std::min(static_cast<int32_t>(chunk->size()), count - at);
        const bool same =
            size == static_cast<int32_t>(chunk->size()) && sameMeasures(*chunk, song, at);
        next->chunks.push_back(same ? chunk : copyRange(song, at, size));
        changed = changed || !same;
        at += size;
    }
    for (; at < count; at += CHUNK_MEASURES) {
        next->chunks.push_back(copyRange(song, at, std::min(CHUNK_MEASURES, count - at)));
        changed = true;
    }
    // An edit is published even when the contents compare equal, because the listener still has to
    // shift its indices.
    if (!changed && !edit) return;
    rebuildStarts(*next);
    publish(std::move(next), edit);
}

// Copies the chunk pointers, not the measures. The version and edits are left for publish to fill
// in.
std::unique_ptr<SongSnapshot> SongFeed::draft() const {
    auto next = std::make_unique<SongSnapshot>();
    next->measureCount = current_->measureCount;
    next->chunks = current_->chunks;
    next->chunkStarts = current_->chunkStarts;
    return next;
}

void SongFeed::measureChanged(const Song& song, int32_t index) {
    // A song changed behind the feed's back is compared whole instead.
    if (current_->measureCount != measureCount(song)) {
        sync(song);
        return;
    }
    auto next = draft();
    const size_t chunk = chunkOf(*next, index);
    next->chunks[chunk] = copyRange(song, next->chunkStarts[chunk],
                                    static_cast<int32_t>(next->chunks[chunk]->size()));
    publish(std::move(next));
}

void SongFeed::measureInserted(const Song& song, int32_t index) {
    // The version 0 is a placeholder that publish replaces in the log.
    const IndexEdit edit{0, IndexEdit::INSERTED, index};
    if (current_->measureCount + 1 != measureCount(song)) {
        sync(song, &edit);
        return;
    }
    auto next = draft();
    if (next->chunks.empty()) {
        next->chunks.push_back(copyRange(song, 0, 1));
    } else {
        // An insert at the very end grows the last chunk.
        const size_t chunk = chunkOf(*next, std::min(index, next->measureCount - 1));
        const int32_t start = next->chunkStarts[chunk];
        const int32_t size = static_cast<int32_t>(next->chunks[chunk]->size()) + 1;
        if (size <= 2 * CHUNK_MEASURES) {
            next->chunks[chunk] = copyRange(song, start, size);
        } else {
            // An overfull chunk has 2 * CHUNK_MEASURES + 1 measures here, so the halves are
            // CHUNK_MEASURES and one more. Both ranges are read from the song after the insert.
            const int32_t half = size / 2;
            next->chunks[chunk] = copyRange(song, start, half);
            next->chunks.insert(next->chunks.begin() + static_cast<std::ptrdiff_t>(chunk) + 1,
                                copyRange(song, start + half, size - half));
        }
    }
    rebuildStarts(*next);
    publish(std::move(next), &edit);
}

void SongFeed::measureDeleted(const Song& song, int32_t index) {
    const IndexEdit edit{0, IndexEdit::DELETED, index};
    if (current_->measureCount - 1 != measureCount(song) || index >= current_->measureCount) {
        sync(song, &edit);
        return;
    }
    auto next = draft();
    const size_t chunk = chunkOf(*next, index);
    const int32_t start = next->chunkStarts[chunk];
    // The size after the delete. At 0 without a merge the chunk is erased, so the table keeps no
    // empty chunk.
    int32_t size = static_cast<int32_t>(next->chunks[chunk]->size()) - 1;
    // A small chunk takes in the one after it, so that deletes never leave a table of many
    // tiny chunks.
    const bool merge =
        chunk + 1 < next->chunks.size() &&
        size + static_cast<int32_t>(next->chunks[chunk + 1]->size()) <= CHUNK_MEASURES;
    if (merge) {
        size += static_cast<int32_t>(next->chunks[chunk + 1]->size());
        next->chunks.erase(next->chunks.begin() + static_cast<std::ptrdiff_t>(chunk) + 1);
    }
    if (size > 0)
        next->chunks[chunk] = copyRange(song, start, size);
    else
        next->chunks.erase(next->chunks.begin() + static_cast<std::ptrdiff_t>(chunk));
    rebuildStarts(*next);
    publish(std::move(next), &edit);
}

// `measures` must name the changed measures that existed before; any other chunk that still fits
// stays shared with its old contents. No index edit is logged, since growing or shrinking at the
// end moves no remaining measure.
void SongFeed::measuresChanged(const Song& song, const std::vector<int32_t>& measures,
                               int32_t countBefore) {
    const int32_t count = measureCount(song);
    if (current_->measureCount != countBefore) {
        sync(song);
        return;
    }
    auto next = draft();
    auto& chunks = next->chunks;
    auto& starts = next->chunkStarts;
    // Measures taken away at the end go with their chunks.
    while (!starts.empty() && starts.back() >= count) {
        // With starts 0, 8, 16 and a new count of 10, the chunk at 16 goes here and the one at 8
        // is cut to 2 measures below.
        chunks.pop_back();
        starts.pop_back();
    }
    std::vector<uint8_t> copy(chunks.size(), 0);
    for (int32_t m : measures)
        if (m < count && !chunks.empty()) copy[chunkOf(*next, m)] = 1;
    // The last chunk is cut to the song's end, or grows up to a chunk's size with new measures.
    if (!chunks.empty()) {
        const int32_t size = static_cast<int32_t>(chunks.back()->size());
        if (starts.back() + size != count) copy.back() = 1;
    }
    for (size_t c = 0; c < chunks.size(); ++c) {
        if (!copy[c]) continue;
        int32_t size = static_cast<int32_t>(chunks[c]->size());
        if (c + 1 == chunks.size())
            size = std::min(count - starts[c], std::max(size, int32_t{CHUNK_MEASURES}));
        chunks[c] = copyRange(song, starts[c], size);
    }
    int32_t at = chunks.empty() ? 0 : starts.back() + static_cast<int32_t>(chunks.back()->size());
    for (; at < count; at += CHUNK_MEASURES)
        chunks.push_back(copyRange(song, at, std::min(CHUNK_MEASURES, count - at)));
    rebuildStarts(*next);
    publish(std::move(next));
}

// A new listener begins at the current version, so earlier edits are not replayed to it.
void SongFeed::setListener(uint32_t serial) {
    if (serial == listener_) return;
    listener_ = serial;
    listenerStart_ = version_;
    log_.clear();
}

// The inserts and deletes that the listening job may not have taken in yet: those after the
// version it acknowledged, or after its start while it has acknowledged none.
std::vector<IndexEdit> SongFeed::editsToCarry() {
    if (listener_ == 0) {
        log_.clear();
        return {};
    }
    const uint64_t seen = seen_.load(std::memory_order_acquire);
    // The high half of the acknowledgement names the listener. One left by an earlier listener is
    // ignored, as its version says nothing about this one. If this listener acknowledged 12, the
    // edit of version 12 is dropped and that of 13 is kept.
    const uint32_t keepAfter = static_cast<uint32_t>(seen >> 32) == listener_
                                   ? static_cast<uint32_t>(seen)
                                   : listenerStart_;
    log_.erase(
        std::remove_if(log_.begin(), log_.end(),
                       [keepAfter](const IndexEdit& edit) { return edit.version <= keepAfter; }),
        log_.end());
    return log_;
}

void SongFeed::publish(std::unique_ptr<SongSnapshot> next, const IndexEdit* edit) {
    next->version = ++version_;
    // Logged before editsToCarry runs, so the snapshot carries its own edit. An unacknowledged
    // edit is repeated in later snapshots, which lets the reader skip some.
    if (edit && listener_ != 0) {
        log_.push_back(*edit);
        log_.back().version = next->version;
    }
    next->edits = editsToCarry();
    install(std::move(next));
}

// Keeps the snapshot's own version and edits; later publishes count on from that version.
void SongFeed::adopt(std::unique_ptr<SongSnapshot> next) {
    version_ = next->version;
    install(std::move(next));
}

void SongFeed::install(std::unique_ptr<SongSnapshot> next) {
    // The swap must come before the epoch is read, and enter does the reverse: it raises the
    // epoch, then loads the pointer. In sequentially consistent order, either this side sees the
    // odd epoch or the reader gets the new snapshot.
    SongSnapshot* old = published_.exchange(next.get(), std::memory_order_seq_cst);
    current_ = next.release();
    const uint64_t epoch = epoch_.load(std::memory_order_seq_cst);
    if (epoch % 2 == 0)
        delete old;
    else
        retired_.push_back({old, epoch});
    reclaim();
}

// A changed epoch proves that the reader present at the swap has left. A snapshot retired at epoch
// 5 can go at 6, and also at 7, because that reader entered after the swap. The acquire load
// orders the finished reads before the delete.
void SongFeed::reclaim() {
    if (retired_.empty()) return;
    const uint64_t epoch = epoch_.load(std::memory_order_acquire);
    std::erase_if(retired_, [epoch](const Retired& retired) {
        if (retired.epoch == epoch) return false;
        delete retired.snapshot;
        return true;
    });
}

// Makes the epoch odd until leave, so one reader at a time may be inside and calls must pair up.
// The returned pointer must not be used after leave.
const SongSnapshot* SongFeed::enter() {
    epoch_.fetch_add(1, std::memory_order_seq_cst);
    return published_.load(std::memory_order_seq_cst);
}

void SongFeed::leave() {
    epoch_.fetch_add(1, std::memory_order_seq_cst);
}

void SongFeed::acknowledge(uint32_t serial, uint32_t version) {
    seen_.store(packFeedSeen(serial, version), std::memory_order_release);
}
