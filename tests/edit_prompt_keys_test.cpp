// The prompts on the editor alone: number prompts and the values written when the main loop
// takes them, the name prompt, the confirmations and the file requests left to the application.
#include <gtest/gtest.h>

#include <string>

#include "support/editor_keys.h"

namespace {

// --- number prompts and the values the main loop writes ---

struct NumberEntryCase {
    // Pressed with Shift when shift is set. V opens volume and Shift+V decay; M opens tempo and
    // Shift+M swing.
    int promptKey;
    bool shift;
    // Exactly two characters, since the test presses digits[0] and digits[1] and expects the
    // second to close the prompt.
    const char* digits;
    uint8_t type;
    // What the cell holds afterwards, which is not always the number typed: a tempo typed as 05 is
    // stored as 10.
    int16_t value;
};

// Each case takes two main loop passes: one after the first digit, which must do nothing, and one
// after the second, which must write the cell.
TEST_F(EditKeysTest, NumberPromptsWriteTheirCellWithTheMinimums) {
    // Tempo is raised to at least 10 and swing to at least 9, so 00 gives 10 and 9. Volume and
    // decay have no such minimum and keep 0. The tempo cases 10 and 11 and the swing cases 09 and
    // 10 sit at the edge, where a limit off by one would show.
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
        // The write at the end of a case moves the cursor to step 4, so it is put back each time.
        placeCursor(0, 1, 3);
        // All cases share this cell. Left filled by the case before, it would fail the check that
        // nothing is written until the main loop runs.
        cell(0, 1, 3) = Cell{};
        if (c.shift)
            shiftPress(c.promptKey);
        else
            press(c.promptKey);
        EXPECT_EQ(editor.editMode, MODE_NUMBER);
        EXPECT_EQ(editor.entryText, "  ");
        press(c.digits[0]);
        EXPECT_EQ(editor.editMode, MODE_NUMBER);
        nextPass(); // nothing is carried out while the prompt is open
        // The action is already pending while the prompt is open, so the pass has to look at the
        // edit mode as well before carrying it out.
        EXPECT_EQ(editor.pendingAction,
                  c.shift ? (c.promptKey == 'V' ? ACT_SET_DECAY : ACT_SET_SWING)
                          : (c.promptKey == 'V' ? ACT_SET_VOLUME : ACT_SET_TEMPO));
        press(c.digits[1]);
        EXPECT_EQ(editor.editMode, MODE_EDIT); // the second digit closes the prompt
        EXPECT_EQ(cell(0, 1, 3).type, CMD_EMPTY) << "written only by the main loop";
        nextPass();
        EXPECT_EQ(cell(0, 1, 3).type, c.type);
        EXPECT_EQ(cell(0, 1, 3).value, c.value);
        EXPECT_EQ(editor.cursorStep, 4);
        EXPECT_EQ(editor.pendingAction, ACT_NONE);
    }
}

TEST_F(EditKeysTest, ValueEntryMovesTheCursorOnExceptAtTheEndOfTheSong) {
    setMeasures(2);
    // Step 15 is the last of a measure. From measure 0 of 2 the cursor goes on to measure 1, step
    // 0; from measure 1 there is nowhere to go and it stays on the cell just written.
    placeCursor(0, 0, 15);
    press({'V', '1', '2'});
    nextPass();
    EXPECT_EQ(cursorMeasure(), 1);
    EXPECT_EQ(editor.cursorStep, 0);
    EXPECT_EQ(editor.currentVolume, 12); // the value just written is in force
    placeCursor(1, 0, 15);
    press({'V', '1', '3'});
    nextPass();
    EXPECT_EQ(cell(1, 0, 15).value, 13);
    EXPECT_EQ(cursorMeasure(), 1);
    EXPECT_EQ(editor.cursorStep, 15);
}

TEST_F(EditKeysTest, EnterBeforeTheSecondDigitTakesWhatWasTyped) {
    // The text is then a 6 and a blank, which must read as 6 and not as 60.
    press({'V', '6', KEY_ENTER});
    EXPECT_EQ(editor.editMode, MODE_EDIT);
    nextPass();
    EXPECT_EQ(cell(0, 0, 0).value, 6);

    // A full entry straight after a short one must not keep anything of it. It lands on step 1
    // because the first entry moved the cursor on.
    press({'V', '3', '4'});
    nextPass();
    EXPECT_EQ(cell(0, 0, 1).value, 34);
}

// Enter with no digit typed used to write the last completed value (v then Enter silenced the
// voice with v00); it now cancels the prompt like Escape, for every number prompt.
TEST_F(EditKeysTest, EnterBeforeAnyDigitCancelsTheNumberPrompt) {
    const struct {
        int key;
        bool shift;
    } openings[] = {{'V', false}, {'M', false}, {'V', true}, {'M', true}};
    for (const auto& opening : openings) {
        // A completed entry first, so that there is a last value, 34, which a cancelled prompt
        // could wrongly write again.
        press({'V', '3', '4'});
        nextPass();
        // Taken after the entry has moved the cursor on, so this is an empty cell. A cancelled
        // prompt must leave both the cell and the cursor as they are.
        const int step = editor.cursorStep;
        if (opening.shift)
            shiftPress(opening.key);
        else
            press(opening.key);
        EXPECT_EQ(editor.editMode, MODE_NUMBER);
        press(KEY_ENTER);
        EXPECT_EQ(editor.editMode, MODE_EDIT);
        EXPECT_EQ(editor.pendingAction, ACT_NONE);
        nextPass();
        EXPECT_EQ(cell(0, 0, step).type, CMD_EMPTY);
        EXPECT_EQ(editor.cursorStep, step);
    }

    // The same on an editor where no number was ever completed. The keys and the pass go to it
    // directly, because the fixture's helpers work on the fixture's own editor.
    Editor fresh;
    fresh.resetEditor();
    for (int key : Keys{'V', int(KEY_ENTER)})
        fresh.handleKey(key);
    fresh.carryOutPendingAction();
    EXPECT_EQ(fresh.song().measures[0].at(0, 0).type, CMD_EMPTY);
}

TEST_F(EditKeysTest, NumberPromptAcceptsOnlyDigitsEnterAndEscape) {
    press('V');
    // The numpad 4 is refused too: only the digits of the main row count here.
    press({KEY_BACKSPACE, 'A', KEY_NUMPAD_0 + 4, KEY_SPACE, KEY_RIGHT});
    EXPECT_EQ(editor.editMode, MODE_NUMBER);
    EXPECT_EQ(editor.entryText, "  ");
    EXPECT_EQ(editor.entryPos, 0);
    EXPECT_EQ(editor.cursorStep, 0);
    press(KEY_ESCAPE);
    EXPECT_EQ(editor.editMode, MODE_EDIT);
    EXPECT_EQ(editor.pendingAction, ACT_NONE);
    nextPass();
    EXPECT_EQ(cell(0, 0, 0).type, CMD_EMPTY);
}

// --- the name prompt ---

TEST_F(EditKeysTest, NamePromptTypesAtTheEndOfTheOldName) {
    press(KEY_F3);
    EXPECT_EQ(editor.editMode, MODE_TEXT);
    EXPECT_EQ(editor.pendingAction, ACT_NAME_TRACK);
    // The old name is padded with blanks to 40 characters, 7 + 33, and typing goes on at position
    // 7, just after it.
    EXPECT_EQ(editor.entryText, "TheSong" + std::string(33, ' '));
    EXPECT_EQ(editor.entryPos, 7);
    press('X');
    shiftPress('A');
    // Equals and add both type a plus, subtract and separator both a minus, which gives the ++--
    // at the end of the name. Letters are lower case unless Shift is held.
    press({'7', KEY_SPACE, KEY_EQUALS, KEY_ADD, KEY_SUBTRACT, KEY_SEPARATOR});
    press({KEY_PERIOD, KEY_NUMPAD_0 + 1, KEY_F1}); // not typeable
    press(KEY_ENTER);
    nextPass();
    EXPECT_EQ(song().name, "TheSongxA7 ++--");
}

TEST_F(EditKeysTest, BackspaceShortensTheName) {
    press(KEY_F3);
    press({KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE});
    EXPECT_EQ(editor.entryPos, 3);
    press(KEY_ENTER);
    nextPass();
    EXPECT_EQ(song().name, "The");

    press(KEY_F3);
    // Two more than the three characters left, so the position has to stop at 0.
    for (int i = 0; i < 5; ++i)
        press(KEY_BACKSPACE);
    EXPECT_EQ(editor.entryPos, 0);
    press(KEY_ENTER);
    nextPass();
    EXPECT_EQ(song().name, " "); // the first character always stays
}

TEST_F(EditKeysTest, FillingTheBufferClosesTheNamePrompt) {
    press(KEY_F3);
    // 7 + 32 = 39 characters leave one of the 40 places free, so the prompt is still open. The
    // next key fills it.
    for (int i = 0; i < 32; ++i)
        press('B');
    EXPECT_EQ(editor.editMode, MODE_TEXT);
    press('C');
    EXPECT_EQ(editor.editMode, MODE_EDIT);
    EXPECT_EQ(editor.entryValue, 0);
    // Closing by filling the last place takes the name, as Enter would.
    nextPass();
    EXPECT_EQ(song().name, "TheSong" + std::string(32, 'b') + "c");
}

TEST_F(EditKeysTest, AFullNameDropsTheNextCharacterButBackspaceReopensIt) {
    const std::string full(40, 'q');
    song().name = full;
    press(KEY_F3);
    EXPECT_EQ(editor.editMode, MODE_TEXT);
    // No place is free, so the character is lost and the prompt closes, yet the name is still
    // written back unchanged.
    press('Z');
    EXPECT_EQ(editor.editMode, MODE_EDIT);
    nextPass();
    EXPECT_EQ(song().name, full);

    press(KEY_F3);
    press(KEY_BACKSPACE);
    EXPECT_EQ(editor.editMode, MODE_TEXT);
    // Backspace puts a blank in the last place and keeps the text at 40 characters. The next
    // letter fills that place and closes the prompt again.
    EXPECT_EQ(editor.entryText, std::string(39, 'q') + " ");
    press('Z');
    EXPECT_EQ(editor.editMode, MODE_EDIT);
    nextPass();
    EXPECT_EQ(song().name, std::string(39, 'q') + "z");
}

TEST_F(EditKeysTest, NameLongerThanTheBufferIsTakenWhole) {
    const std::string longName(55, 'w');
    song().name = longName;
    press(KEY_F3);
    // The 40 places are a minimum for the text, not a limit: a longer name is neither cut when the
    // prompt opens nor changed by Escape.
    EXPECT_EQ(editor.entryText, longName);
    EXPECT_EQ(editor.entryPos, 55);
    press(KEY_ESCAPE);
    nextPass();
    EXPECT_EQ(song().name, longName);
}

TEST_F(EditKeysTest, NameTrimsTrailingBlanksOnly) {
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
        // Set directly, without the prompt and its padding, so that only the trimming in the main
        // loop is tried. An all-blank text keeps its first character, while an empty one has none
        // to keep and stays empty.
        editor.entryText = c.text;
        editor.pendingAction = ACT_NAME_TRACK;
        nextPass();
        EXPECT_EQ(song().name, c.name) << '"' << c.text << '"';
    }
}

// --- confirmations ---

TEST_F(EditKeysTest, ConfirmationsRunOnlyAfterYes) {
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
            EXPECT_EQ(editor.editMode, MODE_CONFIRM);
            EXPECT_EQ(editor.pendingAction, p.action);
            EXPECT_EQ(editor.entryText, p.question);
            press(answer);
            // Any key but an answer leaves the question open. Escape then closes it, so that the
            // next round starts in edit mode.
            if (answer == 'A') {
                EXPECT_EQ(editor.editMode, MODE_CONFIRM);
                press(KEY_ESCAPE);
                continue;
            }
            EXPECT_EQ(editor.editMode, MODE_EDIT);
            EXPECT_EQ(editor.pendingAction, answer == 'Y' ? p.action : ACT_NONE);
            EXPECT_EQ(editor.entryText, p.question);
            // A yes leaves the action pending. It is dropped without a pass, so the typed note
            // stays unsaved and the next key has a question to ask.
            editor.pendingAction = ACT_NONE;
        }
    }
}

TEST_F(EditKeysTest, NewTrackResetsTheCursorButNotThePlayback) {
    setMeasures(4);
    song().name = "Old";
    cell(2, 1, 4) = Cell{CMD_TEMPO, 0, 77};
    placeCursor(3, 2, 9);
    editor.octave = 5;
    // Tempo holds for all voices: the 77 set in voice 1 of measure 2 is in force for the cursor in
    // voice 2 of measure 3.
    editor.refreshCursorValues();
    ASSERT_EQ(editor.currentTempo, 77);
    press(KEY_F2);
    press({'N', 'Y'});
    nextPass();
    EXPECT_EQ(song().name, "TheSong");
    EXPECT_EQ(measureCount(song()), 1);
    EXPECT_EQ(cursorMeasure(), 0);
    EXPECT_EQ(editor.cursorVoice, 0);
    EXPECT_EQ(editor.cursorStep, 0);
    EXPECT_EQ(editor.octave, 3);
    EXPECT_EQ(editor.currentTempo, 37); // the new song's
    EXPECT_TRUE(isPlaying(editor.player));
    EXPECT_TRUE(editor.followPlayback);
}

// While an export runs, n and q first ask whether to cancel it; a yes asks for the cancel and
// goes on as without an export (the question about unsaved changes, or the action at once), a
// no leaves everything as it was.
TEST_F(EditKeysTest, NewAndQuitAskAboutARunningExportFirst) {
    const struct {
        int key;
        bool modified;
        int answer;
        PendingAction carriedOut;
    } cases[] = {
        {'Q', false, 'Y', ACT_QUIT},      {'Q', true, 'Y', ACT_QUIT},
        {'Q', false, 'N', ACT_NONE},      {'Q', false, KEY_ESCAPE, ACT_NONE},
        {'N', false, 'Y', ACT_NEW_TRACK}, {'N', true, 'Y', ACT_NEW_TRACK},
        {'N', true, 'N', ACT_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << char(c.key) << (c.modified ? " modified " : " ")
                                        << "answered " << c.answer);
        // The cases share one editor. Without the reset, a note typed in one case would leave the
        // next one modified.
        editor.resetEditor();
        if (c.modified) press('E');
        // The flag alone makes the editor ask; no export is running here.
        editor.exportRunsAlongside = true;
        press(c.key);
        EXPECT_EQ(editor.editMode, MODE_CONFIRM);
        EXPECT_EQ(editor.entryText, "An export is running: cancel it? y/n");
        press(c.answer);
        EXPECT_EQ(editor.exportCancelAsked, c.answer == 'Y');
        // With unsaved changes the first yes only settles the export, and a second question
        // follows.
        if (c.answer == 'Y' && c.modified) {
            EXPECT_EQ(editor.editMode, MODE_CONFIRM);
            EXPECT_EQ(editor.entryText, c.key == 'Q' ? "Quit? All changes will be lost."
                                                     : "New track? All changes will be lost.");
            press('Y');
        }
        EXPECT_EQ(editor.editMode, MODE_EDIT);
        EXPECT_EQ(editor.pendingAction, c.carriedOut);
        nextPass();
        EXPECT_EQ(editor.quitRequested, c.carriedOut == ACT_QUIT);
        // The song is empty if a new one was made or if no note was typed. A quit or a no must
        // leave a typed note in place.
        EXPECT_EQ(measureCount(song()) == 1 && song().measures[0].at(0, 0).type == CMD_EMPTY,
                  c.carriedOut == ACT_NEW_TRACK || !c.modified);
    }
}

TEST_F(EditKeysTest, QuitIsSetOnlyByTheMainLoop) {
    // With nothing unsaved, Q leaves the quit pending without a question, and only the pass sets
    // the flag.
    press({'Q', 'Y'});
    EXPECT_FALSE(editor.quitRequested);
    nextPass();
    EXPECT_TRUE(editor.quitRequested);
}

// Without unsaved changes q quits at once, unless the host asks it always to ask (a page that
// ended cannot be brought back); n never asks then.
TEST_F(EditKeysTest, QuitAlwaysAsksWhereTheHostSaysSo) {
    press('Q');
    EXPECT_EQ(editor.editMode, MODE_EDIT);
    EXPECT_EQ(editor.pendingAction, ACT_QUIT);
    editor.pendingAction = ACT_NONE;

    editor.quitAlwaysAsks = true;
    press('N');
    EXPECT_EQ(editor.editMode, MODE_EDIT);
    // Dropped, as the quit was above, so that no later pass carries it out.
    editor.pendingAction = ACT_NONE;
    press('Q');
    EXPECT_EQ(editor.editMode, MODE_CONFIRM);
    // The shorter question, as there are no changes to lose. After the note typed below, the
    // longer one appears.
    EXPECT_EQ(editor.entryText, "Quit?");
    press('N');
    nextPass();
    EXPECT_FALSE(editor.quitRequested);
    press('E');
    press('Q');
    EXPECT_EQ(editor.entryText, "Quit? All changes will be lost.");
    press('Y');
    nextPass();
    EXPECT_TRUE(editor.quitRequested);
}

TEST_F(EditKeysTest, FileKeysRequestTheirDialog) {
    const struct {
        int key;
        PendingAction action;
    } cases[] = {{'L', ACT_LOAD}, {'S', ACT_SAVE}, {KEY_F10, ACT_EXPORT_WAV}};
    for (const auto& c : cases) {
        // A marker text, to show that the file keys leave the entry text alone, unlike the
        // prompts.
        editor.entryText = "kept";
        press(c.key);
        EXPECT_EQ(editor.editMode, MODE_FILE);
        EXPECT_EQ(editor.pendingAction, c.action);
        EXPECT_EQ(editor.entryText, "kept");
        press('E'); // ignored while the dialog is requested
        EXPECT_EQ(cell(0, 0, 0).type, CMD_EMPTY);
        // Nothing here answers the request, so the mode is set back by hand. Otherwise the next
        // file key would be ignored, as the note key just was.
        editor.editMode = MODE_EDIT;
    }
}

} // namespace
