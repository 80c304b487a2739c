// Turns a browser's keyboard events into the key codes of edit/keys.h, with the same rules as
// the desktop window (platform/desktop/sdl_keys.h). Plain strings in, so the translation is tested
// natively.
#pragma once

#include <string>

// key: the event's KeyboardEvent.key (what the layout produces: "a", "A", "é", "Enter",
// "ArrowLeft", "Dead", ...); code: its KeyboardEvent.code (the physical position: "KeyA",
// "Digit1", "Numpad7", ...). Returns our key code, or -1 for a key that is dropped.
//
// - Letters follow the layout and arrive as upper-case codes 65-90, Shift or not.
// - The number row gives 48-57 by position, whatever the layout puts there.
// - Keys whose symbol is no ASCII character (Cyrillic, Greek, dead keys, unidentified) are taken
//   by position, as on a US keyboard.
// - Named keys (Enter, arrows, F1, Shift, ...) follow the name, so remappings count.
// - Keypad keys go by position; keypad digits give 96-105 when the browser reports a digit
//   (NumLock on) and the navigation key printed under the digit otherwise; keypad "." is 110.
int translateWebKey(const std::string& key, const std::string& code);

// The key at a KeyboardEvent.code, as a US keyboard names it (what a binding by position
// matches; keypad digits as with NumLock off); -1 for a position without a code.
int webKeyPosition(const std::string& code);

// A key-up of Shift (16) or Control (17) releases the modifier only when the event says it is
// no longer held (the key on the other side may still be down).
bool releasesWebModifier(int code, bool shiftAfter, bool controlAfter);

// The text a key-down types (UTF-8): its key when that is one character and no Control, Alt or
// Meta is held; empty otherwise.
std::string webKeyText(const std::string& key, bool control, bool alt, bool meta);
