/*
 * Checks how SDL key events become the editor's key codes, modifiers and key positions, and which
 * actions those lead to. Tables pair a keycode, a scancode and modifier bits with the expected
 * code, and one helper runs them through translateSdlKey. The piano test goes the whole way: it
 * joins code, modifiers and position into an input event and looks that up in two key layouts.
 * Events are made up from plain numbers, so no window or keyboard is needed, and the tests share
 * only constant tables.
 */
#include <gtest/gtest.h>

#include <SDL_keyboard.h>

#include "edit/key_table.h"
#include "edit/keys.h"
#include "platform/desktop/sdl_keys.h"

namespace {

// One key press and the code it must give. The keycode is the symbol the user's layout puts on the
// key; the scancode is the key's place, named after the US keyboard. An expected -1 means that the
// key is dropped.
struct KeyCase {
    // Printed when the row fails, so it should tell the row apart from its neighbours.
    const char* what;
    SDL_Keycode keycode;
    SDL_Scancode scancode;
    Uint16 modifiers;
    int expected;
};

// Being compile-time constants, these can be joined as NUM | SHIFT, which is an int, and still go
// into a Uint16 field inside braces.
constexpr Uint16 NONE = KMOD_NONE;
constexpr Uint16 SHIFT = KMOD_LSHIFT;
constexpr Uint16 NUM = KMOD_NUM;

// Letters follow the layout (the keycode), digits the position (the scancode).
const KeyCase LAYOUT_CASES[] = {
    {"US a", SDLK_a, SDL_SCANCODE_A, NONE, 'A'},
    {"US Shift+a stays upper-case A", SDLK_a, SDL_SCANCODE_A, SHIFT, 'A'},
    {"US z", SDLK_z, SDL_SCANCODE_Z, NUM, 'Z'},
    {"US 1", SDLK_1, SDL_SCANCODE_1, NONE, '1'},
    {"US Shift+1", SDLK_1, SDL_SCANCODE_1, SHIFT, '1'},
    {"US 0", SDLK_0, SDL_SCANCODE_0, NONE, '0'},
    {"US .", SDLK_PERIOD, SDL_SCANCODE_PERIOD, NONE, KEY_PERIOD},
    {"US =", SDLK_EQUALS, SDL_SCANCODE_EQUALS, NONE, KEY_EQUALS},
    {"US Shift+= (+)", SDLK_EQUALS, SDL_SCANCODE_EQUALS, SHIFT, KEY_EQUALS},
    {"US , is ignored punctuation", SDLK_COMMA, SDL_SCANCODE_COMMA, NONE, 188},
    {"US - is not keypad -", SDLK_MINUS, SDL_SCANCODE_MINUS, NONE, 189},
    {"US /", SDLK_SLASH, SDL_SCANCODE_SLASH, NONE, 191},
    {"US ;", SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, NONE, 186},
    {"US [", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, NONE, 219},
    {"US '", SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, NONE, 222},

    {"AZERTY & key gives 1", SDLK_AMPERSAND, SDL_SCANCODE_1, NONE, '1'},
    {"AZERTY e-acute key gives 2", 0xE9, SDL_SCANCODE_2, NONE, '2'},
    {"AZERTY \" key gives 3", SDLK_QUOTEDBL, SDL_SCANCODE_3, NONE, '3'},
    {"AZERTY a-grave key gives 0", 0xE0, SDL_SCANCODE_0, NONE, '0'},
    {"AZERTY a at the Q position", SDLK_a, SDL_SCANCODE_Q, NONE, 'A'},
    {"AZERTY q at the A position", SDLK_q, SDL_SCANCODE_A, NONE, 'Q'},
    {"AZERTY z at the W position", SDLK_z, SDL_SCANCODE_W, NONE, 'Z'},
    {"AZERTY m at the ; position", SDLK_m, SDL_SCANCODE_SEMICOLON, NONE, 'M'},
    {"AZERTY , at the M position is no M", SDLK_COMMA, SDL_SCANCODE_M, NONE, 188},
    {"AZERTY : at the . position is no .", SDLK_COLON, SDL_SCANCODE_PERIOD, NONE, 190},
    {"AZERTY ! at the / position", SDLK_EXCLAIM, SDL_SCANCODE_SLASH, NONE, 191},
    {"AZERTY ) at the - position", SDLK_RIGHTPAREN, SDL_SCANCODE_MINUS, NONE, 189},
    {"AZERTY $ at the ] position", SDLK_DOLLAR, SDL_SCANCODE_RIGHTBRACKET, NONE, 221},

    {"QWERTZ z at the Y position", SDLK_z, SDL_SCANCODE_Y, NONE, 'Z'},
    {"QWERTZ y at the Z position", SDLK_y, SDL_SCANCODE_Z, NONE, 'Y'},
    {"QWERTZ + key raises the octave like =", SDLK_PLUS, SDL_SCANCODE_RIGHTBRACKET, NONE,
     KEY_EQUALS},
    {"QWERTZ u-umlaut is punctuation by position", 0xFC, SDL_SCANCODE_LEFTBRACKET, NONE, 219},
    {"QWERTZ sharp s is punctuation by position", 0xDF, SDL_SCANCODE_MINUS, NONE, 189},
    {"QWERTZ < key", SDLK_LESS, SDL_SCANCODE_NONUSBACKSLASH, NONE, 226},
    {"QWERTZ # key", SDLK_HASH, SDL_SCANCODE_NONUSHASH, NONE, 220},

    {"Dvorak . at the E position", SDLK_PERIOD, SDL_SCANCODE_E, NONE, KEY_PERIOD},
    {"Dvorak e at the D position", SDLK_e, SDL_SCANCODE_D, NONE, 'E'},
    {"Dvorak = at the ] position", SDLK_EQUALS, SDL_SCANCODE_RIGHTBRACKET, NONE, KEY_EQUALS},

    {"Cyrillic letter at the E position plays as E", 0x0443, SDL_SCANCODE_E, NONE, 'E'},
    {"Cyrillic letter at the Q position", 0x0439, SDL_SCANCODE_Q, NONE, 'Q'},
    {"Cyrillic letter at the . position is no .", 0x044E, SDL_SCANCODE_PERIOD, NONE, 190},
    {"Cyrillic layout . at the / position", SDLK_PERIOD, SDL_SCANCODE_SLASH, NONE, KEY_PERIOD},
    {"no symbol at all: by position", SDLK_UNKNOWN, SDL_SCANCODE_R, NONE, 'R'},
};

// Keys without a character, by their keycode (so remappings count), and the keypad.
const KeyCase SPECIAL_CASES[] = {
    {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, NONE, KEY_BACKSPACE},
    {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, NONE, 9},
    {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, NONE, KEY_ENTER},
    {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, NONE, KEY_ESCAPE},
    {"Space", SDLK_SPACE, SDL_SCANCODE_SPACE, NONE, KEY_SPACE},
    {"Page Up", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, NONE, KEY_PAGE_UP},
    {"Page Down", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, NONE, KEY_PAGE_DOWN},
    {"End", SDLK_END, SDL_SCANCODE_END, NONE, KEY_END},
    {"Home", SDLK_HOME, SDL_SCANCODE_HOME, NONE, KEY_HOME},
    {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, NONE, KEY_LEFT},
    {"Up", SDLK_UP, SDL_SCANCODE_UP, NONE, KEY_UP},
    {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, NONE, KEY_RIGHT},
    {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, NONE, KEY_DOWN},
    {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, NONE, KEY_DELETE},
    {"Insert", SDLK_INSERT, SDL_SCANCODE_INSERT, NONE, KEY_INSERT},
    {"F1", SDLK_F1, SDL_SCANCODE_F1, NONE, KEY_F1},
    {"F7", SDLK_F7, SDL_SCANCODE_F7, NONE, KEY_F7},
    {"F10", SDLK_F10, SDL_SCANCODE_F10, NONE, KEY_F10},
    {"F12", SDLK_F12, SDL_SCANCODE_F12, NONE, KEY_F12},
    {"F13 is outside the editor's range", SDLK_F13, SDL_SCANCODE_F13, NONE, 124},
    {"left Shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, SHIFT, KEY_SHIFT},
    {"right Shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, KMOD_RSHIFT, KEY_SHIFT},
    {"left Control", SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL, KEY_CONTROL},
    {"right Control", SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL, KEY_CONTROL},
    {"Alt", SDLK_LALT, SDL_SCANCODE_LALT, NONE, 18},
    {"AltGr", SDLK_RALT, SDL_SCANCODE_RALT, NONE, 18},
    {"CapsLock", SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, NONE, 20},
    {"ScrollLock", SDLK_SCROLLLOCK, SDL_SCANCODE_SCROLLLOCK, NONE, KEY_SCROLL_LOCK},
    {"CapsLock remapped to Control", SDLK_LCTRL, SDL_SCANCODE_CAPSLOCK, NONE, KEY_CONTROL},
    {"CapsLock remapped to Escape", SDLK_ESCAPE, SDL_SCANCODE_CAPSLOCK, NONE, KEY_ESCAPE},
    {"NumLock", SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, NUM, 144},
    {"media key is dropped", SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, NONE, -1},
    {"nothing known is dropped", SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, NONE, -1},

    {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, NUM, KEY_ENTER},
    {"keypad +", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, NUM, KEY_ADD},
    {"keypad + with Shift", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, NUM | SHIFT, KEY_ADD},
    {"keypad -", SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, NUM, KEY_SUBTRACT},
    {"keypad *", SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, NUM, KEY_MULTIPLY},
    {"keypad /", SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, NONE, KEY_DIVIDE},
    {"keypad .", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, NUM, KEY_DECIMAL},
    {"keypad . with NumLock off", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, NONE, KEY_DECIMAL},
    {"keypad . that types a comma", SDLK_KP_COMMA, SDL_SCANCODE_KP_PERIOD, NUM, KEY_DECIMAL},
    {"keypad decimal", SDLK_KP_DECIMAL, SDL_SCANCODE_KP_DECIMAL, NUM, KEY_DECIMAL},
    {"keypad separator (comma key)", SDLK_KP_COMMA, SDL_SCANCODE_KP_COMMA, NUM, KEY_SEPARATOR},
    {"separator key", SDLK_SEPARATOR, SDL_SCANCODE_SEPARATOR, NONE, KEY_SEPARATOR},
    {"keypad 0", SDLK_KP_0, SDL_SCANCODE_KP_0, NUM, KEY_NUMPAD_0},
    {"keypad 1", SDLK_KP_1, SDL_SCANCODE_KP_1, NUM, KEY_NUMPAD_0 + 1},
    {"keypad 9", SDLK_KP_9, SDL_SCANCODE_KP_9, NUM, KEY_NUMPAD_0 + 9},
    {"keypad 0 without NumLock is Insert", SDLK_KP_0, SDL_SCANCODE_KP_0, NONE, KEY_INSERT},
    {"keypad 1 without NumLock is End", SDLK_KP_1, SDL_SCANCODE_KP_1, NONE, KEY_END},
    {"keypad 2 without NumLock is Down", SDLK_KP_2, SDL_SCANCODE_KP_2, NONE, KEY_DOWN},
    {"keypad 3 without NumLock is Page Down", SDLK_KP_3, SDL_SCANCODE_KP_3, NONE, KEY_PAGE_DOWN},
    {"keypad 4 without NumLock is Left", SDLK_KP_4, SDL_SCANCODE_KP_4, NONE, KEY_LEFT},
    {"keypad 5 without NumLock does nothing", SDLK_KP_5, SDL_SCANCODE_KP_5, NONE, 12},
    {"keypad 6 without NumLock is Right", SDLK_KP_6, SDL_SCANCODE_KP_6, NONE, KEY_RIGHT},
    {"keypad 7 without NumLock is Home", SDLK_KP_7, SDL_SCANCODE_KP_7, NONE, KEY_HOME},
    {"keypad 8 without NumLock is Up", SDLK_KP_8, SDL_SCANCODE_KP_8, NONE, KEY_UP},
    {"keypad 9 without NumLock is Page Up", SDLK_KP_9, SDL_SCANCODE_KP_9, NONE, KEY_PAGE_UP},
    {"keypad =", SDLK_KP_EQUALS, SDL_SCANCODE_KP_EQUALS, NUM, 146},
};

// Takes a half-open range, so end itself is not read. EXPECT_EQ lets the loop go on after a wrong
// row, and one run lists every row that fails.
void expectCases(const KeyCase* begin, const KeyCase* end) {
    for (const KeyCase* c = begin; c != end; ++c)
        EXPECT_EQ(translateSdlKey(c->keycode, c->scancode, c->modifiers), c->expected) << c->what;
}

// A Latin letter in the keycode beats the place: 'a' at the Q position gives 'A'. For digits the
// place wins: '&' at the 1 position gives '1'. A full stop or an equals sign counts wherever the
// layout puts it, so the Dvorak full stop at the E position is not an E, and '+' gives the same
// code as '='.
TEST(SdlKeys, LettersFollowTheLayoutAndDigitsThePosition) {
    // When the symbol is no Latin letter, the place decides: 0x0443 at the E position gives 'E'.
    // The same goes for other punctuation, so the sharp s at the minus position gives 189. A
    // foreign letter at the full stop's place gives 190 and must not act as a full stop.
    expectCases(std::begin(LAYOUT_CASES), std::end(LAYOUT_CASES));
}

// Keypad digits depend on NumLock: with it, keypad 1 gives KEY_NUMPAD_0 + 1, without it KEY_END.
// The keypad's plus keeps its code under Shift, and its decimal key keeps one with NumLock off.
// That key goes by place, so it gives KEY_DECIMAL even when it types a comma.
TEST(SdlKeys, SpecialAndKeypadKeys) {
    // The remapped rows hold a keycode that disagrees with the scancode: Control on the CapsLock
    // key must give KEY_CONTROL. Left and right versions of Shift, Control and Alt share one code.
    expectCases(std::begin(SPECIAL_CASES), std::end(SPECIAL_CASES));
}

TEST(SdlKeys, EveryLetterAndDigitOfAUsKeyboard) {
    // Relies on SDL numbering the letters in a row in both sets: i = 16 pairs SDLK_q with the
    // scancode of Q and expects 'Q'.
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(translateSdlKey(SDLK_a + i, SDL_SCANCODE_A + i, NONE), 'A' + i) << i;
    // Stops at 9, because SDL's scancode for 0 follows that of 9 while its keycode comes before
    // that of 1. The layout table covers 0 instead.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(translateSdlKey(SDLK_1 + i, SDL_SCANCODE_1 + i, NONE), '1' + i) << i;
    // Twelve keys, as the scancode of F13 does not directly follow that of F12.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(translateSdlKey(SDLK_F1 + i, SDL_SCANCODE_F1 + i, NONE), KEY_F1 + i) << i;
}

// Both Shift keys share one code, so a release may be passed on only when neither side is held any
// more. Bits of other modifiers do not count: Shift is released although Control is held. For a
// plain key such as 'A' the answer is true even with both Shifts down.
TEST(SdlKeys, ModifierReleaseOnlyWhenTheOtherSideIsUp) {
    struct Case {
        int code;
        // The modifier bits left after the key went up, as SDL reports them with the event.
        Uint16 modifiersAfter;
        bool releases;
    } cases[] = {
        {KEY_SHIFT, KMOD_NONE, true},    {KEY_SHIFT, KMOD_RSHIFT, false},
        {KEY_SHIFT, KMOD_LSHIFT, false}, {KEY_SHIFT, KMOD_LCTRL | KMOD_NUM, true},
        {KEY_CONTROL, KMOD_NONE, true},  {KEY_CONTROL, KMOD_RCTRL, false},
        {KEY_CONTROL, KMOD_SHIFT, true}, {'A', KMOD_SHIFT, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(releasesModifier(c.code, c.modifiersAfter), c.releases)
            << c.code << " with modifiers " << c.modifiersAfter;
}

// The piano layout by position: an AZERTY and a QWERTZ keyboard play the notes a US keyboard
// plays on the same keys, while the written layout follows the letters printed.
TEST(SdlKeys, PianoLayoutPlaysByPositionOnAnyLayout) {
    // One event with two expected actions: piano for the layout that goes by place, written for
    // the one that goes by symbol.
    struct Case {
        const char* what;
        SDL_Keycode keycode;
        SDL_Scancode scancode;
        Uint16 modifiers;
        KeyAction piano;
        KeyAction written;
    };
    // The notes count up from here by place: the Z position is C, M is C + 11, Q is C + 12, and
    // the 2 key falls between Q and W as C + 13. The sum is an int, so it needs the cast back to
    // KeyAction.
    const KeyAction C = ACTION_NOTE_FIRST;
    const Case cases[] = {
        {"AZERTY w at the Z position", SDLK_w, SDL_SCANCODE_Z, NONE, C, ACTION_NONE},
        {"AZERTY a at the Q position", SDLK_a, SDL_SCANCODE_Q, NONE, KeyAction(C + 12),
         ACTION_NONE},
        {"AZERTY z at the W position", SDLK_z, SDL_SCANCODE_W, NONE, KeyAction(C + 14),
         ACTION_NONE},
        {"AZERTY q at the A position", SDLK_q, SDL_SCANCODE_A, NONE, ACTION_NONE, ACTION_QUIT},
        {"AZERTY , at the M position", SDLK_COMMA, SDL_SCANCODE_M, NONE, KeyAction(C + 11),
         ACTION_NONE},
        {"AZERTY e-acute at the 2 position", 0xE9, SDL_SCANCODE_2, NONE, KeyAction(C + 13),
         ACTION_DRUM_SNARE},
        {"AZERTY Shift+w: a delayed C", SDLK_w, SDL_SCANCODE_Z, KMOD_LSHIFT, C, ACTION_NONE},
        {"AZERTY Alt+& at the 1 position", SDLK_AMPERSAND, SDL_SCANCODE_1, KMOD_LALT,
         ACTION_DRUM_BASS, ACTION_NONE},
        {"QWERTZ z at the Y position", SDLK_z, SDL_SCANCODE_Y, NONE, KeyAction(C + 21),
         ACTION_NONE},
        {"QWERTZ y at the Z position", SDLK_y, SDL_SCANCODE_Z, NONE, C, KeyAction(C + 5)},
    };
    // The result is dereferenced at once, so the name must be one that builtInLayout knows.
    const KeyLayout& piano = *builtInLayout("piano");
    for (const Case& c : cases) {
        // The event carries both views of the key. For an AZERTY 'w' at the Z position the code is
        // 'W' while the position stands for Z. The modifiers go into the position too, because a
        // keypad key's meaning depends on NumLock.
        const InputEvent event =
            keyEvent(translateSdlKey(c.keycode, c.scancode, c.modifiers), sdlModifiers(c.modifiers),
                     sdlKeyPosition(c.scancode, c.modifiers));
        // The same event goes to both layouts. The QWERTZ 'y' at the Z position plays C by place,
        // but C + 5 by its letter, and the AZERTY 'q' at the A position plays nothing on the piano
        // yet quits in the written layout.
        EXPECT_EQ(findAction(piano, KEYS_EDIT, event), c.piano) << c.what;
        EXPECT_EQ(findAction(writtenLayout(), KEYS_EDIT, event), c.written) << c.what;
    }
}

TEST(SdlKeys, ModifiersOfTheEvent) {
    // NumLock and CapsLock are states and not held modifiers, so they must vanish here; otherwise
    // keys would stop matching while a lock is on.
    EXPECT_EQ(sdlModifiers(KMOD_NONE | KMOD_NUM | KMOD_CAPS), MOD_NONE);
    // Left and right sides fold into one bit, so a layout need not tell them apart.
    EXPECT_EQ(sdlModifiers(KMOD_RSHIFT), MOD_SHIFT);
    EXPECT_EQ(sdlModifiers(KMOD_LCTRL | KMOD_LSHIFT), MOD_CONTROL | MOD_SHIFT);
    EXPECT_EQ(sdlModifiers(KMOD_RALT), MOD_ALT);
    // Without NumLock the position of keypad 7 is Home, the same answer translateSdlKey gives for
    // that key.
    EXPECT_EQ(sdlKeyPosition(SDL_SCANCODE_KP_7, KMOD_NONE), KEY_HOME);
}

} // namespace
