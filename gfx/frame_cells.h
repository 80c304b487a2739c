// Drawing kept per text cell. While a canvas has cells (Canvas::cells), its drawing calls only
// note what each 8 x 16 cell of the buffer is to show: a picture of its own (text, a glyph) and
// the lines drawn over it since. finishCells then writes the cells whose result differs from what
// the buffer shows, and marks them changed until takeChangedAreas. A screen drawn again whole
// every frame so costs only the cells that changed, here and in the window. The pixels come out
// the same as drawing straight into the buffer, provided nothing else writes to it (clearCells
// for a clear).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/framebuffer.h"

// A cell's picture: sixteen pixel rows, bit 7 the leftmost pixel; set bits in `foreground`, the
// others in `background` (pixel values).
struct CellPicture {
    std::array<uint8_t, CELL_HEIGHT> bits{};
    uint32_t foreground = 0;
    uint32_t background = 0;
    bool operator==(const CellPicture&) const = default;
};

// A line one pixel thick, inside the buffer: from (x, y), `length` pixels right or down.
struct PixelLine {
    int32_t x = 0;
    int32_t y = 0;
    int32_t length = 0;
    bool vertical = false;
    uint32_t value = 0;
    bool operator==(const PixelLine&) const = default;
};

constexpr int CELL_COUNT = TEXT_COLUMNS * BUFFER_TEXT_ROWS;

struct FrameCells; // below
std::unique_ptr<FrameCells> makeFrameCells();

// What the drawing calls of a canvas with cells do. Cell (row, column) lies in the buffer.
void recordCell(FrameCells& cells, int row, int column, const CellPicture& picture);
// A line over cells already drawn this frame is kept with them; over the others it is written
// at once, as without cells, and those cells count as changed.
void recordLine(FrameCells& cells, FrameBuffer& frame, const PixelLine& line);

// Writes the cells drawn since the last finish whose result differs from what the buffer shows.
void finishCells(FrameCells& cells, FrameBuffer& frame);

// The whole buffer black (0), every cell changed.
void clearCells(FrameCells& cells, FrameBuffer& frame);

// The cells changed since the last call, as rectangles (runs of cells in a row, runs of equal
// runs in rows below each other), top to bottom; then none is marked any more.
void takeChangedAreas(FrameCells& cells, std::vector<FrameRect>& areas);

// Straight into the buffer, as a canvas without cells draws.
void paintCell(FrameBuffer& frame, int row, int column, const CellPicture& picture);
void paintLine(FrameBuffer& frame, const PixelLine& line);

// The kept state, read and written only by the functions above.
enum FrameCellState : uint8_t {
    CELL_UNTOUCHED,  // nothing drawn this frame: the buffer keeps what it shows
    CELL_DRAWN,      // a picture this frame, maybe lines over it
    CELL_LINES_ONLY, // written at once: lines over whatever was there, or too many lines
};

// The lines over one cell's picture, in drawing order, by their place in a frame's list. A
// panel's corner has eight.
constexpr int MAX_CELL_LINES = 8;
struct CellLines {
    uint8_t count = 0;
    std::array<uint16_t, MAX_CELL_LINES> index{};
};

struct FrameCells {
    // This frame so far.
    std::array<FrameCellState, CELL_COUNT> state{};
    std::array<CellPicture, CELL_COUNT> picture{};
    std::array<CellLines, CELL_COUNT> cellLines{};
    std::vector<PixelLine> lines;

    // What the buffer shows: a known cell shows shownPicture with the lines shownLines names in
    // the last frame's list; the others (never drawn, cleared, written at once) match nothing.
    std::array<bool, CELL_COUNT> known{};
    std::array<CellPicture, CELL_COUNT> shownPicture{};
    std::array<CellLines, CELL_COUNT> shownLines{};
    std::vector<PixelLine> lastLines;

    std::array<bool, CELL_COUNT> changed{};
    std::vector<size_t> openAreas, stillOpenAreas;
};
