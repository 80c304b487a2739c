#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx/dialog_glyphs.h"
#include "support/dialog_text.h"
#include "support/screen_grid.h"

namespace {

// The characters of file names that the built-in font has no glyph for.
constexpr const char* EXTRA_CHARS = "\"$%'(),:;<=>@[\\]^_`{|}~";

const DialogSymbol SYMBOLS[] = {DialogSymbol::Placeholder, DialogSymbol::CutLeft,
                                DialogSymbol::CutRight, DialogSymbol::ArrowUp,
                                DialogSymbol::ArrowDown};

bool builtIn(char c) {
    return std::strchr(GLYPH_CHARS, c) != nullptr;
}

TEST(DialogGlyphs, EveryPrintableCharacterOutsideTheFontHasAnExtraGlyph) {
    for (int c = 33; c < 127; ++c) {
        if (builtIn(static_cast<char>(c))) continue;
        SCOPED_TRACE(std::string(1, static_cast<char>(c)));
        EXPECT_NE(std::strchr(EXTRA_CHARS, c), nullptr) << "no extra glyph listed";
        EXPECT_NE(dialogGlyphRows(static_cast<unsigned char>(c)),
                  dialogSymbolRows(DialogSymbol::Placeholder));
    }
}

// Legible: an extra glyph or symbol must not look like any other glyph, nor be blank.
TEST(DialogGlyphs, ExtraGlyphsAndSymbolsAreDistinctAndVisible) {
    struct Named {
        std::string name;
        GlyphRows rows;
    };
    std::vector<Named> all;
    for (int c = 32; c < 127; ++c)
        all.push_back(
            {std::string(1, static_cast<char>(c)), dialogGlyphRows(static_cast<unsigned char>(c))});
    for (DialogSymbol s : SYMBOLS)
        all.push_back({"symbol " + std::to_string(static_cast<int>(s)), dialogSymbolRows(s)});
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool extra = all[i].name.size() > 1 || !builtIn(all[i].name[0]);
        if (!extra) continue;
        EXPECT_NE(all[i].rows, GlyphRows{}) << all[i].name << " is blank";
        for (std::size_t j = 0; j < all.size(); ++j) {
            if (j == i) continue;
            EXPECT_NE(all[i].rows, all[j].rows) << all[i].name << " looks like " << all[j].name;
        }
    }
}

TEST(DialogGlyphs, BuiltInCharactersComeFromTheFont) {
    EXPECT_EQ(dialogGlyphRows('A'), (GlyphRows{0x30, 0x78, 0xCC, 0xFC, 0xCC, 0xCC, 0xCC, 0x00}));
    EXPECT_EQ(dialogGlyphRows('/'), (GlyphRows{0x02, 0x06, 0x0C, 0x18, 0x30, 0x60, 0x40, 0x00}));
    EXPECT_EQ(dialogGlyphRows(' '), GlyphRows{});
}

// A cell read back pixel by pixel: each font row fills two pixel rows, set bits in the
// foreground colour, the rest in the background colour.
TEST(DialogGlyphs, ExtraGlyphCellReadsBackDoubledInItsColours) {
    TestScreen screen;
    drawDialogText(screen.canvas, 3, 5, "_(", 2, 14, 1);
    for (int cell = 0; cell < 2; ++cell) {
        const GlyphRows rows = dialogGlyphRows(cell == 0 ? '_' : '(');
        for (int k = 0; k < 16; ++k)
            for (int px = 0; px < 8; ++px) {
                const bool set = (rows[k / 2] >> (7 - px)) & 1;
                ASSERT_EQ(screen.colourAt(40 + 8 * cell + px, 48 + k), set ? 14 : 1)
                    << "cell " << cell << " pixel " << px << "," << k;
            }
    }
    EXPECT_EQ(readDialogText(*screen.frame, 3, 5, 2), "_(");
}

TEST(DialogGlyphs, BuiltInCharactersDrawExactlyAsDrawText) {
    TestScreen viaDialog;
    TestScreen viaText;
    drawDialogText(viaDialog.canvas, 2, 3, "Song-1.ptf", 10, 11, 1);
    drawText(viaText.canvas, 2, 3, "Song-1.ptf", 11, 1);
    EXPECT_EQ(std::memcmp(viaDialog.frame->pixels, viaText.frame->pixels, sizeof(FrameBuffer)), 0);
}

TEST(DialogGlyphs, CellCountsOneCellPerCharacter) {
    const struct {
        const char* text;
        int cells;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"caf\xc3\xa9", 4},      // two-byte character
        {"\xe2\x82\xac.ptf", 5}, // three-byte character
        {"\xf0\x9f\x8e\xb5", 1}, // four-byte character
        {"\xff\xfe", 2},         // bytes that start no character
        {"a\xc3", 2},            // sequence cut short at the end
        {"\xc3(", 2},            // lead byte without continuation
        {"\x80", 1},             // stray continuation byte
        {"tab\there", 8},        // control byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialogTextCells(c.text), c.cells) << c.text;
}

TEST(DialogGlyphs, FieldsPadCutAndMarkText) {
    const struct {
        const char* text;
        int cells;
        CutSide side;
        std::string shown;
    } cases[] = {
        {"abc", 5, CutSide::End, "abc  "},
        {"abcde", 5, CutSide::End, "abcde"},
        {"abcdef", 5, CutSide::End, std::string("abcd") + READ_CUT_RIGHT},
        {"abcdef", 5, CutSide::Start, std::string(1, READ_CUT_LEFT) + "cdef"},
        {"ab", 1, CutSide::End, std::string(1, READ_CUT_RIGHT)},
        {"caf\xc3\xa9_(1)", 6, CutSide::End,
         std::string("caf") + READ_PLACEHOLDER + "_" + READ_CUT_RIGHT},
        {"x\xc3\xa9\xc3\xa9yz", 4, CutSide::Start,
         std::string(1, READ_CUT_LEFT) + READ_PLACEHOLDER + "yz"},
    };
    for (const auto& c : cases) {
        TestScreen screen;
        drawDialogText(screen.canvas, 1, 1, c.text, c.cells, 15, 1, c.side);
        EXPECT_EQ(readDialogText(*screen.frame, 1, 1, c.cells), c.shown) << c.text;
        // Nothing beyond the field.
        EXPECT_EQ(screen.colourAt(8 * (1 + c.cells), 16), 0) << c.text;
    }
}

TEST(DialogGlyphs, DrawingNearTheEdgesStaysInsideTheBuffer) {
    TestScreen screen;
    const std::string longText(300, 'w');
    // Past the right edge: the field ends at column 79, which shows the cut mark.
    drawDialogText(screen.canvas, 29, 70, longText, 300, 15, 1);
    EXPECT_EQ(readDialogText(*screen.frame, 29, 78, 2), std::string("w") + READ_CUT_RIGHT);
    // Rows and columns outside the buffer draw nothing and do not fail.
    drawDialogText(screen.canvas, 30, 0, longText, 80, 15, 1);
    drawDialogText(screen.canvas, -1, 0, longText, 80, 15, 1);
    drawDialogText(screen.canvas, 5, -3, "abcdef", 6, 15, 1);
    drawDialogSymbol(screen.canvas, 0, 80, DialogSymbol::ArrowUp, 15, 1);
    EXPECT_EQ(readDialogText(*screen.frame, 5, 0, 3), "def");
    EXPECT_EQ(screen.colourAt(0, 0), 0);
}

} // namespace
