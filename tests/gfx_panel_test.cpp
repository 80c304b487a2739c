// Panels: fill, the two double lines and the title that breaks them.
#include <gtest/gtest.h>

#include <climits>

#include "gfx/panel.h"
#include "support/screen_grid.h"

namespace {

// The panel drawPanel(2, 1, 10, 3, ...) covers pixels 16..95 x 16..63.
constexpr int X0 = 16, Y0 = 16, X1 = 95, Y1 = 63;

bool onLine(int x, int y) {
    const bool outerRow = (y == 20 || y == 21 || y == 58 || y == 59) && x >= 20 && x <= 91;
    const bool outerColumn = (x == 20 || x == 91) && y >= 20 && y <= 59;
    const bool innerRow = (y == 25 || y == 26 || y == 53 || y == 54) && x >= 23 && x <= 88;
    const bool innerColumn = (x == 23 || x == 88) && y >= 25 && y <= 54;
    return outerRow || outerColumn || innerRow || innerColumn;
}

TEST(Panel, EmptyTitleLeavesBothLinesUnbroken) {
    TestScreen s;
    drawPanel(s.canvas, 2, 1, 10, 3, "", 15, 1);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x) {
            const bool inBox = x >= X0 && x <= X1 && y >= Y0 && y <= Y1;
            const int expected = !inBox ? 0 : onLine(x, y) ? 15 : 1;
            ASSERT_EQ(s.colourAt(x, y), expected) << "pixel " << x << "," << y;
        }
}

TEST(Panel, TitleCellsAreOpaqueAndBreakTheTopLines) {
    TestScreen s;
    drawPanel(s.canvas, 2, 1, 10, 3, "Hi", 15, 1);
    // The title covers cells (1, 4) and (1, 5): pixels 32..47 x 16..31 show the letters only.
    TestScreen letters;
    drawText(letters.canvas, 1, 4, "Hi", 15, 1);
    for (int y = 16; y <= 31; ++y)
        for (int x = 32; x <= 47; ++x)
            ASSERT_EQ(s.frame->at(x, y), letters.frame->at(x, y)) << "pixel " << x << "," << y;
    // Outside the title the four top lines run on: row 20 at x 31 and x 48.
    for (int y : {20, 21, 25, 26}) {
        EXPECT_EQ(s.colourAt(31, y), 15) << y;
        EXPECT_EQ(s.colourAt(48, y), 15) << y;
    }
    // "H" (CC rows) leaves pixel column 34 of the title clear at row 20, where the line was.
    EXPECT_EQ(s.colourAt(34, 20), 1);
    EXPECT_TRUE(showsText(s.grid(), 1, 4, "Hi", 15, 1));
    EXPECT_EQ(s.grid().cellAt(1, 3).ch, NOT_TEXT);
}

TEST(Panel, GapBetweenLinesAndMarginKeepTheBackground) {
    TestScreen s;
    drawPanel(s.canvas, 2, 1, 10, 3, "", 15, 1);
    // Between the lines: rows Y+6..Y+8 and Y+H-9..Y+H-7, columns X+5, X+6, X+W-7, X+W-6.
    EXPECT_EQ(countPixels(*s.frame, s.palette, 21, 22, 90, 24, 1), 70 * 3);
    EXPECT_EQ(countPixels(*s.frame, s.palette, 21, 55, 90, 57, 1), 70 * 3);
    EXPECT_EQ(countPixels(*s.frame, s.palette, 21, 22, 22, 57, 1), 2 * 36);
    EXPECT_EQ(countPixels(*s.frame, s.palette, 89, 22, 90, 57, 1), 2 * 36);
    // Margin outside the outer line: 4 pixels on every side.
    EXPECT_EQ(countPixels(*s.frame, s.palette, X0, Y0, X1, Y0 + 3, 1), 80 * 4);
    EXPECT_EQ(countPixels(*s.frame, s.palette, X0, Y1 - 3, X1, Y1, 1), 80 * 4);
    EXPECT_EQ(countPixels(*s.frame, s.palette, X0, Y0, X0 + 3, Y1, 1), 4 * 48);
    EXPECT_EQ(countPixels(*s.frame, s.palette, X1 - 3, Y0, X1, Y1, 1), 4 * 48);
}

TEST(Panel, LaterPanelCoversAnEarlierOneWithinItsBox) {
    TestScreen s, alone;
    drawPanel(s.canvas, 0, 0, 20, 6, "Under", 12, 4);
    drawPanel(s.canvas, 3, 2, 8, 3, "Top", 15, 1);
    drawPanel(alone.canvas, 3, 2, 8, 3, "Top", 15, 1);
    for (int y = 32; y < 80; ++y)
        for (int x = 24; x < 88; ++x)
            ASSERT_EQ(s.frame->at(x, y), alone.frame->at(x, y));
}

TEST(Panel, AnyPositionAndSizeStaysInTheBuffer) {
    TestScreen s;
    const int values[] = {INT_MIN, -1000, -3, 0, 2, 79, 80, 1000, INT_MAX};
    for (int a : values)
        for (int b : values) {
            drawPanel(s.canvas, a, b, 40, 4, "Title", 15, 1);
            drawPanel(s.canvas, 10, 10, a, b, "Title", 15, 1);
            drawPanel(s.canvas, a, a, b, b, "Title", 15, 1);
        }
    // A panel hanging over the left and top edges still shows its right and bottom lines.
    TestScreen t;
    drawPanel(t.canvas, -2, -1, 5, 3, "", 15, 1);
    const int right = 8 * 3 - 5, bottom = 16 * 2 - 5;
    EXPECT_EQ(t.colourAt(right, 10), 15);
    EXPECT_EQ(t.colourAt(10, bottom), 15);
    EXPECT_EQ(t.colourAt(10, bottom - 5), 15); // inner bottom line
}

} // namespace
