// What the display layers share when they turn a platform's key events into the codes of
// edit/keys.h: the codes of keys the editor has no use for, and the keys that a layout symbol
// names.
#pragma once

// Codes of keys the editor has no use for, in the usual virtual-key numbering, so that they
// reach the handler and are ignored there rather than colliding with a code it acts on.
enum OtherKey : int {
    OTHER_TAB = 9,
    OTHER_CLEAR = 12, // keypad 5 with NumLock off
    OTHER_PAUSE = 19,
    OTHER_CAPS_LOCK = 20,
    OTHER_PRINT_SCREEN = 44,
    OTHER_GUI_LEFT = 91,
    OTHER_GUI_RIGHT = 92,
    OTHER_MENU = 93,
    OTHER_F13 = 124, // F13-F24 are 124-135
    OTHER_NUM_LOCK = 144,
    OTHER_KEYPAD_EQUALS = 146,
    OTHER_SEMICOLON = 186,
    OTHER_EQUALS_POSITION = 187,
    OTHER_COMMA = 188,
    OTHER_PERIOD_POSITION = 190,
    OTHER_GRAVE = 192,
    OTHER_LEFT_BRACKET = 219,
    OTHER_BACKSLASH = 220,
    OTHER_RIGHT_BRACKET = 221,
    OTHER_APOSTROPHE = 222,
    OTHER_PUNCTUATION = 223, // a punctuation key none of the others describes
    OTHER_EXTRA_BACKSLASH = 226,
};

// The key a printable ASCII symbol of the layout stands for: letters (either case) as their
// upper-case codes, digits, space, and the punctuation with a code of its own ("." 46, "=" and
// "+" 61, "-" 189, "/" and "?" 191, "," ";" "`" "[" "\" "]" "'"). -1 for any other character, which
// the caller then takes by the key's position.
int keyOfSymbol(int ch);

// The punctuation codes 186-226.
bool isPunctuationCode(int code);

// Whether some key delivers `code`: the editor's keys (edit/keys.h) and the others above.
bool isKeyCode(int code);

// Keypad digit d with NumLock off: the navigation key printed under it.
int keypadNavigation(int digit);
