// Text and outline drawing into the frame buffer.
#pragma once

#include <string_view>

#include "gfx/font.h"
#include "gfx/framebuffer.h"
#include "gfx/palette.h"

struct FallbackFont;
struct FrameCells;
struct CellPicture;

// The three things every drawing call needs, and the glyphs for other characters of names (the
// file dialog and the status line draw with them; null: those characters show a placeholder).
// The application owns them, a canvas only refers.
struct Canvas {
    FrameBuffer& frame;
    const Palette& palette;
    const GlyphMap& glyphs;
    const FallbackFont* fallback = nullptr;
    // Set: drawing is kept per cell and reaches the pixels at finishCells (gfx/frame_cells.h).
    FrameCells* cells = nullptr;
};

// Draws `text` from text cell (row, column) rightwards, one character per 8 x 16 cell, each
// font row doubled, every pixel of a cell written (opaque). Characters the font lacks are drawn
// as "A". Colours are palette indices; only their low four bits are used. A cell that does not
// lie wholly inside the 640 x 480 buffer is skipped, so no input writes outside it; callers that
// stay inside the buffer see no difference.
void drawText(Canvas& canvas, int row, int column, std::string_view text, int foreground,
              int background);

// Fills text cell (row, column), which must lie wholly inside the buffer, with a picture. Every
// text and glyph drawing call comes down to this.
void fillCell(Canvas& canvas, int row, int column, const CellPicture& picture);

// The one-pixel outline of the width x height rectangle whose top-left pixel is (x, y); with a
// height of 2 it is two lines and no sides. Pixels outside the buffer are not written.
void drawFrame(Canvas& canvas, int x, int y, int width, int height, int colour);
