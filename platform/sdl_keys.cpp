#include "platform/sdl_keys.h"

#include <SDL_keyboard.h>

#include "edit/keys.h"

namespace {

// Codes of keys the editor has no use for, in the usual virtual-key numbering, so that they
// reach the handler and are ignored there rather than colliding with a code it acts on.
enum OtherKey : int {
    OTHER_TAB = 9,
    OTHER_CLEAR = 12, // keypad 5 with NumLock off
    OTHER_ALT = 18,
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

bool isNumberRow(int scancode) {
    return scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0;
}

bool isKeypad(int scancode) {
    return (scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD) ||
           scancode == SDL_SCANCODE_KP_EQUALS || scancode == SDL_SCANCODE_KP_COMMA ||
           scancode == SDL_SCANCODE_KP_EQUALSAS400 ||
           (scancode >= SDL_SCANCODE_KP_00 && scancode <= SDL_SCANCODE_KP_HEXADECIMAL);
}

bool isPunctuationCode(int code) {
    return code >= OTHER_SEMICOLON && code <= OTHER_EXTRA_BACKSLASH;
}

// Keypad digit d with NumLock off: the navigation key printed under it.
int keypadNavigation(int digit) {
    static constexpr int under[10] = {KEY_INSERT,  KEY_END,   KEY_DOWN, KEY_PAGE_DOWN, KEY_LEFT,
                                      OTHER_CLEAR, KEY_RIGHT, KEY_HOME, KEY_UP,        KEY_PAGE_UP};
    return under[digit];
}

// Every other key with a use or a name, by position.
struct ScancodeKey {
    int scancode;
    int key;
};
constexpr ScancodeKey SCANCODE_KEYS[] = {
    {SDL_SCANCODE_RETURN, KEY_ENTER},
    {SDL_SCANCODE_RETURN2, KEY_ENTER},
    {SDL_SCANCODE_KP_ENTER, KEY_ENTER},
    {SDL_SCANCODE_ESCAPE, KEY_ESCAPE},
    {SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE},
    {SDL_SCANCODE_TAB, OTHER_TAB},
    {SDL_SCANCODE_SPACE, KEY_SPACE},
    {SDL_SCANCODE_MINUS, KEY_MINUS},
    {SDL_SCANCODE_EQUALS, OTHER_EQUALS_POSITION},
    {SDL_SCANCODE_LEFTBRACKET, OTHER_LEFT_BRACKET},
    {SDL_SCANCODE_RIGHTBRACKET, OTHER_RIGHT_BRACKET},
    {SDL_SCANCODE_BACKSLASH, OTHER_BACKSLASH},
    {SDL_SCANCODE_NONUSHASH, OTHER_BACKSLASH},
    {SDL_SCANCODE_SEMICOLON, OTHER_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, OTHER_APOSTROPHE},
    {SDL_SCANCODE_GRAVE, OTHER_GRAVE},
    {SDL_SCANCODE_COMMA, OTHER_COMMA},
    {SDL_SCANCODE_PERIOD, OTHER_PERIOD_POSITION},
    {SDL_SCANCODE_SLASH, KEY_SLASH},
    {SDL_SCANCODE_NONUSBACKSLASH, OTHER_EXTRA_BACKSLASH},
    {SDL_SCANCODE_CAPSLOCK, OTHER_CAPS_LOCK},
    {SDL_SCANCODE_PRINTSCREEN, OTHER_PRINT_SCREEN},
    {SDL_SCANCODE_SCROLLLOCK, KEY_SCROLL_LOCK},
    {SDL_SCANCODE_PAUSE, OTHER_PAUSE},
    {SDL_SCANCODE_INSERT, KEY_INSERT},
    {SDL_SCANCODE_HOME, KEY_HOME},
    {SDL_SCANCODE_PAGEUP, KEY_PAGE_UP},
    {SDL_SCANCODE_DELETE, KEY_DELETE},
    {SDL_SCANCODE_END, KEY_END},
    {SDL_SCANCODE_PAGEDOWN, KEY_PAGE_DOWN},
    {SDL_SCANCODE_RIGHT, KEY_RIGHT},
    {SDL_SCANCODE_LEFT, KEY_LEFT},
    {SDL_SCANCODE_DOWN, KEY_DOWN},
    {SDL_SCANCODE_UP, KEY_UP},
    {SDL_SCANCODE_NUMLOCKCLEAR, OTHER_NUM_LOCK},
    {SDL_SCANCODE_KP_DIVIDE, KEY_DIVIDE},
    {SDL_SCANCODE_KP_MULTIPLY, KEY_MULTIPLY},
    {SDL_SCANCODE_KP_MINUS, KEY_SUBTRACT},
    {SDL_SCANCODE_KP_PLUS, KEY_ADD},
    {SDL_SCANCODE_KP_PERIOD, KEY_DECIMAL},
    {SDL_SCANCODE_KP_DECIMAL, KEY_DECIMAL},
    {SDL_SCANCODE_KP_COMMA, KEY_SEPARATOR},
    {SDL_SCANCODE_SEPARATOR, KEY_SEPARATOR},
    {SDL_SCANCODE_KP_EQUALS, OTHER_KEYPAD_EQUALS},
    {SDL_SCANCODE_KP_EQUALSAS400, OTHER_KEYPAD_EQUALS},
    {SDL_SCANCODE_APPLICATION, OTHER_MENU},
    {SDL_SCANCODE_LCTRL, KEY_CONTROL},
    {SDL_SCANCODE_RCTRL, KEY_CONTROL},
    {SDL_SCANCODE_LSHIFT, KEY_SHIFT},
    {SDL_SCANCODE_RSHIFT, KEY_SHIFT},
    {SDL_SCANCODE_LALT, OTHER_ALT},
    {SDL_SCANCODE_RALT, OTHER_ALT},
    {SDL_SCANCODE_MODE, OTHER_ALT},
    {SDL_SCANCODE_LGUI, OTHER_GUI_LEFT},
    {SDL_SCANCODE_RGUI, OTHER_GUI_RIGHT},
};

// The key at a physical position, as on a US keyboard.
int fromScancode(int scancode, bool numLock) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return KEY_A + (scancode - SDL_SCANCODE_A);
    if (isNumberRow(scancode))
        return scancode == SDL_SCANCODE_0 ? KEY_0 : '1' + (scancode - SDL_SCANCODE_1);
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return KEY_F1 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
        return OTHER_F13 + (scancode - SDL_SCANCODE_F13);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0) {
        const int digit = scancode == SDL_SCANCODE_KP_0 ? 0 : 1 + (scancode - SDL_SCANCODE_KP_1);
        return numLock ? KEY_NUMPAD_0 + digit : keypadNavigation(digit);
    }
    for (const ScancodeKey& entry : SCANCODE_KEYS)
        if (entry.scancode == scancode) return entry.key;
    return -1;
}

// A key whose layout symbol is an ASCII character.
int fromAscii(int ch, int scancode) {
    if (ch >= 'a' && ch <= 'z') return KEY_A + (ch - 'a');
    if (ch >= 'A' && ch <= 'Z') return ch;
    if (ch >= '0' && ch <= '9') return ch;
    switch (ch) {
    case SDLK_BACKSPACE:
        return KEY_BACKSPACE;
    case SDLK_TAB:
        return OTHER_TAB;
    case SDLK_RETURN:
        return KEY_ENTER;
    case SDLK_ESCAPE:
        return KEY_ESCAPE;
    case SDLK_DELETE:
        return KEY_DELETE;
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
        break;
    }
    if (ch < ' ') return -1;
    // Other symbols ('!' ':' ')' '$' '#' '<' ...) take the punctuation code of their position;
    // never the position's letter, which the layout has put on another key.
    const int atPosition = fromScancode(scancode, false);
    return isPunctuationCode(atPosition) ? atPosition : OTHER_PUNCTUATION;
}

} // namespace

int translateSdlKey(int32_t keycode, int scancode, uint16_t modifiers) {
    const bool numLock = (modifiers & KMOD_NUM) != 0;
    if (isNumberRow(scancode) || isKeypad(scancode)) return fromScancode(scancode, numLock);
    // Non-character keys carry their scancode in the keycode; a remapping (CapsLock as Control)
    // shows there, so it wins over the physical position.
    if (keycode & SDLK_SCANCODE_MASK) return fromScancode(keycode & ~SDLK_SCANCODE_MASK, numLock);
    if (keycode > 0 && keycode < 128) return fromAscii(keycode, scancode);
    return fromScancode(scancode, numLock);
}

bool releasesModifier(int code, uint16_t modifiersAfter) {
    if (code == KEY_SHIFT) return (modifiersAfter & KMOD_SHIFT) == 0;
    if (code == KEY_CONTROL) return (modifiersAfter & KMOD_CTRL) == 0;
    return true;
}
