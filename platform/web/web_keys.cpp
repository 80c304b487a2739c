/*
 * Two browser strings, what the layout produced and where the key sits, become one key code, one
 * modifier-release decision and the text typed. Every function depends on its arguments and
 * constant tables alone, so calls may come in any order. Translation tries fixed positions first
 * (number row, keypad), then the character or name, and falls back to the physical position; -1
 * passes through the helpers as "no match", letting the next rule try.
 */
#include "platform/web/web_keys.h"

#include "edit/keys.h"
#include "platform/key_codes.h"

namespace {

// Codes in these tables must not be negative: the callers of lookUp would take one for a miss and
// go on to their next rule.
struct Named {
    const char* name;
    int code;
};

// Keys by name, as KeyboardEvent.key names them and KeyboardEvent.code names the positions.
constexpr Named NAMED_KEYS[] = {
    {"Enter", KEY_ENTER},
    {"Escape", KEY_ESCAPE},
    {"Backspace", KEY_BACKSPACE},
    {"Tab", OTHER_TAB},
    {"Delete", KEY_DELETE},
    {"Insert", KEY_INSERT},
    {"Home", KEY_HOME},
    {"End", KEY_END},
    {"PageUp", KEY_PAGE_UP},
    {"PageDown", KEY_PAGE_DOWN},
    {"ArrowLeft", KEY_LEFT},
    {"ArrowRight", KEY_RIGHT},
    {"ArrowUp", KEY_UP},
    {"ArrowDown", KEY_DOWN},
    {"Shift", KEY_SHIFT},
    {"Control", KEY_CONTROL},
    {"Alt", KEY_ALT},
    {"AltGraph", KEY_ALT},
    {"CapsLock", OTHER_CAPS_LOCK},
    {"NumLock", OTHER_NUM_LOCK},
    {"ScrollLock", KEY_SCROLL_LOCK},
    {"Pause", OTHER_PAUSE},
    {"PrintScreen", OTHER_PRINT_SCREEN},
    {"ContextMenu", OTHER_MENU},
    {"Clear", OTHER_CLEAR},
};

// Positions whose key has no name of its own (KeyboardEvent.code values).
constexpr Named POSITIONS[] = {
    {"Space", KEY_SPACE},
    {"Minus", KEY_MINUS},
    {"Equal", OTHER_EQUALS_POSITION},
    {"BracketLeft", OTHER_LEFT_BRACKET},
    {"BracketRight", OTHER_RIGHT_BRACKET},
    {"Backslash", OTHER_BACKSLASH},
    {"IntlHash", OTHER_BACKSLASH},
    {"Semicolon", OTHER_SEMICOLON},
    {"Quote", OTHER_APOSTROPHE},
    {"Backquote", OTHER_GRAVE},
    {"Comma", OTHER_COMMA},
    {"Period", OTHER_PERIOD_POSITION},
    {"Slash", KEY_SLASH},
    {"IntlBackslash", OTHER_EXTRA_BACKSLASH},
    {"ShiftLeft", KEY_SHIFT},
    {"ShiftRight", KEY_SHIFT},
    {"ControlLeft", KEY_CONTROL},
    {"ControlRight", KEY_CONTROL},
    {"AltLeft", KEY_ALT},
    {"AltRight", KEY_ALT},
    {"MetaLeft", OTHER_GUI_LEFT},
    {"OSLeft", OTHER_GUI_LEFT},
    {"MetaRight", OTHER_GUI_RIGHT},
    {"OSRight", OTHER_GUI_RIGHT},
    {"NumpadDecimal", KEY_DECIMAL},
    {"NumpadAdd", KEY_ADD},
    {"NumpadSubtract", KEY_SUBTRACT},
    {"NumpadMultiply", KEY_MULTIPLY},
    {"NumpadDivide", KEY_DIVIDE},
    {"NumpadEnter", KEY_ENTER},
    {"NumpadComma", KEY_SEPARATOR},
    {"NumpadEqual", OTHER_KEYPAD_EQUALS},
};

// Linear scan in which the first match wins and case counts.
int lookUp(const Named* table, int count, const std::string& name) {
    for (int i = 0; i < count; ++i)
        if (name == table[i].name) return table[i].code;
    return -1;
}

// Starting rfind at 0 allows a match at the very beginning alone, so the rest of the text is not
// searched.
bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// "F1".."F24" as a number, 0 for anything else.
int functionNumber(const std::string& name) {
    // The length limit keeps a plain "F" a letter and n at 99 or less, so the sum below cannot
    // overflow.
    if (name.size() < 2 || name.size() > 3 || name[0] != 'F') return 0;
    int n = 0;
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= 24 ? n : 0;
}

// The function keys lie in two separate runs of codes: "F12" gives KEY_F1 + 11, "F13" gives
// OTHER_F13 + 0.
int fromName(const std::string& name) {
    if (const int f = functionNumber(name); f != 0)
        return f <= 12 ? KEY_F1 + (f - 1) : OTHER_F13 + (f - 13);
    return lookUp(NAMED_KEYS, int(std::size(NAMED_KEYS)), name);
}

// The exact length is tested first, so code[5] is there to be read.
bool isDigitPosition(const std::string& code) {
    return code.size() == 6 && startsWith(code, "Digit") && code[5] >= '0' && code[5] <= '9';
}

// The length also keeps "NumpadAdd" and its like out; those are found in POSITIONS.
bool isKeypadDigit(const std::string& code) {
    return code.size() == 7 && startsWith(code, "Numpad") && code[6] >= '0' && code[6] <= '9';
}

// The key at a physical position, as on a US keyboard (keypad digits as with NumLock off).
int fromPosition(const std::string& code) {
    if (code.size() == 4 && startsWith(code, "Key") && code[3] >= 'A' && code[3] <= 'Z')
        return code[3];
    if (isDigitPosition(code)) return code[5];
    if (isKeypadDigit(code)) return keypadNavigation(code[6] - '0');
    if (const int key = lookUp(POSITIONS, int(std::size(POSITIONS)), code); key >= 0) return key;
    // Positions such as "Enter", "F5" or "ArrowUp" are spelled like the key names, so the name
    // table serves them too; an unknown one ends as -1.
    return fromName(code);
}

// Number of code points in a UTF-8 string (continuation bytes not counted).
int codePoints(const std::string& text) {
    int n = 0;
    // "é" is the bytes C3 A9: C3 counts, A9 has the top bits 10 and does not, which gives 1.
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

} // namespace

// The order of the tests matters: the number row and keypad must be settled before the produced
// character is looked at. With -1 the display drops the key's text as well as its code.
int translateWebKey(const std::string& key, const std::string& code) {
    // A layout that puts "&" on Digit1 still gives '1', 49.
    if (isDigitPosition(code)) return code[5];
    if (isKeypadDigit(code)) {
        const int digit = code[6] - '0';
        // On Numpad7, "7" gives KEY_NUMPAD_0 + 7, while "Home" gives keypadNavigation(7).
        return key.size() == 1 && key[0] >= '0' && key[0] <= '9' ? KEY_NUMPAD_0 + digit
                                                                 : keypadNavigation(digit);
    }
    // A keypad position missing from the table goes on to the rules for other keys.
    if (startsWith(code, "Numpad")) {
        if (const int key = lookUp(POSITIONS, int(std::size(POSITIONS)), code); key >= 0)
            return key;
    }
    if (key.size() == 1 && static_cast<unsigned char>(key[0]) >= ' ' &&
        static_cast<unsigned char>(key[0]) < 127) {
        if (const int symbol = keyOfSymbol(key[0]); symbol >= 0) return symbol;
        // Other symbols ('!' ':' ')' '$' '#' '<' ...) take the punctuation code of their
        // position; never the position's letter, which the layout has put on another key.
        const int atPosition = fromPosition(code);
        return isPunctuationCode(atPosition) ? atPosition : OTHER_PUNCTUATION;
    }
    // One character outside ASCII, such as a Cyrillic letter, skips the name lookup and goes by
    // position; an empty key counts 0 and ends there too.
    if (codePoints(key) != 1) {
        // A named key; "Dead", "Unidentified" and names we do not know go by position, which
        // also tells the two Meta keys apart.
        if (key != "Meta" && key != "OS") {
            if (const int named = fromName(key); named >= 0) return named;
        }
    }
    return fromPosition(code);
}

int webKeyPosition(const std::string& code) {
    return fromPosition(code);
}

// With both Shift keys down, letting go of one reports Shift as still held, so the display queues
// no release until the second goes up.
bool releasesWebModifier(int code, bool shiftAfter, bool controlAfter) {
    if (code == KEY_SHIFT) return !shiftAfter;
    if (code == KEY_CONTROL) return !controlAfter;
    return true;
}

// The display asks on repeats too, so a held key types again.
std::string webKeyText(const std::string& key, bool control, bool alt, bool meta) {
    if (control || alt || meta || key.empty() || codePoints(key) != 1) return {};
    // Control characters and DEL are one code point each but type nothing.
    if (static_cast<unsigned char>(key[0]) < ' ' || key[0] == 127) return {};
    return key;
}
