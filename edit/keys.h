// Key codes as the display layer delivers them. Letters arrive as their upper-case codes
// whether Shift is held or not.
#pragma once

enum KeyCode : int {
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_ENTER = 10,
    KEY_SHIFT = 16,
    KEY_CONTROL = 17,
    KEY_ALT = 18,
    KEY_ESCAPE = 27,
    KEY_SPACE = 32,
    KEY_PAGE_UP = 33,
    KEY_PAGE_DOWN = 34,
    KEY_END = 35,
    KEY_HOME = 36,
    KEY_LEFT = 37,
    KEY_UP = 38,
    KEY_RIGHT = 39,
    KEY_DOWN = 40,
    KEY_PERIOD = 46,
    KEY_0 = 48, // digits 0-9 are 48-57
    KEY_9 = 57,
    KEY_EQUALS = 61,
    KEY_A = 65, // letters A-Z are 65-90
    KEY_Z = 90,
    KEY_NUMPAD_0 = 96, // keypad digits 0-9 are 96-105
    KEY_MULTIPLY = 106,
    KEY_ADD = 107,
    KEY_SEPARATOR = 108,
    KEY_SUBTRACT = 109,
    KEY_DECIMAL = 110,
    KEY_DIVIDE = 111,
    KEY_F1 = 112, // F1-F12 are 112-123
    KEY_F2 = 113,
    KEY_F3 = 114,
    KEY_F4 = 115,
    KEY_F5 = 116,
    KEY_F6 = 117,
    KEY_F7 = 118,
    KEY_F8 = 119,
    KEY_F9 = 120,
    KEY_F10 = 121,
    KEY_F11 = 122,
    KEY_F12 = 123,
    KEY_DELETE = 127,
    KEY_SCROLL_LOCK = 145,
    KEY_INSERT = 155,
    KEY_MINUS = 189, // the main keyboard's "-" key
    KEY_SLASH = 191, // the main keyboard's "/" key
};
