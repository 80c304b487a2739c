// The measure keys on the editor alone: Home, End and the page keys, Insert, Delete after its
// question, and copy and paste of one voice or a whole measure.
#include <gtest/gtest.h>

#include <cstring>

#include "support/editor_keys.h"

namespace {

// Sets up measures and marker cells directly in the song, presses the measure keys and checks
// which markers moved, stayed or vanished. Most markers are drum or note cells with distinct
// values, so a value read back tells which measure or step it came from. Tests that delete a
// measure or start a new track answer the question first and call nextPass before they look at the
// song.
TEST_F(EditKeysTest, HomeEndAndPageKeys) {
    setMeasures(5);
    // A tempo in the last measure shows that a jump also recomputes the current tempo: 90 there,
    // and back to 37 at the song's start, where no tempo command precedes the cursor.
    cell(4, 0, 0) = Cell{CMD_TEMPO, 0, 90};
    placeCursor(2, 1, 7);
    controlPress(KEY_END);
    EXPECT_EQ(cursorMeasure(), 4);
    EXPECT_EQ(editor.cursorStep, 15);
    EXPECT_EQ(editor.cursorVoice, 1);
    EXPECT_EQ(editor.currentTempo, 90);
    controlPress(KEY_HOME);
    EXPECT_EQ(cursorMeasure(), 0);
    EXPECT_EQ(editor.cursorStep, 0);
    EXPECT_EQ(editor.currentTempo, 37);

    placeCursor(2, 1, 7);
    press(KEY_END);
    EXPECT_EQ(cursorMeasure(), 2);
    EXPECT_EQ(editor.cursorStep, 15);
    press(KEY_HOME);
    EXPECT_EQ(editor.cursorStep, 0);
    // Three presses from measure 2 are one more than needed, so the last must stop at 0.
    press(KEY_PAGE_UP);
    press(KEY_PAGE_UP);
    press(KEY_PAGE_UP);
    EXPECT_EQ(cursorMeasure(), 0);
    editor.cursorStep = 9;
    // Six presses in a song of five measures stop at index 4, and the step stays 9 throughout.
    for (int i = 0; i < 6; ++i)
        press(KEY_PAGE_DOWN);
    EXPECT_EQ(cursorMeasure(), 4);
    EXPECT_EQ(editor.cursorStep, 9);
}

TEST_F(EditKeysTest, PageKeysBringAnOutOfRangeCursorBack) {
    setMeasures(3);
    // With three measures the valid indexes are 0 to 2, so 3 and -1 lie just outside either end;
    // one page key brings each back in range.
    editor.setCursorMeasure(3);
    press(KEY_PAGE_UP);
    EXPECT_EQ(cursorMeasure(), 2);
    editor.setCursorMeasure(-1);
    press(KEY_PAGE_DOWN);
    EXPECT_EQ(cursorMeasure(), 0);
}

TEST_F(EditKeysTest, InsertAddsAnEmptyMeasureAfterTheCursorMeasure) {
    press(KEY_INSERT);
    ASSERT_EQ(measureCount(song()), 2);
    EXPECT_EQ(cursorMeasure(), 0);

    cell(0, 0, 0) = Cell{CMD_DRUM, 0, 1};
    cell(1, 0, 0) = Cell{CMD_DRUM, 0, 2};
    editor.setCursorMeasure(1);
    press(KEY_INSERT);
    ASSERT_EQ(measureCount(song()), 3);
    // The marker 2 stays at index 1 and the empty measure appears at index 2, so Insert works
    // behind the cursor measure, not in front of it.
    EXPECT_EQ(cell(1, 0, 0).value, 2);
    EXPECT_EQ(cell(2, 0, 0).type, CMD_EMPTY);
    EXPECT_EQ(cursorMeasure(), 1);
    press(KEY_PAGE_DOWN);
    EXPECT_EQ(cursorMeasure(), 2);

    editor.setCursorMeasure(5); // past the end: inserts after the last measure
    press(KEY_INSERT);
    EXPECT_EQ(measureCount(song()), 4);
}

TEST_F(EditKeysTest, DeleteOnTheOnlyMeasureAsksNothing) {
    press(KEY_DELETE);
    EXPECT_EQ(editor.editMode, MODE_EDIT);
    EXPECT_EQ(editor.pendingAction, ACT_NONE);
    nextPass();
    EXPECT_EQ(measureCount(song()), 1);
}

TEST_F(EditKeysTest, DeleteRemovesTheCursorMeasureOnlyAfterYes) {
    setMeasures(3);
    cell(0, 0, 0) = Cell{CMD_DRUM, 0, 1};
    cell(2, 0, 0) = Cell{CMD_DRUM, 0, 3};
    editor.setCursorMeasure(1);
    for (int answer : Keys{'N', int(KEY_ESCAPE)}) {
        press(KEY_DELETE);
        press(answer);
        nextPass();
        EXPECT_EQ(measureCount(song()), 3);
        // A refusal must also clear the pending action, or a later pass could still delete the
        // measure.
        EXPECT_EQ(editor.pendingAction, ACT_NONE);
    }
    press(KEY_DELETE);
    press('Y');
    nextPass();
    ASSERT_EQ(measureCount(song()), 2);
    EXPECT_EQ(cell(0, 0, 0).value, 1);
    // The marker 3 moved from index 2 to 1, closing the gap.
    EXPECT_EQ(cell(1, 0, 0).value, 3);
}

TEST_F(EditKeysTest, OneVoiceCopyPastesIntoTheCursorVoiceOfAnotherMeasure) {
    setMeasures(2);
    // Values 30 to 45 differ at every step, so a shifted or partial paste would show.
    for (int s = 0; s < 16; ++s)
        cell(0, 0, s) = Cell{CMD_NOTE, 0, int16_t(30 + s)};
    // Markers in voices 1 and 3, on either side of the target voice 2, must survive the paste.
    cell(1, 1, 5) = Cell{CMD_DRUM, 0, 4};
    cell(1, 3, 5) = Cell{CMD_DRUM, 0, 3};
    shiftPress(KEY_F5);
    placeCursor(1, 2, 7);
    press(KEY_F7);
    // The copy lands from step 0 although the cursor is on step 7: paste uses the cursor's voice
    // and measure, not its step.
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ(cell(1, 2, s).value, 30 + s) << s;
    EXPECT_EQ(cell(1, 1, 5).value, 4);
    EXPECT_EQ(cell(1, 3, 5).value, 3);
    EXPECT_EQ(cell(1, 0, 0).type, CMD_EMPTY);
    EXPECT_EQ(editor.cursorStep, 7);
    EXPECT_EQ(cursorMeasure(), 1);
}

TEST_F(EditKeysTest, TheLastCopyDecidesTheKindOfPaste) {
    setMeasures(3);
    cell(0, 0, 0) = Cell{CMD_DRUM, 0, 1};
    cell(0, 1, 0) = Cell{CMD_DRUM, 0, 2};
    cell(0, 3, 15) = Cell{CMD_TEMPO, 0, 50};
    press(KEY_F5);
    // This second copy replaces the whole-measure one, so the next paste may bring voice 0 alone.
    shiftPress(KEY_F5);
    editor.setCursorMeasure(1);
    press(KEY_F7);
    EXPECT_EQ(cell(1, 0, 0).value, 1);
    EXPECT_EQ(cell(1, 1, 0).type, CMD_EMPTY); // only the one voice
    EXPECT_EQ(cell(1, 3, 15).type, CMD_EMPTY);

    editor.setCursorMeasure(0);
    press(KEY_F5);
    editor.setCursorMeasure(2);
    press(KEY_F7);
    press(KEY_F7); // pasting leaves the clipboard as it was
    EXPECT_EQ(0, std::memcmp(&song().measures[0], &song().measures[2], sizeof(Measure)));
}

TEST_F(EditKeysTest, AWholeMeasureHoldingTheMarkCodePastesWhole) {
    // Files can hold any type code, the one-voice mark's included.
    setMeasures(2);
    // Type 255 is ordinary content here. If paste judged the kind of copy by the copied cells, the
    // drum in voice 2 would be lost.
    cell(0, 1, 0) = Cell{255, 0, 7};
    cell(0, 2, 4) = Cell{CMD_DRUM, 0, 3};
    press(KEY_F5);
    editor.setCursorMeasure(1);
    press(KEY_F7);
    EXPECT_EQ(0, std::memcmp(&song().measures[0], &song().measures[1], sizeof(Measure)));
}

TEST_F(EditKeysTest, PasteBeforeAnyCopyDoesNothing) {
    press(KEY_F7);
    EXPECT_EQ(cell(0, 1, 0).type, CMD_EMPTY);
    EXPECT_FALSE(editor.clipboardFull);
}

TEST_F(EditKeysTest, ClipboardSurvivesANewTrack) {
    cell(0, 2, 6) = Cell{CMD_DRUM, 0, 4};
    press(KEY_F5);
    press('N');
    press('Y');
    nextPass();
    // The new track no longer holds the drum, so the 4 found after F7 must come from the
    // clipboard.
    EXPECT_EQ(cell(0, 2, 6).type, CMD_EMPTY);
    press(KEY_F7);
    EXPECT_EQ(cell(0, 2, 6).value, 4);
}

} // namespace
