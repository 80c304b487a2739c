// Cell entry and the cursor: the note, drum and value keys of editing mode, octaves, the cursor
// keys across measures and the "Current" values they scan for, on the editor alone.
#include <gtest/gtest.h>

#include <cstring>

#include "support/editor_keys.h"

namespace {

// Each test sets up a small song, places the cursor, presses keys through the fixture and compares
// the cells, cursor and status values left in the editor. Cell writes made straight into the song
// bypass the editor, so the "Current" values take them in only after a key or
// refreshCursorValues() scans again. Tests that enter notes without setting the octave rely on the
// starting octave 3. Entry, undo and cursor movement are checked at measure and song edges, where
// one key can change both measure and step.
const Measure EMPTY_MEASURE{};

// --- cell entry ---

struct CellEntryCase {
    int key;
    bool shift;
    uint8_t type;
    // For notes this is octave * 12 plus the key's semitone: 'T' is semitone 4, so octave 3 gives
    // 3 * 12 + 4 = 40.
    int16_t value;
};

TEST_F(EditKeysTest, CellKeysWriteTheirCommandAtOctaveThreeAndMoveOn) {
    // Shift turns a note into its delayed form with the same value, while '1' gives the same drum
    // either way. The drum keys are not in numeric order: '0' enters 3 and '3' enters 4.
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
        // The cell is emptied for each case, so that a key which writes nothing cannot pass on
        // what the previous case left there.
        cell(0, 1, 4) = Cell{};
        if (c.shift)
            shiftPress(c.key);
        else
            press(c.key);
        EXPECT_EQ(cell(0, 1, 4).type, c.type);
        EXPECT_EQ(cell(0, 1, 4).value, c.value);
        EXPECT_EQ(editor.cursorStep, 5);
        EXPECT_EQ(editor.cursorVoice, 1);
    }
}

// The lowest note is 0 * 12 + 0 = 0. 'P' lies a whole octave above 'E', so the highest is 6 * 12 +
// 12 = 84. The second note lands in step 1 because the first entry moved the cursor on.
TEST_F(EditKeysTest, NoteNumbersSpanOctaveZeroToSix) {
    editor.octave = 0;
    press('E');
    EXPECT_EQ(cell(0, 0, 0).type, CMD_NOTE);
    EXPECT_EQ(cell(0, 0, 0).value, 0);
    editor.octave = 6;
    press('P');
    EXPECT_EQ(cell(0, 0, 1).value, 84);
}

TEST_F(EditKeysTest, NoteOffAndClearingKeepTheValue) {
    for (int key : Keys{int('X'), int(KEY_PERIOD), int(KEY_DECIMAL), int(KEY_BACKSPACE)}) {
        SCOPED_TRACE(key);
        placeCursor(0, 0, 5);
        cell(0, 0, 5) = Cell{CMD_NOTE, 0, 40};
        press(key);
        // Only the type changes, to note off for 'X' and to empty for the others. The 40 stays in
        // the cell, so an empty cell may hold a nonzero value.
        EXPECT_EQ(cell(0, 0, 5).type, key == 'X' ? CMD_NOTE_OFF : CMD_EMPTY);
        EXPECT_EQ(cell(0, 0, 5).value, 40);
        EXPECT_EQ(editor.cursorStep, key == KEY_BACKSPACE ? 4 : 6);
    }
}

TEST_F(EditKeysTest, CellEntryAtTheMeasureEdges) {
    setMeasures(2);
    // The volume sits in measure 1, on the voice being edited, so 61 can show up only if the
    // values are scanned again after the cursor has crossed over from measure 0.
    cell(1, 2, 9) = Cell{CMD_VOLUME, 0, 61};
    placeCursor(0, 2, 15);
    press('E');
    EXPECT_EQ(cell(0, 2, 15).value, 36);
    EXPECT_EQ(cursorMeasure(), 1);
    EXPECT_EQ(editor.cursorStep, 0);
    EXPECT_EQ(editor.currentVolume, 61); // the values of the measure the cursor went on to

    placeCursor(1, 2, 15);
    press('R');
    EXPECT_EQ(cell(1, 2, 15).value, 38);
    EXPECT_EQ(cursorMeasure(), 2);
    EXPECT_EQ(editor.cursorStep, 0);
    EXPECT_EQ(measureCount(song()), 3);
}

// Typing on past the song's last step goes on into a new empty measure; undo takes the entry
// and the measure back together, redo brings both.
TEST_F(EditKeysTest, EntryAtTheLastStepOfTheSongAddsAMeasure) {
    // One key of each kind: note, drum, waveform, note off and clear. Even clearing a cell at the
    // last step extends the song.
    const int keys[] = {'E', '1', 'H', 'X', KEY_PERIOD};
    for (int key : keys) {
        SCOPED_TRACE(testing::Message() << "key " << key);
        // Each key starts from a fresh editor, so that the history and added measure of the
        // previous round do not carry over.
        editor.resetEditor();
        setMeasures(2);
        cell(1, 1, 15) = Cell{CMD_DRUM, 0, 2};
        // History begins after the drum cell is in place, which makes that cell part of the state
        // undo returns to, and the one in which the song counts as unmodified.
        editor.beginHistory();
        placeCursor(1, 1, 15);
        press(key);
        // This must stop the test on failure, since measures[2] is indexed below.
        ASSERT_EQ(measureCount(song()), 3);
        EXPECT_EQ(cursorMeasure(), 2);
        EXPECT_EQ(editor.cursorStep, 0);
        EXPECT_EQ(editor.cursorVoice, 1);
        EXPECT_EQ(editor.status.text, "measure 3 added");
        EXPECT_EQ(std::memcmp(&song().measures[2], &EMPTY_MEASURE, sizeof(Measure)), 0);
        // Copied before the undo, which puts the old drum back in this cell; the redo is compared
        // with it.
        const Cell entered = cell(1, 1, 15);

        controlPress(KEY_Z);
        EXPECT_EQ(measureCount(song()), 2);
        EXPECT_EQ(cell(1, 1, 15).type, CMD_DRUM);
        EXPECT_EQ(cell(1, 1, 15).value, 2);
        EXPECT_EQ(cursorMeasure(), 1);
        EXPECT_EQ(editor.cursorStep, 15);
        EXPECT_FALSE(editor.isModified());
        // A single undo has emptied the history, so the cell and the added measure were recorded
        // as one step.
        EXPECT_FALSE(editor.history().canUndo());

        // Redo is Control+Shift+Z. Shift is released by hand afterwards, or it would still be held
        // for later key presses.
        editor.shiftDown = true;
        controlPress(KEY_Z);
        editor.shiftDown = false;
        ASSERT_EQ(measureCount(song()), 3);
        EXPECT_EQ(cell(1, 1, 15).type, entered.type);
        EXPECT_TRUE(editor.isModified());
    }
}

TEST_F(EditKeysTest, EntryAtTheLastStepAddsNothingWhereItCannotOrNeedNot) {
    // Backspace moves back, and a song at the size limit stays as it is.
    setMeasures(1);
    placeCursor(0, 0, 15);
    press(KEY_BACKSPACE);
    EXPECT_EQ(measureCount(song()), 1);
    EXPECT_EQ(editor.cursorStep, 14);

    setMeasures(MAX_MEASURES);
    placeCursor(MAX_MEASURES - 1, 0, 15);
    press('E');
    EXPECT_EQ(measureCount(song()), MAX_MEASURES);
    EXPECT_EQ(cell(MAX_MEASURES - 1, 0, 15).type, CMD_NOTE);
    // With no measure to go on to, the note is still written but the cursor stays on step 15.
    EXPECT_EQ(editor.cursorStep, 15);

    // Not the last measure: the cursor only moves on.
    setMeasures(3);
    placeCursor(1, 0, 15);
    press('E');
    EXPECT_EQ(measureCount(song()), 3);
    EXPECT_EQ(cursorMeasure(), 2);
}

TEST_F(EditKeysTest, BackspaceClearsTheCellUnderTheCursorThenMovesBack) {
    setMeasures(2);
    cell(0, 0, 0) = Cell{CMD_NOTE, 0, 36};
    // At the very first step there is nowhere to move back to, yet the cell is still cleared.
    press(KEY_BACKSPACE);
    EXPECT_EQ(cell(0, 0, 0).type, CMD_EMPTY);
    EXPECT_EQ(cursorMeasure(), 0);
    EXPECT_EQ(editor.cursorStep, 0);

    placeCursor(1, 0, 0);
    cell(1, 0, 0) = Cell{CMD_DRUM, 0, 1};
    // This drum must survive: Backspace clears the cell it leaves, not the one it arrives at.
    cell(0, 0, 15) = Cell{CMD_DRUM, 0, 2};
    press(KEY_BACKSPACE);
    EXPECT_EQ(cell(1, 0, 0).type, CMD_EMPTY);
    EXPECT_EQ(cell(0, 0, 15).type, CMD_DRUM);
    EXPECT_EQ(cursorMeasure(), 0);
    EXPECT_EQ(editor.cursorStep, 15);
}

TEST_F(EditKeysTest, OctaveKeysStopAtTheirLimits) {
    // Three presses take the octave from 3 to 6 and the fourth has no effect. The two keys
    // alternate because both raise it.
    press({KEY_EQUALS, KEY_ADD, KEY_EQUALS, KEY_ADD});
    EXPECT_EQ(editor.octave, 6);
    press(KEY_EQUALS);
    EXPECT_EQ(editor.octave, 6);
    // Six presses go from 6 down to exactly 0, so the next one tests the lower limit.
    press({KEY_SUBTRACT, KEY_SEPARATOR, KEY_SUBTRACT, KEY_SEPARATOR, KEY_SUBTRACT, KEY_SUBTRACT});
    EXPECT_EQ(editor.octave, 0);
    press(KEY_SUBTRACT);
    EXPECT_EQ(editor.octave, 0);
    EXPECT_EQ(editor.cursorStep, 0);
    EXPECT_EQ(cell(0, 0, 0).type, CMD_EMPTY);
}

TEST_F(EditKeysTest, KeysWithoutAnEntryAreIgnored) {
    const Measure before = song().measures[0];
    // The numpad 5 is a different key code from '5', which would enter a note.
    for (int key : Keys{int(KEY_F6), int(KEY_F8), int(KEY_F9), int(KEY_F11), KEY_NUMPAD_0 + 5, 'A',
                        'Z', int(KEY_SPACE), int(KEY_ENTER)}) {
        press(key);
    }
    EXPECT_EQ(editor.editMode, MODE_EDIT);
    EXPECT_EQ(editor.pendingAction, ACT_NONE);
    EXPECT_EQ(editor.cursorStep, 0);
    EXPECT_EQ(editor.octave, 3);
    EXPECT_EQ(0, std::memcmp(&before, &song().measures[0], sizeof(Measure)));
}

TEST_F(EditKeysTest, ModesWithoutKeysIgnoreEveryKey) {
    for (int32_t mode : {int32_t(MODE_FILE), 5, 9, 11}) {
        // The cast is needed because some of these modes are given as plain numbers.
        editor.editMode = static_cast<EditMode>(mode);
        for (int key : Keys{'E', '1', int(KEY_RIGHT), int(KEY_ESCAPE), int(KEY_ENTER), 'Y'})
            press(key);
        EXPECT_EQ(editor.editMode, mode);
        EXPECT_EQ(editor.cursorStep, 0);
        EXPECT_EQ(cell(0, 0, 0).type, CMD_EMPTY);
    }
}

// --- cursor movement and the "Current" values ---

TEST_F(EditKeysTest, ArrowsMoveAcrossMeasuresButStopAtTheSongEdges) {
    setMeasures(2);
    press(KEY_LEFT);
    EXPECT_EQ(editor.cursorStep, 0);
    EXPECT_EQ(cursorMeasure(), 0);
    placeCursor(0, 0, 15);
    press(KEY_RIGHT);
    EXPECT_EQ(editor.cursorStep, 0);
    EXPECT_EQ(cursorMeasure(), 1);
    press(KEY_LEFT);
    EXPECT_EQ(editor.cursorStep, 15);
    EXPECT_EQ(cursorMeasure(), 0);
    placeCursor(1, 0, 15);
    press(KEY_RIGHT);
    EXPECT_EQ(editor.cursorStep, 15);
    EXPECT_EQ(cursorMeasure(), 1);
}

TEST_F(EditKeysTest, VoiceKeysStopAtTheOuterVoicesAndStillRefresh) {
    cell(0, 3, 9) = Cell{CMD_VOLUME, 0, 61};
    // A value no scan here yields: if the key skipped the refresh because the voice cannot move,
    // -5 would remain. Voice 0 has no volume cell and falls back to its default 25.
    editor.currentVolume = -5;
    press(KEY_UP);
    EXPECT_EQ(editor.cursorVoice, 0);
    EXPECT_EQ(editor.currentVolume, 25);
    editor.cursorVoice = 3;
    editor.currentVolume = -5;
    press(KEY_DOWN);
    EXPECT_EQ(editor.cursorVoice, 3);
    EXPECT_EQ(editor.currentVolume, 61);
}

TEST_F(EditKeysTest, CurrentValuesScanUpToTheEndOfTheCursorMeasure) {
    setMeasures(3);
    editor.refreshCursorValues();
    EXPECT_EQ(editor.currentVolume, 25);
    EXPECT_EQ(editor.currentTempo, 37);
    editor.cursorVoice = 3;
    editor.refreshCursorValues();
    EXPECT_EQ(editor.currentVolume, 50);

    cell(0, 1, 3) = Cell{CMD_VOLUME, 0, 70}; // another voice: no effect on voice 3
    cell(0, 2, 3) = Cell{CMD_TEMPO, 0, 55};  // any voice counts
    cell(1, 3, 15) = Cell{CMD_TEMPO, 0, 66}; // later in the cursor measure counts
    cell(2, 0, 0) = Cell{CMD_TEMPO, 0, 77};  // a later measure does not
    placeCursor(1, 3, 0);
    // Up and Down return to voice 3, and each refreshes the values. For the tempo, 55 in measure 0
    // is overridden by 66 at step 15 of measure 1, although the cursor is at step 0.
    press(KEY_UP);
    press(KEY_DOWN);
    EXPECT_EQ(editor.currentVolume, 50);
    EXPECT_EQ(editor.currentTempo, 66);
    editor.cursorVoice = 1;
    editor.refreshCursorValues();
    EXPECT_EQ(editor.currentVolume, 70);
}

TEST_F(EditKeysTest, CursorMeasurePastTheEndAddressesTheLastMeasure) {
    setMeasures(2);
    cell(1, 0, 0) = Cell{CMD_TEMPO, 0, 44};
    // Two measures have indices 0 and 1, so 2 is one past the end. Both the entry and the scan
    // then work on measure 1.
    placeCursor(2, 0, 3);
    press('T');
    EXPECT_EQ(cell(1, 0, 3).value, 40);
    press(KEY_UP);
    EXPECT_EQ(editor.currentTempo, 44);
    EXPECT_EQ(cursorMeasure(), 2); // the field itself is not corrected
    EXPECT_EQ(editor.effectiveMeasure(), 1);
}

TEST_F(EditKeysTest, EffectiveMeasureClampsBothWays) {
    setMeasures(3);
    // Pairs of cursor measure and expected result; with three measures the result stays within 0
    // to 2, so -7 gives 0 and 100 gives 2.
    const int cases[][2] = {{-1, 0}, {-7, 0}, {0, 0}, {2, 2}, {3, 2}, {100, 2}};
    for (const auto& c : cases) {
        editor.setCursorMeasure(c[0]);
        EXPECT_EQ(editor.effectiveMeasure(), c[1]) << "cursor measure " << c[0];
    }
}

} // namespace
