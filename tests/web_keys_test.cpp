// The browser's keyboard events become the same key codes as the desktop window's.
#include <gtest/gtest.h>

#include "edit/key_table.h"
#include "edit/keys.h"
#include "platform/web/web_keys.h"

namespace {

// One key event as the browser reports it, with the code it must become. `what` only labels a
// failure. Letters and digits are expected as their upper-case ASCII codes, and -1 means that no
// key code results.
struct WebKeyCase {
    const char* what;
    const char* key;  // KeyboardEvent.key
    const char* code; // KeyboardEvent.code
    int expected;
};

// The rows fix which of the two strings decides. A Latin letter goes by `key`, so "a" on KeyQ is
// 'A', while a letter of another script falls back to the position. The digit row goes by
// position: "&" on Digit1 is '1'. Punctuation must not turn into the letter or sign that a US
// keyboard has there: "," on KeyM gives 188, not 'M', and ":" on Period gives 190. On the keypad,
// `key` tells digits from navigation keys, except that NumpadDecimal stays KEY_DECIMAL even when
// `key` is "Delete".
const WebKeyCase CASES[] = {
    {"US a", "a", "KeyA", 'A'},
    {"US Shift+a stays upper-case A", "A", "KeyA", 'A'},
    {"US 1", "1", "Digit1", '1'},
    {"US Shift+1", "!", "Digit1", '1'},
    {"US .", ".", "Period", KEY_PERIOD},
    {"US =", "=", "Equal", KEY_EQUALS},
    {"US Shift+= (+)", "+", "Equal", KEY_EQUALS},
    {"US , is ignored punctuation", ",", "Comma", 188},
    {"US - is not keypad -", "-", "Minus", KEY_MINUS},
    {"US /", "/", "Slash", KEY_SLASH},
    {"US space", " ", "Space", KEY_SPACE},

    {"AZERTY & key gives 1", "&", "Digit1", '1'},
    {"AZERTY e-acute key gives 2", "\xc3\xa9", "Digit2", '2'},
    {"AZERTY a at the Q position", "a", "KeyQ", 'A'},
    {"AZERTY , at the M position is no M", ",", "KeyM", 188},
    {"AZERTY : at the . position is no .", ":", "Period", 190},
    {"AZERTY ! at the / position", "!", "Slash", 191},
    {"AZERTY ) at the - position", ")", "Minus", 189},
    {"QWERTZ z at the Y position", "z", "KeyY", 'Z'},
    {"QWERTZ + key raises the octave like =", "+", "BracketRight", KEY_EQUALS},
    {"QWERTZ u-umlaut is punctuation by position", "\xc3\xbc", "BracketLeft", 219},
    {"QWERTZ # key", "#", "Backslash", 220},
    {"QWERTZ < key", "<", "IntlBackslash", 226},
    {"Dvorak . at the E position", ".", "KeyE", KEY_PERIOD},
    {"Cyrillic letter at the E position plays as E", "\xd1\x83", "KeyE", 'E'},
    {"Cyrillic letter at the . position is no .", "\xd1\x8e", "Period", 190},
    {"dead key by position", "Dead", "BracketLeft", 219},
    {"unidentified key by position", "Unidentified", "KeyR", 'R'},
    {"punctuation at a letter position", "$", "KeyQ", 223},

    {"Backspace", "Backspace", "Backspace", KEY_BACKSPACE},
    {"Tab", "Tab", "Tab", 9},
    {"Enter", "Enter", "Enter", KEY_ENTER},
    {"Escape", "Escape", "Escape", KEY_ESCAPE},
    {"Delete", "Delete", "Delete", KEY_DELETE},
    {"Insert", "Insert", "Insert", KEY_INSERT},
    {"arrows", "ArrowLeft", "ArrowLeft", KEY_LEFT},
    {"Page Down", "PageDown", "PageDown", KEY_PAGE_DOWN},
    {"F1", "F1", "F1", KEY_F1},
    {"F10", "F10", "F10", KEY_F10},
    {"F13", "F13", "F13", 124},
    {"Scroll Lock", "ScrollLock", "ScrollLock", KEY_SCROLL_LOCK},
    {"Shift", "Shift", "ShiftLeft", KEY_SHIFT},
    {"right Control", "Control", "ControlRight", KEY_CONTROL},
    {"CapsLock remapped to Control", "Control", "CapsLock", KEY_CONTROL},
    {"left Meta", "Meta", "MetaLeft", 91},
    {"right Meta", "Meta", "MetaRight", 92},
    {"AltGraph", "AltGraph", "AltRight", 18},

    {"keypad 7 with NumLock", "7", "Numpad7", KEY_NUMPAD_0 + 7},
    {"keypad 0 with NumLock", "0", "Numpad0", KEY_NUMPAD_0},
    {"keypad 7 without NumLock is Home", "Home", "Numpad7", KEY_HOME},
    {"keypad 0 without NumLock is Insert", "Insert", "Numpad0", KEY_INSERT},
    {"keypad 5 without NumLock", "Clear", "Numpad5", 12},
    {"keypad . with NumLock", ".", "NumpadDecimal", KEY_DECIMAL},
    {"keypad . without NumLock stays .", "Delete", "NumpadDecimal", KEY_DECIMAL},
    {"keypad , layouts", ",", "NumpadDecimal", KEY_DECIMAL},
    {"keypad +", "+", "NumpadAdd", KEY_ADD},
    {"keypad -", "-", "NumpadSubtract", KEY_SUBTRACT},
    {"keypad *", "*", "NumpadMultiply", KEY_MULTIPLY},
    {"keypad /", "/", "NumpadDivide", KEY_DIVIDE},
    {"keypad Enter", "Enter", "NumpadEnter", KEY_ENTER},
    {"keypad separator", ",", "NumpadComma", KEY_SEPARATOR},
    {"nothing known", "", "", -1},
};

// EXPECT_EQ does not stop the test, so one run reports every row that fails, each named by its
// `what`.
TEST(WebKeys, TranslatesLikeTheDesktopWindow) {
    for (const WebKeyCase& c : CASES)
        EXPECT_EQ(translateWebKey(c.key, c.code), c.expected) << c.what;
}

// The two flags stand for Shift and Control, in that order. A modifier's release counts only when
// its own flag is false; the other modifier's flag makes no difference. With Shift still flagged,
// releasing one Shift key returns false.
TEST(WebKeys, ModifierReleaseWaitsForTheOtherSide) {
    EXPECT_FALSE(releasesWebModifier(KEY_SHIFT, true, false));
    EXPECT_TRUE(releasesWebModifier(KEY_SHIFT, false, true));
    EXPECT_FALSE(releasesWebModifier(KEY_CONTROL, false, true));
    EXPECT_TRUE(releasesWebModifier(KEY_CONTROL, true, false));
    // An ordinary key is released whatever the flags say.
    EXPECT_TRUE(releasesWebModifier('A', true, true));
}

// The limit is one character, not one byte: the two-byte UTF-8 key passes through whole, while
// names such as "Enter" and "Dead" give an empty string. Control, Alt or Meta alone is enough to
// suppress the text.
TEST(WebKeys, TextIsOneCharacterWithoutControlAltOrMeta) {
    const struct {
        const char* key;
        bool control, alt, meta;
        const char* text;
    } cases[] = {
        {"a", false, false, false, "a"},
        {"A", false, false, false, "A"},
        {"\xc3\xa9", false, false, false, "\xc3\xa9"},
        {" ", false, false, false, " "},
        {"a", true, false, false, ""},
        {"a", false, true, false, ""},
        {"a", false, false, true, ""},
        {"Enter", false, false, false, ""},
        {"Dead", false, false, false, ""},
        {"", false, false, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(webKeyText(c.key, c.control, c.alt, c.meta), c.text) << c.key;
}

// The piano layout by position, as on the desktop: KeyboardEvent.code carries the place.
TEST(WebKeys, PianoLayoutPlaysByPositionOnAnyLayout) {
    // `piano` and `written` are the actions expected from the same key event under two layouts:
    // the first looks at where the key sits, the second at what is printed on it.
    struct Case {
        const char* what;
        const char* key;
        const char* code;
        KeyAction piano;
        KeyAction written;
    };
    // The expected notes are offsets from the first note action, so the note actions must have
    // consecutive values. By position, KeyZ is 0, KeyM 11, KeyQ 12 and Digit0 27.
    const KeyAction C = ACTION_NOTE_FIRST;
    // The rows use keys whose print and place disagree, so mixing up the two shows. "y" on KeyZ is
    // the first note by position but C + 5 by its letter; "q" on KeyA plays nothing on the piano
    // layout yet quits in the written one.
    const Case cases[] = {
        {"AZERTY w at the Z position", "w", "KeyZ", C, ACTION_NONE},
        {"AZERTY a at the Q position", "a", "KeyQ", KeyAction(C + 12), ACTION_NONE},
        {"AZERTY q at the A position", "q", "KeyA", ACTION_NONE, ACTION_QUIT},
        {"AZERTY , at the M position", ",", "KeyM", KeyAction(C + 11), ACTION_NONE},
        {"AZERTY e-acute at the 2 position", "\xc3\xa9", "Digit2", KeyAction(C + 13),
         ACTION_DRUM_SNARE},
        {"AZERTY a-grave at the 0 position", "\xc3\xa0", "Digit0", KeyAction(C + 27),
         ACTION_DRUM_HIHAT},
        {"QWERTZ y at the Z position", "y", "KeyZ", C, KeyAction(C + 5)},
        {"QWERTZ z at the Y position", "z", "KeyY", KeyAction(C + 21), ACTION_NONE},
    };
    // The name must be that of a built-in layout, because the result is dereferenced at once.
    const KeyLayout& piano = *builtInLayout("piano");
    for (const Case& c : cases) {
        // The event carries both facts side by side: the translated key code, and the position
        // taken from `code` alone. Without the position the piano layout could not tell "w" on
        // KeyZ from a "w" elsewhere.
        const InputEvent event =
            keyEvent(translateWebKey(c.key, c.code), MOD_NONE, webKeyPosition(c.code));
        EXPECT_EQ(findAction(piano, KEYS_EDIT, event), c.piano) << c.what;
        // The same event and the same KEYS_EDIT context go to both lookups, so a different action
        // can come only from the layout.
        EXPECT_EQ(findAction(writtenLayout(), KEYS_EDIT, event), c.written) << c.what;
    }
}

} // namespace
