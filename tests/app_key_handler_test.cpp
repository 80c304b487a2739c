// The key handler of every mode and the deferred actions the main loop carries out, driven key
// by key on an application that is not running (no window, no stream).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/tracker_app.h"
#include "audio/offline_device.h"
#include "audio/player.h"
#include "edit/keys.h"
#include "platform/scripted_display.h"

namespace {

using Keys = std::initializer_list<int>;

class KeyHandlerTest : public testing::Test {
  protected:
    KeyHandlerTest() : app(std::make_unique<ScriptedDisplay>(), std::make_unique<OfflineDevice>()) {
        app.setStartValues();
    }

    void press(int key) { app.handleKey(key); }
    void press(std::initializer_list<int> keys) {
        for (int key : keys)
            press(key);
    }
    void shiftPress(int key) {
        app.shiftDown = true;
        press(key);
        app.shiftDown = false;
    }
    void controlPress(int key) {
        app.controlDown = true;
        press(key);
        app.controlDown = false;
    }
    // What the main loop does with a pending action on its next pass.
    void nextPass() { app.carryOutPendingAction(); }

    void setMeasures(int count) { song().measures.assign(count, Measure{}); }
    void placeCursor(int measure, int voice, int step) {
        app.editJob.measureIndex = measure;
        app.cursorVoice = voice;
        app.cursorStep = step;
    }
    Song& song() { return app.editJob.song; }
    Cell& cell(int measure, int voice, int step) {
        return song().measures[measure].at(voice, step);
    }
    int cursorMeasure() const { return app.editJob.measureIndex; }

    TrackerApp app;
};

// --- cell entry ---

struct CellEntryCase {
    int key;
    bool shift;
    uint8_t type;
    int16_t value;
};

TEST_F(KeyHandlerTest, CellKeysWriteTheirCommandAtOctaveThreeAndMoveOn) {
    const CellEntryCase cases[] = {
        {'E', false, CMD_NOTE, 36},        {'4', false, CMD_NOTE, 37},
        {'R', false, CMD_NOTE, 38},        {'5', false, CMD_NOTE, 39},
        {'T', false, CMD_NOTE, 40},        {'Y', false, CMD_NOTE, 41},
        {'7', false, CMD_NOTE, 42},        {'U', false, CMD_NOTE, 43},
        {'8', false, CMD_NOTE, 44},        {'I', false, CMD_NOTE, 45},
        {'9', false, CMD_NOTE, 46},        {'O', false, CMD_NOTE, 47},
        {'P', false, CMD_NOTE, 48},        {'T', true, CMD_NOTE_DELAYED, 40},
        {'P', true, CMD_NOTE_DELAYED, 48}, {'1', false, CMD_DRUM, 1},
        {'2', false, CMD_DRUM, 2},         {'0', false, CMD_DRUM, 3},
        {'3', false, CMD_DRUM, 4},         {'1', true, CMD_DRUM, 1},
        {'H', false, CMD_WAVEFORM, 1},     {'J', false, CMD_WAVEFORM, 0},
        {'K', true, CMD_WAVEFORM, 2},
    };
    for (const CellEntryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << (c.shift ? " with Shift" : ""));
        placeCursor(0, 1, 4);
        cell(0, 1, 4) = Cell{};
        if (c.shift)
            shiftPress(c.key);
        else
            press(c.key);
        EXPECT_EQ(cell(0, 1, 4).type, c.type);
        EXPECT_EQ(cell(0, 1, 4).value, c.value);
        EXPECT_EQ(app.cursorStep, 5);
        EXPECT_EQ(app.cursorVoice, 1);
    }
}

TEST_F(KeyHandlerTest, NoteNumbersSpanOctaveZeroToSix) {
    app.octave = 0;
    press('E');
    EXPECT_EQ(cell(0, 0, 0).type, CMD_NOTE);
    EXPECT_EQ(cell(0, 0, 0).value, 0);
    app.octave = 6;
    press('P');
    EXPECT_EQ(cell(0, 0, 1).value, 84);
}

TEST_F(KeyHandlerTest, NoteOffAndClearingKeepTheValue) {
    for (int key : Keys{int('X'), int(KEY_PERIOD), int(KEY_DECIMAL), int(KEY_BACKSPACE)}) {
        SCOPED_TRACE(key);
        placeCursor(0, 0, 5);
        cell(0, 0, 5) = Cell{CMD_NOTE, 0, 40};
        press(key);
        EXPECT_EQ(cell(0, 0, 5).type, key == 'X' ? CMD_NOTE_OFF : CMD_EMPTY);
        EXPECT_EQ(cell(0, 0, 5).value, 40);
        EXPECT_EQ(app.cursorStep, key == KEY_BACKSPACE ? 4 : 6);
    }
}

TEST_F(KeyHandlerTest, CellEntryAtTheMeasureEdges) {
    setMeasures(2);
    placeCursor(0, 2, 15);
    app.currentVolume = 99; // must not be recomputed by cell entry
    press('E');
    EXPECT_EQ(cell(0, 2, 15).value, 36);
    EXPECT_EQ(cursorMeasure(), 1);
    EXPECT_EQ(app.cursorStep, 0);
    EXPECT_EQ(app.currentVolume, 99);

    placeCursor(1, 2, 15);
    press('R');
    EXPECT_EQ(cell(1, 2, 15).value, 38);
    EXPECT_EQ(cursorMeasure(), 1);
    EXPECT_EQ(app.cursorStep, 15);
    EXPECT_EQ(measureCount(song()), 2);
}

TEST_F(KeyHandlerTest, BackspaceClearsTheCellUnderTheCursorThenMovesBack) {
    setMeasures(2);
    cell(0, 0, 0) = Cell{CMD_NOTE, 0, 36};
    press(KEY_BACKSPACE);
    EXPECT_EQ(cell(0, 0, 0).type, CMD_EMPTY);
    EXPECT_EQ(cursorMeasure(), 0);
    EXPECT_EQ(app.cursorStep, 0);

    placeCursor(1, 0, 0);
    cell(1, 0, 0) = Cell{CMD_DRUM, 0, 1};
    cell(0, 0, 15) = Cell{CMD_DRUM, 0, 2};
    press(KEY_BACKSPACE);
    EXPECT_EQ(cell(1, 0, 0).type, CMD_EMPTY);
    EXPECT_EQ(cell(0, 0, 15).type, CMD_DRUM);
    EXPECT_EQ(cursorMeasure(), 0);
    EXPECT_EQ(app.cursorStep, 15);
}

TEST_F(KeyHandlerTest, OctaveKeysStopAtTheirLimits) {
    press({KEY_EQUALS, KEY_ADD, KEY_EQUALS, KEY_ADD});
    EXPECT_EQ(app.octave, 6);
    press(KEY_EQUALS);
    EXPECT_EQ(app.octave, 6);
    press({KEY_SUBTRACT, KEY_SEPARATOR, KEY_SUBTRACT, KEY_SEPARATOR, KEY_SUBTRACT, KEY_SUBTRACT});
    EXPECT_EQ(app.octave, 0);
    press(KEY_SUBTRACT);
    EXPECT_EQ(app.octave, 0);
    EXPECT_EQ(app.cursorStep, 0);
    EXPECT_EQ(cell(0, 0, 0).type, CMD_EMPTY);
}

TEST_F(KeyHandlerTest, KeysWithoutAnEntryAreIgnored) {
    const Measure before = song().measures[0];
    for (int key : Keys{int(KEY_F6), int(KEY_F8), int(KEY_F9), int(KEY_F11), KEY_NUMPAD_0 + 5, 'A',
                        'Z', int(KEY_SPACE), int(KEY_ENTER)}) {
        press(key);
    }
    EXPECT_EQ(app.editMode, MODE_EDIT);
    EXPECT_EQ(app.pendingAction, ACT_NONE);
    EXPECT_EQ(app.cursorStep, 0);
    EXPECT_EQ(app.octave, 3);
    EXPECT_EQ(0, std::memcmp(&before, &song().measures[0], sizeof(Measure)));
}

TEST_F(KeyHandlerTest, ModesWithoutKeysIgnoreEveryKey) {
    for (int32_t mode : {int32_t(MODE_FILE), 5, 9, 11}) {
        app.editMode = static_cast<EditMode>(mode);
        for (int key : Keys{'E', '1', int(KEY_RIGHT), int(KEY_ESCAPE), int(KEY_ENTER), 'Y'})
            press(key);
        EXPECT_EQ(app.editMode, mode);
        EXPECT_EQ(app.cursorStep, 0);
        EXPECT_EQ(cell(0, 0, 0).type, CMD_EMPTY);
    }
}

// --- cursor movement and the "Current" values ---

TEST_F(KeyHandlerTest, ArrowsMoveAcrossMeasuresButStopAtTheSongEdges) {
    setMeasures(2);
    press(KEY_LEFT);
    EXPECT_EQ(app.cursorStep, 0);
    EXPECT_EQ(cursorMeasure(), 0);
    placeCursor(0, 0, 15);
    press(KEY_RIGHT);
    EXPECT_EQ(app.cursorStep, 0);
    EXPECT_EQ(cursorMeasure(), 1);
    press(KEY_LEFT);
    EXPECT_EQ(app.cursorStep, 15);
    EXPECT_EQ(cursorMeasure(), 0);
    placeCursor(1, 0, 15);
    press(KEY_RIGHT);
    EXPECT_EQ(app.cursorStep, 15);
    EXPECT_EQ(cursorMeasure(), 1);
}

TEST_F(KeyHandlerTest, VoiceKeysStopAtTheOuterVoicesAndStillRefresh) {
    cell(0, 3, 9) = Cell{CMD_VOLUME, 0, 61};
    app.currentVolume = -5;
    press(KEY_UP);
    EXPECT_EQ(app.cursorVoice, 0);
    EXPECT_EQ(app.currentVolume, 25);
    app.cursorVoice = 3;
    app.currentVolume = -5;
    press(KEY_DOWN);
    EXPECT_EQ(app.cursorVoice, 3);
    EXPECT_EQ(app.currentVolume, 61);
}

TEST_F(KeyHandlerTest, CurrentValuesScanUpToTheEndOfTheCursorMeasure) {
    setMeasures(3);
    app.refreshCursorValues();
    EXPECT_EQ(app.currentVolume, 25);
    EXPECT_EQ(app.currentTempo, 37);
    app.cursorVoice = 3;
    app.refreshCursorValues();
    EXPECT_EQ(app.currentVolume, 50);

    cell(0, 1, 3) = Cell{CMD_VOLUME, 0, 70}; // another voice: no effect on voice 3
    cell(0, 2, 3) = Cell{CMD_TEMPO, 0, 55};  // any voice counts
    cell(1, 3, 15) = Cell{CMD_TEMPO, 0, 66}; // later in the cursor measure counts
    cell(2, 0, 0) = Cell{CMD_TEMPO, 0, 77};  // a later measure does not
    placeCursor(1, 3, 0);
    press(KEY_UP);
    press(KEY_DOWN);
    EXPECT_EQ(app.currentVolume, 50);
    EXPECT_EQ(app.currentTempo, 66);
    app.cursorVoice = 1;
    app.refreshCursorValues();
    EXPECT_EQ(app.currentVolume, 70);
}

TEST_F(KeyHandlerTest, CursorMeasurePastTheEndAddressesTheLastMeasure) {
    setMeasures(2);
    cell(1, 0, 0) = Cell{CMD_TEMPO, 0, 44};
    placeCursor(2, 0, 3);
    press('T');
    EXPECT_EQ(cell(1, 0, 3).value, 40);
    press(KEY_UP);
    EXPECT_EQ(app.currentTempo, 44);
    EXPECT_EQ(cursorMeasure(), 2); // the field itself is not corrected
    EXPECT_EQ(app.effectiveMeasure(), 1);
}

TEST_F(KeyHandlerTest, EffectiveMeasureClampsBothWays) {
    setMeasures(3);
    const int cases[][2] = {{-1, 0}, {-7, 0}, {0, 0}, {2, 2}, {3, 2}, {100, 2}};
    for (const auto& c : cases) {
        app.editJob.measureIndex = c[0];
        EXPECT_EQ(app.effectiveMeasure(), c[1]) << "cursor measure " << c[0];
    }
}

// --- measure keys ---

TEST_F(KeyHandlerTest, HomeEndAndPageKeys) {
    setMeasures(5);
    cell(4, 0, 0) = Cell{CMD_TEMPO, 0, 90};
    placeCursor(2, 1, 7);
    controlPress(KEY_END);
    EXPECT_EQ(cursorMeasure(), 4);
    EXPECT_EQ(app.cursorStep, 15);
    EXPECT_EQ(app.cursorVoice, 1);
    EXPECT_EQ(app.currentTempo, 90);
    controlPress(KEY_HOME);
    EXPECT_EQ(cursorMeasure(), 0);
    EXPECT_EQ(app.cursorStep, 0);
    EXPECT_EQ(app.currentTempo, 37);

    placeCursor(2, 1, 7);
    press(KEY_END);
    EXPECT_EQ(cursorMeasure(), 2);
    EXPECT_EQ(app.cursorStep, 15);
    press(KEY_HOME);
    EXPECT_EQ(app.cursorStep, 0);
    press(KEY_PAGE_UP);
    press(KEY_PAGE_UP);
    press(KEY_PAGE_UP);
    EXPECT_EQ(cursorMeasure(), 0);
    app.cursorStep = 9;
    for (int i = 0; i < 6; ++i)
        press(KEY_PAGE_DOWN);
    EXPECT_EQ(cursorMeasure(), 4);
    EXPECT_EQ(app.cursorStep, 9);
}

TEST_F(KeyHandlerTest, PageKeysBringAnOutOfRangeCursorBack) {
    setMeasures(3);
    app.editJob.measureIndex = 3;
    press(KEY_PAGE_UP);
    EXPECT_EQ(cursorMeasure(), 2);
    app.editJob.measureIndex = -1;
    press(KEY_PAGE_DOWN);
    EXPECT_EQ(cursorMeasure(), 0);
}

TEST_F(KeyHandlerTest, InsertAddsAnEmptyMeasureAfterTheCursorMeasure) {
    press(KEY_INSERT);
    ASSERT_EQ(measureCount(song()), 2);
    EXPECT_EQ(cursorMeasure(), 0);

    cell(0, 0, 0) = Cell{CMD_DRUM, 0, 1};
    cell(1, 0, 0) = Cell{CMD_DRUM, 0, 2};
    app.editJob.measureIndex = 1;
    press(KEY_INSERT);
    ASSERT_EQ(measureCount(song()), 3);
    EXPECT_EQ(cell(1, 0, 0).value, 2);
    EXPECT_EQ(cell(2, 0, 0).type, CMD_EMPTY);
    EXPECT_EQ(cursorMeasure(), 1);
    press(KEY_PAGE_DOWN);
    EXPECT_EQ(cursorMeasure(), 2);

    app.editJob.measureIndex = 5; // past the end: inserts after the last measure
    press(KEY_INSERT);
    EXPECT_EQ(measureCount(song()), 4);
}

TEST_F(KeyHandlerTest, DeleteOnTheOnlyMeasureAsksNothing) {
    press(KEY_DELETE);
    EXPECT_EQ(app.editMode, MODE_EDIT);
    EXPECT_EQ(app.pendingAction, ACT_NONE);
    nextPass();
    EXPECT_EQ(measureCount(song()), 1);
}

TEST_F(KeyHandlerTest, DeletingTheLastMeasureLeavesTheCursorAtTheCount) {
    setMeasures(3);
    cell(1, 0, 0) = Cell{CMD_DRUM, 0, 2};
    placeCursor(2, 0, 4);
    press(KEY_DELETE);
    EXPECT_EQ(app.editMode, MODE_CONFIRM);
    EXPECT_EQ(app.pendingAction, ACT_DELETE_MEASURE);
    EXPECT_EQ(app.entryText, "Delete measure?");
    press('Y');
    nextPass();
    EXPECT_EQ(measureCount(song()), 2);
    EXPECT_EQ(cursorMeasure(), 2);
    EXPECT_EQ(app.screenView().measureNumber, 2);
    press('T');
    EXPECT_EQ(cell(1, 0, 4).value, 40);
    EXPECT_EQ(cell(1, 0, 0).value, 2);
    press(KEY_PAGE_UP);
    EXPECT_EQ(cursorMeasure(), 1);
}

TEST_F(KeyHandlerTest, DeleteRemovesTheCursorMeasureOnlyAfterYes) {
    setMeasures(3);
    cell(0, 0, 0) = Cell{CMD_DRUM, 0, 1};
    cell(2, 0, 0) = Cell{CMD_DRUM, 0, 3};
    app.editJob.measureIndex = 1;
    for (int answer : Keys{'N', int(KEY_ESCAPE)}) {
        press(KEY_DELETE);
        press(answer);
        nextPass();
        EXPECT_EQ(measureCount(song()), 3);
        EXPECT_EQ(app.pendingAction, ACT_NONE);
    }
    press(KEY_DELETE);
    press('Y');
    nextPass();
    ASSERT_EQ(measureCount(song()), 2);
    EXPECT_EQ(cell(0, 0, 0).value, 1);
    EXPECT_EQ(cell(1, 0, 0).value, 3);
}

TEST_F(KeyHandlerTest, OneVoiceCopyPastesIntoTheCursorVoiceOfAnotherMeasure) {
    setMeasures(2);
    for (int s = 0; s < 16; ++s)
        cell(0, 0, s) = Cell{CMD_NOTE, 0, int16_t(30 + s)};
    cell(1, 1, 5) = Cell{CMD_DRUM, 0, 4};
    cell(1, 3, 5) = Cell{CMD_DRUM, 0, 3};
    shiftPress(KEY_F5);
    placeCursor(1, 2, 7);
    press(KEY_F7);
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ(cell(1, 2, s).value, 30 + s) << s;
    EXPECT_EQ(cell(1, 1, 5).value, 4);
    EXPECT_EQ(cell(1, 3, 5).value, 3);
    EXPECT_EQ(cell(1, 0, 0).type, CMD_EMPTY);
    EXPECT_EQ(app.cursorStep, 7);
    EXPECT_EQ(cursorMeasure(), 1);
}

TEST_F(KeyHandlerTest, TheLastCopyDecidesTheKindOfPaste) {
    setMeasures(3);
    cell(0, 0, 0) = Cell{CMD_DRUM, 0, 1};
    cell(0, 1, 0) = Cell{CMD_DRUM, 0, 2};
    cell(0, 3, 15) = Cell{CMD_TEMPO, 0, 50};
    press(KEY_F5);
    shiftPress(KEY_F5);
    app.editJob.measureIndex = 1;
    press(KEY_F7);
    EXPECT_EQ(cell(1, 0, 0).value, 1);
    EXPECT_EQ(cell(1, 1, 0).type, CMD_EMPTY); // only the one voice
    EXPECT_EQ(cell(1, 3, 15).type, CMD_EMPTY);

    app.editJob.measureIndex = 0;
    press(KEY_F5);
    app.editJob.measureIndex = 2;
    press(KEY_F7);
    press(KEY_F7); // pasting leaves the clipboard as it was
    EXPECT_EQ(0, std::memcmp(&song().measures[0], &song().measures[2], sizeof(Measure)));
}

TEST_F(KeyHandlerTest, AWholeMeasureHoldingTheMarkCodePastesWhole) {
    // Files can hold any type code, the one-voice mark's included.
    setMeasures(2);
    cell(0, 1, 0) = Cell{255, 0, 7};
    cell(0, 2, 4) = Cell{CMD_DRUM, 0, 3};
    press(KEY_F5);
    app.editJob.measureIndex = 1;
    press(KEY_F7);
    EXPECT_EQ(0, std::memcmp(&song().measures[0], &song().measures[1], sizeof(Measure)));
}

TEST_F(KeyHandlerTest, PasteBeforeAnyCopyDoesNothing) {
    press(KEY_F7);
    EXPECT_EQ(cell(0, 1, 0).type, CMD_EMPTY);
    EXPECT_FALSE(app.clipboardFull);
}

TEST_F(KeyHandlerTest, ClipboardSurvivesANewTrack) {
    cell(0, 2, 6) = Cell{CMD_DRUM, 0, 4};
    press(KEY_F5);
    press('N');
    press('Y');
    nextPass();
    EXPECT_EQ(cell(0, 2, 6).type, CMD_EMPTY);
    press(KEY_F7);
    EXPECT_EQ(cell(0, 2, 6).value, 4);
}

// --- number prompts and the values the main loop writes ---

struct NumberEntryCase {
    int promptKey;
    bool shift;
    const char* digits;
    uint8_t type;
    int16_t value;
};

TEST_F(KeyHandlerTest, NumberPromptsWriteTheirCellWithTheMinimums) {
    const NumberEntryCase cases[] = {
        {'V', false, "07", CMD_VOLUME, 7},  {'V', false, "00", CMD_VOLUME, 0},
        {'V', false, "99", CMD_VOLUME, 99}, {'V', true, "00", CMD_DECAY, 0},
        {'V', true, "42", CMD_DECAY, 42},   {'M', false, "05", CMD_TEMPO, 10},
        {'M', false, "10", CMD_TEMPO, 10},  {'M', false, "11", CMD_TEMPO, 11},
        {'M', false, "00", CMD_TEMPO, 10},  {'M', true, "00", CMD_SWING, 9},
        {'M', true, "09", CMD_SWING, 9},    {'M', true, "10", CMD_SWING, 10},
        {'M', true, "45", CMD_SWING, 45},
    };
    for (const NumberEntryCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << char(c.promptKey) << (c.shift ? "+Shift " : " ") << c.digits);
        placeCursor(0, 1, 3);
        cell(0, 1, 3) = Cell{};
        if (c.shift)
            shiftPress(c.promptKey);
        else
            press(c.promptKey);
        EXPECT_EQ(app.editMode, MODE_NUMBER);
        EXPECT_EQ(app.entryText, "  ");
        press(c.digits[0]);
        EXPECT_EQ(app.editMode, MODE_NUMBER);
        nextPass(); // nothing is carried out while the prompt is open
        EXPECT_EQ(app.pendingAction, c.shift
                                         ? (c.promptKey == 'V' ? ACT_SET_DECAY : ACT_SET_SWING)
                                         : (c.promptKey == 'V' ? ACT_SET_VOLUME : ACT_SET_TEMPO));
        press(c.digits[1]);
        EXPECT_EQ(app.editMode, MODE_EDIT); // the second digit closes the prompt
        EXPECT_EQ(cell(0, 1, 3).type, CMD_EMPTY) << "written only by the main loop";
        nextPass();
        EXPECT_EQ(cell(0, 1, 3).type, c.type);
        EXPECT_EQ(cell(0, 1, 3).value, c.value);
        EXPECT_EQ(app.cursorStep, 4);
        EXPECT_EQ(app.pendingAction, ACT_NONE);
    }
}

TEST_F(KeyHandlerTest, ValueEntryMovesTheCursorOnExceptAtTheEndOfTheSong) {
    setMeasures(2);
    placeCursor(0, 0, 15);
    app.currentVolume = -3;
    press({'V', '1', '2'});
    nextPass();
    EXPECT_EQ(cursorMeasure(), 1);
    EXPECT_EQ(app.cursorStep, 0);
    EXPECT_EQ(app.currentVolume, -3); // not recomputed
    placeCursor(1, 0, 15);
    press({'V', '1', '3'});
    nextPass();
    EXPECT_EQ(cell(1, 0, 15).value, 13);
    EXPECT_EQ(cursorMeasure(), 1);
    EXPECT_EQ(app.cursorStep, 15);
}

TEST_F(KeyHandlerTest, EnterBeforeTheSecondDigitTakesWhatWasTyped) {
    press({'V', '6', KEY_ENTER});
    EXPECT_EQ(app.editMode, MODE_EDIT);
    nextPass();
    EXPECT_EQ(cell(0, 0, 0).value, 6);

    press({'V', '3', '4'});
    nextPass();
    EXPECT_EQ(cell(0, 0, 1).value, 34);
}

// Enter with no digit typed used to write the last completed value (v then Enter silenced the
// voice with v00); it now cancels the prompt like Escape, for every number prompt.
TEST_F(KeyHandlerTest, EnterBeforeAnyDigitCancelsTheNumberPrompt) {
    const struct {
        int key;
        bool shift;
    } openings[] = {{'V', false}, {'M', false}, {'V', true}, {'M', true}};
    for (const auto& opening : openings) {
        press({'V', '3', '4'});
        nextPass();
        const int step = app.cursorStep;
        if (opening.shift)
            shiftPress(opening.key);
        else
            press(opening.key);
        EXPECT_EQ(app.editMode, MODE_NUMBER);
        press(KEY_ENTER);
        EXPECT_EQ(app.editMode, MODE_EDIT);
        EXPECT_EQ(app.pendingAction, ACT_NONE);
        nextPass();
        EXPECT_EQ(cell(0, 0, step).type, CMD_EMPTY);
        EXPECT_EQ(app.cursorStep, step);
    }

    TrackerApp fresh(std::make_unique<ScriptedDisplay>(), std::make_unique<OfflineDevice>());
    fresh.setStartValues();
    for (int key : Keys{'V', int(KEY_ENTER)})
        fresh.handleKey(key);
    fresh.carryOutPendingAction();
    EXPECT_EQ(fresh.editJob.song.measures[0].at(0, 0).type, CMD_EMPTY);
}

TEST_F(KeyHandlerTest, NumberPromptAcceptsOnlyDigitsEnterAndEscape) {
    press('V');
    press({KEY_BACKSPACE, 'A', KEY_NUMPAD_0 + 4, KEY_SPACE, KEY_RIGHT});
    EXPECT_EQ(app.editMode, MODE_NUMBER);
    EXPECT_EQ(app.entryText, "  ");
    EXPECT_EQ(app.entryPos, 0);
    EXPECT_EQ(app.cursorStep, 0);
    press(KEY_ESCAPE);
    EXPECT_EQ(app.editMode, MODE_EDIT);
    EXPECT_EQ(app.pendingAction, ACT_NONE);
    nextPass();
    EXPECT_EQ(cell(0, 0, 0).type, CMD_EMPTY);
}

// --- the name prompt ---

TEST_F(KeyHandlerTest, NamePromptTypesAtTheEndOfTheOldName) {
    press(KEY_F3);
    EXPECT_EQ(app.editMode, MODE_TEXT);
    EXPECT_EQ(app.pendingAction, ACT_NAME_TRACK);
    EXPECT_EQ(app.entryText, "TheSong" + std::string(33, ' '));
    EXPECT_EQ(app.entryPos, 7);
    press('X');
    shiftPress('A');
    press({'7', KEY_SPACE, KEY_EQUALS, KEY_ADD, KEY_SUBTRACT, KEY_SEPARATOR});
    press({KEY_PERIOD, KEY_NUMPAD_0 + 1, KEY_F1}); // not typeable
    press(KEY_ENTER);
    nextPass();
    EXPECT_EQ(song().name, "TheSongxA7 ++--");
}

TEST_F(KeyHandlerTest, BackspaceShortensTheName) {
    press(KEY_F3);
    press({KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE});
    EXPECT_EQ(app.entryPos, 3);
    press(KEY_ENTER);
    nextPass();
    EXPECT_EQ(song().name, "The");

    press(KEY_F3);
    for (int i = 0; i < 5; ++i)
        press(KEY_BACKSPACE);
    EXPECT_EQ(app.entryPos, 0);
    press(KEY_ENTER);
    nextPass();
    EXPECT_EQ(song().name, " "); // the first character always stays
}

TEST_F(KeyHandlerTest, FillingTheBufferClosesTheNamePrompt) {
    press(KEY_F3);
    for (int i = 0; i < 32; ++i)
        press('B');
    EXPECT_EQ(app.editMode, MODE_TEXT);
    press('C');
    EXPECT_EQ(app.editMode, MODE_EDIT);
    EXPECT_EQ(app.entryValue, 0);
    nextPass();
    EXPECT_EQ(song().name, "TheSong" + std::string(32, 'b') + "c");
}

TEST_F(KeyHandlerTest, AFullNameDropsTheNextCharacterButBackspaceReopensIt) {
    const std::string full(40, 'q');
    song().name = full;
    press(KEY_F3);
    EXPECT_EQ(app.editMode, MODE_TEXT);
    press('Z');
    EXPECT_EQ(app.editMode, MODE_EDIT);
    nextPass();
    EXPECT_EQ(song().name, full);

    press(KEY_F3);
    press(KEY_BACKSPACE);
    EXPECT_EQ(app.editMode, MODE_TEXT);
    EXPECT_EQ(app.entryText, std::string(39, 'q') + " ");
    press('Z');
    EXPECT_EQ(app.editMode, MODE_EDIT);
    nextPass();
    EXPECT_EQ(song().name, std::string(39, 'q') + "z");
}

TEST_F(KeyHandlerTest, NameLongerThanTheBufferIsTakenWhole) {
    const std::string longName(55, 'w');
    song().name = longName;
    press(KEY_F3);
    EXPECT_EQ(app.entryText, longName);
    EXPECT_EQ(app.entryPos, 55);
    press(KEY_ESCAPE);
    nextPass();
    EXPECT_EQ(song().name, longName);
}

TEST_F(KeyHandlerTest, NameTrimsTrailingBlanksOnly) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"Tune                                    ", "Tune"},
        {"                                        ", " "},
        {"", ""},
        {" a b  ", " a b"},
    };
    for (const auto& c : cases) {
        app.entryText = c.text;
        app.pendingAction = ACT_NAME_TRACK;
        nextPass();
        EXPECT_EQ(song().name, c.name) << '"' << c.text << '"';
    }
}

// --- confirmations ---

TEST_F(KeyHandlerTest, ConfirmationsRunOnlyAfterYes) {
    const struct {
        int key;
        PendingAction action;
        const char* question;
    } prompts[] = {
        {'N', ACT_NEW_TRACK, "New track? All changes will be lost."},
        {'Q', ACT_QUIT, "Quit? All changes will be lost."},
    };
    press('E'); // something to lose
    for (const auto& p : prompts) {
        for (int answer : Keys{'N', int(KEY_ESCAPE), 'A', 'Y'}) {
            SCOPED_TRACE(testing::Message() << char(p.key) << " answered " << answer);
            press(p.key);
            EXPECT_EQ(app.editMode, MODE_CONFIRM);
            EXPECT_EQ(app.pendingAction, p.action);
            EXPECT_EQ(app.entryText, p.question);
            press(answer);
            if (answer == 'A') {
                EXPECT_EQ(app.editMode, MODE_CONFIRM);
                press(KEY_ESCAPE);
                continue;
            }
            EXPECT_EQ(app.editMode, MODE_EDIT);
            EXPECT_EQ(app.pendingAction, answer == 'Y' ? p.action : ACT_NONE);
            EXPECT_EQ(app.entryText, p.question);
            app.pendingAction = ACT_NONE;
        }
    }
}

TEST_F(KeyHandlerTest, NewTrackResetsTheCursorButNotThePlayback) {
    setMeasures(4);
    song().name = "Old";
    placeCursor(3, 2, 9);
    app.octave = 5;
    app.currentTempo = 77;
    press(KEY_F2);
    press({'N', 'Y'});
    nextPass();
    EXPECT_EQ(song().name, "TheSong");
    EXPECT_EQ(measureCount(song()), 1);
    EXPECT_EQ(cursorMeasure(), 0);
    EXPECT_EQ(app.cursorVoice, 0);
    EXPECT_EQ(app.cursorStep, 0);
    EXPECT_EQ(app.octave, 3);
    EXPECT_EQ(app.currentTempo, 77); // not recomputed
    EXPECT_TRUE(isPlaying(app.player));
    EXPECT_TRUE(app.followPlayback);
}

TEST_F(KeyHandlerTest, QuitIsSetOnlyByTheMainLoop) {
    press({'Q', 'Y'});
    EXPECT_FALSE(app.quitRequested);
    nextPass();
    EXPECT_TRUE(app.quitRequested);
}

TEST_F(KeyHandlerTest, FileKeysRequestTheirDialog) {
    const struct {
        int key;
        PendingAction action;
    } cases[] = {{'L', ACT_LOAD}, {'S', ACT_SAVE}, {KEY_F10, ACT_EXPORT_WAV}};
    for (const auto& c : cases) {
        app.entryText = "kept";
        press(c.key);
        EXPECT_EQ(app.editMode, MODE_FILE);
        EXPECT_EQ(app.pendingAction, c.action);
        EXPECT_EQ(app.entryText, "kept");
        press('E'); // ignored while the dialog is requested
        EXPECT_EQ(cell(0, 0, 0).type, CMD_EMPTY);
        app.editMode = MODE_EDIT;
    }
}

// --- playback keys and live mode ---

TEST_F(KeyHandlerTest, PlayKeysStartFromTheCursorMeasure) {
    setMeasures(5);
    app.editJob.measureIndex = 3;
    app.followPlayback = false;
    press(KEY_F1);
    EXPECT_EQ(app.editJob.mode, JOB_SINGLE);
    EXPECT_EQ(cursorMeasure(), 2); // lowered: the engine advances before it renders
    EXPECT_EQ(app.editJob.loopMeasure, -1);
    EXPECT_TRUE(app.followPlayback);
    EXPECT_TRUE(isPlaying(app.player));

    app.editJob.measureIndex = 0;
    press(KEY_F2);
    EXPECT_EQ(app.editJob.mode, JOB_CONTINUE);
    EXPECT_EQ(cursorMeasure(), -1);
    EXPECT_EQ(app.effectiveMeasure(), 0);
}

TEST_F(KeyHandlerTest, PlayKeysFromPastTheEndPlayTheMeasureShown) {
    setMeasures(3);
    app.editJob.measureIndex = 3; // as after the whole song played
    press(KEY_F1);
    EXPECT_EQ(cursorMeasure(), 1);
    app.editJob.measureIndex = -1; // a second F2 before the cursor followed
    press(KEY_F2);
    EXPECT_EQ(cursorMeasure(), -1);
}

TEST_F(KeyHandlerTest, EscapeStopsPlayback) {
    press(KEY_F2);
    ASSERT_TRUE(isPlaying(app.player));
    press(KEY_ESCAPE);
    EXPECT_FALSE(isPlaying(app.player));
}

class LiveModeTest : public KeyHandlerTest {
  protected:
    const Measure& settings() { return app.jammJob.song.measures.at(0); }
    const Measure& sound() { return app.jammJob.song.measures.at(1); }
};

TEST_F(LiveModeTest, F4EntersLiveModeWithoutFollowing) {
    press(KEY_F4);
    EXPECT_EQ(app.editMode, MODE_JAMM);
    EXPECT_EQ(app.pendingAction, ACT_NONE);
    EXPECT_EQ(app.entryText, "Press Note/Drum keys to hear them.");
    EXPECT_FALSE(app.followPlayback);
}

TEST_F(LiveModeTest, ANoteKeyPlaysTheScratchSongAndLeavesTheSongAndCursorAlone) {
    setMeasures(2);
    placeCursor(1, 2, 6);
    press(KEY_F4);
    press('E');
    EXPECT_EQ(cursorMeasure(), 1);
    EXPECT_EQ(app.cursorStep, 6);
    EXPECT_EQ(cell(1, 2, 6).type, CMD_EMPTY);
    ASSERT_EQ(measureCount(app.jammJob.song), 2);
    EXPECT_EQ(sound().at(2, 0).type, CMD_NOTE);
    EXPECT_EQ(sound().at(2, 0).value, 36);
    EXPECT_EQ(sound().at(2, 8).type, CMD_NOTE_OFF);
    int filled = 0;
    for (const Cell& c : sound().cells)
        filled += c.type != CMD_EMPTY;
    EXPECT_EQ(filled, 2);
    EXPECT_EQ(app.jammJob.mode, JOB_SINGLE);
    EXPECT_EQ(app.jammJob.measureIndex, 0);
    EXPECT_EQ(app.jammJob.loopMeasure, -1);
    EXPECT_TRUE(isPlaying(app.player));
    EXPECT_EQ(playingMeasure(app.player), 0);
}

TEST_F(LiveModeTest, DrumKeysPlayTheirDrum) {
    const int drums[][2] = {{'0', 3}, {'1', 1}, {'2', 2}, {'3', 4}};
    press(KEY_F4);
    for (const auto& d : drums) {
        press(d[0]);
        EXPECT_EQ(sound().at(0, 0).type, CMD_DRUM);
        EXPECT_EQ(sound().at(0, 0).value, d[1]);
    }
}

TEST_F(LiveModeTest, NoteZeroSoundsLikeAnyOtherNote) {
    app.octave = 0;
    press(KEY_F4);
    press('E');
    EXPECT_EQ(sound().at(0, 0).type, CMD_NOTE);
    EXPECT_EQ(sound().at(0, 0).value, 0);
    EXPECT_TRUE(isPlaying(app.player));
}

TEST_F(LiveModeTest, SettingsMeasureHoldsTheStateAtTheEndOfTheCursorMeasure) {
    setMeasures(3);
    cell(0, 1, 2) = Cell{CMD_TEMPO, 0, 70};
    cell(1, 3, 14) = Cell{CMD_VOLUME, 0, 33}; // after the cursor step: still counts
    cell(1, 3, 1) = Cell{CMD_WAVEFORM, 0, 1};
    cell(1, 3, 2) = Cell{CMD_DECAY, 0, 12};
    cell(0, 0, 0) = Cell{CMD_SWING, 0, 20};
    cell(2, 3, 0) = Cell{CMD_VOLUME, 0, 99}; // a later measure: does not
    placeCursor(1, 3, 5);
    press(KEY_F4);
    press('P');
    const int expected[4][5] = {
        {70, 25, 1, 0, 20}, {70, 25, 1, 0, 20}, {70, 25, 0, 0, 20}, {70, 33, 1, 12, 20}};
    const uint8_t types[5] = {CMD_TEMPO, CMD_VOLUME, CMD_WAVEFORM, CMD_DECAY, CMD_SWING};
    for (int v = 0; v < 4; ++v) {
        for (int s = 0; s < 5; ++s) {
            EXPECT_EQ(settings().at(v, s).type, types[s]) << v << "," << s;
            EXPECT_EQ(settings().at(v, s).value, expected[v][s]) << v << "," << s;
        }
        for (int s = 5; s < 16; ++s)
            EXPECT_EQ(settings().at(v, s).type, CMD_EMPTY);
    }
    EXPECT_EQ(sound().at(3, 0).value, 48);
}

TEST_F(LiveModeTest, VolumeOfTheCursorVoiceDefaultsPerVoice) {
    press(KEY_F4);
    press('E');
    EXPECT_EQ(settings().at(0, 1).value, 25);
    EXPECT_EQ(settings().at(3, 1).value, 50);
}

TEST_F(LiveModeTest, CursorPastTheEndResolvesTheLastMeasure) {
    setMeasures(2);
    cell(1, 0, 0) = Cell{CMD_TEMPO, 0, 88};
    app.editJob.measureIndex = 2;
    press(KEY_F4);
    press('R');
    EXPECT_EQ(settings().at(0, 0).value, 88);
    EXPECT_EQ(cursorMeasure(), 2);
}

TEST_F(LiveModeTest, OnlyNoteDrumAndEscapeKeysWork) {
    press(KEY_F4);
    for (int key : Keys{int(KEY_EQUALS), int(KEY_SUBTRACT), int(KEY_F1), int(KEY_F2), int(KEY_F4),
                        int(KEY_RIGHT), int(KEY_DOWN), 'V', 'Q', 'X', int(KEY_DELETE)}) {
        press(key);
    }
    EXPECT_EQ(app.octave, 3);
    EXPECT_EQ(app.cursorStep, 0);
    EXPECT_EQ(app.cursorVoice, 0);
    EXPECT_EQ(app.editMode, MODE_JAMM);
    EXPECT_FALSE(isPlaying(app.player));
    EXPECT_EQ(cell(0, 0, 0).type, CMD_EMPTY);

    shiftPress('T'); // always a plain note
    EXPECT_EQ(sound().at(0, 0).type, CMD_NOTE);
    EXPECT_EQ(sound().at(0, 0).value, 40);
    EXPECT_TRUE(isPlaying(app.player));

    press(KEY_ESCAPE);
    EXPECT_EQ(app.editMode, MODE_EDIT);
    EXPECT_FALSE(isPlaying(app.player));
    EXPECT_FALSE(app.followPlayback);
    press(KEY_F1);
    EXPECT_TRUE(app.followPlayback);
    EXPECT_TRUE(isPlaying(app.player));
}

} // namespace
