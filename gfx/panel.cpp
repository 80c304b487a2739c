#include "gfx/panel.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// Box edges further than this outside the buffer are pulled in to it: every line of a panel lies
// within 10 pixels of its box, so what is visible stays the same and the pixel arithmetic below
// stays within int whatever the cell position and size.
constexpr int64_t MARGIN = 64;

int64_t clampEdge(int64_t v, int64_t limit) {
    return std::clamp<int64_t>(v, -MARGIN, limit + MARGIN);
}

} // namespace

void drawPanel(Canvas& canvas, int column, int row, int width, int height, std::string_view title,
               int foreground, int background) {
    const int64_t firstRow = std::max<int64_t>(row, 0);
    const int64_t endRow = std::min<int64_t>(int64_t{row} + height, BUFFER_TEXT_ROWS);
    const int64_t firstColumn = std::max<int64_t>(column, 0);
    const int64_t endColumn = std::min<int64_t>(int64_t{column} + width, TEXT_COLUMNS);
    static const std::string BLANKS(TEXT_COLUMNS, ' ');
    if (firstColumn < endColumn)
        for (int64_t r = firstRow; r < endRow; ++r)
            drawText(canvas, static_cast<int>(r), static_cast<int>(firstColumn),
                     std::string_view(BLANKS).substr(0, endColumn - firstColumn), foreground,
                     background);

    const int64_t left = clampEdge(int64_t{CELL_WIDTH} * column, FRAME_WIDTH);
    const int64_t top = clampEdge(int64_t{CELL_HEIGHT} * row, FRAME_HEIGHT);
    const int64_t right = clampEdge(int64_t{CELL_WIDTH} * (int64_t{column} + width), FRAME_WIDTH);
    const int64_t bottom = clampEdge(int64_t{CELL_HEIGHT} * (int64_t{row} + height), FRAME_HEIGHT);
    const int x = static_cast<int>(left);
    const int y = static_cast<int>(top);
    const int w = static_cast<int>(right - left);
    const int h = static_cast<int>(bottom - top);
    // Each pair: the second call one pixel lower and two shorter gives a line two pixels thick
    // along top and bottom and one pixel wide along the sides.
    drawFrame(canvas, x + 4, y + 4, w - 8, h - 8, foreground);
    drawFrame(canvas, x + 4, y + 5, w - 8, h - 10, foreground);
    drawFrame(canvas, x + 7, y + 9, w - 14, h - 18, foreground);
    drawFrame(canvas, x + 7, y + 10, w - 14, h - 20, foreground);

    // Drawn last so that its opaque cells break the top lines.
    const int64_t titleColumn = int64_t{column} + 2;
    if (titleColumn < TEXT_COLUMNS)
        drawText(canvas, row, static_cast<int>(titleColumn), title, foreground, background);
}
