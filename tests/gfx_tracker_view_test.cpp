// The tracker view: how every command is spelled and coloured, beats, cursor, and cells that
// draw nothing.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "gfx/panel.h"
#include "gfx/tracker_view.h"
#include "support/screen_grid.h"

namespace {

constexpr int ROW = 6;

int cellColumn(int step) {
    return TRACKER_FIRST_COLUMN + 3 * step;
}

// The view inside its panel, as the screen draws it: panel fill colour 2.
struct TrackerFixture : testing::Test {
    TestScreen s;
    Measure measure{};

    void draw(int cursorVoice = -1, int cursorStep = -1) {
        drawPanel(s.canvas, 0, 4, 60, 11, "Tracker View", 10, 2);
        for (int v = 0; v < VOICE_COUNT; ++v)
            drawVoiceRow(s.canvas, ROW + 2 * v, measure, v, cursorVoice, cursorStep);
    }
    void put(int step, uint8_t type, int16_t value, int voice = 0) {
        measure.at(voice, step) = Cell{type, 0, value};
    }
};

TEST_F(TrackerFixture, EmptyMeasureMarksTheBeatsAndTheCursor) {
    draw(1, 5);
    const ScreenGrid g = s.grid();
    for (int v = 0; v < VOICE_COUNT; ++v)
        for (int step = 0; step < STEP_COUNT; ++step) {
            const int fg = step % 4 == 0 ? 10 : 2;
            const int bg = v == 1 && step == 5 ? 8 : 0;
            EXPECT_TRUE(showsText(g, ROW + 2 * v, cellColumn(step), ".. ", fg, bg))
                << "voice " << v << " step " << step;
        }
    EXPECT_EQ(g.rowText(ROW).substr(10, 48), ".. .. .. .. .. .. .. .. .. .. .. .. .. .. .. .. ");
}

struct LookCase {
    uint8_t type;
    int16_t value;
    const char* text; // as drawn from the cell's first column
    int fg;
};

TEST_F(TrackerFixture, EveryCommandHasItsTextAndColour) {
    const LookCase cases[] = {
        {CMD_DRUM, 1, "BD ", 7},          {CMD_DRUM, 2, "SD ", 7},
        {CMD_DRUM, 3, "HH ", 7},          {CMD_DRUM, 4, "CP ", 7},
        {CMD_TEMPO, 37, "m37", 10},       {CMD_VOLUME, 5, "v05", 10},
        {CMD_DECAY, 8, "V08", 10},        {CMD_SWING, -5, "M-5", 10},
        {CMD_NOTE, 0, "C0 ", 6},          {CMD_NOTE, 23, "B1 ", 9},
        {CMD_NOTE, 38, "D3 ", 11},        {CMD_NOTE, 63, "D#5", 13},
        {CMD_NOTE, 72, "C6 ", 14},        {CMD_NOTE_OFF, 0, "xx ", 7},
        {CMD_NOTE_OFF, 1234, "xx ", 7},   {CMD_NOTE_DELAYED, 0, "C0 ", 14},
        {CMD_NOTE_DELAYED, 23, "B1 ", 1}, {CMD_NOTE_DELAYED, 51, "D#4", 4},
        {CMD_NOTE_DELAYED, 71, "B5 ", 5}, {CMD_NOTE_DELAYED, 72, "C6 ", 6},
        {CMD_WAVEFORM, 0, "ST ", 2},      {CMD_WAVEFORM, 1, "SQ ", 2},
        {CMD_WAVEFORM, 2, "TR ", 2},
    };
    for (const LookCase& c : cases) {
        measure = Measure{};
        put(1, c.type, c.value);
        draw();
        EXPECT_TRUE(showsText(s.grid(), ROW, cellColumn(1), c.text, c.fg, 0))
            << "type " << int(c.type) << " value " << c.value;
    }
}

TEST_F(TrackerFixture, CellsThatDrawNothingKeepThePanelFillEvenUnderTheCursor) {
    // A cell of step 3 first shows an old note; redrawing with a drum of 9 must not clear it,
    // so the drawing order (panel first) is what leaves the fill.
    const std::pair<uint8_t, int16_t> nothing[] = {
        {CMD_DRUM, 0},      {CMD_DRUM, 5}, {CMD_DRUM, 9}, {CMD_DRUM, -1}, {CMD_WAVEFORM, 3},
        {CMD_WAVEFORM, -1}, {10, 0},       {99, 7},       {255, 1}};
    for (auto [type, value] : nothing) {
        measure = Measure{};
        put(3, type, value);
        draw(0, 3);
        EXPECT_TRUE(showsText(s.grid(), ROW, cellColumn(3), "   ", 0, 2))
            << "type " << int(type) << " value " << value;
        EXPECT_TRUE(showsText(s.grid(), ROW, cellColumn(4), ".. ", 10, 0));
    }
}

TEST_F(TrackerFixture, DrawnCellsCoverTheirWholeWidthOverAnEarlierPicture) {
    // Frames are drawn over each other: a two-character text must blank the third column.
    put(4, CMD_NOTE, 63); // D#5
    put(5, CMD_VOLUME, 100);
    draw();
    put(4, CMD_NOTE, 52); // E4
    put(5, CMD_DRUM, 2);
    for (int v = 0; v < VOICE_COUNT; ++v)
        drawVoiceRow(s.canvas, ROW + 2 * v, measure, v, -1, -1);
    EXPECT_TRUE(showsText(s.grid(), ROW, cellColumn(4), "E4 ", 12, 0));
    EXPECT_TRUE(showsText(s.grid(), ROW, cellColumn(5), "SD ", 7, 0));
}

TEST_F(TrackerFixture, CursorOnTheLastStepOfVoiceTwo) {
    draw(2, 15);
    const ScreenGrid g = s.grid();
    for (int v = 0; v < VOICE_COUNT; ++v)
        for (int step = 0; step < STEP_COUNT; ++step) {
            const bool cursor = v == 2 && step == 15;
            EXPECT_EQ(g.cellAt(ROW + 2 * v, cellColumn(step)).bg, cursor ? 8 : 0);
        }
    EXPECT_EQ(cellColumn(15), 55);
}

TEST_F(TrackerFixture, LongTextsRunIntoTheNextCellWhichCoversThem) {
    put(14, CMD_VOLUME, 100);
    put(15, CMD_VOLUME, 100);
    draw();
    const ScreenGrid g = s.grid();
    // Step 14's "v100" loses its last digit under step 15; step 15's reaches column 58.
    EXPECT_TRUE(showsText(g, ROW, 52, "v10v100", 10, 0));
    EXPECT_EQ(g.cellAt(ROW, 59).ch, NOT_TEXT); // the panel's right border
    // A negative number: "v%02i" of -10 is "v-10".
    put(15, CMD_VOLUME, -10);
    draw();
    EXPECT_TRUE(showsText(s.grid(), ROW, 55, "v-10", 10, 0));
}

TEST_F(TrackerFixture, NotesBeyondTheSixthOctaveAndNegativeNotes) {
    const LookCase cases[] = {
        {CMD_NOTE, 84, "C7 ", 15},        // the upper C the keyboard can write: white
        {CMD_NOTE_DELAYED, 84, "C7 ", 7}, // dimmed like the others: grey
        {CMD_NOTE, 131, "B10", 15},
        {CMD_NOTE, -1, "?? ", 15}, // no name for a negative value
        {CMD_NOTE_DELAYED, -32768, "?? ", 7},
    };
    for (const LookCase& c : cases) {
        measure = Measure{};
        put(2, c.type, c.value);
        draw();
        EXPECT_TRUE(showsText(s.grid(), ROW, cellColumn(2), c.text, c.fg, 0))
            << "type " << int(c.type) << " value " << c.value;
    }
}

TEST(NoteColour, PlainAndDelayedOctaves) {
    const int plain[] = {6, 9, 10, 11, 12, 13, 14};
    const int delayed[] = {14, 1, 2, 3, 4, 5, 6};
    for (int octave = 0; octave <= 6; ++octave) {
        EXPECT_EQ(noteColour(octave, false), plain[octave]) << octave;
        EXPECT_EQ(noteColour(octave, true), delayed[octave]) << octave;
    }
    for (int octave : {-1, 7, 2730}) {
        EXPECT_EQ(noteColour(octave, false), 15);
        EXPECT_EQ(noteColour(octave, true), 7);
    }
}

TEST_F(TrackerFixture, ExtremeValuesInEveryCommandTypeStayInsideTheBuffer) {
    // Every type and extreme value, on a visible row and on the last text row of the buffer.
    for (int type = 0; type <= 255; ++type)
        for (int16_t value : {int16_t{-32768}, int16_t{32767}, int16_t{0}}) {
            for (int step = 0; step < STEP_COUNT; ++step)
                put(step, uint8_t(type), value);
            drawVoiceRow(s.canvas, 29, measure, 0, 0, 15);
            drawVoiceRow(s.canvas, ROW, measure, 0, 0, 15);
        }
    const std::pair<uint8_t, const char*> widest[] = {{CMD_TEMPO, "m-32768"},
                                                      {CMD_VOLUME, "v-32768"},
                                                      {CMD_DECAY, "V-32768"},
                                                      {CMD_SWING, "M-32768"}};
    for (auto [type, text] : widest) {
        put(15, type, -32768);
        drawVoiceRow(s.canvas, ROW, measure, 0, -1, -1);
        EXPECT_TRUE(showsText(s.grid(), ROW, 55, text, 10, 0));
    }
    put(15, CMD_NOTE, 32767);
    drawVoiceRow(s.canvas, ROW, measure, 0, -1, -1);
    EXPECT_TRUE(showsText(s.grid(), ROW, 55, "G2730", 15, 0));
    // A voice number outside 0..3 draws nothing instead of reading past the measure.
    TestScreen t;
    for (int voice : {-1, 4, INT_MAX})
        drawVoiceRow(t.canvas, ROW, measure, voice, voice, 0);
    EXPECT_EQ(countPixels(*t.frame, t.palette, 0, 0, 639, 479, 0), 640 * 480);
}

} // namespace
