/*
 * Parses a ".hex" font file into a vector sorted by code point, which lookups then search by
 * bisection. The loader skips malformed lines, sorts the rest and drops duplicates, and the search
 * relies on that order. The system font handed out is only an empty marker with its deferred flag
 * set; a lookup through it goes to a process-wide font loaded on first use.
 */
#include "gfx/fallback_font.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool parseLine(const std::string& line, FallbackGlyph& glyph) {
    const size_t colon = line.find(':');
    // One to six hex digits may precede the colon, so the code point fits in 24 bits: "0041:"
    // gives 4 * 16 + 1 = 65.
    if (colon == 0 || colon == std::string::npos || colon > 6) return false;
    char32_t codePoint = 0;
    for (size_t i = 0; i < colon; ++i) {
        const int v = hexValue(line[i]);
        if (v < 0) return false;
        codePoint = codePoint * 16 + static_cast<char32_t>(v);
    }
    size_t end = line.size();
    // Stopping at colon + 1 keeps the unsigned digit count below from wrapping when nothing
    // follows the colon.
    while (end > colon + 1 && (line[end - 1] == '\r' || line[end - 1] == ' '))
        --end;
    const size_t digits = end - colon - 1;
    if (digits != 32 && digits != 64) return false;
    glyph.codePoint = codePoint;
    glyph.wide = digits == 64;
    // The loader reuses one glyph for all lines, so a narrow glyph would otherwise keep bytes 16
    // to 31 of an earlier wide one.
    glyph.bits = {};
    for (size_t i = 0; i < digits / 2; ++i) {
        const int high = hexValue(line[colon + 1 + 2 * i]);
        const int low = hexValue(line[colon + 2 + 2 * i]);
        if (high < 0 || low < 0) return false;
        glyph.bits[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

} // namespace

bool loadFallbackFont(FallbackFont& font, const std::string& path, std::string& reason) {
    font.glyphs.clear();
    std::ifstream in(path);
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    std::string line;
    FallbackGlyph glyph;
    while (std::getline(in, line))
        if (parseLine(line, glyph)) font.glyphs.push_back(glyph);
    if (in.bad()) {
        reason = "read error";
        font.glyphs.clear();
        return false;
    }
    const auto byCodePoint = [](const FallbackGlyph& a, const FallbackGlyph& b) {
        return a.codePoint < b.codePoint;
    };
    // Stability keeps equal code points in file order, which is what makes the first one listed
    // survive the unique step.
    std::stable_sort(font.glyphs.begin(), font.glyphs.end(), byCodePoint);
    // A code point listed twice keeps its first glyph.
    font.glyphs.erase(std::unique(font.glyphs.begin(), font.glyphs.end(),
                                  [](const FallbackGlyph& a, const FallbackGlyph& b) {
                                      return a.codePoint == b.codePoint;
                                  }),
                      font.glyphs.end());
    if (font.glyphs.empty()) {
        reason = "no glyphs in the file";
        return false;
    }
    return true;
}

namespace {

const FallbackFont& unifont() {
    // The result is kept even when loading fails, so a missing file is not tried again at every
    // lookup.
    static const FallbackFont loaded = [] {
        FallbackFont font;
        std::string reason;
        loadFallbackFont(font, UNIFONT_PATH, reason); // left empty on failure
        return font;
    }();
    return loaded;
}

} // namespace

const FallbackGlyph* findFallbackGlyph(const FallbackFont& fontGiven, char32_t codePoint) {
    const FallbackFont& font = fontGiven.deferred ? unifont() : fontGiven;
    const auto it = std::lower_bound(
        font.glyphs.begin(), font.glyphs.end(), codePoint,
        [](const FallbackGlyph& glyph, char32_t wanted) { return glyph.codePoint < wanted; });
    // The bisection may stop at the next higher code point or at the end, so equality is checked
    // before the glyph counts as found.
    return it != font.glyphs.end() && it->codePoint == codePoint ? &*it : nullptr;
}

const FallbackFont* systemFallbackFont() {
    static const FallbackFont deferred{{}, true};
    return &deferred;
}
