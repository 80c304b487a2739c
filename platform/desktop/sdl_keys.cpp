/*
 * Turns SDL keyboard data into the editor's key codes and modifier bits, holding no state, so each
 * result depends on the arguments alone. A key is resolved from the number row and keypad
 * positions first, then from a keycode that carries a scancode, then from an ASCII layout symbol,
 * and last from its physical position. That order lets letters follow the user's layout while
 * digits stay where they are on the keyboard. Both the layout path and the position path end in
 * the same position lookup, where -1 means no key.
 */
#include "platform/desktop/sdl_keys.h"

#include <SDL_keyboard.h>

#include "edit/input.h"
#include "edit/keys.h"
#include "platform/key_codes.h"

namespace {

// SDL numbers this row 1 to 9 and then 0, so 0 is the upper bound.
bool isNumberRow(int scancode) {
    return scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0;
}

// The first range also takes in keypad Enter and the digits. Num Lock itself is outside, though it
// sits on the keypad.
bool isKeypad(int scancode) {
    return (scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD) ||
           scancode == SDL_SCANCODE_KP_EQUALS || scancode == SDL_SCANCODE_KP_COMMA ||
           scancode == SDL_SCANCODE_KP_EQUALSAS400 ||
           (scancode >= SDL_SCANCODE_KP_00 && scancode <= SDL_SCANCODE_KP_HEXADECIMAL);
}

// Every other key with a use or a name, by position.
struct ScancodeKey {
    int scancode;
    int key;
};
// Searched only after the letter, digit and function key ranges, so none of those belong here.
// Several positions may share one code, as left and right Shift do, but a scancode should appear
// once because the first match wins.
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
    {SDL_SCANCODE_LALT, KEY_ALT},
    {SDL_SCANCODE_RALT, KEY_ALT},
    {SDL_SCANCODE_MODE, KEY_ALT},
    {SDL_SCANCODE_LGUI, OTHER_GUI_LEFT},
    {SDL_SCANCODE_RGUI, OTHER_GUI_RIGHT},
};

// The key at a physical position, as on a US keyboard.
int fromScancode(int scancode, bool numLock) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return KEY_A + (scancode - SDL_SCANCODE_A);
    // 0 needs its own case because it follows 9 in SDL's order; SDL_SCANCODE_3 gives '1' + 2,
    // which is '3'.
    if (isNumberRow(scancode))
        return scancode == SDL_SCANCODE_0 ? KEY_0 : '1' + (scancode - SDL_SCANCODE_1);
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return KEY_F1 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
        return OTHER_F13 + (scancode - SDL_SCANCODE_F13);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0) {
        // Keypad 0 also comes after 9, so it is mapped by hand; SDL_SCANCODE_KP_7 gives 1 + 6 = 7.
        const int digit = scancode == SDL_SCANCODE_KP_0 ? 0 : 1 + (scancode - SDL_SCANCODE_KP_1);
        return numLock ? KEY_NUMPAD_0 + digit : keypadNavigation(digit);
    }
    for (const ScancodeKey& entry : SCANCODE_KEYS)
        if (entry.scancode == scancode) return entry.key;
    return -1;
}

// A key whose layout symbol is an ASCII character.
int fromAscii(int ch, int scancode) {
    // These must be caught before the control character test below, which would reject all but
    // Delete (127).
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
    default:
        break;
    }
    if (ch < ' ') return -1;
    if (const int key = keyOfSymbol(ch); key >= 0) return key;
    // Other symbols ('!' ':' ')' '$' '#' '<' ...) take the punctuation code of their position;
    // never the position's letter, which the layout has put on another key.
    const int atPosition = fromScancode(scancode, false);
    // Num Lock can be passed as false above because the caller has already dealt with keypad keys.
    return isPunctuationCode(atPosition) ? atPosition : OTHER_PUNCTUATION;
}

} // namespace

int translateSdlKey(int32_t keycode, int scancode, uint16_t modifiers) {
    const bool numLock = (modifiers & KMOD_NUM) != 0;
    // Comes before any look at the keycode, so a layout whose unshifted top row types symbols,
    // such as French, still gives digits.
    if (isNumberRow(scancode) || isKeypad(scancode)) return fromScancode(scancode, numLock);
    // Non-character keys carry their scancode in the keycode; a remapping (CapsLock as Control)
    // shows there, so it wins over the physical position.
    if (keycode & SDLK_SCANCODE_MASK) return fromScancode(keycode & ~SDLK_SCANCODE_MASK, numLock);
    // Symbols beyond ASCII fall through to the position: on a Russian layout the key at A carries
    // a Cyrillic letter and still gives KEY_A.
    if (keycode > 0 && keycode < 128) return fromAscii(keycode, scancode);
    return fromScancode(scancode, numLock);
}

// Ignores the layout altogether: the key right of Tab gives KEY_A + 16 even where the layout types
// 'a' there.
int sdlKeyPosition(int scancode, uint16_t modifiers) {
    return fromScancode(scancode, (modifiers & KMOD_NUM) != 0);
}

uint8_t sdlModifiers(uint16_t modifiers) {
    uint8_t bits = MOD_NONE;
    if (modifiers & KMOD_SHIFT) bits |= MOD_SHIFT;
    if (modifiers & KMOD_CTRL) bits |= MOD_CONTROL;
    // KMOD_MODE is AltGr, counted as Alt here just as its key is in the table.
    if (modifiers & (KMOD_ALT | KMOD_MODE)) bits |= MOD_ALT;
    return bits;
}

// With both Shift keys down, letting go of one leaves KMOD_SHIFT set and gives false; the second
// release gives true. Control works alike, and any other code gives true whatever the modifiers.
bool releasesModifier(int code, uint16_t modifiersAfter) {
    if (code == KEY_SHIFT) return (modifiersAfter & KMOD_SHIFT) == 0;
    if (code == KEY_CONTROL) return (modifiersAfter & KMOD_CTRL) == 0;
    return true;
}
