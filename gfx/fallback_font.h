// Glyphs for the characters of names that neither the built-in font nor the dialog's extra
// glyphs have: GNU Unifont's 8 x 16 (and 16 x 16 for wide characters) bitmaps, read from its
// ".hex" file the first time a name needs one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Where Debian's unifont package puts the file.
constexpr const char* UNIFONT_PATH = "/usr/share/unifont/unifont.hex";

// Sixteen pixel rows, top first; a narrow glyph uses one byte a row (bits[r]), a wide one two
// (bits[2r] the left half, bits[2r + 1] the right); bit 7 is the leftmost pixel.
struct FallbackGlyph {
    char32_t codePoint = 0;
    bool wide = false;
    std::array<uint8_t, 32> bits{};
};

// Sorted by code point.
struct FallbackFont {
    std::vector<FallbackGlyph> glyphs;
    // The system font stands in for its file until a glyph is first looked up (reading it costs
    // more than a frame): its glyphs are then read from UNIFONT_PATH, once for the process.
    bool deferred = false;
};

// Reads a ".hex" file: lines "XXXX:" followed by 32 (narrow) or 64 (wide) hex digits. Lines of
// another shape are skipped. On failure `reason` says why and `font` is left empty.
bool loadFallbackFont(FallbackFont& font, const std::string& path, std::string& reason);

// The glyph for a code point, or null.
const FallbackGlyph* findFallbackGlyph(const FallbackFont& font, char32_t codePoint);

// Unifont from UNIFONT_PATH, read at the first lookup and kept for the process; where the file
// is missing or unreadable no glyph is found (names then show the placeholder).
const FallbackFont* systemFallbackFont();
