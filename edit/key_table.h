// The key table: every action the keys can do, with its name and help text, and the layouts that
// bind keys to actions. The key handler dispatches from the active layout; the help page, the
// screen's hints, `kopa --keys`, the README and the manual page are made from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "edit/input.h"

// Where an action's keys count. An action can belong to more than one (notes and drums are
// written in editing and heard in live mode).
enum KeyMode : uint8_t {
    KEYS_EDIT = 1,    // normal editing
    KEYS_LIVE = 2,    // live mode
    KEYS_CONFIRM = 4, // a yes/no question
    KEYS_ENTRY = 8,   // a number or name prompt (the typed characters are no bindings)
    KEYS_HELP = 16,   // the help page
};

// The help page's groups, in the order it shows them.
enum HelpGroup : uint8_t {
    GROUP_NOTES,
    GROUP_CURSOR,
    GROUP_VALUES,
    GROUP_BLOCKS,
    GROUP_PLAYING,
    GROUP_FILES,
    GROUP_UNDO,
    GROUP_PROMPTS, // prompts and the help page
    GROUP_COUNT,
};

enum KeyAction : uint8_t {
    // Notes by semitone above the C of the octave shown, two octaves and a third.
    ACTION_NOTE_FIRST,
    ACTION_NOTE_LAST = ACTION_NOTE_FIRST + 28,
    ACTION_DRUM_BASS,
    ACTION_DRUM_SNARE,
    ACTION_DRUM_HIHAT,
    ACTION_DRUM_CLAP,
    ACTION_NOTE_OFF,
    ACTION_CLEAR,
    ACTION_CLEAR_BACK,
    ACTION_WAVE_SQUARE,
    ACTION_WAVE_SAWTOOTH,
    ACTION_WAVE_TRIANGLE,
    ACTION_OCTAVE_UP,
    ACTION_OCTAVE_DOWN,
    ACTION_CURSOR_LEFT,
    ACTION_CURSOR_RIGHT,
    ACTION_CURSOR_UP,
    ACTION_CURSOR_DOWN,
    ACTION_FIRST_STEP,
    ACTION_LAST_STEP,
    ACTION_SONG_START,
    ACTION_SONG_END,
    ACTION_PREVIOUS_MEASURE,
    ACTION_NEXT_MEASURE,
    ACTION_VOLUME,
    ACTION_DECAY,
    ACTION_TEMPO,
    ACTION_SWING,
    ACTION_NAME,
    ACTION_INSERT_MEASURE,
    ACTION_DELETE_MEASURE,
    ACTION_COPY_MEASURE,
    ACTION_COPY_VOICE,
    ACTION_PASTE_MEASURE,
    ACTION_MARK_LEFT,
    ACTION_MARK_RIGHT,
    ACTION_MARK_UP,
    ACTION_MARK_DOWN,
    ACTION_MARK_PREVIOUS_MEASURE,
    ACTION_MARK_NEXT_MEASURE,
    ACTION_MARK_FIRST_STEP,
    ACTION_MARK_LAST_STEP,
    ACTION_UNMARK,
    ACTION_BLOCK_COPY,
    ACTION_BLOCK_CUT,
    ACTION_BLOCK_PASTE,
    ACTION_BLOCK_CLEAR,
    ACTION_TRANSPOSE_UP,
    ACTION_TRANSPOSE_DOWN,
    ACTION_TRANSPOSE_OCTAVE_UP,
    ACTION_TRANSPOSE_OCTAVE_DOWN,
    ACTION_INTERPOLATE,
    ACTION_PLAY_MEASURE,
    ACTION_PLAY_SONG,
    ACTION_LOOP_MEASURE,
    ACTION_LOOP_SONG,
    ACTION_STOP,
    ACTION_FOLLOW,
    ACTION_MUTE_VOICE,
    ACTION_SOLO_VOICE,
    ACTION_LIVE,
    ACTION_LIVE_LEAVE,
    ACTION_NEW,
    ACTION_LOAD,
    ACTION_SAVE,
    ACTION_EXPORT,
    ACTION_QUIT,
    ACTION_RECOVER,
    ACTION_UNDO,
    ACTION_REDO,
    ACTION_YES,
    ACTION_NO,
    ACTION_ENTRY_DONE,
    ACTION_ENTRY_CANCEL,
    ACTION_ENTRY_ERASE,
    ACTION_HELP,
    ACTION_HELP_UP,
    ACTION_HELP_DOWN,
    ACTION_HELP_PAGE_UP,
    ACTION_HELP_PAGE_DOWN,
    ACTION_HELP_CLOSE,
    ACTION_COUNT,
    ACTION_NONE = ACTION_COUNT,
};

struct ActionInfo {
    const char* name; // as keys.conf and `kopa --keys` name it
    const char* help; // one line of the help page
    HelpGroup group;
    uint8_t modes; // KeyMode bits
    // Actions that share a row in the written lists (the notes, the drums...): the row's text on
    // the row's first action; the others have null and join the row above. Empty: a row of its
    // own with `help`.
    const char* row = "";
};

const ActionInfo& actionInfo(KeyAction action);
// ACTION_NONE for a name no action has.
KeyAction actionNamed(std::string_view name);
const char* helpGroupTitle(HelpGroup group);
// What the written lists (README, manual page) say about a group before its keys; may be empty.
const char* helpGroupNote(HelpGroup group);

// One key of a layout. A binding by position names the key at that place on a US keyboard and
// holds whatever the user's layout prints there.
struct KeyBinding {
    KeyAction action = ACTION_NONE;
    int key = 0;
    uint8_t modifiers = MOD_NONE;
    bool byPosition = false;
    bool operator==(const KeyBinding&) const = default;
};

struct KeyLayout {
    std::string name;
    std::vector<KeyBinding> bindings; // in the order the lists show them
};

// "written" (the default) and "piano"; null for another name.
const KeyLayout* builtInLayout(std::string_view name);
const KeyLayout& writtenLayout();
std::vector<std::string> builtInLayoutNames();

// The action a key event does in `mode`. Modifiers that no binding of the key asks for are let
// go of, Shift first, then Control, then both (Shift+arrow with no binding of its own is the
// arrow; Shift with a note key writes a delayed note); Alt is never let go of.
KeyAction findAction(const KeyLayout& layout, KeyMode mode, const InputEvent& event);

// The keys bound to an action, in table order.
std::vector<KeyBinding> actionKeys(const KeyLayout& layout, KeyAction action);

// "Shift+F5", "Alt+Q", "e", "Page Up", "keypad +", "[z]" (by position), "?" (Shift+/).
std::string bindingName(const KeyBinding& binding);
// The name of a key code alone ("F5", "e", "Page Up"); empty for a code without one.
std::string keyCodeName(int key);
// Reads a name as bindingName writes it (case and spaces do not matter, "Ctrl" is Control).
// False for a name that is no key.
bool parseBinding(std::string_view text, KeyBinding& binding);

// Pairs of bindings that share a key, modifiers and a mode: a layout holds none.
std::vector<std::pair<KeyBinding, KeyBinding>> collisions(const KeyLayout& layout);
