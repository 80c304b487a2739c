/*
 * Carries a Player's main-thread requests to a second Player as bytes, and that one's playing
 * state back. collectPlayerMessages empties the mailboxes and writes what differs from the outbox;
 * deliverPlayerMessages replays the records into the far player's mailboxes and feed, where its
 * callback finds them as if posted there. playerNews, encodePlayerNews, decodePlayerNews and
 * applyPlayerNews make the return trip, in that order. Outbox and inbox remember the same list of
 * chunks, so collected bytes must be delivered completely and in the order they were collected.
 */
#include "audio/player_messages.h"

#include "audio/playback.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <unordered_map>

// Records hold their numbers as the machine does; both ends are little-endian (x86, ARM and
// WebAssembly alike), which keeps a measure one copy.
static_assert(std::endian::native == std::endian::little);

namespace {

enum Record : uint8_t {
    LATENCY = 1, // int32 samples
    MUTED = 2,   // uint8 voices
    FEED = 3,    // a snapshot of the edited song
    JOB = 4,     // a job for the mailbox
    STOP = 5,    // the stop request
    PREVIEW = 6, // a job to sound over the music
};

// A chunk of the snapshot sent before is named by its place there instead of sent again.
constexpr int32_t NEW_CHUNK = -1;

class Writer {
  public:
    explicit Writer(std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    // The argument's type sets the width in the record, which is why callers cast sizes to
    // uint32_t: size_t may differ in width between the two ends.
    template <typename T> void put(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        putBytes(&value, sizeof value);
    }
    void putBytes(const void* data, size_t size) {
        const auto* begin = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), begin, begin + size);
    }

  private:
    std::vector<uint8_t>& bytes_;
};

// Reads from a record of `size` bytes; any read past its end fails, and the reader stays failed.
class Reader {
  public:
    Reader(const uint8_t* bytes, size_t size) : at_(bytes), end_(bytes + size) {}

    template <typename T> bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        return getBytes(&value, sizeof value);
    }
    // Compares with the bytes left before moving, so at_ never passes end_. A failed read leaves
    // the value untouched and makes later reads fail too, so a chain of reads needs one check at
    // its end.
    bool getBytes(void* data, size_t size) {
        if (!ok_ || size > left()) return ok_ = false;
        std::memcpy(data, at_, size);
        at_ += size;
        return true;
    }
    size_t left() const { return static_cast<size_t>(end_ - at_); }
    bool done() const { return at_ == end_; }

  private:
    const uint8_t* at_;
    const uint8_t* end_;
    bool ok_ = true;
};

void putVoices(Writer& out, const VoiceState (&voices)[VOICE_COUNT]) {
    for (const VoiceState& voice : voices) {
        out.put(voice.decay);
        out.put(voice.volume);
        out.put(voice.waveform);
    }
}

bool getVoices(Reader& in, VoiceState (&voices)[VOICE_COUNT]) {
    for (VoiceState& voice : voices)
        if (!in.get(voice.decay) || !in.get(voice.volume) || !in.get(voice.waveform)) return false;
    return true;
}

// Into a song's MeasureList or a feed chunk's vector.
template <typename Measures> bool getMeasures(Reader& in, uint32_t count, Measures& measures) {
    // The count is held against the remaining bytes before anything is allocated, and by division,
    // since a product could overflow. With room for three measures and a few bytes over, the
    // quotient is 3 and a count of 4 is refused.
    if (count > in.left() / sizeof(Measure)) return false;
    measures.resize(count);
    for (Measure& measure : measures)
        if (!in.getBytes(&measure, sizeof(Measure))) return false;
    return true;
}

// The song's name is left out: the player never reads it.
void putJob(Writer& out, Record kind, const InstalledJob& installed) {
    out.put(kind);
    // The serial travels with the job: the far callback publishes it along with the measure, and
    // playingMeasure on the main side shows the start position until that serial comes back.
    out.put(installed.serial);
    out.put(static_cast<uint8_t>(installed.live));
    out.put(installed.feedVersion);
    out.put(installed.loop.first);
    out.put(installed.loop.last);
    out.put(static_cast<uint8_t>(installed.loop.toSongEnd));
    out.put(installed.loopTempo);
    out.put(installed.loopSwing);
    putVoices(out, installed.loopVoices);
    const PlaybackJob& job = installed.job;
    out.put(job.measureIndex);
    out.put(job.loopMeasure);
    out.put(job.mode);
    out.put(job.song.tempo);
    out.put(job.song.swing);
    putVoices(out, job.song.voices);
    out.put(static_cast<uint32_t>(job.song.measures.size()));
    for (const Measure& measure : job.song.measures)
        out.putBytes(&measure, sizeof(Measure));
}

std::unique_ptr<InstalledJob> getJob(Reader& in) {
    auto installed = std::make_unique<InstalledJob>();
    uint8_t live = 0, toSongEnd = 0;
    uint32_t count = 0;
    PlaybackJob& job = installed->job;
    // The reads mirror putJob field by field, so a change to one order needs the same change in
    // the other.
    const bool ok = in.get(installed->serial) && in.get(live) && in.get(installed->feedVersion) &&
                    in.get(installed->loop.first) && in.get(installed->loop.last) &&
                    in.get(toSongEnd) && in.get(installed->loopTempo) &&
                    in.get(installed->loopSwing) && getVoices(in, installed->loopVoices) &&
                    in.get(job.measureIndex) && in.get(job.loopMeasure) && in.get(job.mode) &&
                    in.get(job.song.tempo) && in.get(job.song.swing) &&
                    getVoices(in, job.song.voices) && in.get(count) &&
                    getMeasures(in, count, job.song.measures);
    // The flags are read as bytes and checked before becoming bool, because a bool object holding
    // anything but 0 or 1 has no defined value.
    if (!ok || live > 1 || toSongEnd > 1) return nullptr;
    installed->live = live != 0;
    installed->loop.toSongEnd = toSongEnd != 0;
    return installed;
}

// Writes each chunk either as its index in the list sent last or in full. Chunks are matched by
// address, which works because their contents are const. If A, B, C went out last and the snapshot
// now holds A, D, C, the record says 0, then -1 with D's measures, then 2.
void putFeed(Writer& out, const SongSnapshot& snapshot, PlayerOutbox& outbox) {
    std::unordered_map<const std::vector<Measure>*, int32_t> sent;
    for (size_t i = 0; i < outbox.chunks.size(); ++i)
        sent.emplace(outbox.chunks[i].get(), static_cast<int32_t>(i));
    out.put(FEED);
    out.put(snapshot.version);
    out.put(static_cast<uint32_t>(snapshot.edits.size()));
    for (const IndexEdit& edit : snapshot.edits) {
        out.put(edit.version);
        out.put(static_cast<uint8_t>(edit.kind));
        out.put(edit.at);
    }
    out.put(static_cast<uint32_t>(snapshot.chunks.size()));
    for (const MeasureChunk& chunk : snapshot.chunks) {
        const auto known = sent.find(chunk.get());
        if (known != sent.end()) {
            out.put(known->second);
            continue;
        }
        out.put(NEW_CHUNK);
        out.put(static_cast<uint32_t>(chunk->size()));
        out.putBytes(chunk->data(), sizeof(Measure) * chunk->size());
    }
    outbox.feedVersion = snapshot.version;
    // Keeping the shared pointers keeps those chunks alive, so no new chunk can be allocated at a
    // remembered address and be taken for an old one.
    outbox.chunks = snapshot.chunks;
}

// Rebuilds the snapshot, working out the chunk starts and the measure count rather than reading
// them: chunks of 3, 5 and 2 measures start at 0, 3 and 8, for a count of 10. Answers null for
// malformed input, leaving the inbox as it was.
std::unique_ptr<SongSnapshot> getFeed(Reader& in, const PlayerInbox& inbox) {
    auto snapshot = std::make_unique<SongSnapshot>();
    uint32_t edits = 0, chunks = 0;
    if (!in.get(snapshot->version) || !in.get(edits)) return nullptr;
    for (uint32_t i = 0; i < edits; ++i) {
        IndexEdit edit;
        uint8_t kind = 0;
        if (!in.get(edit.version) || !in.get(kind) || !in.get(edit.at) || kind > IndexEdit::DELETED)
            return nullptr;
        edit.kind = static_cast<IndexEdit::Kind>(kind);
        snapshot->edits.push_back(edit);
    }
    if (!in.get(chunks)) return nullptr;
    int64_t start = 0;
    for (uint32_t i = 0; i < chunks; ++i) {
        int32_t reuse = 0;
        if (!in.get(reuse)) return nullptr;
        MeasureChunk chunk;
        if (reuse == NEW_CHUNK) {
            uint32_t count = 0;
            std::vector<Measure> measures;
            if (!in.get(count) || count == 0 || !getMeasures(in, count, measures)) return nullptr;
            chunk = std::make_shared<const std::vector<Measure>>(std::move(measures));
        } else if (reuse >= 0 && static_cast<size_t>(reuse) < inbox.chunks.size()) {
            chunk = inbox.chunks[static_cast<size_t>(reuse)];
        } else {
            return nullptr;
        }
        snapshot->chunkStarts.push_back(static_cast<int32_t>(start));
        start += static_cast<int64_t>(chunk->size());
        if (start > MAX_MEASURES) return nullptr;
        snapshot->chunks.push_back(std::move(chunk));
    }
    snapshot->measureCount = static_cast<int32_t>(start);
    return snapshot;
}

// Far side: a job copy into a mailbox, as the main thread posts one; a copy the callback never
// took up is let go of.
void postJob(Player& player, std::atomic<InstalledJob*>& mailbox,
             std::unique_ptr<InstalledJob> job) {
    ++player.jobCopies;
    InstalledJob* unread = mailbox.exchange(job.release(), std::memory_order_acq_rel);
    if (unread && unread != STOP_REQUEST) {
        delete unread;
        --player.jobCopies;
    }
}

// Main side: what a mailbox held, once sent, is the main thread's to free.
InstalledJob* takeMailbox(std::atomic<InstalledJob*>& mailbox) {
    return mailbox.load(std::memory_order_relaxed)
               ? mailbox.exchange(nullptr, std::memory_order_acquire)
               : nullptr;
}

void freeSent(Player& player, InstalledJob* job) {
    // Callers rule out null and STOP_REQUEST first: null would still lower the count, and the mark
    // was never allocated.
    delete job;
    --player.jobCopies;
}

} // namespace

bool collectPlayerMessages(Player& player, PlayerOutbox& outbox, std::vector<uint8_t>& bytes) {
    const size_t before = bytes.size();
    Writer out(bytes);
    const int32_t latency = player.playhead.latencySamples.load(std::memory_order_relaxed);
    if (latency != outbox.latencySamples) {
        out.put(LATENCY);
        out.put(latency);
        outbox.latencySamples = latency;
    }
    const uint8_t muted = mutedVoices(player);
    if (muted != outbox.mutedVoices) {
        out.put(MUTED);
        out.put(muted);
        outbox.mutedVoices = muted;
    }
    // The feed goes ahead of the job, so a live job does not start on a snapshot older than the
    // version its position is given in. Changes made since the last collect travel as one
    // snapshot, and enterFeed applies the edits newer than the job's own version.
    if (player.feed.version() != outbox.feedVersion) putFeed(out, player.feed.latest(), outbox);
    InstalledJob* message = takeMailbox(player.mailbox);
    if (message == STOP_REQUEST) {
        out.put(STOP);
    } else if (message) {
        putJob(out, JOB, *message);
        freeSent(player, message);
    }
    // Must follow the stop: requestStop empties this mailbox, so a preview found beside a stop was
    // posted later, and delivering the stop first keeps that preview from being discarded.
    if (InstalledJob* preview = takeMailbox(player.previewMailbox)) {
        putJob(out, PREVIEW, *preview);
        freeSent(player, preview);
    }
    return bytes.size() != before;
}

// Records take effect as they are read; a malformed one ends the call with false, with those
// before it already applied.
bool deliverPlayerMessages(Player& player, PlayerInbox& inbox, const uint8_t* bytes, size_t size) {
    Reader in(bytes, size);
    while (!in.done()) {
        Record kind{};
        if (!in.get(kind)) return false;
        switch (kind) {
        case LATENCY: {
            int32_t samples = 0;
            if (!in.get(samples)) return false;
            setOutputLatency(player.playhead, samples);
            break;
        }
        case MUTED: {
            uint8_t voices = 0;
            if (!in.get(voices)) return false;
            setMutedVoices(player, voices);
            break;
        }
        case FEED: {
            std::unique_ptr<SongSnapshot> snapshot = getFeed(in, inbox);
            if (!snapshot) return false;
            // Replaced only after the whole record has been read, since its indexes refer to the
            // old list, and before the snapshot is moved away.
            inbox.chunks = snapshot->chunks;
            player.feed.adopt(std::move(snapshot));
            break;
        }
        case JOB:
        case PREVIEW: {
            std::unique_ptr<InstalledJob> job = getJob(in);
            if (!job) return false;
            postJob(player, kind == JOB ? player.mailbox : player.previewMailbox, std::move(job));
            break;
        }
        case STOP:
            // A stop takes any note sounding over the music with it, as requestStop does.
            if (InstalledJob* unread =
                    player.previewMailbox.exchange(nullptr, std::memory_order_acq_rel))
                freeSent(player, unread);
            if (InstalledJob* unread =
                    player.mailbox.exchange(STOP_REQUEST, std::memory_order_acq_rel);
                unread && unread != STOP_REQUEST)
                freeSent(player, unread);
            break;
        default:
            return false;
        }
    }
    reclaimJobs(player);
    return true;
}

// Reclaims as well, so that finished jobs are freed while no messages arrive.
PlayerNews playerNews(Player& player) {
    reclaimJobs(player);
    PlayerNews news;
    news.playing = player.playing.load(std::memory_order_acquire);
    news.heard = heardPosition(player.playhead);
    news.feedSeen = player.feed.seen();
    return news;
}

void encodePlayerNews(const PlayerNews& news, uint8_t out[PLAYER_NEWS_BYTES]) {
    std::vector<uint8_t> bytes;
    Writer writer(bytes);
    writer.put(news.playing);
    writer.put(news.heard.serial);
    writer.put(news.heard.measure);
    for (int32_t step : news.heard.steps)
        writer.put(step);
    writer.put(news.heard.tenths);
    writer.put(news.feedSeen);
    // Copies a fixed number of bytes, so the fields above must add up to exactly
    // PLAYER_NEWS_BYTES.
    std::memcpy(out, bytes.data(), PLAYER_NEWS_BYTES);
}

PlayerNews decodePlayerNews(const uint8_t in[PLAYER_NEWS_BYTES]) {
    PlayerNews news;
    Reader reader(in, PLAYER_NEWS_BYTES);
    reader.get(news.playing);
    reader.get(news.heard.serial);
    reader.get(news.heard.measure);
    for (int32_t& step : news.heard.steps)
        reader.get(step);
    reader.get(news.heard.tenths);
    reader.get(news.feedSeen);
    return news;
}

// Does on the main side what a local callback would: stores the playing word and the heard
// position, acknowledges the feed and calls the wake hook. News of the feed alone wakes nobody.
void applyPlayerNews(Player& player, const PlayerNews& news) {
    const bool changed = news.playing != player.playing.load(std::memory_order_relaxed) ||
                         !(news.heard == heardPosition(player.playhead));
    player.playing.store(news.playing, std::memory_order_release);
    if (!(news.heard == heardPosition(player.playhead))) storeHeard(player.playhead, news.heard);
    // The serial is in the high half and the version in the low one: serial 3 with version 7
    // arrives as 3 * 2^32 + 7 and is acknowledged as (3, 7).
    if (news.feedSeen != player.feed.seen())
        player.feed.acknowledge(static_cast<uint32_t>(news.feedSeen >> 32),
                                static_cast<uint32_t>(news.feedSeen));
    if (changed && player.wakeHook) player.wakeHook(player.wakeContext);
}
