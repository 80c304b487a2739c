/*
 * Turns character cells in the frame buffer back into text. A cell is reduced to a bit pattern of
 * the pixels that differ from its background, which is then looked up among the dialog's own
 * glyphs. Plain text can take the same lookup without being drawn, so expected and displayed
 * strings end up with the same ambiguities.
 */
#include "support/dialog_text.h"

#include <utility>
#include <vector>

namespace {

std::vector<std::pair<GlyphRows, char>> candidates() {
    std::vector<std::pair<GlyphRows, char>> all;
    // Printable ASCII goes in before the symbols, as readBack returns the first match.
    for (int c = 32; c < 127; ++c)
        all.emplace_back(dialogGlyphRows(static_cast<unsigned char>(c)), static_cast<char>(c));
    all.emplace_back(dialogSymbolRows(DialogSymbol::Placeholder), READ_PLACEHOLDER);
    all.emplace_back(dialogSymbolRows(DialogSymbol::CutLeft), READ_CUT_LEFT);
    all.emplace_back(dialogSymbolRows(DialogSymbol::CutRight), READ_CUT_RIGHT);
    all.emplace_back(dialogSymbolRows(DialogSymbol::ArrowUp), READ_ARROW_UP);
    all.emplace_back(dialogSymbolRows(DialogSymbol::ArrowDown), READ_ARROW_DOWN);
    return all;
}

char readBack(const GlyphRows& rows) {
    // Built on the first call and kept for later ones.
    static const std::vector<std::pair<GlyphRows, char>> all = candidates();
    for (const auto& [glyph, ch] : all)
        if (glyph == rows) return ch;
    return READ_UNKNOWN;
}

} // namespace

GlyphRows readCellRows(const FrameBuffer& frame, int row, int column) {
    const int x0 = column * CELL_WIDTH;
    const int y0 = row * CELL_HEIGHT;
    const uint32_t background = frame.at(x0 + 7, y0);
    GlyphRows rows{};
    for (int k = 0; k < CELL_HEIGHT; k += 2) {
        uint8_t top = 0;
        uint8_t bottom = 0;
        for (int px = 0; px < CELL_WIDTH; ++px) {
            // The leftmost pixel is the highest bit: px 0 sets 0x80, px 2 sets 0x20.
            if (frame.at(x0 + px, y0 + k) != background) top |= static_cast<uint8_t>(0x80 >> px);
            if (frame.at(x0 + px, y0 + k + 1) != background)
                bottom |= static_cast<uint8_t>(0x80 >> px);
        }
        rows[k / 2] = top == bottom ? top : 0xFF;
    }
    return rows;
}

std::string asReadBack(std::string_view text) {
    std::string result;
    for (char c : text)
        result += readBack(dialogGlyphRows(static_cast<unsigned char>(c)));
    return result;
}

std::string readDialogText(const FrameBuffer& frame, int row, int column, int length) {
    std::string text;
    for (int i = 0; i < length; ++i)
        text += readBack(readCellRows(frame, row, column + i));
    return text;
}
