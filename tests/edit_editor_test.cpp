// The editor on its own: linked without the application, a window or an audio device, it takes
// keys, writes the song, runs its prompts and hands jobs to its player.
#include <gtest/gtest.h>

#include <vector>

#include "audio/playback.h"
#include "edit/editor.h"
#include "edit/keys.h"

namespace {

bool holds(const Cell& cell, CommandType type, int16_t value) {
    return cell.type == type && cell.value == value;
}

class EditorTest : public testing::Test {
  protected:
    EditorTest() { editor.resetEditor(); }

    void press(std::initializer_list<int> keys) {
        for (int key : keys) {
            editor.handleKey(key);
            editor.carryOutPendingAction();
        }
    }
    Cell cell(int measure, int voice, int step) const {
        return editor.editJob.song.measures[measure].at(voice, step);
    }
    // The callback's output for `frames` samples, in calls of 512 as a stream would make them.
    std::vector<uint8_t> pull(size_t frames) {
        std::vector<uint8_t> out(frames);
        for (size_t at = 0; at < frames; at += 512)
            playerCallback(editor.player, out.data() + at, std::min<size_t>(512, frames - at));
        return out;
    }

    Editor editor;
};

TEST_F(EditorTest, TypedNotesAndAValuePromptWriteTheSong) {
    press({'E', 'R', 'X', 'V', '4', '2'});
    EXPECT_TRUE(holds(cell(0, 0, 0), CMD_NOTE, 36));
    EXPECT_TRUE(holds(cell(0, 0, 1), CMD_NOTE, 38));
    EXPECT_EQ(cell(0, 0, 2).type, CMD_NOTE_OFF);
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

    press({KEY_INSERT, KEY_INSERT});
    editor.keyDown(KEY_CONTROL);
    press({KEY_END});
    editor.keyUp(KEY_CONTROL);
    EXPECT_EQ(editor.editJob.measureIndex, 2);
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
        EXPECT_EQ(editor.pendingAction, c.action) << c.key;
    }
}

TEST_F(EditorTest, PlayKeysHandJobsToItsOwnPlayer) {
    press({'E', KEY_F1});
    EXPECT_TRUE(isPlaying(editor.player));
    press({KEY_ESCAPE});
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
        editor.editJob.song.measures.assign(c.measures, Measure{});
        const uint64_t serial = editor.status.serial;
        press({c.key});
        EXPECT_EQ(editor.status.text, c.says);
        EXPECT_EQ(editor.status.kind, STATUS_ERROR);
        EXPECT_GT(editor.status.serial, serial);
        EXPECT_EQ(measureCount(editor.editJob.song), c.measures);
        EXPECT_EQ(editor.editMode, MODE_EDIT);
    }
    // One below the limit a measure can still be added.
    editor.editJob.song.measures.assign(MAX_MEASURES - 1, Measure{});
    press({KEY_INSERT});
    EXPECT_EQ(measureCount(editor.editJob.song), MAX_MEASURES);
}

TEST_F(EditorTest, TypedNotesAndDrumsSoundAsLiveModePlaysTheirKeys) {
    editor.editJob.song.measures.resize(2);
    editor.editJob.song.measures[0].at(2, 9) = makeCell(CMD_VOLUME, 70);
    editor.editJob.song.measures[0].at(0, 1) = makeCell(CMD_TEMPO, 55);
    editor.editJob.song.measures[0].at(2, 12) = makeCell(CMD_WAVEFORM, 2);
    struct Case {
        int key;
        bool shift;
        CommandType written;
    };
    const Case cases[] = {{'E', false, CMD_NOTE},
                          {'T', true, CMD_NOTE_DELAYED}, // heard as the plain note
                          {'1', false, CMD_DRUM},
                          {'P', false, CMD_NOTE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        editor.cursorVoice = 2;
        editor.cursorStep = 4;
        if (c.shift) editor.keyDown(KEY_SHIFT);
        press({c.key});
        editor.keyUp(KEY_SHIFT);
        EXPECT_EQ(cell(0, 2, 4).type, c.written);
        EXPECT_EQ(editor.cursorStep, 5);
        const std::vector<uint8_t> typed = pull(30000);

        press({KEY_F4, c.key});
        const std::vector<uint8_t> live = pull(30000);
        press({KEY_ESCAPE});
        pull(512);
        EXPECT_EQ(typed, live);
        EXPECT_NE(typed, std::vector<uint8_t>(typed.size(), CENTRE_LEVEL));
    }
}

TEST_F(EditorTest, NotesTypedWhileTheSongPlaysAreOnlyWritten) {
    editor.editJob.song.measures.resize(3);
    press({KEY_F2});
    pull(1000);
    const uint32_t serial = editor.player.startSerial;
    press({'E', '2', 'R'});
    EXPECT_EQ(editor.player.startSerial, serial) << "no job started";
    EXPECT_TRUE(editor.songPlaying());
    EXPECT_EQ(cell(0, 0, 1).type, CMD_DRUM);
}

TEST_F(EditorTest, ASoundingTypedNoteIsNeverFollowedNorShownAsPlaying) {
    editor.editJob.song.measures.resize(3);
    editor.editJob.measureIndex = 2;
    ASSERT_TRUE(editor.followPlayback && editor.followEnabled);
    press({'E'});
    pull(3000);
    ASSERT_TRUE(isPlaying(editor.player));
    EXPECT_FALSE(editor.songPlaying());
    editor.followPlayingMeasure();
    EXPECT_EQ(editor.editJob.measureIndex, 2) << "the note plays measure 1 of its own song";
    EXPECT_EQ(editor.heardSong().measure, NO_PLAYBACK);
    EXPECT_GE(heardPosition(editor.player.playhead).steps[0], 0) << "it is heard all the same";
}

TEST_F(EditorTest, ShiftWithAPlayKeyLoops) {
    editor.editJob.song.measures.resize(3);
    for (int m = 0; m < 3; ++m)
        editor.editJob.song.measures[m].at(0, 0) = makeCell(CMD_NOTE, static_cast<int16_t>(30 + m));
    const size_t measure = 16 * 2234;
    struct Case {
        int key;
        int from;
        std::vector<int32_t> heard; // the measure heard in each measure-long stretch
    };
    const Case cases[] = {{KEY_F1, 1, {1, 1, 1, 1}}, {KEY_F2, 1, {1, 2, 0, 1, 2, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        editor.editJob.measureIndex = c.from;
        editor.keyDown(KEY_SHIFT);
        press({c.key});
        editor.keyUp(KEY_SHIFT);
        for (size_t i = 0; i < c.heard.size(); ++i) {
            pull(measure);
            editor.followPlayingMeasure();
            EXPECT_EQ(editor.heardSong().measure, c.heard[i]) << "stretch " << i;
            EXPECT_EQ(editor.editJob.measureIndex, c.heard[i]) << "the cursor follows";
        }
        press({KEY_ESCAPE});
        pull(512);
        EXPECT_FALSE(editor.songPlaying());
    }
}

TEST_F(EditorTest, ScrollLockTogglesFollowingUntilToggledAgain) {
    editor.editJob.song.measures.resize(3);
    press({KEY_SCROLL_LOCK});
    EXPECT_FALSE(editor.followEnabled);
    EXPECT_EQ(editor.status.text, "follow off");
    press({KEY_F2});
    EXPECT_EQ(editor.editJob.measureIndex, 0) << "not lowered for the job's start";
    pull(16 * 2234 + 100);
    editor.followPlayingMeasure();
    ASSERT_EQ(editor.heardSong().measure, 1);
    EXPECT_EQ(editor.editJob.measureIndex, 0) << "the cursor stays where the user put it";
    press({'E'});
    EXPECT_EQ(cell(0, 0, 0).type, CMD_NOTE) << "and keys edit there";

    press({KEY_F4, KEY_ESCAPE, KEY_F1});
    EXPECT_FALSE(editor.followEnabled) << "the play keys and live mode leave the choice alone";
    press({KEY_F2});
    press({KEY_SCROLL_LOCK});
    EXPECT_EQ(editor.status.text, "follow on");
    pull(16 * 2234 + 100);
    editor.followPlayingMeasure();
    EXPECT_EQ(editor.editJob.measureIndex, 1);
}

} // namespace
