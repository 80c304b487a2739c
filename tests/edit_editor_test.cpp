// The editor on its own: linked without the application, a window or an audio device, it takes
// keys, writes the song, runs its prompts and hands jobs to its player.
#include <gtest/gtest.h>

#include "edit/editor.h"
#include "edit/keys.h"

namespace {

// Sends key codes to an Editor and reads the outcome from its song, cursor, mode, status and
// player. The fixture starts from a reset editor, press feeds keys one by one, and cell and holds
// check what landed in the song. Shift and Control are states the editor keeps between keys, so a
// test has to release them before it presses plain keys.
bool holds(const Cell& cell, CommandType type, int16_t value) {
    return cell.type == type && cell.value == value;
}

class EditorTest : public testing::Test {
  protected:
    EditorTest() { editor.resetEditor(); }

    void press(std::initializer_list<int> keys) {
        for (int key : keys) {
            editor.handleKey(key);
            // Runs after every key, so whatever one key left pending is dealt with before the next
            // arrives.
            editor.carryOutPendingAction();
        }
    }
    Cell cell(int measure, int voice, int step) const {
        return editor.song().measures[measure].at(voice, step);
    }

    Editor editor;
};

TEST_F(EditorTest, TypedNotesAndAValuePromptWriteTheSong) {
    press({'E', 'R', 'X', 'V', '4', '2'});
    // E is the first note of the octave, 3 * 12 = 36 at the starting octave 3; R is two semitones
    // higher.
    EXPECT_TRUE(holds(cell(0, 0, 0), CMD_NOTE, 36));
    EXPECT_TRUE(holds(cell(0, 0, 1), CMD_NOTE, 38));
    EXPECT_EQ(cell(0, 0, 2).type, CMD_NOTE_OFF);
    // The second digit completes the prompt without Enter, so the cursor has moved on to step 4.
    EXPECT_TRUE(holds(cell(0, 0, 3), CMD_VOLUME, 42));
    EXPECT_EQ(editor.cursorStep, 4);
    EXPECT_EQ(editor.editMode, MODE_EDIT);
}

TEST_F(EditorTest, ShiftAndControlComeFromKeyDownAndUp) {
    editor.keyDown(KEY_SHIFT);
    press({'E'});
    editor.keyUp(KEY_SHIFT);
    press({'E'});
    EXPECT_EQ(cell(0, 0, 0).type, CMD_NOTE_DELAYED);
    EXPECT_EQ(cell(0, 0, 1).type, CMD_NOTE);

    // Insert leaves the cursor on measure 0; with three measures, Control+End has to reach index
    // 2.
    press({KEY_INSERT, KEY_INSERT});
    editor.keyDown(KEY_CONTROL);
    press({KEY_END});
    editor.keyUp(KEY_CONTROL);
    EXPECT_EQ(editor.cursorMeasure(), 2);
}

TEST_F(EditorTest, FileKeysAreLeftForTheApplication) {
    struct Case {
        int key;
        PendingAction action;
    };
    for (const Case& c :
         {Case{'L', ACT_LOAD}, Case{'S', ACT_SAVE}, Case{KEY_F10, ACT_EXPORT_WAV}}) {
        editor.resetEditor();
        press({c.key});
        EXPECT_EQ(editor.editMode, MODE_FILE) << c.key;
        // press has already called carryOutPendingAction, so an action still waiting here was not
        // consumed by the editor.
        EXPECT_EQ(editor.pendingAction, c.action) << c.key;
    }
}

TEST_F(EditorTest, PlayKeysHandJobsToItsOwnPlayer) {
    press({'E', KEY_F1});
    EXPECT_TRUE(isPlaying(editor.player));
    press({KEY_ESCAPE});
    // No audio side runs here to take the request, so it still sits in the mailbox.
    EXPECT_EQ(editor.player.mailbox.load(), STOP_REQUEST);
}

// Keys that cannot do what they ask say so on the status line, as errors, and change nothing.
TEST_F(EditorTest, RefusedKeysSayWhy) {
    const struct {
        const char* name;
        int measures;
        int key;
        const char* says;
    } cases[] = {
        {"Delete on the only measure", 1, KEY_DELETE, "the last measure cannot be deleted"},
        {"paste with nothing copied", 1, KEY_F7, "nothing to paste: copy a measure with F5 first"},
        {"Insert at the size limit", MAX_MEASURES, KEY_INSERT,
         "cannot insert: the song has 99999 measures, the most it can hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor.resetEditor();
        editor.song().measures.assign(c.measures, Measure{});
        // Taken before the key, because a higher serial proves the message is new where equal text
        // could not.
        const uint64_t serial = editor.status.serial;
        press({c.key});
        EXPECT_EQ(editor.status.text, c.says);
        EXPECT_EQ(editor.status.kind, STATUS_ERROR);
        EXPECT_GT(editor.status.serial, serial);
        EXPECT_EQ(measureCount(editor.song()), c.measures);
        EXPECT_EQ(editor.editMode, MODE_EDIT);
    }
    // One below the limit a measure can still be added.
    editor.song().measures.assign(MAX_MEASURES - 1, Measure{});
    press({KEY_INSERT});
    EXPECT_EQ(measureCount(editor.song()), MAX_MEASURES);
}

} // namespace
