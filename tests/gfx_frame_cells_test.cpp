// Drawing kept per cell: a screen drawn again frame after frame through a canvas with cells
// comes out pixel for pixel as drawn straight into a buffer, and the changed areas name every
// pixel that changed.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gfx/dialog_glyphs.h"
#include "gfx/draw.h"
#include "gfx/frame_cells.h"
#include "gfx/panel.h"

namespace {

using Drawing = std::function<void(Canvas&)>;

struct Pair {
    Palette palette = makePalette();
    GlyphMap glyphs = makeGlyphMap();
    std::unique_ptr<FrameBuffer> straight = makeFrameBuffer();
    std::unique_ptr<FrameBuffer> kept = makeFrameBuffer();
    std::unique_ptr<FrameBuffer> before = makeFrameBuffer();
    std::unique_ptr<FrameCells> cells = makeFrameCells();
    Canvas straightCanvas{*straight, palette, glyphs};
    Canvas keptCanvas{*kept, palette, glyphs, nullptr, cells.get()};
    std::vector<FrameRect> areas;

    // Draws one frame both ways; `clear` first clears both buffers. Returns the changed areas.
    const std::vector<FrameRect>& frame(const Drawing& draw, bool clear = false) {
        *before = *kept;
        if (clear) {
            std::fill(std::begin(straight->pixels), std::end(straight->pixels), 0u);
            clearCells(*cells, *kept);
        }
        draw(straightCanvas);
        draw(keptCanvas);
        finishCells(*cells, *kept);
        takeChangedAreas(*cells, areas);
        return areas;
    }

    // Pixels that changed since the frame before but lie in no area.
    int unnamedChanges() const {
        int unnamed = 0;
        for (int y = 0; y < FRAME_HEIGHT; ++y)
            for (int x = 0; x < FRAME_WIDTH; ++x) {
                if (kept->at(x, y) == before->at(x, y)) continue;
                bool inside = false;
                for (const FrameRect& a : areas)
                    inside =
                        inside || (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height);
                unnamed += !inside;
            }
        return unnamed;
    }

    bool same() const {
        return std::equal(std::begin(straight->pixels), std::end(straight->pixels),
                          std::begin(kept->pixels));
    }
};

void screen(Canvas& c, int markStep, bool prompt) {
    drawPanel(c, 0, 4, 60, 11, "Tracker View", 10, 2);
    drawText(c, 6, 2, "Voice 1", 10, 2);
    drawText(c, 7, 12 + 3 * markStep, "   ", 15, 15);
    drawDialogText(c, 24, 61, "PLAY 0001 00:0" + std::to_string(markStep) + ".1", 18, 15, 1);
    if (prompt) {
        drawPanel(c, 25, 10, 10, 3, "Volume", 15, 1);
        drawText(c, 11, 27, "42", 15, 1);
    }
}

TEST(FrameCells, FramesComeOutAsDrawnStraightAndNameWhatChanged) {
    Pair p;
    const struct {
        const char* what;
        Drawing draw;
        bool clear;
        bool changes;
    } frames[] = {
        {"first screen", [](Canvas& c) { screen(c, 0, false); }, false, true},
        {"the same again", [](Canvas& c) { screen(c, 0, false); }, false, false},
        {"the mark moves", [](Canvas& c) { screen(c, 1, false); }, false, true},
        {"a box over the panel's lines", [](Canvas& c) { screen(c, 1, true); }, false, true},
        {"the box again", [](Canvas& c) { screen(c, 1, true); }, false, false},
        {"the box gone", [](Canvas& c) { screen(c, 1, false); }, false, true},
        {"lines over cells nothing else draws",
         [](Canvas& c) {
             screen(c, 1, false);
             drawFrame(c, 500, 300, 40, 20, 12);
         },
         false, true},
        // What lies under them is not known, so their cells count as changed every time.
        {"the same lines again, drawn at once over what is there",
         [](Canvas& c) {
             screen(c, 1, false);
             drawFrame(c, 500, 300, 40, 20, 12);
         },
         false, true},
        {"text over a line, then a line over text",
         [](Canvas& c) {
             screen(c, 1, false);
             drawFrame(c, 500, 300, 40, 20, 12);
             drawText(c, 19, 63, "ab", 3, 4);
             drawFrame(c, 8, 100, 300, 3, 14);
         },
         false, true},
        {"lines half outside the buffer, text in the rows never shown",
         [](Canvas& c) {
             drawFrame(c, -5, -3, 30, 40, 9);
             drawFrame(c, 620, 470, 40, 40, 9);
             drawText(c, 29, 78, "xyz", 1, 2);
             drawDialogSymbol(c, 28, 0, DialogSymbol::ArrowUp, 7, 0);
         },
         false, true},
        {"cleared, then the first screen", [](Canvas& c) { screen(c, 0, false); }, true, true},
    };
    for (const auto& f : frames) {
        const std::vector<FrameRect>& areas = p.frame(f.draw, f.clear);
        EXPECT_TRUE(p.same()) << f.what;
        EXPECT_EQ(p.unnamedChanges(), 0) << f.what;
        EXPECT_EQ(!areas.empty(), f.changes) << f.what;
    }
}

// The playhead moving changes two cells of three in a row and the clock: only those are named.
TEST(FrameCells, AMovingMarkNamesOnlyItsCells) {
    Pair p;
    p.frame([](Canvas& c) { screen(c, 0, false); });
    const std::vector<FrameRect>& areas = p.frame([](Canvas& c) { screen(c, 1, false); });
    int pixels = 0;
    for (const FrameRect& a : areas)
        pixels += a.width * a.height;
    // Steps 0 and 1 (six cells) and one digit of the clock.
    EXPECT_EQ(pixels, 7 * CELL_WIDTH * CELL_HEIGHT);
    EXPECT_EQ(areas.front(),
              (FrameRect{12 * CELL_WIDTH, 7 * CELL_HEIGHT, 6 * CELL_WIDTH, CELL_HEIGHT}));
}

// Runs of the same columns in rows below each other are one area.
TEST(FrameCells, AreasJoinDownwards) {
    Pair p;
    const std::vector<FrameRect>& areas = p.frame([](Canvas& c) {
        for (int row = 3; row < 6; ++row)
            drawText(c, row, 10, "abc", 15, 1);
        drawText(c, 6, 10, "ab", 15, 1);
    });
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0], (FrameRect{80, 48, 24, 48}));
    EXPECT_EQ(areas[1], (FrameRect{80, 96, 16, 16}));
}

// Any mix of text, glyphs, panels and lines, in any order over many frames.
TEST(FrameCells, RandomDrawingMatchesStraightDrawing) {
    Pair p;
    std::mt19937 random(7);
    auto pick = [&](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
    };
    for (int frame = 0; frame < 300; ++frame) {
        std::vector<Drawing> calls;
        const int count = pick(0, 12);
        for (int k = 0; k < count; ++k) {
            const int row = pick(-2, 31), column = pick(-3, 82), colour = pick(0, 15);
            const int other = pick(0, 15);
            switch (pick(0, 4)) {
            case 0: {
                const std::string text(pick(0, 6), "aZ9 .?"[pick(0, 5)]);
                calls.push_back([=](Canvas& c) { drawText(c, row, column, text, colour, other); });
                break;
            }
            case 1: {
                const int w = pick(-2, 30), h = pick(-2, 12);
                calls.push_back(
                    [=](Canvas& c) { drawPanel(c, column, row, w, h, "T", colour, other); });
                break;
            }
            case 2: {
                const int x = pick(-20, 650), y = pick(-20, 490), w = pick(-3, 200),
                          h = pick(-3, 100);
                calls.push_back([=](Canvas& c) { drawFrame(c, x, y, w, h, colour); });
                break;
            }
            case 3:
                calls.push_back(
                    [=](Canvas& c) { drawDialogText(c, row, column, "a:b~c", 4, colour, other); });
                break;
            default:
                calls.push_back([=](Canvas& c) {
                    drawDialogSymbol(c, row, column, DialogSymbol::CutRight, colour, other);
                });
                break;
            }
        }
        // Often a frame repeats the one before, as the editor's frames mostly do.
        static std::vector<Drawing> last;
        if (pick(0, 2) == 0) calls = last;
        last = calls;
        p.frame([&](Canvas& c) {
            for (const Drawing& d : calls)
                d(c);
        });
        ASSERT_TRUE(p.same()) << "frame " << frame;
        ASSERT_EQ(p.unnamedChanges(), 0) << "frame " << frame;
    }
}

} // namespace
