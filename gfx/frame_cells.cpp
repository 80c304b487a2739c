/*
 * Records pictures and lines per text cell during a frame, then repaints only the cells whose
 * content differs from what the buffer already shows. recordCell and recordLine fill this frame's
 * state, finishCells compares it with the shown state, paints and swaps the line lists, and
 * takeChangedAreas turns the changed marks into rectangles. Cells name their lines by position in
 * a frame's list, so those numbers mean something only beside the right list. finishCells must
 * therefore run once drawing is done and before the areas are taken.
 */
#include "gfx/frame_cells.h"

#include <algorithm>
#include <cstring>

namespace {

int cellIndex(int row, int column) {
    return row * TEXT_COLUMNS + column;
}

// The part of a line inside cell i.
void paintLineInCell(FrameBuffer& frame, const PixelLine& line, int i) {
    // Undoes cellIndex: cell 165 is row 2, column 5, so its top-left pixel is (40, 32).
    const int x0 = i % TEXT_COLUMNS * CELL_WIDTH;
    const int y0 = i / TEXT_COLUMNS * CELL_HEIGHT;
    if (line.vertical) {
        // Clips to the cell: a line from y = 20 of length 30 covers 20 to 49, of which the cell at
        // y0 = 32 gets 32 to 47.
        const int from = std::max(line.y, y0);
        const int to = std::min(line.y + line.length, y0 + CELL_HEIGHT);
        for (int y = from; y < to; ++y)
            frame.at(line.x, y) = line.value;
    } else {
        const int from = std::max(line.x, x0);
        const int to = std::min(line.x + line.length, x0 + CELL_WIDTH);
        for (int x = from; x < to; ++x)
            frame.at(x, line.y) = line.value;
    }
}

// Calls visit(i) for every cell the line crosses.
template <typename Visit> void forCellsOf(const PixelLine& line, Visit visit) {
    if (line.vertical) {
        const int column = line.x / CELL_WIDTH;
        // The last row comes from the line's last pixel, hence the - 1: y = 20 with length 30 ends
        // at 49 and visits rows 1 to 3. A length of 0 could still visit a cell, so recordLine
        // turns such lines away first.
        for (int row = line.y / CELL_HEIGHT; row <= (line.y + line.length - 1) / CELL_HEIGHT; ++row)
            visit(cellIndex(row, column));
    } else {
        const int row = line.y / CELL_HEIGHT;
        for (int column = line.x / CELL_WIDTH; column <= (line.x + line.length - 1) / CELL_WIDTH;
             ++column)
            visit(cellIndex(row, column));
    }
}

void paintDrawnCell(FrameCells& cells, FrameBuffer& frame, int i) {
    // The opaque picture goes first, then the lines in drawing order, so a later line wins where
    // two cross. The indices refer to this frame's list, so this has to run before finishCells
    // swaps the lists.
    paintCell(frame, i / TEXT_COLUMNS, i % TEXT_COLUMNS, cells.picture[i]);
    const CellLines& over = cells.cellLines[i];
    for (int k = 0; k < over.count; ++k)
        paintLineInCell(frame, cells.lines[over.index[k]], i);
}

} // namespace

std::unique_ptr<FrameCells> makeFrameCells() {
    return std::make_unique<FrameCells>();
}

void paintCell(FrameBuffer& frame, int row, int column, const CellPicture& picture) {
    uint32_t* out = frame.pixels + row * CELL_HEIGHT * FRAME_WIDTH + column * CELL_WIDTH;
    // For each row byte, all ones where its pixels are set: a row is then a few vector
    // operations, without a branch or a shift per pixel.
    using RowMask = std::array<uint32_t, CELL_WIDTH>;
    static const std::array<RowMask, 256> MASKS = [] {
        std::array<RowMask, 256> masks{};
        for (unsigned b = 0; b < 256; ++b)
            for (int px = 0; px < CELL_WIDTH; ++px)
                masks[b][px] = (b >> (7 - px)) & 1 ? ~0u : 0u;
        return masks;
    }();
    const uint32_t bg = picture.background;
    // XOR picks the colour without a branch: bg ^ flip is the foreground where the mask is all
    // ones, and bg ^ 0 stays the background elsewhere.
    const uint32_t flip = picture.foreground ^ bg;
    // Made aside and copied, so the compiler need not fear `out` aliasing the table.
    uint32_t pixels[CELL_WIDTH];
    for (int k = 0; k < CELL_HEIGHT; ++k, out += FRAME_WIDTH) {
        // Equal neighbouring row bytes reuse the pixels already built, as with doubled font rows.
        // The k == 0 test comes first so that bits[-1] is not read.
        if (k == 0 || picture.bits[k] != picture.bits[k - 1]) {
            const RowMask& mask = MASKS[picture.bits[k]];
            for (int px = 0; px < CELL_WIDTH; ++px)
                pixels[px] = bg ^ (flip & mask[px]);
        }
        std::memcpy(out, pixels, sizeof pixels);
    }
}

void paintLine(FrameBuffer& frame, const PixelLine& line) {
    for (int32_t k = 0; k < line.length; ++k) {
        if (line.vertical)
            frame.at(line.x, line.y + k) = line.value;
        else
            frame.at(line.x + k, line.y) = line.value;
    }
}

void recordCell(FrameCells& cells, int row, int column, const CellPicture& picture) {
    const int i = cellIndex(row, column);
    // The picture covers the whole cell, and with it every line drawn there before.
    cells.state[i] = CELL_DRAWN;
    cells.picture[i] = picture;
    // The dropped lines stay in the frame's list, since other cells may still name them; only this
    // cell forgets them.
    cells.cellLines[i].count = 0;
}

void recordLine(FrameCells& cells, FrameBuffer& frame, const PixelLine& line) {
    if (line.length <= 0) return;
    // Taken before the push, this is the new line's own position, shared by all the cells it
    // crosses.
    const size_t index = cells.lines.size();
    cells.lines.push_back(line);
    forCellsOf(line, [&](int i) {
        CellLines& over = cells.cellLines[i];
        if (cells.state[i] == CELL_DRAWN) {
            // A ninth line, or a list position above 65535, does not fit in CellLines and sends
            // the cell down the direct path.
            if (over.count < MAX_CELL_LINES && index <= UINT16_MAX) {
                over.index[over.count++] = static_cast<uint16_t>(index);
                return;
            }
            // More than a cell keeps: what it has so far is written now, and the rest at once.
            paintDrawnCell(cells, frame, i);
        }
        paintLineInCell(frame, line, i);
        // After an overflow the kept lines are already in the pixels. Leaving CELL_DRAWN makes
        // further lines this frame go straight to the buffer and stops finishCells from repainting
        // the cell without them.
        over.count = 0;
        cells.state[i] = CELL_LINES_ONLY;
        // The pixels no longer match the shown picture and lines, so the next picture recorded
        // here is painted even if it equals the old one.
        cells.known[i] = false;
        cells.changed[i] = true;
    });
}

void finishCells(FrameCells& cells, FrameBuffer& frame) {
    for (int i = 0; i < CELL_COUNT; ++i) {
        switch (cells.state[i]) {
        case CELL_UNTOUCHED:
            // Its lines are named in a list that goes now; its pixels stay right.
            if (cells.shownLines[i].count > 0) {
                // A cell showing a picture without lines stays known, because nothing it refers to
                // is replaced by the swap below.
                cells.known[i] = false;
                cells.shownLines[i].count = 0;
            }
            break;
        case CELL_LINES_ONLY:
            cells.shownLines[i].count = 0;
            break;
        case CELL_DRAWN: {
            const CellLines& over = cells.cellLines[i];
            const CellLines& shown = cells.shownLines[i];
            bool same = cells.known[i] && shown.count == over.count &&
                        cells.shownPicture[i] == cells.picture[i];
            // Lines are compared by value, not by index: the same line may be number 5 in the last
            // frame and number 3 in this one.
            for (int k = 0; same && k < over.count; ++k)
                same = cells.lines[over.index[k]] == cells.lastLines[shown.index[k]];
            if (!same) {
                paintDrawnCell(cells, frame, i);
                cells.known[i] = true;
                cells.shownPicture[i] = cells.picture[i];
                cells.changed[i] = true;
            }
            // Needed even when nothing was painted, because the old indices point into the list
            // about to be replaced.
            cells.shownLines[i] = over;
            break;
        }
        }
        cells.state[i] = CELL_UNTOUCHED;
    }
    // Must follow the loop, which reads both lists. Swapping rather than copying also lets the
    // next frame reuse the older list's storage.
    cells.lastLines.swap(cells.lines);
    cells.lines.clear();
}

void clearCells(FrameCells& cells, FrameBuffer& frame) {
    std::fill(std::begin(frame.pixels), std::end(frame.pixels), 0u);
    // Drawing recorded but not yet finished is dropped here, so it cannot reappear over the
    // cleared buffer.
    cells.state.fill(CELL_UNTOUCHED);
    cells.lines.clear();
    cells.known.fill(false);
    cells.shownLines.fill({});
    cells.changed.fill(true);
}

void takeChangedAreas(FrameCells& cells, std::vector<FrameRect>& areas) {
    areas.clear();
    // The areas whose bottom is the top of the row at hand: a run of the same columns there
    // makes them grow down.
    std::vector<size_t>& open = cells.openAreas;
    std::vector<size_t>& stillOpen = cells.stillOpenAreas;
    open.clear();
    for (int row = 0; row < BUFFER_TEXT_ROWS; ++row) {
        stillOpen.clear();
        for (int column = 0; column < TEXT_COLUMNS;) {
            if (!cells.changed[cellIndex(row, column)]) {
                ++column;
                continue;
            }
            int end = column + 1;
            while (end < TEXT_COLUMNS && cells.changed[cellIndex(row, end)])
                ++end;
            const FrameRect run{column * CELL_WIDTH, row * CELL_HEIGHT, (end - column) * CELL_WIDTH,
                                CELL_HEIGHT};
            // Only a run with the same left edge and width extends an area. Columns 3 to 5 changed
            // in rows 2 and 3 give one rectangle at (24, 32), 24 wide and 32 high.
            const auto above = std::find_if(open.begin(), open.end(), [&](size_t k) {
                return areas[k].x == run.x && areas[k].width == run.width;
            });
            if (above != open.end()) {
                areas[*above].height += CELL_HEIGHT;
                stillOpen.push_back(*above);
            } else {
                stillOpen.push_back(areas.size());
                areas.push_back(run);
            }
            column = end;
        }
        // Areas not extended in this row drop out, so a later matching run below a gap starts a
        // new rectangle.
        open.swap(stillOpen);
    }
    cells.changed.fill(false);
}
