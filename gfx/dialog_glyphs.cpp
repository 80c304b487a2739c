#include "gfx/dialog_glyphs.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "gfx/fallback_font.h"
#include "gfx/frame_cells.h"
#include "io/utf8.h"

namespace {

struct ExtraGlyph {
    char character;
    GlyphRows rows;
};

// The printable ASCII characters the built-in font lacks, drawn in its style: square shapes
// six pixels wide, vertical strokes two pixels wide, row 7 left for descenders.
constexpr ExtraGlyph EXTRA_GLYPHS[] = {
    {'"', {0x6C, 0x6C, 0x6C, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'$', {0x30, 0xFC, 0xC0, 0xFC, 0x0C, 0xFC, 0x30, 0x00}},
    {'%', {0xC4, 0xCC, 0x18, 0x30, 0x60, 0xCC, 0x8C, 0x00}},
    {'\'', {0x30, 0x30, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'(', {0x18, 0x30, 0x60, 0x60, 0x60, 0x30, 0x18, 0x00}},
    {')', {0x60, 0x30, 0x18, 0x18, 0x18, 0x30, 0x60, 0x00}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x30, 0x60}},
    {':', {0x00, 0x30, 0x30, 0x00, 0x00, 0x30, 0x30, 0x00}},
    {';', {0x00, 0x30, 0x30, 0x00, 0x00, 0x30, 0x30, 0x60}},
    {'<', {0x18, 0x30, 0x60, 0xC0, 0x60, 0x30, 0x18, 0x00}},
    {'=', {0x00, 0x00, 0xFC, 0x00, 0xFC, 0x00, 0x00, 0x00}},
    {'>', {0x60, 0x30, 0x18, 0x0C, 0x18, 0x30, 0x60, 0x00}},
    {'@', {0xFC, 0xCC, 0xDC, 0xDC, 0xDC, 0xC0, 0xFC, 0x00}},
    {'[', {0x78, 0x60, 0x60, 0x60, 0x60, 0x60, 0x78, 0x00}},
    {'\\', {0x40, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x02, 0x00}},
    {']', {0x78, 0x18, 0x18, 0x18, 0x18, 0x18, 0x78, 0x00}},
    {'^', {0x30, 0x78, 0xCC, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFC}},
    {'`', {0x60, 0x30, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'{', {0x1C, 0x30, 0x30, 0xE0, 0x30, 0x30, 0x1C, 0x00}},
    {'|', {0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x00}},
    {'}', {0xE0, 0x30, 0x30, 0x1C, 0x30, 0x30, 0xE0, 0x00}},
    {'~', {0x00, 0x00, 0x76, 0xDC, 0x00, 0x00, 0x00, 0x00}},
};

// Indexed by DialogSymbol. The placeholder is a solid diamond, a shape no ASCII character has,
// so it cannot be taken for a character the name really contains.
constexpr GlyphRows SYMBOL_GLYPHS[] = {
    {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0x00},
    {0x00, 0x33, 0x66, 0xCC, 0x66, 0x33, 0x00, 0x00},
    {0x00, 0xCC, 0x66, 0x33, 0x66, 0xCC, 0x00, 0x00},
    {0x30, 0x78, 0xFC, 0x30, 0x30, 0x30, 0x30, 0x00},
    {0x30, 0x30, 0x30, 0x30, 0xFC, 0x78, 0x30, 0x00},
};

bool inBuiltInFont(unsigned char c) {
    return c != 0 && std::memchr(GLYPH_CHARS, c, GLYPH_COUNT) != nullptr;
}

const GlyphRows* extraGlyph(unsigned char c) {
    for (const ExtraGlyph& glyph : EXTRA_GLYPHS)
        if (static_cast<unsigned char>(glyph.character) == c) return &glyph.rows;
    return nullptr;
}

// One cell of dialog text: a byte drawn by itself, the placeholder, or one half of a fallback
// glyph (a narrow one has only the left).
struct TextCell {
    unsigned char character = 0;
    bool placeholder = false;
    const FallbackGlyph* fallback = nullptr;
    bool rightHalf = false;
    std::size_t offset = 0; // of the character's first byte in the text
};

std::vector<TextCell> splitCells(std::string_view text, const FallbackFont* font) {
    std::vector<TextCell> cells;
    cells.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            cells.push_back({c, c < 32 || c == 127, nullptr, false, i});
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = utf8Sequence(text, i, codePoint);
        const FallbackGlyph* glyph =
            length != 0 && font ? findFallbackGlyph(*font, codePoint) : nullptr;
        if (glyph) {
            cells.push_back({c, false, glyph, false, i});
            if (glyph->wide) cells.push_back({c, false, glyph, true, i});
        } else {
            cells.push_back({c, true, nullptr, false, i});
        }
        i += length == 0 ? 1 : length;
    }
    return cells;
}

bool cellInside(int row, int column) {
    return row >= 0 && column >= 0 && row < BUFFER_TEXT_ROWS && column < TEXT_COLUMNS;
}

void drawRows(Canvas& canvas, int row, int column, const GlyphRows& rows, int foreground,
              int background) {
    if (!cellInside(row, column)) return;
    CellPicture picture;
    picture.foreground = canvas.palette.colours[foreground & 15];
    picture.background = canvas.palette.colours[background & 15];
    for (int k = 0; k < CELL_HEIGHT; ++k)
        picture.bits[k] = rows[k / 2];
    fillCell(canvas, row, column, picture);
}

// Unifont glyphs have sixteen rows of their own, drawn as they are.
void drawFallbackHalf(Canvas& canvas, int row, int column, const FallbackGlyph& glyph,
                      bool rightHalf, int foreground, int background) {
    if (!cellInside(row, column)) return;
    CellPicture picture;
    picture.foreground = canvas.palette.colours[foreground & 15];
    picture.background = canvas.palette.colours[background & 15];
    for (int k = 0; k < CELL_HEIGHT; ++k)
        picture.bits[k] = glyph.wide ? glyph.bits[2 * k + (rightHalf ? 1 : 0)] : glyph.bits[k];
    fillCell(canvas, row, column, picture);
}

void drawCell(Canvas& canvas, int row, int column, TextCell cell, int foreground, int background) {
    if (cell.fallback) {
        drawFallbackHalf(canvas, row, column, *cell.fallback, cell.rightHalf, foreground,
                         background);
    } else if (cell.placeholder) {
        drawDialogSymbol(canvas, row, column, DialogSymbol::Placeholder, foreground, background);
    } else if (inBuiltInFont(cell.character)) {
        const char c = static_cast<char>(cell.character);
        drawText(canvas, row, column, std::string_view(&c, 1), foreground, background);
    } else {
        drawRows(canvas, row, column, dialogGlyphRows(cell.character), foreground, background);
    }
}

} // namespace

GlyphRows dialogGlyphRows(unsigned char c) {
    if (inBuiltInFont(c)) {
        GlyphRows rows{};
        static const GlyphMap map = makeGlyphMap();
        const int offset = glyphOffset(map, c);
        for (int r = 0; r < FONT_HEIGHT; ++r)
            for (int px = 0; px < 8; ++px)
                if (FONT_BITMAP[r * FONT_WIDTH + offset + px] != 0)
                    rows[r] |= static_cast<uint8_t>(0x80 >> px);
        return rows;
    }
    if (const GlyphRows* rows = extraGlyph(c)) return *rows;
    return dialogSymbolRows(DialogSymbol::Placeholder);
}

GlyphRows dialogSymbolRows(DialogSymbol symbol) {
    return SYMBOL_GLYPHS[static_cast<int>(symbol)];
}

int dialogTextCells(std::string_view text, const FallbackFont* font) {
    return static_cast<int>(splitCells(text, font).size());
}

std::string_view dialogTextTail(std::string_view text, int cells, const FallbackFont* font) {
    const std::vector<TextCell> all = splitCells(text, font);
    if (cells <= 0) return text.substr(text.size());
    if (static_cast<int>(all.size()) <= cells) return text;
    std::size_t first = all.size() - static_cast<std::size_t>(cells);
    // Never half a wide character.
    if (all[first].rightHalf) ++first;
    return first < all.size() ? text.substr(all[first].offset) : text.substr(text.size());
}

std::string_view dialogTextHead(std::string_view text, int cells, const FallbackFont* font) {
    const std::vector<TextCell> all = splitCells(text, font);
    if (cells <= 0) return text.substr(0, 0);
    if (static_cast<int>(all.size()) <= cells) return text;
    // The first cell left out; a wide character it halves starts at the same offset, so it is
    // left out whole.
    return text.substr(0, all[static_cast<std::size_t>(cells)].offset);
}

void drawDialogText(Canvas& canvas, int row, int column, std::string_view text, int cells,
                    int foreground, int background, CutSide cut) {
    // A field reaching past the right edge of the buffer ends there, so its cut mark shows.
    if (column >= 0) cells = std::min(cells, TEXT_COLUMNS - column);
    if (cells <= 0) return;
    const std::vector<TextCell> all = splitCells(text, canvas.fallback);
    const int count = static_cast<int>(all.size());
    int first = 0;     // index of the first text cell drawn
    int shown = count; // text cells drawn
    int at = column;   // where the next cell goes
    if (count > cells) {
        shown = cells - 1;
        if (cut == CutSide::Start) {
            drawDialogSymbol(canvas, row, at++, DialogSymbol::CutLeft, foreground, background);
            first = count - shown;
        }
    }
    for (int i = 0; i < shown; ++i) {
        // A wide character cut in two by the edge shows as a blank, not half a glyph.
        const TextCell& cell = all[first + i];
        const bool halfCut =
            (i == 0 && cell.rightHalf) ||
            (i == shown - 1 && first + i + 1 < count && all[first + i + 1].rightHalf);
        if (halfCut)
            drawText(canvas, row, at++, " ", foreground, background);
        else
            drawCell(canvas, row, at++, cell, foreground, background);
    }
    if (count > cells && cut == CutSide::End)
        drawDialogSymbol(canvas, row, at++, DialogSymbol::CutRight, foreground, background);
    for (; at < column + cells; ++at)
        drawText(canvas, row, at, " ", foreground, background);
}

void drawDialogSymbol(Canvas& canvas, int row, int column, DialogSymbol symbol, int foreground,
                      int background) {
    drawRows(canvas, row, column, dialogSymbolRows(symbol), foreground, background);
}
