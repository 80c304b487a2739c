/*
 * Three lookups translate a layout symbol, a keypad digit or nothing but a code's own value into
 * the numbering of edit/keys.h, widened by the OTHER_ codes. They are pure functions over constant
 * tables and share no state, so the order of calls does not matter. An unmapped symbol gives -1,
 * which isKeyCode refuses too.
 */
#include "platform/key_codes.h"

#include "edit/keys.h"

int keyOfSymbol(int ch) {
    // Both cases share one code: 'c' gives 65 + 2 = 67, the same as 'C'.
    if (ch >= 'a' && ch <= 'z') return KEY_A + (ch - 'a');
    if (ch >= 'A' && ch <= 'Z') return ch;
    if (ch >= '0' && ch <= '9') return ch;
    switch (ch) {
    case ' ':
        return KEY_SPACE;
    case '.':
        return KEY_PERIOD;
    case '=':
    case '+':
        return KEY_EQUALS;
    case ',':
        return OTHER_COMMA;
    case '-':
        return KEY_MINUS;
    case '/':
    case '?': // Shift with another key on some layouts (AZERTY's comma): the help key all the same
        return KEY_SLASH;
    case ';':
        return OTHER_SEMICOLON;
    case '`':
        return OTHER_GRAVE;
    case '[':
        return OTHER_LEFT_BRACKET;
    case '\\':
        return OTHER_BACKSLASH;
    case ']':
        return OTHER_RIGHT_BRACKET;
    case '\'':
        return OTHER_APOSTROPHE;
    default:
        return -1;
    }
}

bool isPunctuationCode(int code) {
    // One span, gaps included: 200 passes although keyOfSymbol never returns it.
    return code >= OTHER_SEMICOLON && code <= OTHER_EXTRA_BACKSLASH;
}

bool isKeyCode(int code) {
    struct Range {
        int first, last;
    };
    // Both ends of a range count, so a lone code is written twice. The function keys end at 124 +
    // 11 = 135, F24. A code outside these ranges, such as 224, is refused, so a new key code needs
    // an entry here.
    static constexpr Range KEYS[] = {
        {KEY_BACKSPACE, OTHER_TAB},
        {KEY_ENTER, KEY_ENTER},
        {OTHER_CLEAR, OTHER_CLEAR},
        {KEY_SHIFT, OTHER_CAPS_LOCK},
        {KEY_ESCAPE, KEY_ESCAPE},
        {KEY_SPACE, KEY_DOWN},
        {OTHER_PRINT_SCREEN, OTHER_PRINT_SCREEN},
        {KEY_PERIOD, KEY_PERIOD},
        {KEY_0, KEY_9},
        {KEY_EQUALS, KEY_EQUALS},
        {KEY_A, KEY_Z},
        {OTHER_GUI_LEFT, OTHER_MENU},
        {KEY_NUMPAD_0, KEY_DIVIDE},
        {KEY_F1, OTHER_F13 + 11},
        {KEY_DELETE, KEY_DELETE},
        {OTHER_NUM_LOCK, KEY_SCROLL_LOCK},
        {OTHER_KEYPAD_EQUALS, OTHER_KEYPAD_EQUALS},
        {KEY_INSERT, KEY_INSERT},
        {OTHER_SEMICOLON, KEY_SLASH},
        {OTHER_GRAVE, OTHER_GRAVE},
        {OTHER_LEFT_BRACKET, OTHER_PUNCTUATION},
        {OTHER_EXTRA_BACKSLASH, OTHER_EXTRA_BACKSLASH},
    };
    for (const Range& range : KEYS)
        if (code >= range.first && code <= range.last) return true;
    return false;
}

int keypadNavigation(int digit) {
    // Indexed directly by the digit, which must be 0 to 9.
    static constexpr int under[10] = {KEY_INSERT,  KEY_END,   KEY_DOWN, KEY_PAGE_DOWN, KEY_LEFT,
                                      OTHER_CLEAR, KEY_RIGHT, KEY_HOME, KEY_UP,        KEY_PAGE_UP};
    return under[digit];
}
