#include "platform/key_codes.h"

#include "edit/keys.h"

int keyOfSymbol(int ch) {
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
    return code >= OTHER_SEMICOLON && code <= OTHER_EXTRA_BACKSLASH;
}

int keypadNavigation(int digit) {
    static constexpr int under[10] = {KEY_INSERT,  KEY_END,   KEY_DOWN, KEY_PAGE_DOWN, KEY_LEFT,
                                      OTHER_CLEAR, KEY_RIGHT, KEY_HOME, KEY_UP,        KEY_PAGE_UP};
    return under[digit];
}
