/*
 * Turns each text cell of a frame buffer back into a character by packing its pixels into 64 bits
 * and looking them up in a table made from the font. The ScreenGrid constructor reads the whole
 * screen once, then uses neighbouring cells to tell "8" from "B", which look alike. Later changes
 * to the frame do not reach the grid. showsText avoids that guess by comparing glyph indices,
 * taken from the same table for the screen and for the expected text.
 */
#include "support/screen_grid.h"

#include <unordered_map>

namespace {

// An 8 x 8 glyph as 64 bits, bit 8 * row + column set where the font pixel is 1.
using GlyphBits = uint64_t;

// The font is one strip with its glyphs side by side, 8 pixels each. Row 2, column 3 of a glyph
// sets bit 8 * 2 + 3 = 19.
GlyphBits bitsOf(int glyph) {
    GlyphBits bits = 0;
    for (int r = 0; r < FONT_HEIGHT; ++r)
        for (int px = 0; px < 8; ++px)
            if (FONT_BITMAP[r * FONT_WIDTH + 8 * glyph + px] != 0)
                bits |= GlyphBits{1} << (8 * r + px);
    return bits;
}

// Glyph index by bits; the first of two equal glyphs ("B" before "8") wins.
const std::unordered_map<GlyphBits, int>& glyphsByBits() {
    static const std::unordered_map<GlyphBits, int> table = [] {
        std::unordered_map<GlyphBits, int> t;
        // emplace leaves an existing key alone, which is what makes the lower index win; assigning
        // through [] would let the later glyph replace it.
        for (int g = 0; g < GLYPH_COUNT; ++g)
            t.emplace(bitsOf(g), g);
        return t;
    }();
    return table;
}

// If two palette entries hold the same value, the lower index is reported.
int paletteIndex(const Palette& palette, uint32_t value) {
    for (int i = 0; i < PALETTE_SIZE; ++i)
        if (palette.colours[i] == value) return i;
    return -1;
}

GridCell readCell(const FrameBuffer& frame, const Palette& palette, int row, int column) {
    const int x0 = column * CELL_WIDTH;
    const int y0 = row * CELL_HEIGHT;
    // The top-left pixel may be ink or background; which one it is shows only when the bits are
    // looked up.
    const uint32_t first = frame.at(x0, y0);
    uint32_t second = first;
    bool twoColours = false;
    GlyphBits bits = 0; // set where the pixel is `second`
    bool doubled = true;
    for (int k = 0; k < CELL_HEIGHT; ++k) {
        for (int px = 0; px < CELL_WIDTH; ++px) {
            const uint32_t v = frame.at(x0 + px, y0 + k);
            if (v != first) {
                if (!twoColours) {
                    second = v;
                    twoColours = true;
                } else if (v != second) {
                    // A third colour rules out a glyph, so the rest of the cell need not be read.
                    return GridCell{NOT_TEXT, paletteIndex(palette, second),
                                    paletteIndex(palette, first), false, -1};
                }
            }
            // A glyph's 8 rows fill 16 pixel rows, each drawn twice, so an odd row must repeat the
            // row above it.
            if (k % 2 == 1 && v != frame.at(x0 + px, y0 + k - 1)) doubled = false;
            // Only even rows give bits, and 4 * k is then 8 times the font row: k = 6 is font row
            // 3, bits 24 to 31.
            if (k % 2 == 0 && twoColours && v == second) bits |= GlyphBits{1} << (4 * k + px);
        }
    }
    const int a = paletteIndex(palette, first);
    const int b = paletteIndex(palette, second);
    // A solid cell reads as a space with the last glyph's index. For showsText to accept it,
    // glyphOf(' ') must give that same index.
    if (!twoColours)
        return a >= 0 ? GridCell{' ', -1, a, true, GLYPH_COUNT - 1} : GridCell{NOT_TEXT, -1, a};
    const auto& table = glyphsByBits();
    if (doubled && a >= 0 && b >= 0) {
        // The direct match takes `first` as the background. When a glyph's ink covers the top-left
        // pixel, `first` is the ink and the bits come out inverted, so the second lookup uses the
        // complement and swaps the colours.
        if (auto it = table.find(bits); it != table.end())
            return GridCell{GLYPH_CHARS[it->second], b, a, true, it->second};
        if (auto it = table.find(~bits); it != table.end())
            return GridCell{GLYPH_CHARS[it->second], a, b, true, it->second};
    }
    // Mostly a frame line over a fill: call the fill the background.
    return GridCell{NOT_TEXT, b, a, false, -1};
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The glyph a character is drawn with, as readCell reports it (so "8" gives the glyph of "B").
int glyphOf(char c) {
    static const GlyphMap map = makeGlyphMap();
    // glyphOffset counts in pixels along the font strip, so dividing by 8 gives the glyph index
    // that bitsOf expects.
    return glyphsByBits().at(bitsOf(glyphOffset(map, static_cast<unsigned char>(c)) / 8));
}

} // namespace

ScreenGrid::ScreenGrid(const FrameBuffer& frame, const Palette& palette) {
    for (int r = 0; r < TEXT_ROWS; ++r)
        for (int c = 0; c < TEXT_COLUMNS; ++c)
            cells_[r][c] = readCell(frame, palette, r, c);
    // Then settle "B" or "8" from the cells around it.
    for (int r = 0; r < TEXT_ROWS; ++r)
        for (int c = 1; c < TEXT_COLUMNS; ++c) {
            // Cells are settled from left to right, so an "8" just decided counts as a digit for
            // the next cell: in "vBB" the first B changes because of the v, the second because of
            // the new 8. Column 0 has nothing before it and keeps its "B".
            if (cells_[r][c].ch != 'B') continue;
            const char before = cells_[r][c - 1].ch;
            if (isDigit(before) || before == '-' || before == 'v' || before == 'm' ||
                before == 'V' || before == 'M') {
                cells_[r][c].ch = '8';
                continue;
            }
            int p = c - 1;
            while (p > 0 && cells_[r][p].ch == ' ')
                --p;
            const bool digitAfter = c + 1 < TEXT_COLUMNS && isDigit(cells_[r][c + 1].ch);
            // In "7  B  9" the scan stops at 7 and a blank follows the B, so it becomes 8. In "C3
            // B1" the digit after the B keeps it a note name.
            if (isDigit(cells_[r][p].ch) && !digitAfter) cells_[r][c].ch = '8';
        }
}

std::string ScreenGrid::rowText(int row) const {
    return text(row, 0, TEXT_COLUMNS);
}

// Only the right end is clipped: text(0, 78, 5) gives two characters. The row and the starting
// column must be on the grid.
std::string ScreenGrid::text(int row, int column, int length) const {
    std::string s;
    for (int c = column; c < column + length && c < TEXT_COLUMNS; ++c)
        s += cells_[row][c].ch;
    return s;
}

std::string ScreenGrid::dump() const {
    std::string s;
    for (int r = 0; r < TEXT_ROWS; ++r) {
        if (r < 10) s += ' ';
        s += std::to_string(r) + " |" + rowText(r) + "|\n";
    }
    return s;
}

testing::AssertionResult showsText(const ScreenGrid& grid, int row, int column,
                                   std::string_view text, int fg, int bg) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = column + static_cast<int>(i);
        // cellAt indexes without a bounds check, so the position is tested first. An off-screen
        // position fails the assertion instead of reading outside the array.
        if (row < 0 || row >= TEXT_ROWS || c < 0 || c >= TEXT_COLUMNS)
            return testing::AssertionFailure() << "cell (" << row << ", " << c << ") is off screen";
        const GridCell& cell = grid.cellAt(row, c);
        // readCell reports no foreground for a blank cell, so comparing `fg` for a space would
        // fail.
        const bool ok =
            cell.glyph == glyphOf(text[i]) && cell.bg == bg && (text[i] == ' ' || cell.fg == fg);
        if (!ok)
            return testing::AssertionFailure()
                   << "row " << row << ", column " << c << ": expected '" << text[i] << "' in "
                   << fg << " on " << bg << ", found '" << cell.ch << "' in " << cell.fg << " on "
                   << cell.bg << "; the row reads |" << grid.rowText(row) << "|";
    }
    return testing::AssertionSuccess();
}

int pixelColour(const FrameBuffer& frame, const Palette& palette, int x, int y) {
    return paletteIndex(palette, frame.at(x, y));
}

// Since pixelColour gives -1 for values outside the palette, passing -1 as `colour` counts those
// pixels. A rectangle whose end lies before its start counts 0.
int countPixels(const FrameBuffer& frame, const Palette& palette, int x0, int y0, int x1, int y1,
                int colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (pixelColour(frame, palette, x, y) == colour) ++n;
    return n;
}
