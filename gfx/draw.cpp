/*
 * Draws text and rectangular outlines on a canvas whose output goes one of two ways: when the
 * canvas has a cell record, cells and lines are recorded there, otherwise they are painted
 * straight into the frame. The choice is made in fillCell and putLine, so the drawing code above
 * them is the same for both. Text passes through as whole cells, with glyph bits taken from a
 * table built once; outlines pass through as horizontal and vertical lines. Both are clipped
 * before they get there.
 */
#include "gfx/draw.h"

#include <algorithm>
#include <cstdint>

#include "gfx/frame_cells.h"

namespace {

// The font's glyph at x offset `offset`, each font row twice.
std::array<uint8_t, CELL_HEIGHT> fontCellBits(int32_t offset) {
    std::array<uint8_t, CELL_HEIGHT> bits{};
    for (int r = 0; r < FONT_HEIGHT; ++r) {
        const uint8_t* fontRow = FONT_BITMAP.data() + r * FONT_WIDTH + offset;
        uint8_t row = 0;
        for (int px = 0; px < CELL_WIDTH; ++px)
            if (fontRow[px] != 0) row |= static_cast<uint8_t>(0x80 >> px);
        // Font row 3, for example, fills cell rows 6 and 7. The leftmost pixel is bit 7.
        bits[2 * r] = bits[2 * r + 1] = row;
    }
    return bits;
}

// Glyphs start at multiples of 8; any other offset (a map made by hand) is worked out each time.
const std::array<uint8_t, CELL_HEIGHT>& glyphCellBits(int32_t offset,
                                                      std::array<uint8_t, CELL_HEIGHT>& spare) {
    constexpr int SLOTS = FONT_WIDTH / CELL_WIDTH;
    // Built on the first call and kept for the life of the program, so references into it stay
    // valid.
    static const auto table = [] {
        std::array<std::array<uint8_t, CELL_HEIGHT>, SLOTS> t{};
        for (int g = 0; g < SLOTS; ++g)
            t[g] = fontCellBits(g * CELL_WIDTH);
        return t;
    }();
    if (offset % CELL_WIDTH == 0 && offset / CELL_WIDTH < SLOTS) return table[offset / CELL_WIDTH];
    // The result now refers to the caller's array, so it holds only until that array is reused or
    // goes away.
    spare = fontCellBits(offset);
    return spare;
}

} // namespace

void fillCell(Canvas& canvas, int row, int column, const CellPicture& picture) {
    if (canvas.cells)
        recordCell(*canvas.cells, row, column, picture);
    else
        paintCell(canvas.frame, row, column, picture);
}

void drawText(Canvas& canvas, int row, int column, std::string_view text, int foreground,
              int background) {
    if (row < 0 || row >= BUFFER_TEXT_ROWS) return;
    // The mask keeps the index within 0 to 15, so colour 17 picks entry 1.
    const uint32_t fg = canvas.palette.colours[foreground & 15];
    const uint32_t bg = canvas.palette.colours[background & 15];
    // Only the characters whose cells lie in columns 0 to 79 are drawn; 64-bit arithmetic keeps
    // a huge column or text length from wrapping around.
    const int64_t first = std::max<int64_t>(0, -static_cast<int64_t>(column));
    // At column -3 the loop runs from character 3 up to at most character 82, which lands in
    // column 79.
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(text.size()),
                                           static_cast<int64_t>(TEXT_COLUMNS) - column);
    CellPicture picture;
    picture.foreground = fg;
    picture.background = bg;
    std::array<uint8_t, CELL_HEIGHT> spare;
    for (int64_t i = first; i < last; ++i) {
        picture.bits =
            glyphCellBits(glyphOffset(canvas.glyphs, static_cast<unsigned char>(text[i])), spare);
        fillCell(canvas, row, static_cast<int>(column + i), picture);
    }
}

namespace {

void putLine(Canvas& canvas, const PixelLine& line) {
    if (line.length <= 0) return;
    if (canvas.cells)
        recordLine(*canvas.cells, canvas.frame, line);
    else
        paintLine(canvas.frame, line);
}

} // namespace

void drawFrame(Canvas& canvas, int x, int y, int width, int height, int colour) {
    const uint32_t value = canvas.palette.colours[colour & 15];
    const int64_t left = x;
    const int64_t right = left + width - 1;
    const int64_t top = y;
    const int64_t bottom = top + height - 1;
    const auto inColumns = [](int64_t c) { return c >= 0 && c < FRAME_WIDTH; };
    const auto inRows = [](int64_t r) { return r >= 0 && r < FRAME_HEIGHT; };
    // The sides leave out the corner rows, which belong to the edges: y 10 and height 5 give side
    // rows 11 to 13. At height 2 the edges alone cover everything.
    if (height > 2) {
        // Rows outside the buffer are skipped without looping through them.
        const int64_t from = std::max<int64_t>(top + 1, 0);
        const int64_t to = std::min<int64_t>(bottom - 1, FRAME_HEIGHT - 1);
        const auto side = [&](int64_t c) {
            if (inColumns(c) && from <= to)
                putLine(canvas, PixelLine{static_cast<int32_t>(c), static_cast<int32_t>(from),
                                          static_cast<int32_t>(to - from + 1), true, value});
        };
        side(left);
        // At width 1 both sides are the same column, drawn once.
        if (right != left) side(right);
    }
    if (width > 0) {
        const int64_t from = std::max<int64_t>(left, 0);
        const int64_t to = std::min<int64_t>(right, FRAME_WIDTH - 1);
        const auto edge = [&](int64_t r) {
            if (inRows(r) && from <= to)
                putLine(canvas, PixelLine{static_cast<int32_t>(from), static_cast<int32_t>(r),
                                          static_cast<int32_t>(to - from + 1), false, value});
        };
        edge(top);
        // At height 1 the top edge is also the bottom one.
        if (bottom != top) edge(bottom);
    }
}
