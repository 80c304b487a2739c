// The play keys and live mode on the editor alone: F1 and F2 from the cursor measure, Shift for
// loops, Escape, Scroll Lock, live mode's scratch song, and typed notes heard as live mode plays
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/audio_constants.h"
#include "support/editor_keys.h"
#include "support/scalar_reference.h"

namespace {

// --- the play keys ---

TEST_F(EditKeysTest, PlayKeysStartFromTheCursorMeasure) {
    setMeasures(5);
    editor.setCursorMeasure(3);
    editor.followPlayback = false;
    press(KEY_F1);
    EXPECT_EQ(editor.editJob.mode, JOB_SINGLE);
    EXPECT_EQ(cursorMeasure(), 2); // lowered: the engine advances before it renders
    EXPECT_EQ(editor.editJob.loopMeasure, -1);
    EXPECT_TRUE(editor.followPlayback);
    EXPECT_TRUE(isPlaying(editor.player));

    editor.setCursorMeasure(0);
    press(KEY_F2);
    EXPECT_EQ(editor.editJob.mode, JOB_CONTINUE);
    EXPECT_EQ(cursorMeasure(), -1);
    EXPECT_EQ(editor.effectiveMeasure(), 0);
}

TEST_F(EditKeysTest, PlayKeysFromPastTheEndPlayTheMeasureShown) {
    setMeasures(3);
    editor.setCursorMeasure(3); // as after the whole song played
    press(KEY_F1);
    EXPECT_EQ(cursorMeasure(), 1);
    editor.setCursorMeasure(-1); // a second F2 before the cursor followed
    press(KEY_F2);
    EXPECT_EQ(cursorMeasure(), -1);
}

// The song plays from the player's feed: a key on a song of the largest size copies one chunk
// of measures, and a play key on a song in step with the feed copies nothing.
TEST_F(EditKeysTest, KeysOnTheLargestSongWhileItPlaysCopyOneChunk) {
    setMeasures(MAX_MEASURES - 1); // room for the insert
    editor.beginHistory();
    placeCursor(50000, 2, 7);
    shiftPress(KEY_F1);
    pull(512);
    const uint32_t version = editor.player.feed.version();
    const SongSnapshot* before = editor.player.feed.enter();
    const auto chunks = before->chunks;
    editor.player.feed.leave();

    press('X');
    press(KEY_INSERT);
    const SongSnapshot* after = editor.player.feed.enter();
    size_t copied = 0;
    for (size_t c = 0; c < chunks.size(); ++c)
        copied += after->chunks[c] != chunks[c];
    EXPECT_EQ(after->measureCount, MAX_MEASURES);
    EXPECT_EQ(std::memcmp(&after->measure(50000), &song().measures[50000], sizeof(Measure)), 0);
    editor.player.feed.leave();
    EXPECT_EQ(copied, 1u) << "the cell and the insert fall in one chunk";
    EXPECT_EQ(editor.player.feed.version(), version + 2);

    shiftPress(KEY_F1);
    EXPECT_EQ(editor.player.feed.version(), version + 2) << "nothing to publish";
}

TEST_F(EditKeysTest, EscapeStopsPlayback) {
    press(KEY_F2);
    ASSERT_TRUE(isPlaying(editor.player));
    press(KEY_ESCAPE);
    EXPECT_FALSE(isPlaying(editor.player));
}

// --- typed notes heard, loops and following ---

TEST_F(EditKeysTest, TypedNotesAndDrumsSoundAsLiveModePlaysTheirKeys) {
    editor.song().measures.resize(2);
    editor.song().measures[0].at(2, 9) = makeCell(CMD_VOLUME, 70);
    editor.song().measures[0].at(0, 1) = makeCell(CMD_TEMPO, 55);
    editor.song().measures[0].at(2, 12) = makeCell(CMD_WAVEFORM, 2);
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

// The scalar reference's rendering of `measures` played in order from the parameters in force
// at the end of measure `resolvedAt` of `song`, then silence to `length`; with the voice
// buffers of each measure kept for the mixes of muted voices.
struct Reference {
    std::vector<uint8_t> mix;
    std::vector<std::vector<uint8_t>> voices{VOICE_COUNT};
};
Reference referenceOf(Song song, int resolvedAt, const std::vector<const Measure*>& measures,
                      size_t length) {
    resolveState(song, resolvedAt);
    RenderState state;
    Reference out;
    for (const Measure* measure : measures) {
        scalar_reference::renderMeasure(state, song, measure);
        const uint8_t* mix = state.mixBuffer.get();
        out.mix.insert(out.mix.end(), mix, mix + state.samplesLeft);
        for (int v = 0; v < VOICE_COUNT; ++v)
            out.voices[v].insert(out.voices[v].end(), state.voiceBuffers[v].get(),
                                 state.voiceBuffers[v].get() + state.samplesLeft);
    }
    out.mix.resize(length, CENTRE_LEVEL);
    for (auto& voice : out.voices)
        voice.resize(length, CENTRE_LEVEL);
    return out;
}

// A note typed while the song plays sounds over it from the next call: each sample the music's
// plus the note's distance from 127, held to 0..255. The song goes on and no job is started.
TEST_F(EditKeysTest, ANoteTypedWhileTheSongPlaysSoundsOverIt) {
    setMeasures(2);
    // Loud voices, so that the sum leaves the 8-bit range and is held at its edges.
    for (int v : {0, 1, 2})
        cell(0, v, 0) = makeCell(CMD_VOLUME, 99);
    cell(0, 0, 1) = makeCell(CMD_NOTE, 30);
    cell(0, 2, 1) = makeCell(CMD_NOTE, 45);
    editor.beginHistory(); // the song written in place is the one the editor plays
    const Song before = song();
    press(KEY_F1);
    placeCursor(0, 1, 3); // as the follow step leaves it
    std::vector<uint8_t> played = pull(3072);
    const uint32_t serial = editor.player.startSerial;
    press('E');
    EXPECT_EQ(editor.player.startSerial, serial) << "no job started";
    EXPECT_TRUE(editor.songPlaying());
    EXPECT_EQ(cell(0, 1, 3).type, CMD_NOTE);
    const std::vector<uint8_t> rest = pull(40000);
    played.insert(played.end(), rest.begin(), rest.end());

    std::vector<uint8_t> expected = referenceOf(before, -1, {&before.measures[0]}, 43072).mix;
    Measure sound;
    sound.at(1, 0) = makeCell(CMD_NOTE, 36);
    sound.at(1, 8).type = CMD_NOTE_OFF;
    const std::vector<uint8_t> note = referenceOf(before, 0, {&sound}, 40000).mix;
    int held = 0;
    for (size_t i = 0; i < note.size(); ++i) {
        const int sum = expected[3072 + i] + note[i] - CENTRE_LEVEL;
        held += sum < 0 || sum > 255;
        expected[3072 + i] = static_cast<uint8_t>(std::clamp(sum, 0, 255));
    }
    EXPECT_GT(held, 0) << "the case reaches the edges";
    EXPECT_EQ(played, expected);

    // A stop ends the note with the song.
    press('R');
    pull(512);
    press(KEY_ESCAPE);
    EXPECT_EQ(pull(512), std::vector<uint8_t>(512, CENTRE_LEVEL));
}

// F9 and Shift+F9 on a playing song: from the next call the muted voices are left out of the
// mix, the others exactly as rendered; with none muted the output is the renderer's mix itself.
TEST_F(EditKeysTest, MuteAndSoloOnAPlayingSong) {
    for (int v = 0; v < VOICE_COUNT; ++v)
        cell(0, v, 2 * v) = makeCell(CMD_NOTE, static_cast<int16_t>(36 + 5 * v));
    editor.beginHistory();
    const Song before = song();
    press(KEY_F1);
    struct Segment {
        int voice;
        bool solo;
        uint8_t muted; // what is left out afterwards
        const char* status;
    };
    const Segment segments[] = {
        {1, false, 0b0010, "voice 2 muted"}, {2, true, 0b1011, "voice 3 solo"},
        {2, true, 0b0000, "all voices on"},  {3, false, 0b1000, "voice 4 muted"},
        {0, true, 0b1110, "voice 1 solo"},   {3, false, 0b0110, "voice 4 on"},
    };
    constexpr size_t LENGTH = 5120;
    std::vector<uint8_t> played = pull(LENGTH);
    std::vector<uint8_t> masks(1, 0);
    for (const Segment& s : segments) {
        editor.cursorVoice = s.voice;
        s.solo ? shiftPress(KEY_F9) : press(KEY_F9);
        EXPECT_EQ(mutedVoices(editor.player), s.muted) << s.status;
        EXPECT_EQ(editor.status.text, s.status);
        const std::vector<uint8_t> more = pull(LENGTH);
        played.insert(played.end(), more.begin(), more.end());
        masks.push_back(s.muted);
    }
    const size_t total = played.size();
    const Reference reference = referenceOf(before, -1, {&before.measures[0]}, total);
    for (size_t segment = 0; segment < masks.size(); ++segment) {
        for (size_t i = segment * LENGTH; i < (segment + 1) * LENGTH; ++i) {
            int32_t sum = 0;
            for (int v = 0; v < VOICE_COUNT; ++v)
                if (!(masks[segment] & (1u << v))) sum += reference.voices[v][i] - CENTRE_LEVEL;
            const uint8_t heard =
                masks[segment] == 0 ? reference.mix[i] : static_cast<uint8_t>(sum + CENTRE_LEVEL);
            ASSERT_EQ(played[i], heard)
                << "sample " << i << ", voices left out " << int(masks[segment]);
        }
    }
    // Listening, not the song: no undo step, nothing to save.
    EXPECT_FALSE(editor.history().canUndo());
    EXPECT_FALSE(editor.isModified());

    // A note typed into a muted voice with nothing playing still sounds, as unmuted.
    press(KEY_ESCAPE);
    pull(512);
    ASSERT_TRUE(mutedVoices(editor.player) & 0b0010);
    placeCursor(0, 1, 9);
    press('E');
    const std::vector<uint8_t> typedMuted = pull(8192);
    setMutedVoices(editor.player, 0);
    placeCursor(0, 1, 9);
    press('E');
    EXPECT_EQ(typedMuted, pull(8192));
    EXPECT_NE(typedMuted, std::vector<uint8_t>(8192, CENTRE_LEVEL));
}

TEST_F(EditKeysTest, ASoundingTypedNoteIsNeverFollowedNorShownAsPlaying) {
    editor.song().measures.resize(3);
    editor.setCursorMeasure(2);
    ASSERT_TRUE(editor.followPlayback && editor.followEnabled);
    press({'E'});
    pull(3000);
    ASSERT_TRUE(isPlaying(editor.player));
    EXPECT_FALSE(editor.songPlaying());
    editor.followPlayingMeasure();
    EXPECT_EQ(editor.cursorMeasure(), 2) << "the note plays measure 1 of its own song";
    EXPECT_EQ(editor.heardSong().measure, NO_PLAYBACK);
    EXPECT_GE(heardPosition(editor.player.playhead).steps[0], 0) << "it is heard all the same";
}

TEST_F(EditKeysTest, ShiftWithAPlayKeyLoops) {
    editor.song().measures.resize(3);
    for (int m = 0; m < 3; ++m)
        editor.song().measures[m].at(0, 0) = makeCell(CMD_NOTE, static_cast<int16_t>(30 + m));
    editor.beginHistory();
    const size_t measure = 16 * 2234;
    struct Case {
        int key;
        int from;
        std::vector<int32_t> heard; // the measure heard in each measure-long stretch
    };
    const Case cases[] = {{KEY_F1, 1, {1, 1, 1, 1}}, {KEY_F2, 1, {1, 2, 0, 1, 2, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        editor.setCursorMeasure(c.from);
        editor.keyDown(KEY_SHIFT);
        press({c.key});
        editor.keyUp(KEY_SHIFT);
        for (size_t i = 0; i < c.heard.size(); ++i) {
            pull(measure);
            editor.followPlayingMeasure();
            EXPECT_EQ(editor.heardSong().measure, c.heard[i]) << "stretch " << i;
            EXPECT_EQ(editor.cursorMeasure(), c.heard[i]) << "the cursor follows";
        }
        press({KEY_ESCAPE});
        pull(512);
        EXPECT_FALSE(editor.songPlaying());
    }
}

TEST_F(EditKeysTest, ScrollLockTogglesFollowingUntilToggledAgain) {
    editor.song().measures.resize(3);
    editor.beginHistory();
    press({KEY_SCROLL_LOCK});
    EXPECT_FALSE(editor.followEnabled);
    EXPECT_EQ(editor.status.text, "follow off");
    press({KEY_F2});
    EXPECT_EQ(editor.cursorMeasure(), 0) << "not lowered for the job's start";
    pull(16 * 2234 + 100);
    editor.followPlayingMeasure();
    ASSERT_EQ(editor.heardSong().measure, 1);
    EXPECT_EQ(editor.cursorMeasure(), 0) << "the cursor stays where the user put it";
    press({'E'});
    EXPECT_EQ(cell(0, 0, 0).type, CMD_NOTE) << "and keys edit there";

    press({KEY_F4, KEY_ESCAPE, KEY_F1});
    EXPECT_FALSE(editor.followEnabled) << "the play keys and live mode leave the choice alone";
    press({KEY_F2});
    press({KEY_SCROLL_LOCK});
    EXPECT_EQ(editor.status.text, "follow on");
    pull(16 * 2234 + 100);
    editor.followPlayingMeasure();
    EXPECT_EQ(editor.cursorMeasure(), 1);
}

// --- live mode ---

class LiveModeTest : public EditKeysTest {
  protected:
    const Measure& settings() { return editor.jammJob.song.measures.at(0); }
    const Measure& sound() { return editor.jammJob.song.measures.at(1); }
};

TEST_F(LiveModeTest, F4EntersLiveModeWithoutFollowing) {
    press(KEY_F4);
    EXPECT_EQ(editor.editMode, MODE_JAMM);
    EXPECT_EQ(editor.pendingAction, ACT_NONE);
    EXPECT_EQ(editor.entryText, "Press Note/Drum keys to hear them.");
    EXPECT_FALSE(editor.followPlayback);
}

TEST_F(LiveModeTest, ANoteKeyPlaysTheScratchSongAndLeavesTheSongAndCursorAlone) {
    setMeasures(2);
    placeCursor(1, 2, 6);
    press(KEY_F4);
    press('E');
    EXPECT_EQ(cursorMeasure(), 1);
    EXPECT_EQ(editor.cursorStep, 6);
    EXPECT_EQ(cell(1, 2, 6).type, CMD_EMPTY);
    ASSERT_EQ(measureCount(editor.jammJob.song), 2);
    EXPECT_EQ(sound().at(2, 0).type, CMD_NOTE);
    EXPECT_EQ(sound().at(2, 0).value, 36);
    EXPECT_EQ(sound().at(2, 8).type, CMD_NOTE_OFF);
    int filled = 0;
    for (const Cell& c : sound().cells)
        filled += c.type != CMD_EMPTY;
    EXPECT_EQ(filled, 2);
    EXPECT_EQ(editor.jammJob.mode, JOB_SINGLE);
    EXPECT_EQ(editor.jammJob.measureIndex, 0);
    EXPECT_EQ(editor.jammJob.loopMeasure, -1);
    EXPECT_TRUE(isPlaying(editor.player));
    EXPECT_EQ(playingMeasure(editor.player), 0);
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
    editor.octave = 0;
    press(KEY_F4);
    press('E');
    EXPECT_EQ(sound().at(0, 0).type, CMD_NOTE);
    EXPECT_EQ(sound().at(0, 0).value, 0);
    EXPECT_TRUE(isPlaying(editor.player));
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
    editor.setCursorMeasure(2);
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
    EXPECT_EQ(editor.octave, 3);
    EXPECT_EQ(editor.cursorStep, 0);
    EXPECT_EQ(editor.cursorVoice, 0);
    EXPECT_EQ(editor.editMode, MODE_JAMM);
    EXPECT_FALSE(isPlaying(editor.player));
    EXPECT_EQ(cell(0, 0, 0).type, CMD_EMPTY);

    shiftPress('T'); // always a plain note
    EXPECT_EQ(sound().at(0, 0).type, CMD_NOTE);
    EXPECT_EQ(sound().at(0, 0).value, 40);
    EXPECT_TRUE(isPlaying(editor.player));

    press(KEY_ESCAPE);
    EXPECT_EQ(editor.editMode, MODE_EDIT);
    EXPECT_FALSE(isPlaying(editor.player));
    EXPECT_FALSE(editor.followPlayback);
    press(KEY_F1);
    EXPECT_TRUE(editor.followPlayback);
    EXPECT_TRUE(isPlaying(editor.player));
}

} // namespace
