/*
 * Checks how dialog text turns into 8 x 16 pixel cells: which glyph a character gets, how many
 * cells a string takes, and how a field pads, cuts and marks it. Most tests draw into a fresh
 * TestScreen and read the result back, either as text through readDialogText or pixel by pixel
 * through colourAt. The later tests add a fallback font, loaded from a small file the fixture
 * writes, and hand it to the drawing code through the canvas. The last test instead needs the real
 * font installed at UNIFONT_PATH.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "gfx/dialog_glyphs.h"
#include "gfx/fallback_font.h"
#include "support/dialog_text.h"
#include "support/screen_grid.h"
#include "support/temp_folder.h"

namespace {

// The characters of file names that the built-in font has no glyph for.
constexpr const char* EXTRA_CHARS = "\"$%'(),:;<=>@[\\]^_`{|}~";

const DialogSymbol SYMBOLS[] = {DialogSymbol::Placeholder, DialogSymbol::CutLeft,
                                DialogSymbol::CutRight, DialogSymbol::ArrowUp,
                                DialogSymbol::ArrowDown};

// strchr also finds the terminating zero, so '\0' would count as built in; the loops here pass
// only codes 32 to 126.
bool builtIn(char c) {
    return std::strchr(GLYPH_CHARS, c) != nullptr;
}

TEST(DialogGlyphs, EveryPrintableCharacterOutsideTheFontHasAnExtraGlyph) {
    // Starts at 33 because the space is blank by design and is checked with the font's own
    // characters below.
    for (int c = 33; c < 127; ++c) {
        if (builtIn(static_cast<char>(c))) continue;
        SCOPED_TRACE(std::string(1, static_cast<char>(c)));
        EXPECT_NE(std::strchr(EXTRA_CHARS, c), nullptr) << "no extra glyph listed";
        // Being listed in EXTRA_CHARS is not enough: a character that still came out as the
        // placeholder would fail here.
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
    // Characters get one-letter names and symbols get longer ones such as "symbol 0"; the loop
    // below tells them apart by that length.
    std::vector<Named> all;
    for (int c = 32; c < 127; ++c)
        all.push_back(
            {std::string(1, static_cast<char>(c)), dialogGlyphRows(static_cast<unsigned char>(c))});
    for (DialogSymbol s : SYMBOLS)
        all.push_back({"symbol " + std::to_string(static_cast<int>(s)), dialogSymbolRows(s)});
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool extra = all[i].name.size() > 1 || !builtIn(all[i].name[0]);
        // Built-in glyphs are skipped only as the left side of the comparison. They stay in the
        // inner loop, so an extra glyph that resembles a built-in one still fails, while two
        // built-in glyphs are never compared with each other.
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
                // Bit 7 is the leftmost pixel, and k / 2 doubles the rows: pixel rows 4 and 5 both
                // read rows[2].
                const bool set = (rows[k / 2] >> (7 - px)) & 1;
                // Column 5 starts at x = 5 * 8 = 40 and row 3 at y = 3 * 16 = 48.
                ASSERT_EQ(screen.colourAt(40 + 8 * cell + px, 48 + k), set ? 14 : 1)
                    << "cell " << cell << " pixel " << px << "," << k;
            }
    }
    EXPECT_EQ(readDialogText(*screen.frame, 3, 5, 2), "_(");
}

TEST(DialogGlyphs, BuiltInCharactersDrawExactlyAsDrawText) {
    TestScreen viaDialog;
    TestScreen viaText;
    // The field is 10 cells wide, exactly the length of the name, so neither padding nor a cut
    // mark can make the two buffers differ.
    drawDialogText(viaDialog.canvas, 2, 3, "Song-1.ptf", 10, 11, 1);
    drawText(viaText.canvas, 2, 3, "Song-1.ptf", 11, 1);
    EXPECT_EQ(std::memcmp(viaDialog.frame->pixels, viaText.frame->pixels, sizeof(FrameBuffer)), 0);
}

TEST(DialogGlyphs, CellCountsOneCellPerCharacter) {
    // A well-formed UTF-8 sequence counts as one cell whatever its length, and a byte that belongs
    // to none counts as one cell by itself. So "\xc3(" gives 2: the lone lead byte, then the
    // bracket, which is not swallowed.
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
    // The mark takes one of the field's own cells, so a cut field of n cells shows n - 1
    // characters. "abcdef" in 5 cells keeps "abcd" or, cut at the start, "cdef". Text that fits
    // exactly gets no mark. Cuts count characters rather than bytes: the two-byte e-acute is one
    // placeholder cell.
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
        // A new screen for each case, so that pixels from a wider field cannot upset the check
        // beyond a narrower one.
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
    // Text and field are both 300 cells, so the mark appears only because the field is shortened
    // to the 10 cells from column 70 to 79 before the text is cut.
    EXPECT_EQ(readDialogText(*screen.frame, 29, 78, 2), std::string("w") + READ_CUT_RIGHT);
    // Rows and columns outside the buffer draw nothing and do not fail.
    drawDialogText(screen.canvas, 30, 0, longText, 80, 15, 1);
    drawDialogText(screen.canvas, -1, 0, longText, 80, 15, 1);
    // Columns -3 to -1 take "abc" and are dropped, leaving "def" in columns 0 to 2. Unlike at the
    // right edge, no cut mark appears.
    drawDialogText(screen.canvas, 5, -3, "abcdef", 6, 15, 1);
    drawDialogSymbol(screen.canvas, 0, 80, DialogSymbol::ArrowUp, 15, 1);
    EXPECT_EQ(readDialogText(*screen.frame, 5, 0, 3), "def");
    // Text for row -1 that was moved to row 0 instead of dropped would colour this pixel.
    EXPECT_EQ(screen.colourAt(0, 0), 0);
}

// --- characters from the fallback font (GNU Unifont's .hex format) ---

class FallbackFontTest : public testing::Test {
  protected:
    // A narrow glyph has 32 hex digits (16 bytes, one per row) and a wide one 64 (two bytes per
    // row). The other lines are a comment, a code that is not hex, and a glyph with only 2 bytes.
    // The stream is a temporary, so the file is closed before a test loads it.
    FallbackFontTest() {
        // u-umlaut narrow (8 x 16), a CJK character wide (16 x 16), and lines of other shapes.
        std::ofstream(path)
            << "00FC:000024240000424242424242463A0000\n"
               "6B4C:0020FF2002207A7E4A427A840010FF1002107A104A284A287A2802440A440482\n"
               "# not a glyph\nZZZZ:00\n00E9:0011\n";
    }

    // The 16 rows of one cell, bit 7 leftmost, set where the pixel is the foreground.
    static std::array<uint8_t, 16> cellBits(const TestScreen& screen, int row, int column,
                                            int foreground) {
        // Pixels of any other colour count as clear, so the foreground must differ from the
        // background for the result to mean anything.
        std::array<uint8_t, 16> bits{};
        for (int k = 0; k < 16; ++k)
            for (int px = 0; px < 8; ++px)
                if (screen.colourAt(column * 8 + px, row * 16 + k) == foreground)
                    bits[k] |= static_cast<uint8_t>(0x80 >> px);
        return bits;
    }

    // Must stay above path, which is built from it; members are initialised in order of
    // declaration, and both are ready before the constructor body writes the file.
    TempFolder temp{"kopa-hex"};
    const std::string path = (temp / "font.hex").string();
};

TEST_F(FallbackFontTest, ReadsNarrowAndWideGlyphsAndSkipsOtherLines) {
    FallbackFont font;
    std::string reason;
    ASSERT_TRUE(loadFallbackFont(font, path, reason)) << reason;
    // Lines of other shapes are passed over without making the load fail.
    EXPECT_EQ(font.glyphs.size(), 2u);
    const FallbackGlyph* u = findFallbackGlyph(font, 0xFC);
    const FallbackGlyph* song = findFallbackGlyph(font, 0x6B4C);
    ASSERT_TRUE(u && song);
    EXPECT_FALSE(u->wide);
    EXPECT_TRUE(song->wide);
    EXPECT_EQ(u->bits[2], 0x24);
    // Wide rows are stored as left byte, right byte, so index 2 is the left half of row 1.
    EXPECT_EQ(song->bits[2], 0xFF);
    EXPECT_EQ(findFallbackGlyph(font, 0xE9), nullptr);

    FallbackFont missing;
    EXPECT_FALSE(loadFallbackFont(missing, "/nonexistent/unifont.hex", reason));
    EXPECT_FALSE(reason.empty());
}

TEST_F(FallbackFontTest, NamesAreDrawnFromItWideCharactersInTwoCells) {
    FallbackFont font;
    std::string reason;
    ASSERT_TRUE(loadFallbackFont(font, path, reason)) << reason;
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xa9 escape.
    const std::string name = "a\xc3\xbc\xe6\xad\x8c\xc3\xa9"
                             "b"; // a, u-umlaut, CJK, e-acute, b
    // 1 + 1 + 2 + 1 + 1: only the CJK character takes two cells.
    EXPECT_EQ(dialogTextCells(name, &font), 6);
    EXPECT_EQ(dialogTextCells(name), 5) << "without the font every character takes one cell";

    TestScreen screen;
    // The canvas holds the address of the local font, so the font has to outlive the drawing.
    screen.canvas.fallback = &font;
    drawDialogText(screen.canvas, 3, 10, name, 8, 15, 1);
    const std::string read = readDialogText(*screen.frame, 3, 10, 8);
    EXPECT_EQ(read[0], 'a');
    EXPECT_EQ(read[4], READ_PLACEHOLDER) << "a character the font lacks";
    // The name fills 6 of the 8 cells, which leaves two blanks of padding after "b".
    EXPECT_EQ(read.substr(5), "b  ");
    const FallbackGlyph& u = *findFallbackGlyph(font, 0xFC);
    const FallbackGlyph& song = *findFallbackGlyph(font, 0x6B4C);
    std::array<uint8_t, 16> uRows{}, left{}, right{};
    for (int k = 0; k < 16; ++k) {
        uRows[k] = u.bits[k];
        left[k] = song.bits[2 * k];
        right[k] = song.bits[2 * k + 1];
    }
    EXPECT_EQ(cellBits(screen, 3, 11, 15), uRows);
    EXPECT_EQ(cellBits(screen, 3, 12, 15), left);
    EXPECT_EQ(cellBits(screen, 3, 13, 15), right);

    // Cut from the start through the wide character: its right half alone shows as a blank.
    TestScreen cut;
    cut.canvas.fallback = &font;
    drawDialogText(cut.canvas, 0, 0, name, 4, 15, 1, CutSide::Start);
    // After the mark, three cells remain for the end of the name: the right half of the CJK
    // character, e-acute and "b".
    EXPECT_EQ(readDialogText(*cut.frame, 0, 0, 4),
              std::string() + READ_CUT_LEFT + " " + READ_PLACEHOLDER + "b");
    // The tail never splits a wide character: with 3 cells it would need 4, so only two characters
    // come back, and with 4 it fits whole.
    EXPECT_EQ(std::string(dialogTextTail(name, 3, &font)), "\xc3\xa9"
                                                           "b");
    EXPECT_EQ(std::string(dialogTextTail(name, 4, &font)), "\xe6\xad\x8c\xc3\xa9"
                                                           "b");
}

TEST(SystemFallbackFont, UnifontIsInstalledAndCoversTheNamesUsersType) {
    const FallbackFont* font = systemFallbackFont();
    // ASSERT rather than EXPECT, since the font is dereferenced below.
    ASSERT_NE(font, nullptr) << UNIFONT_PATH << " is missing (scripts/setup.sh installs unifont)";
    for (char32_t c : {U'\u00fc', U'\u00ef', U'\u00e9', U'\u00df', U'\u0416', U'\u03a9'}) {
        const FallbackGlyph* glyph = findFallbackGlyph(*font, c);
        ASSERT_NE(glyph, nullptr) << static_cast<uint32_t>(c);
        EXPECT_FALSE(glyph->wide) << static_cast<uint32_t>(c);
    }
    const FallbackGlyph* song = findFallbackGlyph(*font, U'\u6b4c');
    ASSERT_NE(song, nullptr);
    EXPECT_TRUE(song->wide);
}

} // namespace
