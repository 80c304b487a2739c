// keys.conf: the layout line, rebinding by action name, and every kind of bad line reported
// with its number while the other lines still count.
#include <gtest/gtest.h>

#include "edit/key_config.h"
#include "edit/keys.h"

namespace {

// Feeds whole configuration texts to readKeyConfig and checks the two things it returns: the
// finished layout and the list of problems. A layout is judged mostly by use: actionOf builds a
// key event and asks findAction what it does in a given mode, while actionKeys and collisions show
// keys that were lost or are shared.
KeyAction actionOf(const KeyLayout& layout, int key, uint8_t modifiers = MOD_NONE,
                   KeyMode mode = KEYS_EDIT, int position = -1) {
    return findAction(layout, mode, keyEvent(key, modifiers, position));
}

TEST(KeyConfig, RebindsByNameOverTheChosenLayout) {
    // Covers the forms a good line may take: comments and blank lines are skipped, spaces and a
    // carriage return around names and keys are dropped, and the first equals sign separates, so
    // "octave-up = =" binds the equals key. A name with nothing after the sign is valid and leaves
    // the action without keys.
    const KeyConfig config = readKeyConfig("# my keys\n"
                                           "\n"
                                           "layout = piano\n"
                                           "play-song = F2, Shift+F12\n"
                                           "  stop = Escape , F8  \r\n"
                                           "note-off = comma\n"
                                           "octave-up = =\n"
                                           "quit =\n");
    EXPECT_TRUE(config.problems.empty());
    EXPECT_EQ(config.layout.name, "piano");
    EXPECT_EQ(actionOf(config.layout, 'Z', MOD_NONE, KEYS_EDIT, 'Z'), ACTION_NOTE_FIRST);
    EXPECT_EQ(actionOf(config.layout, KEY_F12, MOD_SHIFT), ACTION_PLAY_SONG);
    EXPECT_EQ(actionOf(config.layout, KEY_F8), ACTION_STOP);
    EXPECT_EQ(actionOf(config.layout, 188), ACTION_NOTE_OFF);
    EXPECT_EQ(actionOf(config.layout, '1', MOD_NONE, KEYS_EDIT, '1'), ACTION_NONE)
        << "note-off's old key is gone";
    // A line replaces the action's keys rather than adding to them: octave-up now has the equals
    // key alone.
    EXPECT_EQ(actionOf(config.layout, KEY_ADD), ACTION_NONE);
    EXPECT_TRUE(actionKeys(config.layout, ACTION_QUIT).empty());
    EXPECT_TRUE(collisions(config.layout).empty());
}

// A key given to another action leaves the action that had it in the same mode; a mode of its
// own (Escape in live mode) keeps it.
TEST(KeyConfig, ATakenKeyLeavesItsOldAction) {
    // Escape is taken from stop and X from note-off. Each was its action's last key, so both
    // actions end up with none, which is not reported as a problem.
    const KeyConfig config = readKeyConfig("live = Escape\nplay-measure = x\n");
    EXPECT_TRUE(config.problems.empty());
    EXPECT_EQ(actionOf(config.layout, KEY_ESCAPE), ACTION_LIVE);
    EXPECT_EQ(actionOf(config.layout, KEY_ESCAPE, MOD_NONE, KEYS_LIVE), ACTION_LIVE_LEAVE);
    EXPECT_EQ(actionOf(config.layout, 'X'), ACTION_PLAY_MEASURE);
    EXPECT_TRUE(actionKeys(config.layout, ACTION_NOTE_OFF).empty());
    EXPECT_TRUE(actionKeys(config.layout, ACTION_STOP).empty());
    EXPECT_TRUE(collisions(config.layout).empty());
}

TEST(KeyConfig, BadLinesAreReportedAndTheRestStillCounts) {
    const KeyConfig config = readKeyConfig("tempo = t\n"
                                           "no-such-thing = a\n"
                                           "volume = Hyper+v\n"
                                           "just words\n"
                                           "= F2\n"
                                           "layout = dvorak\n"
                                           "swing = Alt+s, Shift+\n"
                                           "decay = Alt+d\n");
    ASSERT_EQ(config.problems.size(), 6u);
    const KeyConfigProblem expected[] = {
        {2, "no action named 'no-such-thing'"},
        {3, "'Hyper+v' is no key"},
        {4, "expected NAME = KEYS"},
        {5, "expected NAME = KEYS"},
        {6, "no layout named 'dvorak' (written, piano)"},
        {7, "'Shift+' is no key"},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(config.problems[i].line, expected[i].line) << i;
        EXPECT_EQ(config.problems[i].reason, expected[i].reason) << i;
    }
    // An unknown layout name falls back to the written layout.
    EXPECT_EQ(config.layout.name, "written");
    EXPECT_EQ(actionOf(config.layout, 'T'), ACTION_TEMPO);
    EXPECT_EQ(actionOf(config.layout, 'D', MOD_ALT), ACTION_DECAY);
    EXPECT_EQ(actionOf(config.layout, 'V'), ACTION_VOLUME) << "a bad line changes nothing";
    // One bad key rejects its whole line: "Alt+s, Shift+" binds neither, and swing keeps Shift+M.
    EXPECT_EQ(actionOf(config.layout, 'M', MOD_SHIFT), ACTION_SWING);
}

TEST(KeyConfig, TheCommandLineLayoutWinsOverTheFile) {
    // The second argument is the command line's choice; without it the file decides, and without
    // either it is the written layout.
    EXPECT_EQ(readKeyConfig("layout = piano\n", "written").layout.name, "written");
    EXPECT_EQ(readKeyConfig("", "piano").layout.name, "piano");
    EXPECT_EQ(readKeyConfig("").layout.name, "written");
}

} // namespace
