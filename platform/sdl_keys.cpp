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
    OTHER_SCROLL_LOCK = 145,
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
    switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2:
    case SDL_SCANCODE_KP_ENTER:
        return KEY_ENTER;
    case SDL_SCANCODE_ESCAPE:
        return KEY_ESCAPE;
    case SDL_SCANCODE_BACKSPACE:
        return KEY_BACKSPACE;
    case SDL_SCANCODE_TAB:
        return OTHER_TAB;
    case SDL_SCANCODE_SPACE:
        return KEY_SPACE;
    case SDL_SCANCODE_MINUS:
        return KEY_MINUS;
    case SDL_SCANCODE_EQUALS:
        return OTHER_EQUALS_POSITION;
    case SDL_SCANCODE_LEFTBRACKET:
        return OTHER_LEFT_BRACKET;
    case SDL_SCANCODE_RIGHTBRACKET:
        return OTHER_RIGHT_BRACKET;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH:
        return OTHER_BACKSLASH;
    case SDL_SCANCODE_SEMICOLON:
        return OTHER_SEMICOLON;
    case SDL_SCANCODE_APOSTROPHE:
        return OTHER_APOSTROPHE;
    case SDL_SCANCODE_GRAVE:
        return OTHER_GRAVE;
    case SDL_SCANCODE_COMMA:
        return OTHER_COMMA;
    case SDL_SCANCODE_PERIOD:
        return OTHER_PERIOD_POSITION;
    case SDL_SCANCODE_SLASH:
        return KEY_SLASH;
    case SDL_SCANCODE_NONUSBACKSLASH:
        return OTHER_EXTRA_BACKSLASH;
    case SDL_SCANCODE_CAPSLOCK:
        return OTHER_CAPS_LOCK;
    case SDL_SCANCODE_PRINTSCREEN:
        return OTHER_PRINT_SCREEN;
    case SDL_SCANCODE_SCROLLLOCK:
        return OTHER_SCROLL_LOCK;
    case SDL_SCANCODE_PAUSE:
        return OTHER_PAUSE;
    case SDL_SCANCODE_INSERT:
        return KEY_INSERT;
    case SDL_SCANCODE_HOME:
        return KEY_HOME;
    case SDL_SCANCODE_PAGEUP:
        return KEY_PAGE_UP;
    case SDL_SCANCODE_DELETE:
        return KEY_DELETE;
    case SDL_SCANCODE_END:
        return KEY_END;
    case SDL_SCANCODE_PAGEDOWN:
        return KEY_PAGE_DOWN;
    case SDL_SCANCODE_RIGHT:
        return KEY_RIGHT;
    case SDL_SCANCODE_LEFT:
        return KEY_LEFT;
    case SDL_SCANCODE_DOWN:
        return KEY_DOWN;
    case SDL_SCANCODE_UP:
        return KEY_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return OTHER_NUM_LOCK;
    case SDL_SCANCODE_KP_DIVIDE:
        return KEY_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY:
        return KEY_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS:
        return KEY_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS:
        return KEY_ADD;
    case SDL_SCANCODE_KP_PERIOD:
    case SDL_SCANCODE_KP_DECIMAL:
        return KEY_DECIMAL;
    case SDL_SCANCODE_KP_COMMA:
    case SDL_SCANCODE_SEPARATOR:
        return KEY_SEPARATOR;
    case SDL_SCANCODE_KP_EQUALS:
    case SDL_SCANCODE_KP_EQUALSAS400:
        return OTHER_KEYPAD_EQUALS;
    case SDL_SCANCODE_APPLICATION:
        return OTHER_MENU;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
        return KEY_CONTROL;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
        return KEY_SHIFT;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_MODE:
        return OTHER_ALT;
    case SDL_SCANCODE_LGUI:
        return OTHER_GUI_LEFT;
    case SDL_SCANCODE_RGUI:
        return OTHER_GUI_RIGHT;
    default:
        return -1;
    }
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
