// Text drawing for the file dialog. File names use characters the built-in font lacks ("_",
// "(", "[", ":", "~", "@" ...), so the dialog has extra glyphs of the same style: 8 x 8, each row
// drawn twice, two-pixel vertical strokes. Characters the built-in font holds are drawn with it
// exactly as drawText draws them; drawText itself knows nothing of the extra glyphs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "gfx/draw.h"

// Glyphs that stand for no character of a name.
enum class DialogSymbol {
    Placeholder, // a character with no glyph: a non-ASCII character or a control byte
    CutLeft,     // text continues beyond the left edge of its field
    CutRight,    // text continues beyond the right edge of its field
    ArrowUp,     // more list rows above
    ArrowDown,   // more list rows below
};

// Which end of a text that does not fit is dropped.
enum class CutSide { End, Start };

// Eight row bytes, top row first, bit 7 the leftmost pixel.
using GlyphRows = std::array<uint8_t, 8>;

// The glyph the dialog draws a byte with when it stands alone: the built-in glyph where the font
// has one, an extra glyph for the other printable ASCII characters, the placeholder otherwise.
GlyphRows dialogGlyphRows(unsigned char c);
GlyphRows dialogSymbolRows(DialogSymbol symbol);

struct FallbackFont;

// Cells a text takes in the dialog: one per ASCII byte and one per UTF-8 encoded character, two
// for a character the fallback font draws wide; a byte that is not part of a well-formed UTF-8
// sequence takes a cell of its own.
int dialogTextCells(std::string_view text, const FallbackFont* font = nullptr);

// The longest end of `text` that fits in `cells` cells, cut between characters.
std::string_view dialogTextTail(std::string_view text, int cells,
                                const FallbackFont* font = nullptr);
// The longest start of `text` that fits in `cells` cells, cut between characters.
std::string_view dialogTextHead(std::string_view text, int cells,
                                const FallbackFont* font = nullptr);

// Draws `text` into exactly `cells` cells from text cell (row, column), padding with blanks.
// A text that does not fit keeps its start (CutSide::End) or its end (CutSide::Start) and shows
// the cut mark in the cell where it was cut. Other characters are drawn from the canvas's
// fallback font (wide ones in two cells); without one, or without the character in it, they
// show the placeholder. Cells
// that do not lie wholly inside the 640 x 480 buffer are skipped; a field reaching past
// the right edge ends there, so the cut mark stays visible.
void drawDialogText(Canvas& canvas, int row, int column, std::string_view text, int cells,
                    int foreground, int background, CutSide cut = CutSide::End);

// One symbol in the cell (row, column); skipped when the cell is not wholly inside the buffer.
void drawDialogSymbol(Canvas& canvas, int row, int column, DialogSymbol symbol, int foreground,
                      int background);
