// Frame buffer, palette, font and the two drawing primitives.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "support/screen_grid.h"

namespace {

// Every pixel outside the rectangle x0..x1, y0..y1 (inclusive) is still 0.
bool blackOutside(const FrameBuffer& frame, int x0, int y0, int x1, int y1) {
    for (int y = 0; y < FRAME_HEIGHT; ++y)
        for (int x = 0; x < FRAME_WIDTH; ++x)
            if ((x < x0 || x > x1 || y < y0 || y > y1) && frame.at(x, y) != 0) return false;
    return true;
}

TEST(FrameBuffer, NewBufferIsAllBlack) {
    const auto frame = makeFrameBuffer();
    for (uint32_t p : frame->pixels)
        ASSERT_EQ(p, 0u);
}

TEST(Palette, EntriesAreRedGreenBlueBytes) {
    const Palette p = makePalette();
    const uint32_t expected[PALETTE_SIZE] = {
        0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x600060, 0x604000, 0xA0A0A0,
        0x505050, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    for (int i = 0; i < PALETTE_SIZE; ++i)
        EXPECT_EQ(p.colours[i], expected[i]) << "entry " << i;
}

TEST(GlyphMap, OffsetIsEightTimesThePositionInTheGlyphString) {
    const GlyphMap map = makeGlyphMap();
    for (int i = 0; i < GLYPH_COUNT; ++i)
        EXPECT_EQ(map.offsets[static_cast<unsigned char>(GLYPH_CHARS[i])], 8 * i) << GLYPH_CHARS[i];
    const std::pair<char, int> named[] = {{'A', 0}, {'a', 208}, {'0', 416}, {'.', 496}, {' ', 568}};
    for (auto [c, offset] : named)
        EXPECT_EQ(glyphOffset(map, c), offset) << c;
    // Not in the font: looked up as "A".
    for (char c : {':', '\0', '\x7f', '\xff', '@', '_'})
        EXPECT_EQ(glyphOffset(map, c), 0) << int(c);
}

TEST(Font, GlyphPlacesAfterTheLastAreEmptyAndSpaceIsBlank) {
    for (int r = 0; r < FONT_HEIGHT; ++r)
        for (int x = 568; x < FONT_WIDTH; ++x)
            EXPECT_EQ(FONT_BITMAP[r * FONT_WIDTH + x], 0) << "row " << r << " x " << x;
}

TEST(Font, RowBytesUnpackLeftmostPixelFirst) {
    // Glyph 68 "/" row 0 is 02: only the pixel second from the right; "M" row 0 is 86.
    const uint8_t slashRow0[8] = {0, 0, 0, 0, 0, 0, 1, 0};
    const uint8_t mRow0[8] = {1, 0, 0, 0, 0, 1, 1, 0};
    EXPECT_EQ(std::memcmp(&FONT_BITMAP[544], slashRow0, 8), 0);
    EXPECT_EQ(std::memcmp(&FONT_BITMAP[96], mRow0, 8), 0);
    // "g" reaches its last row (FC), "j" too (78).
    const uint8_t gRow7[8] = {1, 1, 1, 1, 1, 1, 0, 0};
    EXPECT_EQ(std::memcmp(&FONT_BITMAP[7 * FONT_WIDTH + 256], gRow7, 8), 0);
}

TEST(DrawText, LetterAFillsItsCellWithDoubledFontRows) {
    TestScreen s;
    drawText(s.canvas, 0, 0, "A", 15, 0);
    const uint8_t rows[8] = {0x30, 0x78, 0xCC, 0xFC, 0xCC, 0xCC, 0xCC, 0x00};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool set = (rows[y / 2] >> (7 - x)) & 1;
            EXPECT_EQ(s.colourAt(x, y), set ? 15 : 0) << "pixel " << x << "," << y;
        }
    // Rows 0 and 1: columns 2 and 3 only.
    EXPECT_EQ(countPixels(*s.frame, s.palette, 0, 0, 7, 1, 15), 4);
    EXPECT_EQ(s.colourAt(2, 1), 15);
    EXPECT_EQ(s.colourAt(4, 0), 0);
}

TEST(DrawText, CharactersOutsideTheFontAreDrawnAsA) {
    TestScreen a, other;
    drawText(a.canvas, 3, 5, "AAAA", 12, 4);
    drawText(other.canvas, 3, 5, ":@_\xe9", 12, 4);
    EXPECT_EQ(std::memcmp(a.frame->pixels, other.frame->pixels, sizeof a.frame->pixels), 0);
    EXPECT_EQ(other.grid().text(3, 5, 4), "AAAA");
}

TEST(DrawText, SpaceInTheBottomRightCellFillsExactlyThatCell) {
    TestScreen s;
    drawText(s.canvas, 24, 79, " ", 0, 8);
    EXPECT_EQ(countPixels(*s.frame, s.palette, 632, 384, 639, 399, 8), 8 * 16);
    EXPECT_TRUE(blackOutside(*s.frame, 632, 384, 639, 399));
}

TEST(DrawText, ThreeCharactersAtColumnTenCoverPixels80To103) {
    TestScreen s;
    drawText(s.canvas, 2, 10, "   ", 0, 7);
    EXPECT_EQ(countPixels(*s.frame, s.palette, 80, 32, 103, 47, 7), 24 * 16);
    EXPECT_TRUE(blackOutside(*s.frame, 80, 32, 103, 47));
}

TEST(DrawText, EmptyStringDrawsNothing) {
    TestScreen s;
    drawText(s.canvas, 0, 0, "", 15, 15);
    EXPECT_TRUE(blackOutside(*s.frame, 0, 0, -1, -1));
}

TEST(DrawText, EveryGlyphReadsBackAsItsCharacter) {
    TestScreen s;
    drawText(s.canvas, 5, 0, std::string(GLYPH_CHARS).substr(0, 71), 14, 1);
    const ScreenGrid g = s.grid();
    EXPECT_EQ(g.text(5, 0, 71), std::string(GLYPH_CHARS).substr(0, 71));
    EXPECT_TRUE(showsText(g, 5, 0, "ABC", 14, 1));
}

TEST(DrawText, CellsOffTheBufferAreSkippedAndTheRestDrawn) {
    TestScreen s;
    // Starts two columns left of the buffer: "AB" skipped, "CD" drawn in columns 0 and 1.
    drawText(s.canvas, 0, -2, "ABCD", 15, 0);
    EXPECT_EQ(s.grid().text(0, 0, 3), "CD ");
    // Runs past column 79: "X" in 79, the rest skipped instead of wrapping onto the next row.
    drawText(s.canvas, 2, 79, "XYZ", 15, 0);
    EXPECT_EQ(s.grid().text(2, 79, 1), "X");
    EXPECT_EQ(s.grid().text(3, 0, 2), "  ");
    EXPECT_EQ(s.colourAt(0, 48), 0);
    // Text rows 25 to 29 exist in the buffer (not shown); row 30 and beyond do not.
    drawText(s.canvas, 29, 0, "A", 15, 0);
    EXPECT_EQ(s.frame->at(2, 29 * 16), s.palette.colours[15]);
    const std::string huge(100000, 'W');
    for (int row : {-1, 30, INT_MIN, INT_MAX})
        for (int column : {INT_MIN, -100000, 0, 79, 80, INT_MAX})
            drawText(s.canvas, row, column, huge, 15, 0);
    // Colour indices out of range are taken modulo 16.
    drawText(s.canvas, 10, 0, "AA", 16 + 12, -1);
    EXPECT_TRUE(showsText(s.grid(), 10, 0, "AA", 12, 15));
}

TEST(DrawFrame, TenTwentyFiveByFourSetsFourteenPixels) {
    TestScreen s;
    drawFrame(s.canvas, 10, 20, 5, 4, 12);
    EXPECT_EQ(countPixels(*s.frame, s.palette, 0, 0, 639, 479, 12), 14);
    for (int x = 10; x <= 14; ++x) {
        EXPECT_EQ(s.colourAt(x, 20), 12);
        EXPECT_EQ(s.colourAt(x, 23), 12);
    }
    for (int y : {21, 22}) {
        EXPECT_EQ(s.colourAt(10, y), 12);
        EXPECT_EQ(s.colourAt(14, y), 12);
    }
}

TEST(DrawFrame, SmallHeightsAndWidths) {
    struct Case {
        int width, height, pixels;
    };
    const Case cases[] = {
        {5, 2, 10}, // two lines, no sides
        {5, 1, 5},  // top and bottom coincide
        {1, 4, 4},  // one column: the sides coincide
        {0, 4, 4},  // no lines, but the sides are drawn at x and x - 1
        {5, 0, 10}, // bottom line above the top one, at y - 1
        {-3, -3, 0},
    };
    for (const Case& c : cases) {
        TestScreen s;
        drawFrame(s.canvas, 100, 100, c.width, c.height, 9);
        EXPECT_EQ(countPixels(*s.frame, s.palette, 0, 0, 639, 479, 9), c.pixels)
            << c.width << " x " << c.height;
    }
}

TEST(DrawFrame, PartlyOffTheBufferDrawsOnlyTheVisiblePart) {
    TestScreen s;
    drawFrame(s.canvas, -5, -5, 20, 20, 10);
    // Right side x = 14 for y 0..13, bottom line y = 14 for x 0..14.
    EXPECT_EQ(countPixels(*s.frame, s.palette, 0, 0, 639, 479, 10), 14 + 15);
    TestScreen t;
    drawFrame(t.canvas, 630, 470, 100, 100, 10);
    EXPECT_EQ(countPixels(*t.frame, t.palette, 0, 0, 639, 479, 10), 10 + 9);
    for (int v : {INT_MIN, -1000000, 1000000, INT_MAX})
        for (int size : {INT_MIN, 3, INT_MAX}) {
            drawFrame(t.canvas, v, 0, size, size, 3);
            drawFrame(t.canvas, 0, v, size, size, 3);
            drawFrame(t.canvas, v, v, size, size, 3);
        }
}

} // namespace
