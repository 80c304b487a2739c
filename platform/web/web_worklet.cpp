// The sound engine inside the page's audio worklet: the core's player and synthesizer, built as a
// WebAssembly module of its own (kopa_worklet.wasm, no runtime, no threads) that kopa_worklet.js
// instantiates in the AudioWorkletGlobalScope. The page posts its player's records here
// (player_messages.h); every render quantum runs the callback on this side's player, and what
// the callback published goes back to the page.
//
// Everything here runs on the browser's audio rendering thread, one call at a time.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <vector>

#include "audio/playback.h"
#include "audio/player_messages.h"

namespace {

// A render quantum is 128 frames; a browser may one day ask for more at once.
constexpr int MAX_FRAMES = 4096;

struct Engine {
    Player player;
    PlayerInbox inbox;
    std::vector<uint8_t> received;
    uint8_t block[MAX_FRAMES];
    PlayerNews sent;
    uint8_t news[PLAYER_NEWS_BYTES];
};

Engine* engine = nullptr;

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int kopa_worklet_start() {
    if (!engine) engine = new Engine;
    return MAX_FRAMES;
}

// Where the page's records of `size` bytes go before kopa_worklet_deliver.
EMSCRIPTEN_KEEPALIVE uint8_t* kopa_worklet_inbox(uint32_t size) {
    engine->received.resize(size);
    return engine->received.data();
}

// Applies the records written to the inbox; 0 when they could not be read.
EMSCRIPTEN_KEEPALIVE int kopa_worklet_deliver() {
    return deliverPlayerMessages(engine->player, engine->inbox, engine->received.data(),
                                 engine->received.size())
               ? 1
               : 0;
}

// One call of the callback for `frames` samples (at most MAX_FRAMES); answers where they are.
EMSCRIPTEN_KEEPALIVE const uint8_t* kopa_worklet_render(int frames) {
    const unsigned long n = frames < 0 ? 0 : frames > MAX_FRAMES ? MAX_FRAMES : frames;
    playerCallback(engine->player, engine->block, n);
    return engine->block;
}

// After a render: the news for the page (PLAYER_NEWS_BYTES), or null when nothing changed.
EMSCRIPTEN_KEEPALIVE const uint8_t* kopa_worklet_news() {
    const PlayerNews now = playerNews(engine->player);
    if (now == engine->sent) return nullptr;
    engine->sent = now;
    encodePlayerNews(now, engine->news);
    return engine->news;
}

} // extern "C"
