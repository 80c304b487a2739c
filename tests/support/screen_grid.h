// Reading the frame buffer back as text, for tests: every visible 8 x 16 cell is matched against
// the font and reported as (character, foreground, background), so a test can say "row 1,
// column 47 shows 0001 in colour 14 on 6".
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "gfx/draw.h"

// A cell that is not one opaque glyph in two palette colours (a panel line, a half-covered
// cell, a colour outside the palette) reads as this character.
constexpr char NOT_TEXT = '~';

struct GridCell {
    char ch = NOT_TEXT;
    int fg = -1; // -1 when the cell has a single colour (a space: only the background shows)
    int bg = -1;
    bool text = false; // matched a glyph
    int glyph = -1;    // its index in the font
};

class ScreenGrid {
  public:
    ScreenGrid(const FrameBuffer& frame, const Palette& palette);

    const GridCell& cellAt(int row, int column) const { return cells_[row][column]; }
    // The 80 characters of a text row. Characters the font lacks were drawn as "A" and read so.
    // "B" and "8" share one glyph. It reads as "8" right after a digit, "-", or one of the
    // number prefixes v, m, V, M, or when the last non-blank cell before it is a digit and no
    // digit follows it; otherwise as "B". So "0008", "v88", "7  8  9" and the notes "B3" and
    // "C3 B1" read right, and "808" reads "B08". showsText compares glyphs and has no such doubt.
    std::string rowText(int row) const;
    std::string text(int row, int column, int length) const;
    // All 25 rows, one per line, for failure messages.
    std::string dump() const;

  private:
    GridCell cells_[TEXT_ROWS][TEXT_COLUMNS];
};

// Passes when `text` stands at (row, column) with these colours; a space only checks the
// background. The message shows what is there instead.
testing::AssertionResult showsText(const ScreenGrid& grid, int row, int column,
                                   std::string_view text, int fg, int bg);

// Palette index of a pixel, or -1 when its value is in no palette entry.
int pixelColour(const FrameBuffer& frame, const Palette& palette, int x, int y);

// Counts the pixels of colour `colour` in the rectangle x0..x1, y0..y1 (inclusive).
int countPixels(const FrameBuffer& frame, const Palette& palette, int x0, int y0, int x1, int y1,
                int colour);

// A fresh black buffer with the program's palette and glyph map, and a canvas over them.
struct TestScreen {
    TestScreen() = default;
    TestScreen(const TestScreen&) = delete; // the canvas refers to the members
    TestScreen& operator=(const TestScreen&) = delete;

    std::unique_ptr<FrameBuffer> frame = makeFrameBuffer();
    Palette palette = makePalette();
    GlyphMap glyphs = makeGlyphMap();
    Canvas canvas{*frame, palette, glyphs};

    ScreenGrid grid() const { return ScreenGrid(*frame, palette); }
    int colourAt(int x, int y) const { return pixelColour(*frame, palette, x, y); }
};
