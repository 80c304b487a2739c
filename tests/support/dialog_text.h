// Reading file-dialog text back from the frame buffer, for tests: like ScreenGrid, but cells are
// matched against the dialog's glyphs too (the extra characters and its symbols).
#pragma once

#include <string>
#include <string_view>

#include "gfx/dialog_glyphs.h"

// How the dialog's symbols read back.
constexpr char READ_PLACEHOLDER = '\x7f';
constexpr char READ_CUT_LEFT = '\x02';
constexpr char READ_CUT_RIGHT = '\x03';
constexpr char READ_ARROW_UP = '\x04';
constexpr char READ_ARROW_DOWN = '\x05';
// A cell that matches no glyph in two colours.
constexpr char READ_UNKNOWN = '\x01';

// The glyph rows a cell shows: a bit is set where the pixel differs from the cell's top-right
// pixel, which every glyph leaves as background. Rows 2k and 2k + 1 must agree (doubled font
// rows); otherwise the result holds 0xFF in that row, which matches no glyph.
GlyphRows readCellRows(const FrameBuffer& frame, int row, int column);

// The characters of `length` cells from (row, column). Where two glyphs look the same ("B" and
// "8" in the built-in font) the first printable ASCII character wins.
std::string readDialogText(const FrameBuffer& frame, int row, int column, int length);

// `text` as readDialogText reads it back once drawn (each "B" becomes "8"), for comparing with
// names that are not fixed, such as temporary folders.
std::string asReadBack(std::string_view text);
