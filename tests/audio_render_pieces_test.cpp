// Measures written a piece at a time, each begun before the one before it was finished: what is
// handed out of each, and the voice buffers once the last is done, are byte for byte what whole
// measures rendered one after the other (by the sample-by-sample reference) leave. The measures
// share a tempo, so that their voices end a few samples apart and a later measure's shorter
// voices mix what an earlier, unfinished one still has to write.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/render.h"
#include "song/song.h"
#include "support/scalar_reference.h"

namespace {

// Per voice one of: a note held through the measure (a note is truncated once, so it outlasts
// sixteen silent steps by 12 samples at tempo 37), silence, notes every few steps (some high
// enough for the sample loop), a delayed note, or drums.
Measure randomMeasure(std::mt19937& rng) {
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Measure m;
    for (int v = 0; v < VOICE_COUNT; ++v) {
        switch (pick(5)) {
        case 0:
            m.at(v, 0) = makeCell(CMD_NOTE, static_cast<int16_t>(1 + pick(80)));
            break;
        case 1:
            break;
        case 2:
            for (int s = 0; s < STEP_COUNT; s += 1 + pick(4))
                m.at(v, s) = makeCell(CMD_NOTE, static_cast<int16_t>(1 + pick(110)));
            break;
        case 3:
            m.at(v, pick(16)) = makeCell(CMD_NOTE_DELAYED, static_cast<int16_t>(20 + pick(60)));
            break;
        default:
            for (int s = 0; s < STEP_COUNT; s += 2)
                m.at(v, s) = makeCell(CMD_DRUM, static_cast<int16_t>(1 + pick(4)));
            break;
        }
        if (pick(3) == 0) m.at(v, 1) = makeCell(CMD_WAVEFORM, static_cast<int16_t>(pick(3)));
        if (pick(4) == 0) m.at(v, 2) = makeCell(CMD_DECAY, static_cast<int16_t>(pick(40)));
    }
    return m;
}

// The same measures rendered two ways: a piece at a time, and whole by the reference.
struct TwoRenders {
    Song staged;
    Song reference;
    RenderState pieces;
    RenderState whole;

    TwoRenders() {
        newSong(staged);
        resolveState(staged, -1);
        newSong(reference);
        resolveState(reference, -1);
    }

    // Begins measure `m` both ways, the whole one rendered at once.
    void begin(const Measure& m) {
        scalar_reference::renderMeasure(whole, reference, &m);
        beginMeasure(pieces, staged, &m);
    }

    void expectSameVoiceBuffers(const std::string& what) const {
        for (int v = 0; v < VOICE_COUNT; ++v)
            EXPECT_EQ(std::memcmp(pieces.voiceBuffers[v].get(), whole.voiceBuffers[v].get(),
                                  BUFFER_SAMPLES),
                      0)
                << what << "voice " << v;
    }
};

struct Case {
    int32_t piece;    // samples asked for at a time
    uint32_t seed;    // of the measures and of where each is left
    bool untilTheEnd; // the last measure is handed out to its end
};

TEST(RenderPieces, MeasuresBegunBeforeTheLastWasFinished) {
    const Case cases[] = {{1, 1, true},    {3, 2, true},    {7, 3, false}, {8, 4, true},
                          {61, 5, true},   {512, 6, false}, {1, 7, false}, {9, 8, true},
                          {2048, 9, true}, {5, 10, true}};
    for (const Case& c : cases) {
        std::mt19937 rng(c.seed);
        TwoRenders two;
        RenderState& pieces = two.pieces;
        const RenderState& whole = two.whole;
        for (int i = 0; i < 12; ++i) {
            two.begin(randomMeasure(rng));
            const int32_t length = pieces.samplesLeft;
            ASSERT_EQ(length, whole.samplesLeft) << "seed " << c.seed << ", measure " << i;
            ASSERT_GT(length, 30000);
            // Left after a random part of it, often within a few samples of its end.
            const bool last = i == 11;
            const int32_t r = static_cast<int32_t>(rng() % 4);
            int32_t cut = r == 0   ? static_cast<int32_t>(rng() % (length + 1))
                          : r == 1 ? length - static_cast<int32_t>(rng() % 20)
                          : r == 2 ? static_cast<int32_t>(rng() % 40)
                                   : length;
            if (last && c.untilTheEnd) cut = length;
            for (int32_t at = 0; at < cut; at += c.piece)
                renderBlock(pieces, std::min(at + c.piece, cut));
            ASSERT_EQ(std::memcmp(pieces.mixBuffer.get(), whole.mixBuffer.get(),
                                  static_cast<size_t>(std::max(cut, 0))),
                      0)
                << "seed " << c.seed << ", pieces of " << c.piece << ", measure " << i
                << " handed out up to " << cut << " of " << length;
        }
        if (!c.untilTheEnd) renderBlock(pieces, pieces.samplesLeft);
        finishBlocks(pieces);
        two.expectSameVoiceBuffers("seed " + std::to_string(c.seed) + ", ");
    }
}

// A block that is not handed out any further is finished by idle calls, a few samples at a time,
// leaving the buffers as its whole rendering does.
TEST(RenderPieces, IdleCallsFinishALeftBlock) {
    std::mt19937 rng(11);
    TwoRenders two;
    for (int i = 0; i < 3; ++i) {
        two.begin(randomMeasure(rng));
        renderBlock(two.pieces, 100);
        for (int call = 0; call < 20000; ++call)
            renderPending(two.pieces, 7);
    }
    two.expectSameVoiceBuffers("");
}

} // namespace
