// What reaches the editor: a key (with its position and the modifiers held), typed text, or a
// note from another source (an on-screen pad, a MIDI keyboard, the mouse). Every source comes
// through Editor::handleInput.
#pragma once

#include <cstdint>
#include <string>

enum KeyModifier : uint8_t {
    MOD_NONE = 0,
    MOD_SHIFT = 1,
    MOD_CONTROL = 2,
    MOD_ALT = 4,
};

enum InputKind : uint8_t {
    INPUT_KEY,  // a key press (or its repeat)
    INPUT_TEXT, // text the keyboard layout produced
    INPUT_NOTE, // a note number 0 to 84, written or played as a note key would be
};

struct InputEvent {
    InputKind kind = INPUT_KEY;
    // INPUT_KEY: the key code of edit/keys.h as the layout names the key, and the code of the
    // key at the same place on a US keyboard (-1 where the source does not know it; the key
    // then counts as its own position).
    int key = 0;
    int position = -1;
    uint8_t modifiers = MOD_NONE; // every kind: Shift makes a note a delayed one
    std::string text;             // INPUT_TEXT, UTF-8
    int32_t note = 0;             // INPUT_NOTE

    int keyPosition() const { return position >= 0 ? position : key; }
    bool shift() const { return (modifiers & MOD_SHIFT) != 0; }
    bool control() const { return (modifiers & MOD_CONTROL) != 0; }
    bool alt() const { return (modifiers & MOD_ALT) != 0; }
};

inline InputEvent keyEvent(int key, uint8_t modifiers = MOD_NONE, int position = -1) {
    InputEvent event;
    event.key = key;
    event.position = position;
    event.modifiers = modifiers;
    return event;
}

inline InputEvent noteEvent(int32_t note, uint8_t modifiers = MOD_NONE) {
    InputEvent event;
    event.kind = INPUT_NOTE;
    event.note = note;
    event.modifiers = modifiers;
    return event;
}
