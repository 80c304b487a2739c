// Turns SDL keyboard events into the key codes of edit/keys.h. Plain integers in, so the
// translation can be tested without a window and this header needs no SDL.
#pragma once

#include <cstdint>

// keycode: the SDL_Keycode of the event (the symbol the user's layout prints on the key);
// scancode: its SDL_Scancode (the key's physical position); modifiers: its SDL_Keymod.
// Returns our key code, or -1 for a key that is dropped.
//
// - Letters follow the layout and arrive as upper-case codes 65-90, Shift or not.
// - The number row gives 48-57 by position, so layouts that need Shift for digits (AZERTY)
//   still reach drums and sharps without it.
// - Keys whose symbol the layout gives as a non-Latin character (Cyrillic, Greek...) or no
//   character at all are taken by position, as on a US keyboard, so the editor stays usable.
// - The key marked "." gives 46, the key marked "=" or "+" gives 61 (the "plus key" of the
//   layout); other punctuation gets the usual OEM codes (',' 188, '-' 189, '/' 191, ...) and
//   is ignored by the editor.
// - Keypad keys go by position: "." 110 always, "+" 107, "-" 109, "*" 106, "/" 111, separator
//   108, Enter 10. Keypad digits give 96-105 with NumLock on; with NumLock off they are the
//   navigation keys printed under the digits (7 Home, 8 Up, 9 Page Up, 4 Left, 6 Right, 1 End,
//   2 Down, 3 Page Down, 0 Insert), as everywhere else on the desktop. Keypad "." stays 110
//   with NumLock off: it is the editor's clearing key, and a Delete there would ask to delete
//   the measure.
int translateSdlKey(int32_t keycode, int scancode, uint16_t modifiers);

// The key at the event's physical position, as a US keyboard names it (what a binding by
// position matches): letters 65-90 by place whatever the layout prints, the rest as
// translateSdlKey takes them by position; -1 for a position without a code.
int sdlKeyPosition(int scancode, uint16_t modifiers);

// The event's Shift, Control and Alt (either side; AltGr counts as Alt) as KeyModifier bits.
uint8_t sdlModifiers(uint16_t modifiers);

// A key-up of Shift (16) or Control (17) is only a release of the modifier when the same
// modifier on the other side is not still held. modifiersAfter: the SDL_Keymod of the key-up
// event, which no longer holds the released key.
bool releasesModifier(int code, uint16_t modifiersAfter);
