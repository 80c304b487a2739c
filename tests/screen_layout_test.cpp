// The whole screen: left area, prompt box and menu column, read back as text.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/screen_layout.h"
#include "support/dialog_text.h"
#include "support/screen_grid.h"

namespace {

// Shared set-up for the screen tests. A test changes fields of view or cells of measure, calls
// draw(), and checks the text and colours in the grid read back from the pixels. gtest builds a
// new fixture for each test, so changes do not leak between tests. Within one test, however,
// successive draw() calls paint over the same buffer, so what an earlier call left stays wherever
// the next one does not paint.
struct ScreenFixture : testing::Test {
    TestScreen s;
    // The view points at this object, so a test can write cells at any time and the next draw()
    // shows them.
    Measure measure{};
    ScreenView view;

    ScreenFixture() {
        // These four assignments supply what START_SCREEN shows as "TheSong", "v25 m37" and empty
        // steps. The rest of that picture, such as measure 0001 / 0001 and the cursor on the first
        // step of voice 1, comes from the view's defaults, so changing a default changes the
        // expected text too.
        view.songName = "TheSong";
        view.measure = &measure;
        view.currentVolume = 25;
        view.currentTempo = 37;
    }
    // Returns a snapshot taken after drawing; a grid kept from an earlier call does not follow
    // later draws.
    ScreenGrid draw() {
        drawScreen(s.canvas, view);
        return s.grid();
    }
};

// The start screen as text; "~" marks cells crossed by panel lines.
constexpr const char* START_SCREEN[TEXT_ROWS] = {
    "~~Track Title~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ ~~Measure~~~~~~                    ",
    "~TheSong                                   ~ ~ 0001 / 0001 ~  -- KOPA --------  ",
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ ~~~~~~~~~~~~~~~ SCRLK Follow       ",
    "                                                              N  New   S  Save  ",
    "~~Tracker View~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~  L  Load  Q  Quit  ",
    "~                                                          ~  ?  Help ESC Stop  ",
    "~ Voice 1 .. .. .. .. .. .. .. .. .. .. .. .. .. .. .. ..  ~  -- MEASURE -----  ",
    "~                                                          ~ C+Z Undo C+S+Z Redo",
    "~ Voice 2 .. .. .. .. .. .. .. .. .. .. .. .. .. .. .. ..  ~  HOME/END          ",
    "~                                                          ~   Start/End of     ",
    "~ Voice 3 .. .. .. .. .. .. .. .. .. .. .. .. .. .. .. ..  ~  PGUP/PGDN         ",
    "~                                                          ~   Previous/Next    ",
    "~ Voice 4 .. .. .. .. .. .. .. .. .. .. .. .. .. .. .. ..  ~  INSERT/DELETE     ",
    "~                                                          ~   Add/Remove       ",
    "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~  F5/F7             ",
    "                                                               Copy/Paste       ",
    "~~Keyboard Inputs~~~~~~~ ~~Drum & Other Inputs~~~~~~~~~~~~~~ S+F5 Copy Voice    ",
    "~  Shift+note delayed  ~ ~ 1 bass 2 snare 0 hi-hat 3 clap  ~  -- TRACK ------   ",
    "~   press these keys   ~ ~ x off . clear h SQ j ST k TR    ~ S+F1/S+F2 Loop     ",
    "~  4  5    7  8  9     ~ ~ v vol V decay m tempo M swing   ~  F1  Play Measure  ",
    "~ e  r  t y  u  i  o p ~ ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~  F2  Play Track    ",
    "~  to get these notes  ~                                      F3  Name Track    ",
    "~  C# D#   F# G# A#    ~ ~~Current Octave~~~~~~~ ~~Current~~  F4  JAMM Mode     ",
    "~ C  D  E F  G  A  B C ~ - 0  1  2  3  4  5  6 + ~ v25 m37 ~  F10  Track 2 WAV  ",
    "~~~~~~~~~~~~~~~~~~~~~~~~ ~~~~~~~~~~~~~~~~~~~~~~~ ~~VOL~MPM~~                    ",
};

TEST_F(ScreenFixture, StartScreenReadsAsTheLayout) {
    // Only characters are compared here, over all 80 columns; the colours have their own tests
    // below.
    const ScreenGrid g = draw();
    for (int r = 0; r < TEXT_ROWS; ++r)
        EXPECT_EQ(g.rowText(r), START_SCREEN[r]) << "row " << r;
}

// One piece of text expected on the screen. Row and column count text cells from 0, and text may
// include blanks, whose background is then checked as well.
struct Placed {
    int row, column;
    const char* text;
    // Palette indices, as in the showsText calls.
    int fg, bg;
};

TEST_F(ScreenFixture, MutedVoicesAreLabelledInGrey) {
    // Bit v stands for the voice with index v, so 0b1010 sets bits 1 and 3 and mutes the voices
    // labelled 2 and 4. Their labels stand on rows 6 + 2 * v, here 8 and 12. "Muted" is as long as
    // "Voice", so the steps still begin at column 10.
    view.mutedVoices = 0b1010;
    const ScreenGrid g = draw();
    EXPECT_TRUE(showsText(g, 6, 2, "Voice 1", 10, 2));
    EXPECT_TRUE(showsText(g, 8, 2, "Muted 2", 7, 2));
    EXPECT_TRUE(showsText(g, 10, 2, "Voice 3", 10, 2));
    EXPECT_TRUE(showsText(g, 12, 2, "Muted 4", 7, 2));
}

TEST_F(ScreenFixture, StartScreenColours) {
    const ScreenGrid g = draw();
    // One or more samples from the panels left of the menu column. Leading and trailing blanks are
    // deliberate where a coloured strip is wider than its words: " v25 m37 " covers the nine cells
    // from column 50 to 58, the whole inside of its panel.
    const Placed texts[] = {
        {0, 2, "Track Title", 11, 1},
        {1, 1, "TheSong", 11, 1},
        {0, 47, "Measure", 14, 6},
        {1, 47, "0001", 14, 6},
        {1, 52, "/", 14, 6},
        {1, 54, "0001", 14, 6},
        {4, 2, "Tracker View", 10, 2},
        {6, 2, "Voice 1", 10, 2},
        {8, 2, "Voice 2", 10, 2},
        {10, 2, "Voice 3", 10, 2},
        {12, 2, "Voice 4", 10, 2},
        {6, 10, ".. ", 10, 8}, // the cursor cell
        {6, 13, ".. ", 2, 0},
        {16, 2, "Keyboard Inputs", 0, 8},
        {17, 2, " Shift+note delayed ", 12, 8},
        {18, 2, "  press these keys  ", 12, 8},
        {19, 2, " 4  5    7  8  9    ", 0, 15},
        {20, 2, "e  r  t y  u  i  o p", 15, 0},
        {21, 2, " to get these notes ", 12, 8},
        {22, 2, " C# D#   F# G# A#   ", 0, 15},
        {23, 2, "C  D  E F  G  A  B C", 15, 0},
        {16, 27, "Drum & Other Inputs", 13, 5},
        {17, 27, "1", 15, 0},
        {17, 29, "bass", 7, 0},
        {17, 51, "3", 15, 0},
        {17, 53, "clap", 7, 0},
        {18, 27, "x", 15, 0},
        {18, 29, "off", 7, 0},
        {19, 41, "m", 15, 0},
        {19, 43, "tempo", 7, 0},
        {22, 27, "Current Octave", 12, 4},
        {23, 25, "-", 12, 4},
        {23, 47, "+", 12, 4},
        {22, 51, "Current", 1, 3},
        {24, 51, "VOL", 1, 3},
        {24, 55, "MPM", 1, 3},
        {23, 50, " v25 m37 ", 12, 0},
    };
    for (const Placed& t : texts)
        EXPECT_TRUE(showsText(g, t.row, t.column, t.text, t.fg, t.bg)) << t.text;
}

// Colours of the menu column, columns 60 to 79, row by row: the foreground of each character
// (hex palette index; "." where the cell is a blank, which shows only its background) and the
// background of every cell. Its characters are those of START_SCREEN.
constexpr struct {
    // Both strings hold 20 characters, and index i describes screen column 60 + i. A row edited in
    // START_SCREEN needs the matching "." positions here, or MenuColumnColours fails.
    const char* foreground;
    const char* background;
} MENU_COLOURS[TEXT_ROWS] = {
    {"....................", "11111111111111111111"},
    {"..ff.ffff.ffffffff..", "11111111111111111111"},
    {".00000.ffffff.......", "13333311111111111111"},
    {"..0..fff...0..ffff..", "17771111113331111111"},
    {"..0..ffff..0..ffff..", "13331111117771111111"},
    {"..0..ffff.000.ffff..", "17771111113331111111"},
    {"..ff.fffffff.fffff..", "11111111111111111111"},
    {".000.ffff.00000.ffff", "13331111117777711111"},
    {"..00000000..........", "17777777777111111111"},
    {"...fffffffff.ff.....", "11111111111111111111"},
    {"..000000000.........", "13333333333311111111"},
    {"...fffffffffffff....", "11111111111111111111"},
    {"..0000000000000.....", "17777777777777771111"},
    {"...ffffffffff.......", "11111111111111111111"},
    {"..00000.............", "13333333111111111111"},
    {"...ffffffffff.......", "11111111111111111111"},
    {".0000.ffff.fffff....", "17777111111111111111"},
    {"..ff.fffff.ffffff...", "11111111111111111111"},
    {".000000000.ffff.....", "13333333331111111111"},
    {"..00..ffff.fffffff..", "17777111111111111111"},
    {"..00..ffff.fffff....", "13333111111111111111"},
    {"..00..ffff.fffff....", "17777111111111111111"},
    {"..00..ffff.ffff.....", "13333111111111111111"},
    {"..000..fffff.f.fff..", "17777711111111111111"},
    {"....................", "11111111111111111111"},
};

// Takes '0' to '9' and lower-case 'a' to 'f', for example 'f' gives 102 - 97 + 10 = 15. Nothing
// else is checked: '.' would give -2, so the caller must sort out the blank marker first.
int hexDigit(char c) {
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

TEST_F(ScreenFixture, MenuColumnColours) {
    const ScreenGrid g = draw();
    for (int r = 0; r < TEXT_ROWS; ++r)
        for (int c = 60; c < TEXT_COLUMNS; ++c) {
            const GridCell& cell = g.cellAt(r, c);
            const char fg = MENU_COLOURS[r].foreground[c - 60];
            const int bg = hexDigit(MENU_COLOURS[r].background[c - 60]);
            // The innermost checks do not say where they are, so the trace adds row and column to
            // a failure message.
            SCOPED_TRACE(testing::Message() << "row " << r << ", column " << c);
            EXPECT_EQ(cell.bg, bg);
            // A blank cell has no foreground pixels to read a colour from, so the test asks that
            // it really is a blank. Without that check, a stray character in a "." cell would pass
            // unnoticed.
            if (fg == '.')
                EXPECT_EQ(cell.ch, ' ');
            else
                EXPECT_EQ(cell.fg, hexDigit(fg));
        }
}

TEST_F(ScreenFixture, CellsNoCallCoversStayBlack) {
    const ScreenGrid g = draw();
    // A cell counts as black only if it has no glyph and its background is palette index 0; a
    // blank on a coloured panel does not qualify.
    auto black = [&](int row, int column) {
        const GridCell& c = g.cellAt(row, column);
        return c.ch == ' ' && c.bg == 0;
    };
    // Rows 3 and 15 separate the panels from top to bottom. The loop stops at column 59 because
    // the menu column fills these rows from 60 on.
    for (int c = 0; c < 60; ++c) {
        EXPECT_TRUE(black(3, c)) << "row 3 column " << c;
        EXPECT_TRUE(black(15, c)) << "row 15 column " << c;
    }
    // The next loops check the gaps between neighbouring panels: column 44 between the title and
    // measure panels, column 24 right of the keyboard panel, row 21 above the octave panel, and
    // column 48 between the octave and current values.
    for (int r = 0; r <= 2; ++r)
        EXPECT_TRUE(black(r, 44)) << r;
    for (int r = 16; r <= 24; ++r)
        EXPECT_TRUE(black(r, 24)) << r;
    for (int c = 25; c < 60; ++c)
        EXPECT_TRUE(black(21, c)) << c;
    for (int r = 22; r <= 24; ++r)
        EXPECT_TRUE(black(r, 48)) << r;
    // The rows below the window are never drawn.
    EXPECT_EQ(countPixels(*s.frame, s.palette, 0, 400, 639, 479, 0), 640 * 80);
}

TEST_F(ScreenFixture, OctaveSelectorColoursAndHighlight) {
    // Indexed by octave digit. The foreground belongs to the digit and stays the same whether or
    // not it is selected; only the background changes.
    const int colours[7] = {6, 9, 10, 11, 12, 13, 14};
    for (int octave = 0; octave <= 6; ++octave) {
        view.octave = octave;
        // All seven draws go to one buffer, so the previous octave's digit must be repainted with
        // background 0. Checking all digits after each draw catches a highlight left behind.
        const ScreenGrid g = draw();
        for (int i = 0; i <= 6; ++i) {
            // The highlight is three cells wide, a blank on both sides of the digit. Octave 6
            // starts at column 26 + 18 = 44 and ends at 46, just before the "+" at 47.
            const char digit[] = {' ', char('0' + i), ' ', '\0'};
            EXPECT_TRUE(showsText(g, 23, 26 + 3 * i, digit, colours[i], i == octave ? 8 : 0))
                << "octave " << octave << " digit " << i;
        }
    }
}

TEST_F(ScreenFixture, MeasureCounterWithFiveDigitsFitsThePanel) {
    // The numbers have fixed starts at columns 47 and 54 and at least four digits. A fifth digit
    // uses up the blank after the number: 12345 fills columns 47 to 51 and touches the "/" at 52,
    // and 99999 ends at 58, right before the border.
    view.measureNumber = 12345;
    view.measureCount = 99999;
    const ScreenGrid g = draw();
    EXPECT_TRUE(showsText(g, 1, 47, "12345/ 99999", 14, 6));
    EXPECT_EQ(g.cellAt(1, 59).ch, NOT_TEXT); // the panel's right border
    view.measureNumber = 3;
    view.measureCount = 250;
    // Drawn over the five-digit counter, so the blank at column 51 also shows that the old fifth
    // digit is painted out.
    EXPECT_TRUE(showsText(draw(), 1, 47, "0003 / 0250", 14, 6));
}

TEST_F(ScreenFixture, ShownMeasureAndCursor) {
    // Voice index 3 is on row 6 + 2 * 3 = 12, and step n starts at column 10 + 3 * n. Value 36 is
    // three octaves of 12 semitones, hence "C3", in colour 11, the colour of digit 3 in the octave
    // selector.
    measure.at(3, 0) = Cell{CMD_NOTE, 0, 36};
    measure.at(3, 1) = Cell{CMD_VOLUME, 0, 50};
    // Moving the cursor off step 0 leaves that note on background 0, while "v50" at step 1 gets
    // the cursor's background 8.
    view.cursorVoice = 3;
    view.cursorStep = 1;
    const ScreenGrid g = draw();
    EXPECT_TRUE(showsText(g, 12, 10, "C3 ", 11, 0));
    EXPECT_TRUE(showsText(g, 12, 13, "v50", 10, 8));
    // No measure given: an empty one.
    view.measure = nullptr;
    // The old "C3" and "v50" are still in the buffer, so the empty measure must overwrite them
    // with dots. The cursor is still on this row, but rowText holds no colours, so the start
    // screen's row matches.
    EXPECT_EQ(draw().rowText(12), START_SCREEN[12]);
}

TEST_F(ScreenFixture, StepFifteenOverflowStopsBeforeThePanelBorder) {
    // "v100" reaches column 58 in full; a value only a file can hold stops there too.
    measure.at(0, 15) = Cell{CMD_VOLUME, 0, 100};
    // The lowest value of a 16-bit integer. Step 15 starts at column 10 + 45 = 55, so "m-32768"
    // has room for four characters, columns 55 to 58, and shows as "m-32".
    measure.at(1, 15) = Cell{CMD_TEMPO, 0, -32768};
    const ScreenGrid g = draw();
    EXPECT_TRUE(showsText(g, 6, 55, "v100", 10, 0));
    EXPECT_TRUE(showsText(g, 8, 55, "m-32", 10, 0));
    for (int row : {6, 8})
        EXPECT_EQ(g.cellAt(row, 59).ch, NOT_TEXT) << "right border of row " << row;
}

TEST_F(ScreenFixture, LongSongNameIsCutInsideItsPanel) {
    const std::string name(300, 'N');
    view.songName = name;
    const ScreenGrid g = draw();
    // The panel's inside runs from column 1 to 42, which leaves 42 of the 300 letters. The checks
    // after it make sure that the rest does not spill over the border, the gap or the measure
    // panel.
    EXPECT_TRUE(showsText(g, 1, 1, std::string(42, 'N'), 11, 1));
    EXPECT_EQ(g.cellAt(1, 43).ch, NOT_TEXT); // the right border stays
    EXPECT_TRUE(showsText(g, 1, 44, " ", 0, 0));
    EXPECT_TRUE(showsText(g, 1, 47, "0001 / 0001", 14, 6));
}

TEST_F(ScreenFixture, CurrentValuesOfAnyWidthStayInTheirPanel) {
    struct Case {
        // Wider than the 16 bits of a cell's value, so the extremes of int are tried too.
        int volume, tempo;
        const char* shown; // columns 50 to 58
    };
    // Inside the nine cells, volume has three (columns 51 to 53) and tempo four (55 to 58), with a
    // blank between them. Values are padded to two characters, 5 to "05", and cut from the right:
    // volume 100 shows "v10" while tempo 100 still fits as "m100". The sign counts as a character,
    // so -32768 becomes "v-3" or "m-32".
    const Case cases[] = {
        {25, 37, " v25 m37 "},           {5, 9, " v05 m09 "},          {100, 100, " v10 m100"},
        {-1, -5, " v-1 m-5 "},           {-32768, 32767, " v-3 m327"}, {32767, -32768, " v32 m-32"},
        {INT_MIN, INT_MAX, " v-2 m214"},
    };
    for (const Case& c : cases) {
        view.currentVolume = c.volume;
        view.currentTempo = c.tempo;
        const ScreenGrid g = draw();
        EXPECT_TRUE(showsText(g, 23, 50, c.shown, 12, 0)) << c.volume << " " << c.tempo;
        EXPECT_EQ(g.cellAt(23, 59).ch, NOT_TEXT) << "border kept";
    }
}

TEST_F(ScreenFixture, PlayingTimeStandsOnRow24OfTheMenuColumn) {
    const struct {
        int32_t measureNumber;
        // Tenths of a second, shown as minutes, seconds and one decimal: 124 is 00:12.4. Minutes
        // are not carried into hours, so 36009, which is 3600.9 seconds, reads 60:00.9. In the
        // last case the minutes 10000 take columns 72 to 76 and the colon 77, which leaves one
        // cell before the blank at 79; it reads as character 3.
        int64_t tenths;
        const char* shown; // columns 60 to 79
    } cases[] = {
        {0, 124, "                    "}, // not playing: blank, as on the start screen
        {3, 124, " PLAY 0003 00:12.4  "},
        {1, 0, " PLAY 0001 00:00.0  "},
        {12, 36009, " PLAY 0012 60:00.9  "},
        {99999, 6000009, " PLAY 99999 10000:\x03 "}, // cut at column 78
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        view.playingMeasureNumber = c.measureNumber;
        view.playingTenths = c.tenths;
        draw();
        EXPECT_EQ(readDialogText(*s.frame, 24, 60, 20), c.shown);
        for (int column = 60; column < TEXT_COLUMNS; ++column) {
            // Top-right pixel of a cell: background in every glyph.
            EXPECT_EQ(s.colourAt(8 * column + 7, 16 * 24), 1) << column;
        }
        // Column 61 holds the "P" of PLAY. With measure number 0 the row is blank and has no glyph
        // colour to test.
        if (c.measureNumber > 0) {
            EXPECT_EQ(s.grid().cellAt(24, 61).fg, 15);
        }
    }
}

TEST_F(ScreenFixture, PlayheadMarksStandUnderTheirVoices) {
    // Indexed by voice; the value is the step to mark. The chosen steps include the first and the
    // last, where a mark could run out of the step area.
    view.playheadSteps[0] = 0;
    view.playheadSteps[1] = 15;
    view.playheadSteps[2] = -1; // a voice whose steps have ended
    view.playheadSteps[3] = 7;
    const ScreenGrid g = draw();
    const int marked[VOICE_COUNT] = {0, 15, -1, 7};
    for (int v = 0; v < VOICE_COUNT; ++v) {
        // The mark is drawn on the otherwise empty row below the voice's own row 6 + 2 * v.
        const int row = 7 + 2 * v;
        for (int column = 1; column < 59; ++column) {
            // Maps a column to its step, three columns each: columns 31 to 33 are step 7. The
            // lower bound is tested before dividing because integer division rounds towards zero,
            // so column 8 would give -2 / 3 = 0 and pass for step 0. Column 58 lies behind step
            // 15.
            const int step = column >= 10 && column < 58 ? (column - 10) / 3 : -1;
            // Both sides can be -1, for a column outside the steps and for a voice that has ended.
            // Without step >= 0, those columns would be expected to be marked for voice 3.
            const int expected = step >= 0 && step == marked[v] ? 15 : 2;
            EXPECT_EQ(g.cellAt(row, column).bg, expected) << "row " << row << ", column " << column;
        }
    }
    EXPECT_EQ(g.text(6, 10, 48), std::string(START_SCREEN[6]).substr(10, 48))
        << "voice rows unchanged";
}

TEST(PromptBox, PlacementOfEveryPrompt) {
    struct Case {
        PendingAction action;
        int entryLength;
        int column, width;
    };
    // The expected width is the longer of title and entry plus 4, two cells on each side, and at
    // most 80. The expected column is 30 - width / 2 in whole numbers, which centres the box on
    // the 60 columns left of the menu, and not below 0. "Volume" with 2 characters gives 6 + 4 =
    // 10 and 30 - 5 = 25; an entry of 58 gives width 62 and would give -1, so 0.
    const Case cases[] = {
        {ACT_SET_VOLUME, 2, 25, 10},  {ACT_SET_TEMPO, 2, 26, 9},   {ACT_SET_DECAY, 2, 26, 9},
        {ACT_SET_SWING, 2, 26, 9},    {ACT_NAME_TRACK, 40, 8, 44}, {ACT_DELETE_MEASURE, 15, 21, 19},
        {ACT_NEW_TRACK, 36, 10, 40},  {ACT_QUIT, 31, 13, 35},      {ACT_NONE, 34, 11, 38},
        {ACT_NAME_TRACK, 57, 0, 61},  {ACT_NAME_TRACK, 58, 0, 62}, {ACT_NAME_TRACK, 76, 0, 80},
        {ACT_NAME_TRACK, 200, 0, 80}, {ACT_LOAD, 0, 28, 4},
    };
    for (const Case& c : cases) {
        const PromptBoxPlacement box =
            promptBoxPlacement(static_cast<int>(promptTitle(c.action).size()), c.entryLength);
        EXPECT_EQ(box.column, c.column) << promptTitle(c.action) << " " << c.entryLength;
        EXPECT_EQ(box.width, c.width) << promptTitle(c.action) << " " << c.entryLength;
        // The entry is cut only when the width has reached its limit: 200 characters leave 80 - 4
        // = 76.
        EXPECT_EQ(box.textLength, std::min(c.entryLength, c.width - 4));
        EXPECT_LE(box.column + box.width, TEXT_COLUMNS);
    }
}

TEST(PromptBox, TitlesByAction) {
    // Three questions share "Confirm y/n". Load, save and export have no title, and neither do the
    // two numbers cast to the type at the end, which check values outside the named ones listed
    // here.
    const std::pair<PendingAction, const char*> titles[] = {
        {ACT_NONE, "Live JAMM mode"},
        {ACT_SET_VOLUME, "Volume"},
        {ACT_SET_TEMPO, "Tempo"},
        {ACT_SET_DECAY, "Decay"},
        {ACT_SET_SWING, "Swing"},
        {ACT_DELETE_MEASURE, "Confirm y/n"},
        {ACT_NAME_TRACK, "Enter Track Name"},
        {ACT_NEW_TRACK, "Confirm y/n"},
        {ACT_LOAD, ""},
        {ACT_SAVE, ""},
        {ACT_EXPORT_WAV, ""},
        {ACT_QUIT, "Confirm y/n"},
        {static_cast<PendingAction>(12), ""},
        {static_cast<PendingAction>(-1), ""},
    };
    for (auto [action, title] : titles)
        EXPECT_EQ(promptTitle(action), title) << int(action);
}

TEST_F(ScreenFixture, PromptBoxDrawnOnlyInPromptModes) {
    // The action stays the same while the mode changes, so the title "Confirm y/n" is expected
    // even in number, text and JAMM mode: the mode decides whether there is a box, the action what
    // its title is.
    view.pendingAction = ACT_QUIT;
    view.entryText = "Quit? All changes will be lost.";
    for (int mode = 0; mode <= 11; ++mode) {
        view.editMode = static_cast<EditMode>(mode);
        const bool shown =
            mode == MODE_NUMBER || mode == MODE_TEXT || mode == MODE_CONFIRM || mode == MODE_JAMM;
        EXPECT_EQ(promptBoxShown(view.editMode), shown) << mode;
        TestScreen t; // a fresh buffer each time: frames are never cleared in between
        drawScreen(t.canvas, view);
        const ScreenGrid g = t.grid();
        if (shown) {
            EXPECT_TRUE(showsText(g, 10, 15, "Confirm y/n", 15, 1)) << mode;
            EXPECT_TRUE(showsText(g, 11, 15, "Quit? All changes will be lost.", 15, 1)) << mode;
            // The 31 characters of the entry give a box 35 wide at column 13. Title and entry
            // start two cells further in, at 15. The row below is read one cell wider on both
            // sides, to show that the border ends exactly there.
            EXPECT_EQ(g.rowText(10).substr(13, 35), "~~Confirm y/n~~~~~~~~~~~~~~~~~~~~~~");
            EXPECT_EQ(g.rowText(12).substr(12, 37), " ~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ ");
        } else {
            // Row 11 is the middle of the box, so a box drawn in the wrong mode would change it.
            EXPECT_EQ(g.rowText(11), START_SCREEN[11]) << mode;
        }
    }
}

TEST_F(ScreenFixture, VolumePromptOverTheTrackerView) {
    view.editMode = MODE_NUMBER;
    view.pendingAction = ACT_SET_VOLUME;
    // The title is longer than this entry and sets the width: 6 + 4 = 10. The top border covers
    // steps 5 to 7 and the first dot of step 8, which is why a single dot follows the box in row
    // 10.
    view.entryText = "4 ";
    const ScreenGrid g = draw();
    // Columns 25 to 34 of rows 10 to 12, over steps 5 to 8 of voice 3.
    EXPECT_EQ(g.rowText(10).substr(19, 20), ".. .. ~~Volume~~. ..");
    // Reads two cells past the entry: the space inside the box must be filled with its own
    // background, not show the tracker through it.
    EXPECT_TRUE(showsText(g, 11, 27, "4   ", 15, 1));
    EXPECT_EQ(g.cellAt(11, 25).ch, NOT_TEXT);
    EXPECT_EQ(g.cellAt(11, 34).ch, NOT_TEXT);
}

TEST_F(ScreenFixture, TwoHundredCharacterEntryTextGetsAFullWidthBox) {
    std::string entry(200, 'x');
    // A distinct beginning shows that a text too long for the box loses its end and not its start.
    entry.replace(0, 5, "start");
    view.editMode = MODE_TEXT;
    view.pendingAction = ACT_NAME_TRACK;
    view.entryText = entry;
    const ScreenGrid g = draw();
    // Columns 0 to 59 show the box; the menu column, drawn afterwards, covers the rest.
    EXPECT_TRUE(showsText(g, 10, 2, "Enter Track Name", 15, 1));
    // 5 + 53 = 58 characters fill columns 2 to 59, up to the edge of the menu column.
    EXPECT_TRUE(showsText(g, 11, 2, "start" + std::string(53, 'x'), 15, 1));
    EXPECT_EQ(g.cellAt(11, 0).ch, NOT_TEXT);
    // Adding 60 to the row's pointer skips to its menu part. The box reaches column 79, so this
    // holds only if the menu column is drawn after the box.
    EXPECT_EQ(g.rowText(11).substr(60), START_SCREEN[11] + 60);
    // Without the menu column, the box's right border is at column 79 and the text ends at 77.
    TestScreen t;
    drawPromptBox(t.canvas, view);
    const ScreenGrid b = t.grid();
    // 5 + 71 = 76 characters, the limit of the widest box.
    EXPECT_TRUE(showsText(b, 11, 2, "start" + std::string(71, 'x'), 15, 1));
    EXPECT_TRUE(showsText(b, 11, 78, " ", 15, 1));
    EXPECT_EQ(b.cellAt(11, 79).ch, NOT_TEXT);
}

TEST_F(ScreenFixture, ExtremeInputsDrawInsideTheBuffer) {
    const std::string name(300, '#');
    const std::string entry(200, '?');
    view.songName = name;
    view.entryText = entry;
    view.editMode = MODE_TEXT;
    view.pendingAction = static_cast<PendingAction>(INT_MAX);
    for (int v = 0; v < VOICE_COUNT; ++v)
        for (int step = 0; step < STEP_COUNT; ++step)
            measure.at(v, step) = Cell{static_cast<uint8_t>(v * 3 + step % 10), 0,
                                       static_cast<int16_t>(step % 2 ? 32767 : -32768)};
    // One value goes into all the numeric fields at once, including cursor and octave, which then
    // point outside their ranges. What appears on the screen is not checked.
    for (int value : {INT_MIN, -32768, -1, 0, 32767, INT_MAX}) {
        view.measureNumber = value;
        view.measureCount = value;
        view.cursorVoice = value;
        view.cursorStep = value;
        view.octave = value;
        view.currentVolume = value;
        view.currentTempo = value;
        draw();
    }
    // Six draws share the buffer, so one count at the end covers them all. The text area is 25 *
    // 16 = 400 pixels high, and a write running past its bottom would colour some of the 80 lines
    // below.
    EXPECT_EQ(countPixels(*s.frame, s.palette, 0, 400, 639, 479, 0), 640 * 80);
}

// The hints come from the key table: every key box of the menu column holds its label in every
// layout, and the panels show the keys of the layout in use (keys that need Alt in yellow).
TEST_F(ScreenFixture, HintsShowTheKeysOfTheLayoutInUse) {
    for (const std::string& name : builtInLayoutNames())
        for (const MenuKeyLabel& label : menuKeyLabels(*builtInLayout(name)))
            EXPECT_LE(label.text.size(), size_t(label.cells)) << name << " " << label.text;
    view.keyLayout = builtInLayout("piano");
    const ScreenGrid g = draw();
    // The key names change but keep the columns they have in the start screen, so that a key still
    // stands above its note: "z" is at column 2, as is the "C" on row 23.
    EXPECT_TRUE(showsText(g, 19, 2, " s  d    g  h  j    ", 0, 15));
    EXPECT_TRUE(showsText(g, 20, 2, "z  x  c v  b  n  m q", 15, 0));
    EXPECT_TRUE(showsText(g, 17, 27, "1", 14, 0)) << "Alt+1 is the bass drum";
    EXPECT_TRUE(showsText(g, 18, 27, "1", 15, 0)) << "1 is note-off";
    // The box is three cells wide, so "A+N" fills it where the start screen has " N ". The
    // background, here 7, is the same as in MENU_COLOURS.
    EXPECT_TRUE(showsText(g, 3, 61, "A+N", 0, 7));
    EXPECT_TRUE(showsText(g, 4, 70, "C+Q", 0, 7));
    EXPECT_TRUE(showsText(g, 4, 61, " L ", 0, 3));
}

} // namespace
