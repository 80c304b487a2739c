// The key table: every action has a key in every built-in layout, no two bindings of a mode
// share a key, names read back as written, and the handler does what the table says.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "edit/key_table.h"
#include "edit/keys.h"
#include "support/editor_keys.h"

namespace {

const KeyLayout& layoutNamed(const char* name) {
    const KeyLayout* layout = builtInLayout(name);
    EXPECT_NE(layout, nullptr) << name;
    return layout ? *layout : writtenLayout();
}

// The notes run without a gap from the C of the octave shown to the layout's highest note key
// (the C above in the written layout, the E two octaves up in the piano layout).
TEST(KeyTable, EveryActionHasAKeyInEveryLayout) {
    for (const std::string& name : builtInLayoutNames()) {
        const KeyLayout& layout = layoutNamed(name.c_str());
        int highestNote = -1;
        for (int a = ACTION_NOTE_FIRST; a <= ACTION_NOTE_LAST; ++a)
            if (!actionKeys(layout, KeyAction(a)).empty()) highestNote = a;
        EXPECT_GE(highestNote, ACTION_NOTE_FIRST + 12) << name;
        for (int a = 0; a < ACTION_COUNT; ++a) {
            const KeyAction action = static_cast<KeyAction>(a);
            if (a > highestNote && a <= ACTION_NOTE_LAST) continue;
            EXPECT_FALSE(actionKeys(layout, action).empty())
                << name << ": nothing reaches " << actionInfo(action).name;
        }
    }
}

TEST(KeyTable, NoTwoBindingsOfAModeShareAKey) {
    for (const std::string& name : builtInLayoutNames()) {
        for (const auto& [a, b] : collisions(layoutNamed(name.c_str())))
            ADD_FAILURE() << name << ": " << bindingName(a) << " is both "
                          << actionInfo(a.action).name << " and " << actionInfo(b.action).name;
    }
}

TEST(KeyTable, NamesAreUniqueAndEveryBindingReadsBackAsWritten) {
    std::set<std::string> names;
    for (int a = 0; a < ACTION_COUNT; ++a) {
        const ActionInfo& info = actionInfo(static_cast<KeyAction>(a));
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        EXPECT_EQ(actionNamed(info.name), a) << info.name;
        EXPECT_STRNE(info.help, "") << info.name;
    }
    EXPECT_EQ(actionNamed("no-such-action"), ACTION_NONE);
    for (const std::string& name : builtInLayoutNames()) {
        for (const KeyBinding& binding : layoutNamed(name.c_str()).bindings) {
            KeyBinding read;
            read.action = binding.action;
            ASSERT_TRUE(parseBinding(bindingName(binding), read)) << bindingName(binding);
            EXPECT_EQ(read, binding) << bindingName(binding);
        }
    }
}

TEST(KeyTable, KeyNamesAreReadLeniently) {
    struct Case {
        const char* text;
        int key;
        uint8_t modifiers;
        bool byPosition;
    };
    const Case cases[] = {
        {"ctrl+shift+z", 'Z', MOD_CONTROL | MOD_SHIFT, false},
        {"Control+Home", KEY_HOME, MOD_CONTROL, false},
        {"page down", KEY_PAGE_DOWN, MOD_NONE, false},
        {"Alt+[q]", 'Q', MOD_ALT, true},
        {"+", KEY_EQUALS, MOD_NONE, false},
        {"Shift+/", KEY_SLASH, MOD_SHIFT, false},
        {"keypad -", KEY_SUBTRACT, MOD_NONE, false},
        {"F10", KEY_F10, MOD_NONE, false},
        {"7", '7', MOD_NONE, false},
    };
    for (const Case& c : cases) {
        KeyBinding b;
        ASSERT_TRUE(parseBinding(c.text, b)) << c.text;
        EXPECT_EQ(b.key, c.key) << c.text;
        EXPECT_EQ(b.modifiers, c.modifiers) << c.text;
        EXPECT_EQ(b.byPosition, c.byPosition) << c.text;
    }
    for (const char* bad : {"", "Shift+", "Hyper+a", "[]", "ab", "F13"}) {
        KeyBinding b;
        EXPECT_FALSE(parseBinding(bad, b)) << bad;
    }
}

// Modifiers that no binding of the key asks for are let go of, Shift first; Alt never.
TEST(KeyTable, ModifiersWithoutABindingOfTheirOwnFallAway) {
    struct Case {
        int key;
        uint8_t modifiers;
        KeyMode mode;
        KeyAction expected;
    };
    const Case cases[] = {
        {'E', MOD_SHIFT, KEYS_EDIT, ACTION_NOTE_FIRST},
        {'E', MOD_CONTROL, KEYS_EDIT, ACTION_NOTE_FIRST},
        {'E', MOD_ALT, KEYS_EDIT, ACTION_NONE},
        {KEY_F5, MOD_SHIFT, KEYS_EDIT, ACTION_COPY_VOICE},
        {KEY_F5, MOD_CONTROL | MOD_SHIFT, KEYS_EDIT, ACTION_COPY_VOICE},
        {KEY_HOME, MOD_CONTROL | MOD_SHIFT, KEYS_EDIT, ACTION_SONG_START},
        {'Z', MOD_SHIFT, KEYS_EDIT, ACTION_NONE},
        {'Z', MOD_CONTROL | MOD_SHIFT, KEYS_EDIT, ACTION_REDO},
        {KEY_EQUALS, MOD_SHIFT, KEYS_EDIT, ACTION_OCTAVE_UP}, // "+" on a US keyboard
        {KEY_MINUS, MOD_NONE, KEYS_EDIT, ACTION_OCTAVE_DOWN},
        {KEY_ESCAPE, MOD_NONE, KEYS_LIVE, ACTION_LIVE_LEAVE},
        {KEY_F1, MOD_NONE, KEYS_LIVE, ACTION_NONE},
        {'N', MOD_NONE, KEYS_CONFIRM, ACTION_NO},
        {'N', MOD_NONE, KEYS_EDIT, ACTION_NEW},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findAction(writtenLayout(), c.mode, keyEvent(c.key, c.modifiers)), c.expected)
            << keyCodeName(c.key) << " modifiers " << int(c.modifiers);
    }
}

// The piano layout takes notes by position: on AZERTY the key printed W sits where a US
// keyboard has Z and plays C; the letter it prints does nothing of its own.
TEST(KeyTable, PianoNotesGoByPosition) {
    const KeyLayout& piano = layoutNamed("piano");
    struct Case {
        int key;
        int position;
        uint8_t modifiers;
        KeyAction expected;
    };
    const Case cases[] = {
        {'W', 'Z', MOD_NONE, ACTION_NOTE_FIRST}, // AZERTY
        {'Y', 'Z', MOD_NONE, ACTION_NOTE_FIRST}, // QWERTZ
        {'A', 'Q', MOD_NONE, KeyAction(ACTION_NOTE_FIRST + 12)},
        {'2', '2', MOD_NONE, KeyAction(ACTION_NOTE_FIRST + 13)},
        {'P', 'P', MOD_NONE, ACTION_NOTE_LAST},
        {'M', KEY_SLASH, MOD_NONE, ACTION_NONE}, // AZERTY's m is no B
        {',', 'M', MOD_NONE, KeyAction(ACTION_NOTE_FIRST + 11)},
        {'1', '1', MOD_NONE, ACTION_NOTE_OFF},
        {'1', '1', MOD_ALT, ACTION_DRUM_BASS},
        {'0', '0', MOD_ALT, ACTION_DRUM_HIHAT},
        {'V', 'V', MOD_ALT, ACTION_VOLUME},
        {'V', 'V', MOD_ALT | MOD_SHIFT, ACTION_DECAY},
        {'Q', 'A', MOD_CONTROL, ACTION_QUIT}, // Control+q by the letter printed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findAction(piano, KEYS_EDIT, keyEvent(c.key, c.modifiers, c.position)),
                  c.expected)
            << keyCodeName(c.key) << " at " << keyCodeName(c.position);
    }
}

TEST_F(EditKeysTest, MinusOnTheMainRowLowersTheOctaveAndEqualsRaisesIt) {
    press(KEY_MINUS);
    EXPECT_EQ(editor.octave, 2);
    press({KEY_EQUALS, KEY_EQUALS});
    EXPECT_EQ(editor.octave, 4);
    shiftPress(KEY_EQUALS);
    EXPECT_EQ(editor.octave, 5);
    EXPECT_EQ(editor.cursorStep, 0);
}

// Another source of notes comes in through the same door as the keys.
TEST_F(EditKeysTest, NoteEventsAreWrittenAndPlayedAsNoteKeys) {
    editor.handleInput(noteEvent(50));
    editor.handleInput(noteEvent(51, MOD_SHIFT));
    EXPECT_EQ(cell(0, 0, 0).type, CMD_NOTE);
    EXPECT_EQ(cell(0, 0, 0).value, 50);
    EXPECT_EQ(cell(0, 0, 1).type, CMD_NOTE_DELAYED);
    EXPECT_EQ(editor.cursorStep, 2);
    editor.handleInput(noteEvent(85));
    EXPECT_EQ(cell(0, 0, 2).type, CMD_EMPTY);
    EXPECT_EQ(editor.status.kind, STATUS_ERROR);
}

// The upper row of the piano layout reaches past note 84 at octave 6: refused, nothing written.
TEST_F(EditKeysTest, PianoNotesAboveTheRangeAreRefused) {
    editor.keyLayout = *builtInLayout("piano");
    editor.octave = 6;
    editor.handleInput(keyEvent('Q', MOD_NONE, 'Q'));
    EXPECT_EQ(cell(0, 0, 0).value, 84);
    editor.handleInput(keyEvent('2', MOD_NONE, '2'));
    EXPECT_EQ(cell(0, 0, 1).type, CMD_EMPTY);
    EXPECT_EQ(editor.cursorStep, 1);
    EXPECT_EQ(editor.status.kind, STATUS_ERROR);
}

} // namespace
