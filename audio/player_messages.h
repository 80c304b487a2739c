// The player across a boundary of memory: for a callback that runs in a memory of its own (the
// page's audio worklet, a WebAssembly instance apart from the editor's), what the main thread
// posts to the callback and what the callback publishes back, as records of bytes.
//
// Each side keeps a Player of its own. On the main side, collectPlayerMessages stands where the
// callback stands in one memory: it empties the mailboxes as the callback would (and frees what
// it took, having sent it) and sends what changed in the feed, the mutes and the output latency.
// On the far side, deliverPlayerMessages posts each record into that side's player as the main
// thread would have, and its callback runs as it always does. What that callback publishes (the
// playing measure, the heard position, the feed version it took in) comes back as PlayerNews,
// which applyPlayerNews stores into the main side's player as the callback would have. So the
// editor reads its player as it does when the callback shares its memory.
//
// Records go in the order the callback takes things up: latency, mutes, the feed's snapshot,
// then the mailbox (a job or a stop), then a note over the music.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/player.h"
#include "audio/playhead.h"
#include "song/song.h"

using MeasureChunk = std::shared_ptr<const std::vector<Measure>>;

// Main side: what the far side has been sent, so that only changes go out.
struct PlayerOutbox {
    uint32_t feedVersion = 0;
    std::vector<MeasureChunk> chunks; // of the snapshot last sent, kept so none is mistaken
    uint8_t mutedVoices = 0;
    int32_t latencySamples = 0;
};

// Far side: the chunks of the snapshot last received, which the next one may reuse.
struct PlayerInbox {
    std::vector<MeasureChunk> chunks;
};

// What the far side's callback has published.
struct PlayerNews {
    uint64_t playing = packPlaying(0, NO_PLAYBACK);
    HeardPosition heard;
    uint64_t feedSeen = 0;

    bool operator==(const PlayerNews&) const = default;
};

constexpr size_t PLAYER_NEWS_BYTES = 8 + 4 + 4 + 4 * VOICE_COUNT + 8 + 8;

// Main thread. Appends to `bytes` what the far side has not had yet; answers whether it
// appended anything.
bool collectPlayerMessages(Player& player, PlayerOutbox& outbox, std::vector<uint8_t>& bytes);

// Far side, between two calls of its callback. Applies the records of `bytes` to `player` in
// order. Answers false at a record it cannot read (nothing of it is applied).
bool deliverPlayerMessages(Player& player, PlayerInbox& inbox, const uint8_t* bytes, size_t size);

// Far side, after a call of its callback (never within one): what it has published. Frees the
// job copies the callback has let go of.
PlayerNews playerNews(Player& player);

void encodePlayerNews(const PlayerNews& news, uint8_t out[PLAYER_NEWS_BYTES]);
PlayerNews decodePlayerNews(const uint8_t in[PLAYER_NEWS_BYTES]);

// Main thread. Stores the far callback's news into `player` as that callback would have, and
// calls the wake hook when the playing measure or the heard position changed.
void applyPlayerNews(Player& player, const PlayerNews& news);
