// Undo, redo and unsaved changes on the editor alone: every kind of change goes back and comes
// again, the cursor lands on what changed, a change that changes nothing makes no step, and the
// song counts as modified exactly when it differs from the one last loaded, saved or made.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/playback.h"
#include "edit/editor.h"
#include "edit/keys.h"
#include "song/ptf.h"

namespace {

class HistoryTest : public testing::Test {
  protected:
    HistoryTest() { editor.resetEditor(); }

    void press(std::initializer_list<int> keys) {
        for (int key : keys) {
            editor.handleKey(key);
            editor.carryOutPendingAction();
        }
    }
    void withControl(int key, bool shift = false) {
        editor.keyDown(KEY_CONTROL);
        if (shift) editor.keyDown(KEY_SHIFT);
        press({key});
        if (shift) editor.keyUp(KEY_SHIFT);
        editor.keyUp(KEY_CONTROL);
    }
    void undo() { withControl(KEY_Z); }
    void redo() { withControl(KEY_Z, true); }
    std::vector<uint8_t> file() const { return encodeSong(editor.song()); }
    Cell cell(int measure, int voice, int step) const {
        return editor.song().measures[measure].at(voice, step);
    }

    Editor editor;
};

// Each session starts on a song of two measures with a note in each, so Delete and paste have
// something to work on.
constexpr int SHIFT_DOWN = 1000, SHIFT_UP = 1001; // not keys: Shift pressed and let go

struct SessionCase {
    const char* what;
    std::vector<int> keys;
    size_t steps;
};

TEST_F(HistoryTest, EveryKindOfChangeUndoesAndRedoesByteForByte) {
    const SessionCase cases[] = {
        {"cell keys",
         {'E', '4', '1', 'H', 'X', KEY_LEFT, KEY_PERIOD, KEY_LEFT, KEY_LEFT, KEY_BACKSPACE},
         7},
        {"value prompts", {'V', '4', '2', 'M', '0', '5', KEY_F3, 'A', KEY_ENTER}, 3},
        {"insert and delete", {KEY_INSERT, KEY_PAGE_DOWN, KEY_DELETE, 'Y'}, 2},
        {"delete the last measure", {KEY_PAGE_DOWN, KEY_DELETE, 'Y', 'E'}, 2},
        {"paste a measure and a voice",
         {KEY_F5, KEY_PAGE_DOWN, KEY_F7, SHIFT_DOWN, KEY_F5, SHIFT_UP, KEY_DOWN, KEY_F7},
         2},
        {"name", {KEY_F3, KEY_BACKSPACE, KEY_BACKSPACE, 'Z', KEY_ENTER}, 1},
        {"new track", {'E', 'N', 'Y', 'R'}, 3},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.what);
        editor.resetEditor();
        press({'T', KEY_INSERT, KEY_PAGE_DOWN, 'I', KEY_PAGE_UP});
        editor.beginHistory();
        const std::vector<uint8_t> start = file();
        for (int key : c.keys) {
            if (key == SHIFT_DOWN)
                editor.keyDown(KEY_SHIFT);
            else if (key == SHIFT_UP)
                editor.keyUp(KEY_SHIFT);
            else
                press({key});
        }
        const std::vector<uint8_t> end = file();
        EXPECT_EQ(editor.history().size(), c.steps);
        for (size_t i = 0; i < c.steps; ++i)
            undo();
        EXPECT_EQ(file(), start);
        undo();
        EXPECT_EQ(editor.status.text, "nothing to undo");
        EXPECT_EQ(file(), start);
        for (size_t i = 0; i < c.steps; ++i)
            redo();
        EXPECT_EQ(file(), end);
        redo();
        EXPECT_EQ(editor.status.text, "nothing to redo");
    }
}

TEST_F(HistoryTest, UndoAndRedoPutTheCursorOnWhatChanged) {
    press({KEY_INSERT, KEY_INSERT, KEY_PAGE_DOWN, KEY_DOWN, KEY_RIGHT, KEY_RIGHT, 'E', 'V', '3',
           '0'});
    press({KEY_PAGE_UP, KEY_UP, KEY_HOME});
    undo(); // the volume in measure 1, voice 1, step 3
    EXPECT_EQ(editor.cursorMeasure(), 1);
    EXPECT_EQ(editor.cursorVoice, 1);
    EXPECT_EQ(editor.cursorStep, 3);
    EXPECT_EQ(editor.status.text, "undo: value entry");
    EXPECT_EQ(editor.currentVolume, 25); // recomputed for voice 1 of measure 1
    redo();
    EXPECT_EQ(editor.currentVolume, 30);
    EXPECT_EQ(editor.status.text, "redo: value entry");
    undo();
    undo(); // the note at step 2
    EXPECT_EQ(editor.cursorStep, 2);
    undo(); // the second Insert: the measure after measure 0
    EXPECT_EQ(editor.cursorMeasure(), 1);
    EXPECT_EQ(measureCount(editor.song()), 2);
}

TEST_F(HistoryTest, UndoLeavesPlaybackAlone) {
    press({'E', KEY_F2});
    ASSERT_TRUE(isPlaying(editor.player));
    undo();
    EXPECT_TRUE(isPlaying(editor.player));
    EXPECT_EQ(cell(0, 0, 0).type, CMD_EMPTY);
}

TEST_F(HistoryTest, ChangesThatChangeNothingMakeNoStep) {
    press({'E', KEY_LEFT, 'E'});                          // the same note again
    press({KEY_RIGHT, KEY_PERIOD, KEY_LEFT, KEY_PERIOD}); // clearing an empty cell
    press({'X', KEY_LEFT, 'X'});                          // note-off twice
    press({KEY_F3, KEY_ENTER});                           // the name as it was
    press({KEY_F5, KEY_F7});                              // the measure over itself
    EXPECT_EQ(editor.history().size(), 2u);               // the note and the first note-off
}

TEST_F(HistoryTest, ANewChangeAfterUndoDropsTheRedoSteps) {
    press({'E', 'R', 'T'});
    undo();
    undo();
    press({'Y'});
    EXPECT_EQ(editor.history().size(), 2u);
    redo();
    EXPECT_EQ(editor.status.text, "nothing to redo");
    EXPECT_EQ(cell(0, 0, 1).value, 41);
    EXPECT_EQ(cell(0, 0, 2).type, CMD_EMPTY);
}

TEST_F(HistoryTest, ZWithoutControlAndInPromptsDoesWhatItDidBefore) {
    press({'Z'});
    EXPECT_EQ(editor.history().size(), 0u);
    press({'E', KEY_F3});
    withControl(KEY_Z); // typed into the name
    EXPECT_EQ(editor.entryText.substr(0, 8), "TheSongz");
    press({KEY_ESCAPE});
    EXPECT_EQ(cell(0, 0, 0).type, CMD_NOTE);
}

TEST_F(HistoryTest, TheOldestStepsGoFirst) {
    for (size_t i = 0; i < EditHistory::MAX_STEPS + 5; ++i)
        press({i % 2 ? 'E' : 'R', KEY_LEFT});
    EXPECT_EQ(editor.history().size(), EditHistory::MAX_STEPS);
    EXPECT_LT(editor.history().bytes(), size_t{8} << 20);
}

// --- unsaved changes ---

TEST_F(HistoryTest, ModifiedFollowsTheContentAsAFileHoldsIt) {
    const struct {
        const char* what;
        std::vector<int> keys;
        bool undoOnce;
        bool modified;
    } cases[] = {
        {"nothing", {}, false, false},
        {"a note", {'E'}, false, true},
        {"a note undone", {'E'}, true, false},
        {"a note cleared by hand", {'E', KEY_LEFT, KEY_PERIOD}, false, false},
        {"a note turned into a note-off and cleared",
         {'E', KEY_LEFT, 'X', KEY_LEFT, KEY_PERIOD},
         false,
         false},
        {"an insert deleted by hand", {KEY_INSERT, KEY_PAGE_DOWN, KEY_DELETE, 'Y'}, false, false},
        {"an insert undone", {KEY_INSERT}, true, false},
        {"a name and the old name",
         {KEY_F3, 'A', KEY_ENTER, KEY_F3, KEY_BACKSPACE, KEY_ENTER},
         false,
         false},
        {"a new track after a note", {'E', 'N', 'Y'}, false, false},
        {"a new track undone", {'E', 'N', 'Y'}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor.resetEditor();
        for (int key : c.keys)
            press({key});
        if (c.undoOnce) undo();
        EXPECT_EQ(editor.isModified(), c.modified);
    }
}

TEST_F(HistoryTest, SavingMakesTheSongTheOneToCompareWith) {
    press({'E', 'R'});
    editor.songSaved();
    EXPECT_FALSE(editor.isModified());
    undo();
    EXPECT_TRUE(editor.isModified());
    redo();
    EXPECT_FALSE(editor.isModified());
    press({'T', KEY_LEFT, 'R'}); // redo left the cursor on the R: away and back by hand
    EXPECT_FALSE(editor.isModified());
}

TEST_F(HistoryTest, ALoadIsOneStepAndTheSongToCompareWith) {
    press({'E', KEY_DOWN, 'R'});
    const std::vector<uint8_t> before = file();
    Song loaded;
    loaded.name = "Loaded";
    loaded.measures.assign(3, Measure{});
    loaded.measures[2].at(3, 15) = makeCell(CMD_DRUM, 2);
    editor.songLoaded(std::move(loaded));
    EXPECT_FALSE(editor.isModified());
    EXPECT_EQ(editor.song().name, "Loaded");
    undo();
    EXPECT_EQ(file(), before);
    EXPECT_TRUE(editor.isModified());
    EXPECT_EQ(editor.cursorVoice, 1); // where the cursor was before the load
    EXPECT_EQ(editor.cursorStep, 2);
    redo();
    EXPECT_FALSE(editor.isModified());
    EXPECT_EQ(editor.cursorStep, 0);
}

// The file name belongs to the song: undoing a load or a new track gives back the file the song
// before it belonged to, and whether it held unsaved changes for that file.
TEST_F(HistoryTest, UndoAndRedoOfALoadOrANewTrackBringBackTheFileName) {
    press({'E'}); // unsaved work of no file
    Song first;
    newSong(first);
    first.name = "First";
    editor.songLoaded(std::move(first), "/songs/first.ptf");
    press({'R'});
    editor.songSaved();
    editor.setFileName("/songs/saved.ptf"); // saved under another name
    Song second;
    newSong(second);
    second.measures.push_back(Measure{});
    editor.songLoaded(std::move(second), "/songs/second.ptf");
    press({'N'}); // nothing to lose: a new track at once
    struct State {
        const char* fileName;
        bool modified;
    };
    const auto expect = [&](const State& state) {
        EXPECT_EQ(editor.fileName(), state.fileName);
        EXPECT_EQ(editor.isModified(), state.modified);
    };
    expect({"", false});
    const State undone[] = {
        {"/songs/second.ptf", false},
        {"/songs/saved.ptf", false},
        {"/songs/saved.ptf", true}, // the R undone: saved.ptf holds it
        {"", true},                 // the first load undone: the E was never saved
    };
    for (const State& state : undone) {
        SCOPED_TRACE(testing::Message() << "undo to " << state.fileName);
        undo();
        expect(state);
    }
    for (int i = 2; i >= 0; --i) {
        SCOPED_TRACE(testing::Message() << "redo to " << undone[i].fileName);
        redo();
        expect(undone[i]);
    }
    redo();
    expect({"", false});
}

// A load of a song with the very content of the edited one still changes the file it belongs
// to, as one step.
TEST_F(HistoryTest, ALoadOfTheSameSongUnderAnotherNameIsAStep) {
    Song same;
    newSong(same);
    editor.songLoaded(std::move(same), "/songs/same.ptf");
    EXPECT_EQ(editor.fileName(), "/songs/same.ptf");
    EXPECT_EQ(editor.history().size(), 1u);
    undo();
    EXPECT_EQ(editor.fileName(), "");
}

TEST_F(HistoryTest, RecoveredWorkStaysModifiedUntilSaved) {
    press({'E'});
    editor.beginHistory(true);
    EXPECT_TRUE(editor.isModified());
    press({'R'});
    undo();
    EXPECT_TRUE(editor.isModified());
    editor.songSaved();
    EXPECT_FALSE(editor.isModified());
}

TEST_F(HistoryTest, NewAndQuitAskOnlyWithSomethingToLose) {
    for (bool modified : {false, true}) {
        for (int key : {'N', 'Q'}) {
            SCOPED_TRACE(testing::Message() << char(key) << (modified ? " modified" : ""));
            editor.resetEditor();
            if (modified) press({'E'});
            editor.handleKey(key);
            EXPECT_EQ(editor.editMode, modified ? MODE_CONFIRM : MODE_EDIT);
            EXPECT_EQ(editor.pendingAction, key == 'N' ? ACT_NEW_TRACK : ACT_QUIT);
        }
    }
}

TEST_F(HistoryTest, TheRevisionCountsEveryChange) {
    const uint64_t start = editor.contentRevision();
    press({'E', KEY_LEFT, 'E', KEY_RIGHT}); // the second note changes nothing
    EXPECT_EQ(editor.contentRevision(), start + 1);
    undo();
    redo();
    EXPECT_EQ(editor.contentRevision(), start + 3);
}

} // namespace
