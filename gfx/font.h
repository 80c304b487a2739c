// The built-in 8 x 8 font: 72 glyphs side by side in one 640 x 8 bitmap.
#pragma once

#include <array>
#include <cstdint>

constexpr int FONT_WIDTH = 640;
constexpr int FONT_HEIGHT = 8;
constexpr int GLYPH_COUNT = 72;

// One byte per pixel, 0 or 1, row by row: font row r starts at byte 640 * r. Glyph i occupies
// columns 8i to 8i + 7; the places after glyph 71 (columns 576 to 639) are all 0.
extern const std::array<uint8_t, FONT_WIDTH * FONT_HEIGHT> FONT_BITMAP;

// Character i is glyph i; the last one is a space.
constexpr char GLYPH_CHARS[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-+&*#/!? ";
static_assert(sizeof(GLYPH_CHARS) - 1 == GLYPH_COUNT, "one character per glyph");

// From an 8-bit character to its glyph's x offset in FONT_BITMAP; -1 for a character the font
// does not hold.
struct GlyphMap {
    int32_t offsets[256];
};

GlyphMap makeGlyphMap();

// The x offset drawText uses: a character the map does not hold is drawn with the glyph of "A".
inline int32_t glyphOffset(const GlyphMap& map, unsigned char c) {
    const int32_t g = map.offsets[c];
    return g < 0 ? 0 : g;
}
