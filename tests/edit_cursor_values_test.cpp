// The "Current" values and the live keys' playing parameters, kept per measure and per block,
// against the scans from measure 0 they stand for, over songs longer than a block.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "edit/cursor_values.h"
#include "support/editor_keys.h"

namespace {

// Random settings cells (-1 among the values), in `count` measures.
Song settingsSong(std::mt19937& random, int count) {
    const CommandType kinds[] = {CMD_TEMPO, CMD_VOLUME, CMD_WAVEFORM,
                                 CMD_DECAY, CMD_SWING,  CMD_NOTE};
    Song song;
    song.measures.resize(count);
    for (int i = 0; i < count * 3; ++i) {
        Measure& measure = song.measures[random() % count];
        const int16_t value = random() % 5 == 0 ? int16_t{-1} : static_cast<int16_t>(random() % 99);
        measure.cells[random() % CELLS_PER_MEASURE] = Cell{kinds[random() % 6], 0, value};
    }
    return song;
}

void expectSameAsScans(CursorValueIndex& index, Song& song, int measure, int voice) {
    const CursorValues want = computeCursorValues(song, measure, voice);
    const CursorValues got = index.query(song, measure, voice);
    EXPECT_EQ(got.tempo, want.tempo) << "measure " << measure << " voice " << voice;
    EXPECT_EQ(got.volume, want.volume) << "measure " << measure << " voice " << voice;
    Song scanned = song;
    resolveState(scanned, measure);
    index.resolve(song, measure);
    EXPECT_EQ(song.tempo, scanned.tempo) << "measure " << measure;
    EXPECT_EQ(song.swing, scanned.swing) << "measure " << measure;
    for (int v = 0; v < VOICE_COUNT; ++v) {
        EXPECT_EQ(song.voices[v].volume, scanned.voices[v].volume) << measure << " " << v;
        EXPECT_EQ(song.voices[v].waveform, scanned.voices[v].waveform) << measure << " " << v;
        EXPECT_EQ(song.voices[v].decay, scanned.voices[v].decay) << measure << " " << v;
    }
}

TEST(CursorValueIndex, EqualsTheScansThroughChangesInsertionsAndDeletions) {
    std::mt19937 random(7);
    Song song = settingsSong(random, 5 * CursorValueIndex::BLOCK + 9);
    CursorValueIndex index;
    for (int round = 0; round < 1200; ++round) {
        const int count = measureCount(song);
        // Half the changes near one place, so that runs there grow, split, shrink and merge; an
        // insert may also add a measure at the end.
        const int near = std::min(count - 1, 2 * CursorValueIndex::BLOCK + 3);
        const int m = static_cast<int>(
            random() % 2 ? random() % count : std::max(0, near - static_cast<int>(random() % 3)));
        switch (random() % 4) {
        case 0: { // a cell changes
            const Song cells = settingsSong(random, 1);
            song.measures[m] = cells.measures[0];
            index.measureChanged(song, m);
            break;
        }
        case 1: {
            const int at = random() % 8 == 0 ? count : m;
            song.measures.insert(song.measures.begin() + at, settingsSong(random, 1).measures[0]);
            index.measureInserted(song, at);
            break;
        }
        case 2:
            if (count > 1) {
                song.measures.erase(song.measures.begin() + m);
                index.measureDeleted(song, m);
            }
            break;
        default: { // a block operation: measures added or taken away at the end, and cells
            const int end = static_cast<int>(random() % 41) - 20;
            song.measures.resize(static_cast<size_t>(std::max(1, count + end)));
            index.endChanged(song, count);
            const int changed = static_cast<int>(random() % measureCount(song));
            song.measures[changed] = settingsSong(random, 1).measures[0];
            index.measureChanged(song, changed);
            break;
        }
        }
        const int at = static_cast<int>(random() % measureCount(song));
        expectSameAsScans(index, song, at, static_cast<int>(random() % VOICE_COUNT));
        if (round % 50 == 0) expectSameAsScans(index, song, measureCount(song) - 1, 3);
    }
    expectSameAsScans(index, song, -1, 0);
}

TEST(CursorValueIndex, ASongReplacedAsAWholeIsReadAgain) {
    std::mt19937 random(3);
    Song song = settingsSong(random, 3 * CursorValueIndex::BLOCK);
    CursorValueIndex index;
    index.build(song);
    song = settingsSong(random, 4 * CursorValueIndex::BLOCK); // another buffer and count
    expectSameAsScans(index, song, measureCount(song) - 1, 2);
}

// Keys through the editor (values, insertions, deletions, undo and redo, cell entries that add
// a measure, notes): after each, the "Current" values are those of the full scan, and the note
// and play keys play with the parameters resolveState gives.
struct CursorValuesKeysTest : EditKeysTest {
    // A play key (F1, F2, or either with Shift for a loop) posts a job that starts with the
    // parameters in force at the end of the measure before the one shown, and a measure loop
    // whose laps start with them too; then Escape stops it.
    void expectPlayKeyStartsAsTheScan(int round) {
        const int keys[] = {KEY_F1, KEY_F2};
        const int key = keys[round / 5 % 2];
        const bool loop = round / 10 % 2 != 0;
        Song scanned = song();
        resolveState(scanned, editor.effectiveMeasure() - 1);
        if (loop) editor.keyDown(KEY_SHIFT);
        press(key);
        editor.keyUp(KEY_SHIFT);
        const InstalledJob* posted = editor.player.mailbox.load();
        ASSERT_NE(posted, nullptr);
        ASSERT_NE(posted, STOP_REQUEST);
        const Song& started = posted->job.song;
        EXPECT_EQ(started.tempo, scanned.tempo) << "round " << round;
        EXPECT_EQ(started.swing, scanned.swing) << "round " << round;
        for (int v = 0; v < VOICE_COUNT; ++v) {
            EXPECT_EQ(started.voices[v].volume, scanned.voices[v].volume) << "round " << round;
            EXPECT_EQ(started.voices[v].waveform, scanned.voices[v].waveform);
            EXPECT_EQ(started.voices[v].decay, scanned.voices[v].decay);
        }
        if (loop && key == KEY_F1) {
            EXPECT_EQ(posted->loopTempo, scanned.tempo) << "round " << round;
            EXPECT_EQ(posted->loopSwing, scanned.swing) << "round " << round;
            for (int v = 0; v < VOICE_COUNT; ++v)
                EXPECT_EQ(posted->loopVoices[v].volume, scanned.voices[v].volume);
        }
        press(KEY_ESCAPE);
    }
};

TEST_F(CursorValuesKeysTest, EveryKeyLeavesTheValuesOfTheFullScan) {
    std::mt19937 random(11);
    editor.songLoaded(settingsSong(random, 3 * CursorValueIndex::BLOCK + 5));
    const std::vector<std::vector<int>> keys = {{KEY_PAGE_DOWN},
                                                {KEY_PAGE_UP},
                                                {KEY_DOWN},
                                                {KEY_UP},
                                                {KEY_RIGHT},
                                                {KEY_LEFT},
                                                {KEY_INSERT},
                                                {KEY_DELETE, 'Y'},
                                                {'V', '4', '2', KEY_ENTER},
                                                {'T', '5', '5', KEY_ENTER},
                                                {'E'},
                                                {'R'}};
    for (int round = 0; round < 2000; ++round) {
        const int choice = static_cast<int>(random() % (keys.size() + 6));
        // A note is heard before its cell is written: with the song as it was.
        const int32_t measureBefore = cursorMeasure();
        Song scanned = song();

        if (choice == static_cast<int>(keys.size()))
            controlPress(KEY_Z);
        else if (choice == static_cast<int>(keys.size()) + 1) {
            editor.controlDown = editor.shiftDown = true;
            press(KEY_Z);
            editor.controlDown = editor.shiftDown = false;
        } else if (choice == static_cast<int>(keys.size()) + 2)
            controlPress(KEY_END);
        else if (choice >= static_cast<int>(keys.size()) + 3) {
            // Anywhere, or where the next entry adds a measure.
            const int count = measureCount(song());
            if (random() % 2)
                placeCursor(static_cast<int>(random() % count), static_cast<int>(random() % 4),
                            static_cast<int>(random() % 16));
            else
                placeCursor(count - 1, 1, 15);
            editor.refreshCursorValues();
        } else
            for (int key : keys[choice])
                press(key);
        nextPass();
        editor.editMode = MODE_EDIT;
        const CursorValues want =
            computeCursorValues(song(), editor.effectiveMeasure(), editor.cursorVoice);
        ASSERT_EQ(editor.currentTempo, want.tempo) << "round " << round << " choice " << choice;
        ASSERT_EQ(editor.currentVolume, want.volume) << "round " << round << " choice " << choice;
        if (choice == 10 || choice == 11) { // a note key resolves the song where it plays
            const int last = measureCount(scanned) - 1;
            resolveState(scanned, std::min(measureBefore, last));
            ASSERT_EQ(song().tempo, scanned.tempo) << "round " << round;
            ASSERT_EQ(song().swing, scanned.swing) << "round " << round;
            for (int v = 0; v < VOICE_COUNT; ++v) {
                ASSERT_EQ(song().voices[v].volume, scanned.voices[v].volume);
                ASSERT_EQ(song().voices[v].waveform, scanned.voices[v].waveform);
                ASSERT_EQ(song().voices[v].decay, scanned.voices[v].decay);
            }
        }
        if (round % 5 == 0) expectPlayKeyStartsAsTheScan(round);
    }
}

} // namespace

namespace {

TEST_F(CursorValuesKeysTest, AValueWrittenBlocksBeforeTheCursorIsInForceThereUntilUndone) {
    Song song;
    song.measures.resize(3 * CursorValueIndex::BLOCK);
    editor.songLoaded(std::move(song));
    placeCursor(5, 2, 3);
    press({'V', '7', '7', KEY_ENTER});
    nextPass();
    press(KEY_PAGE_DOWN); // into the next measure: the panel of a later measure, then far on
    placeCursor(2 * CursorValueIndex::BLOCK + 7, 2, 0);
    press(KEY_RIGHT);
    EXPECT_EQ(editor.currentVolume, 77);
    controlPress(KEY_Z);
    placeCursor(2 * CursorValueIndex::BLOCK + 7, 2, 0);
    press(KEY_RIGHT);
    EXPECT_EQ(editor.currentVolume, DEFAULT_VOLUME[2]);
}

} // namespace
