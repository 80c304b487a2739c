#include "gfx/draw.h"

#include <algorithm>
#include <cstdint>

void drawText(Canvas& canvas, int row, int column, std::string_view text, int foreground,
              int background) {
    if (row < 0 || row >= BUFFER_TEXT_ROWS) return;
    const uint32_t fg = canvas.palette.colours[foreground & 15];
    const uint32_t bg = canvas.palette.colours[background & 15];
    // Only the characters whose cells lie in columns 0 to 79 are drawn; 64-bit arithmetic keeps
    // a huge column or text length from wrapping around.
    const int64_t first = std::max<int64_t>(0, -static_cast<int64_t>(column));
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(text.size()),
                                           static_cast<int64_t>(TEXT_COLUMNS) - column);
    uint32_t* const rowPixels = canvas.frame.pixels + row * CELL_HEIGHT * FRAME_WIDTH;
    for (int64_t i = first; i < last; ++i) {
        const uint8_t* glyph =
            FONT_BITMAP.data() + glyphOffset(canvas.glyphs, static_cast<unsigned char>(text[i]));
        uint32_t* cell = rowPixels + (column + i) * CELL_WIDTH;
        // Pixel rows 2r and 2r + 1 both come from font row r: one test per font pixel, two stores.
        for (int r = 0; r < FONT_HEIGHT; ++r) {
            const uint8_t* fontRow = glyph + r * FONT_WIDTH;
            uint32_t* upper = cell + 2 * r * FRAME_WIDTH;
            uint32_t* lower = upper + FRAME_WIDTH;
            for (int px = 0; px < CELL_WIDTH; ++px) {
                const uint32_t value = fontRow[px] != 0 ? fg : bg;
                upper[px] = value;
                lower[px] = value;
            }
        }
    }
}

namespace {

void setPixel(Canvas& canvas, int64_t x, int64_t y, uint32_t value) {
    if (x >= 0 && x < FRAME_WIDTH && y >= 0 && y < FRAME_HEIGHT)
        canvas.frame.pixels[y * FRAME_WIDTH + x] = value;
}

} // namespace

void drawFrame(Canvas& canvas, int x, int y, int width, int height, int colour) {
    const uint32_t value = canvas.palette.colours[colour & 15];
    const int64_t left = x;
    const int64_t right = left + width - 1;
    const int64_t top = y;
    const int64_t bottom = top + height - 1;
    if (height > 2) {
        // Rows outside the buffer are skipped without looping through them.
        const int64_t from = std::max<int64_t>(top + 1, 0);
        const int64_t to = std::min<int64_t>(bottom - 1, FRAME_HEIGHT - 1);
        for (int64_t r = from; r <= to; ++r) {
            setPixel(canvas, left, r, value);
            setPixel(canvas, right, r, value);
        }
    }
    if (width > 0) {
        const int64_t from = std::max<int64_t>(left, 0);
        const int64_t to = std::min<int64_t>(right, FRAME_WIDTH - 1);
        for (int64_t c = from; c <= to; ++c) {
            setPixel(canvas, c, top, value);
            setPixel(canvas, c, bottom, value);
        }
    }
}
