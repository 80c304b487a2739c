/*
 * Describes the editor's actions and key layouts, and turns a key event into an action. The action
 * table gives each action its name, help text, help group and the modes it answers in, and
 * everything else reads it through actionInfo. Layouts are plain lists of bindings, built once and
 * searched in order by findAction, so the order of bindings matters. Names travel both ways:
 * bindingName writes a binding as text and parseBinding reads such text back, both through
 * keyCodeName. The tables are indexed by enum value and must stay in step with those enums.
 */
#include "edit/key_table.h"

#include <array>
#include <cctype>

#include "edit/keys.h"

namespace {

// Modes are bits, so one action can answer in several of them; findAction and sharesMode test them
// with a bitwise and.
constexpr uint8_t EDIT = KEYS_EDIT;
// For the note and drum keys, which live mode has to find as well as the editing mode.
constexpr uint8_t PLAYED = KEYS_EDIT | KEYS_LIVE;
// Both ends count, hence the plus one.
constexpr int NOTE_ACTIONS = ACTION_NOTE_LAST - ACTION_NOTE_FIRST + 1;

// Parts of the action names, indexed by semitone above C. They are lower case without blanks
// because actionNamed folds only the text it is given, not the table.
constexpr const char* SEMITONE_NAMES[12] = {"c",  "cs", "d",  "ds", "e",  "f",
                                            "fs", "g",  "gs", "a",  "as", "b"};
// The same twelve semitones as the help text shows them; the order must match SEMITONE_NAMES.
constexpr const char* SEMITONE_LABELS[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                             "F#", "G",  "G#", "A",  "A#", "B"};

// Every action after the notes, in the order of KeyAction.
constexpr ActionInfo OTHER_ACTIONS[] = {
    {"drum-bass", "bass drum (BD)", GROUP_NOTES, PLAYED,
     "drums: bass drum, snare, hi-hat, clap (BD SD HH CP)"},
    {"drum-snare", "snare drum (SD)", GROUP_NOTES, PLAYED, nullptr},
    {"drum-hihat", "hi-hat (HH)", GROUP_NOTES, PLAYED, nullptr},
    {"drum-clap", "clap (CP)", GROUP_NOTES, PLAYED, nullptr},
    {"note-off", "note-off: ends the voice's note (xx)", GROUP_NOTES, EDIT},
    {"clear", "clear the cell and move on", GROUP_NOTES, EDIT},
    {"clear-back", "clear the cell and move back", GROUP_NOTES, EDIT},
    {"wave-square", "waveform square (SQ)", GROUP_NOTES, EDIT,
     "waveform square, sawtooth, triangle (SQ ST TR)"},
    {"wave-sawtooth", "waveform sawtooth (ST)", GROUP_NOTES, EDIT, nullptr},
    {"wave-triangle", "waveform triangle (TR)", GROUP_NOTES, EDIT, nullptr},
    {"octave-up", "octave up (0 to 6)", GROUP_NOTES, EDIT},
    {"octave-down", "octave down", GROUP_NOTES, EDIT},
    {"cursor-left", "cursor one step left (into the measure before)", GROUP_CURSOR, EDIT,
     "cursor a step left / right (across measures), a voice up / down"},
    {"cursor-right", "cursor one step right (into the next measure)", GROUP_CURSOR, EDIT, nullptr},
    {"cursor-up", "cursor one voice up", GROUP_CURSOR, EDIT, nullptr},
    {"cursor-down", "cursor one voice down", GROUP_CURSOR, EDIT, nullptr},
    {"first-step", "first step of the measure", GROUP_CURSOR, EDIT,
     "first / last step of the measure"},
    {"last-step", "last step of the measure", GROUP_CURSOR, EDIT, nullptr},
    {"song-start", "first step of the first measure", GROUP_CURSOR, EDIT,
     "first step of the first measure / last step of the last"},
    {"song-end", "last step of the last measure", GROUP_CURSOR, EDIT, nullptr},
    {"previous-measure", "previous measure", GROUP_CURSOR, EDIT, "previous / next measure"},
    {"next-measure", "next measure", GROUP_CURSOR, EDIT, nullptr},
    {"volume", "volume from here: two digits", GROUP_VALUES, EDIT},
    {"decay", "decay from here: two digits", GROUP_VALUES, EDIT},
    {"tempo", "tempo, measures a minute (10 or more)", GROUP_VALUES, EDIT},
    {"swing", "swing (9 or more)", GROUP_VALUES, EDIT},
    {"name", "name the track", GROUP_VALUES, EDIT},
    {"insert-measure", "add an empty measure after this one", GROUP_BLOCKS, EDIT},
    {"delete-measure", "remove this measure (asks y/n)", GROUP_BLOCKS, EDIT},
    {"copy-measure", "copy the measure", GROUP_BLOCKS, EDIT},
    {"copy-voice", "copy this voice of the measure", GROUP_BLOCKS, EDIT},
    {"paste-measure", "paste the copied measure or voice", GROUP_BLOCKS, EDIT},
    {"mark-left", "mark a block: a step left", GROUP_BLOCKS, EDIT,
     "mark a block from the cursor: steps, voices, measures"},
    {"mark-right", "mark a block: a step right", GROUP_BLOCKS, EDIT, nullptr},
    {"mark-up", "mark a block: a voice up", GROUP_BLOCKS, EDIT, nullptr},
    {"mark-down", "mark a block: a voice down", GROUP_BLOCKS, EDIT, nullptr},
    {"mark-previous-measure", "mark a block: the measure before", GROUP_BLOCKS, EDIT, nullptr},
    {"mark-next-measure", "mark a block: the next measure", GROUP_BLOCKS, EDIT, nullptr},
    {"mark-first-step", "mark a block: to the first step", GROUP_BLOCKS, EDIT, nullptr},
    {"mark-last-step", "mark a block: to the last step", GROUP_BLOCKS, EDIT, nullptr},
    {"unmark", "forget the block (so do Escape and a move without Shift)", GROUP_BLOCKS, EDIT},
    {"block-copy", "copy the block (or the cell)", GROUP_BLOCKS, EDIT},
    {"block-cut", "cut the block (or the cell)", GROUP_BLOCKS, EDIT},
    {"block-paste", "paste the copied block at the cursor", GROUP_BLOCKS, EDIT},
    {"block-clear", "clear the block (or the cell)", GROUP_BLOCKS, EDIT},
    {"transpose-up", "notes of the block (or the cell) a semitone up", GROUP_BLOCKS, EDIT},
    {"transpose-down", "notes a semitone down", GROUP_BLOCKS, EDIT},
    {"transpose-octave-up", "notes an octave up", GROUP_BLOCKS, EDIT},
    {"transpose-octave-down", "notes an octave down", GROUP_BLOCKS, EDIT},
    {"interpolate",
     "volume, decay, tempo, swing: the steps between the first and last of "
     "each in a voice get the values between",
     GROUP_BLOCKS, EDIT},
    {"play-measure", "play the measure", GROUP_PLAYING, EDIT},
    {"play-song", "play the song from this measure", GROUP_PLAYING, EDIT},
    {"loop-measure", "play the measure in a loop", GROUP_PLAYING, EDIT},
    {"loop-song", "play from here, then the song over and over", GROUP_PLAYING, EDIT},
    {"stop", "stop playing", GROUP_PLAYING, EDIT},
    {"follow", "cursor follows the playing measure: on / off", GROUP_PLAYING, EDIT},
    {"mute-voice", "mute the cursor's voice: on / off (not saved)", GROUP_PLAYING, EDIT},
    {"solo-voice", "hear the cursor's voice alone: on / off", GROUP_PLAYING, EDIT},
    {"live", "live mode: note and drum keys only sound", GROUP_PLAYING, EDIT},
    {"live-leave", "leave live mode", GROUP_PLAYING, KEYS_LIVE},
    {"new", "new track (asks y/n if unsaved)", GROUP_FILES, EDIT},
    {"load", "load a song", GROUP_FILES, EDIT},
    {"save", "save the song", GROUP_FILES, EDIT},
    {"export", "export the song as WAV (Escape cancels)", GROUP_FILES, EDIT},
    {"quit", "quit (asks y/n if unsaved)", GROUP_FILES, EDIT},
    {"recover", "open the unsaved work the status line announces", GROUP_FILES, EDIT},
    {"undo", "undo the last change", GROUP_UNDO, EDIT},
    {"redo", "redo what was undone", GROUP_UNDO, EDIT},
    {"yes", "answer yes", GROUP_PROMPTS, KEYS_CONFIRM},
    {"no", "answer no", GROUP_PROMPTS, KEYS_CONFIRM},
    {"entry-done", "close the prompt (one digit is kept)", GROUP_PROMPTS, KEYS_ENTRY},
    {"entry-cancel", "cancel the prompt", GROUP_PROMPTS, KEYS_ENTRY},
    {"entry-erase", "erase the last character of a name", GROUP_PROMPTS, KEYS_ENTRY},
    {"help", "this help page", GROUP_PROMPTS, EDIT},
    {"help-up", "help page: scroll up a line", GROUP_PROMPTS, KEYS_HELP,
     "help page: scroll a line up / down, a page up / down"},
    {"help-down", "help page: scroll down a line", GROUP_PROMPTS, KEYS_HELP, nullptr},
    {"help-page-up", "help page: scroll up a page", GROUP_PROMPTS, KEYS_HELP, nullptr},
    {"help-page-down", "help page: scroll down a page", GROUP_PROMPTS, KEYS_HELP, nullptr},
    {"help-close", "close the help page", GROUP_PROMPTS, KEYS_HELP},
};
// Catches a row added or dropped without its KeyAction, but not two rows in the wrong order: those
// would compile and give each action the other's name, help and modes.
static_assert(std::size(OTHER_ACTIONS) == ACTION_COUNT - ACTION_NOTE_FIRST - NOTE_ACTIONS);

// Owns the composed texts of one note action; the action table only points into these strings.
struct NoteTexts {
    std::string name;
    std::string help;
};

// The table is built on the first call and then shared, so references and text pointers taken from
// it stay good while the program runs.
const std::array<ActionInfo, ACTION_COUNT>& actionTable() {
    // Kept in a static of its own, ahead of the table, because the table stores the c_str()
    // pointers. Were these strings local to the table's initializer, the pointers would dangle as
    // soon as it returned.
    static const std::array<NoteTexts, NOTE_ACTIONS> noteTexts = [] {
        std::array<NoteTexts, NOTE_ACTIONS> texts;
        // Indexed by s / 12, so three entries cover at most 36 note actions; a longer note range
        // needs more entries here first.
        static constexpr const char* ABOVE[3] = {"", " an octave up", " two octaves up"};
        for (int s = 0; s < NOTE_ACTIONS; ++s) {
            // The first octave has no suffix. Semitone 13 gives 13 / 12 = 1 and 13 % 12 = 1, so
            // its name is "note-cs+1" and its help "note C# an octave up".
            const std::string up = s >= 12 ? "+" + std::to_string(s / 12) : "";
            texts[s].name = std::string("note-") + SEMITONE_NAMES[s % 12] + up;
            texts[s].help = std::string("note ") + SEMITONE_LABELS[s % 12] + ABOVE[s / 12];
        }
        return texts;
    }();
    // Joins the notes and OTHER_ACTIONS into one array that a KeyAction indexes directly.
    static const std::array<ActionInfo, ACTION_COUNT> table = [] {
        std::array<ActionInfo, ACTION_COUNT> all{};
        for (int s = 0; s < NOTE_ACTIONS; ++s)
            all[ACTION_NOTE_FIRST + s] = ActionInfo{
                noteTexts[s].name.c_str(), noteTexts[s].help.c_str(), GROUP_NOTES, PLAYED,
                s == 0 ? "notes, a semitone a key up from the C of the octave shown; "
                         "with Shift a delayed note (half a step late)"
                       : nullptr};
        // The first row, the bass drum, lands right behind the last note, and the static_assert
        // above guarantees that the last row fills the last slot.
        for (size_t i = 0; i < std::size(OTHER_ACTIONS); ++i)
            all[ACTION_NOTE_FIRST + NOTE_ACTIONS + i] = OTHER_ACTIONS[i];
        return all;
    }();
    return table;
}

// Indexed by HelpGroup, so the order must follow that enum. An entry too many does not compile,
// but a missing one leaves a null pointer at the end.
constexpr const char* GROUP_TITLES[GROUP_COUNT] = {
    "Notes and drums",
    "Cursor and measures",
    "Values",
    "Clipboard and blocks",
    "Playing",
    "Files",
    "Undo",
    "Prompts and help",
};

// Also indexed by HelpGroup. Neighbouring literals join into one text and only a comma ends an
// entry, so a lost comma merges two groups and shifts all that follow.
constexpr const char* GROUP_NOTES_TEXT[GROUP_COUNT] = {
    "The note, drum, note-off and clearing keys write the cell under the cursor and move the "
    "cursor one step on (into the next measure after step 15, and past the last step into a new "
    "measure). A note or drum is heard as it is written; while the song plays, over the song.",
    "",
    "A value prompt takes two digits and closes on the second; Enter after one digit writes that "
    "digit, Enter before any digit or Escape cancels. A name takes letters (Shift for capitals), "
    "digits, space, + and -.",
    "A block is marked from the cursor with Shift and the arrows or Page keys; the keys below "
    "act on it, or on the cell under the cursor without one. Transposing refuses the whole block "
    "when a note would leave C0 to C7. Interpolating rounds to the nearest value, halves away "
    "from zero, and leaves the notes and other commands between as they are.",
    "",
    "Load, save and export open a file dialog inside the window. In the export dialog, Tab "
    "reaches a line of choices: 16-bit at 22050 or 44100 Hz, a range of measures, a set of voices "
    "or one file per voice (stems), or a MIDI file; Left and Right change a choice.",
    "Undo goes back through every change to the song: cells, values, the name, inserted and "
    "removed measures, pastes, a new track, a load. The cursor goes to what changed.",
    "",
};

// Binds a key by its meaning: matches compares it with event.key, so the binding follows the
// letter wherever the national layout puts it.
KeyBinding bind(KeyAction action, int key, uint8_t modifiers = MOD_NONE) {
    return KeyBinding{action, key, modifiers, false};
}
// Binds a key by its place on the keyboard: matches compares it with event.keyPosition(), whatever
// is printed there.
KeyBinding bindAt(KeyAction action, int key, uint8_t modifiers = MOD_NONE) {
    return KeyBinding{action, key, modifiers, true};
}
// The semitone is not checked. One past ACTION_NOTE_LAST would silently become a drum or another
// later action.
KeyAction note(int semitone) {
    return static_cast<KeyAction>(ACTION_NOTE_FIRST + semitone);
}

// The keys every layout shares: cursor, measures, playing, prompts, undo.
void addCommonKeys(std::vector<KeyBinding>& keys) {
    // One key may serve several actions as long as their modes differ: Escape stops playing,
    // leaves live mode, answers no, cancels a prompt and closes the help, and findAction picks by
    // the mode it is asked for. Two bindings of the same key and modifiers within one mode would
    // leave the later one unreachable.
    keys.insert(keys.end(), {
                                bind(ACTION_CLEAR, KEY_PERIOD),
                                bind(ACTION_CLEAR, KEY_DECIMAL),
                                bind(ACTION_CLEAR_BACK, KEY_BACKSPACE),
                                bind(ACTION_OCTAVE_UP, KEY_EQUALS),
                                bind(ACTION_OCTAVE_UP, KEY_ADD),
                                bind(ACTION_OCTAVE_DOWN, KEY_MINUS),
                                bind(ACTION_OCTAVE_DOWN, KEY_SUBTRACT),
                                bind(ACTION_OCTAVE_DOWN, KEY_SEPARATOR),
                                bind(ACTION_CURSOR_LEFT, KEY_LEFT),
                                bind(ACTION_CURSOR_RIGHT, KEY_RIGHT),
                                bind(ACTION_CURSOR_UP, KEY_UP),
                                bind(ACTION_CURSOR_DOWN, KEY_DOWN),
                                bind(ACTION_FIRST_STEP, KEY_HOME),
                                bind(ACTION_LAST_STEP, KEY_END),
                                bind(ACTION_SONG_START, KEY_HOME, MOD_CONTROL),
                                bind(ACTION_SONG_END, KEY_END, MOD_CONTROL),
                                bind(ACTION_PREVIOUS_MEASURE, KEY_PAGE_UP),
                                bind(ACTION_NEXT_MEASURE, KEY_PAGE_DOWN),
                                bind(ACTION_NAME, KEY_F3),
                                bind(ACTION_INSERT_MEASURE, KEY_INSERT),
                                bind(ACTION_DELETE_MEASURE, KEY_DELETE),
                                bind(ACTION_COPY_MEASURE, KEY_F5),
                                bind(ACTION_COPY_VOICE, KEY_F5, MOD_SHIFT),
                                bind(ACTION_PASTE_MEASURE, KEY_F7),
                                bind(ACTION_MARK_LEFT, KEY_LEFT, MOD_SHIFT),
                                bind(ACTION_MARK_RIGHT, KEY_RIGHT, MOD_SHIFT),
                                bind(ACTION_MARK_UP, KEY_UP, MOD_SHIFT),
                                bind(ACTION_MARK_DOWN, KEY_DOWN, MOD_SHIFT),
                                bind(ACTION_MARK_PREVIOUS_MEASURE, KEY_PAGE_UP, MOD_SHIFT),
                                bind(ACTION_MARK_NEXT_MEASURE, KEY_PAGE_DOWN, MOD_SHIFT),
                                bind(ACTION_MARK_FIRST_STEP, KEY_HOME, MOD_SHIFT),
                                bind(ACTION_MARK_LAST_STEP, KEY_END, MOD_SHIFT),
                                bind(ACTION_UNMARK, 'U', MOD_ALT),
                                bind(ACTION_BLOCK_COPY, 'C', MOD_ALT),
                                bind(ACTION_BLOCK_CUT, 'Z', MOD_ALT),
                                bind(ACTION_BLOCK_PASTE, 'P', MOD_ALT),
                                bind(ACTION_BLOCK_CLEAR, KEY_BACKSPACE, MOD_ALT),
                                bind(ACTION_TRANSPOSE_UP, 'Q', MOD_ALT),
                                bind(ACTION_TRANSPOSE_DOWN, 'A', MOD_ALT),
                                bind(ACTION_TRANSPOSE_OCTAVE_UP, 'Q', MOD_ALT | MOD_SHIFT),
                                bind(ACTION_TRANSPOSE_OCTAVE_DOWN, 'A', MOD_ALT | MOD_SHIFT),
                                bind(ACTION_INTERPOLATE, 'I', MOD_ALT),
                                bind(ACTION_PLAY_MEASURE, KEY_F1),
                                bind(ACTION_PLAY_SONG, KEY_F2),
                                bind(ACTION_LOOP_MEASURE, KEY_F1, MOD_SHIFT),
                                bind(ACTION_LOOP_SONG, KEY_F2, MOD_SHIFT),
                                bind(ACTION_STOP, KEY_ESCAPE),
                                bind(ACTION_FOLLOW, KEY_SCROLL_LOCK),
                                bind(ACTION_MUTE_VOICE, KEY_F9),
                                bind(ACTION_SOLO_VOICE, KEY_F9, MOD_SHIFT),
                                bind(ACTION_LIVE, KEY_F4),
                                bind(ACTION_LIVE_LEAVE, KEY_ESCAPE),
                                bind(ACTION_EXPORT, KEY_F10),
                                bind(ACTION_RECOVER, KEY_F8),
                                bind(ACTION_UNDO, KEY_Z, MOD_CONTROL),
                                bind(ACTION_REDO, KEY_Z, MOD_CONTROL | MOD_SHIFT),
                                bind(ACTION_YES, 'Y'),
                                bind(ACTION_NO, 'N'),
                                bind(ACTION_NO, KEY_ESCAPE),
                                bind(ACTION_ENTRY_DONE, KEY_ENTER),
                                bind(ACTION_ENTRY_CANCEL, KEY_ESCAPE),
                                bind(ACTION_ENTRY_ERASE, KEY_BACKSPACE),
                                bind(ACTION_HELP, KEY_SLASH, MOD_SHIFT),
                                bind(ACTION_HELP_UP, KEY_UP),
                                bind(ACTION_HELP_DOWN, KEY_DOWN),
                                bind(ACTION_HELP_PAGE_UP, KEY_PAGE_UP),
                                bind(ACTION_HELP_PAGE_DOWN, KEY_PAGE_DOWN),
                                bind(ACTION_HELP_CLOSE, KEY_ESCAPE),
                                bind(ACTION_HELP_CLOSE, KEY_SLASH, MOD_SHIFT),
                            });
}

// Notes and commands sit on plain letters and digits here, bound by meaning. Shift with a note key
// needs no binding of its own: findAction falls back to the plain key, and the event still carries
// Shift for the delayed note.
KeyLayout makeWrittenLayout() {
    KeyLayout layout{"written", {}};
    auto& keys = layout.bindings;
    // The characters serve directly as key codes, so letters must be capitals. The same string
    // stands as NOTE_KEYS in edit/key_map.cpp, and the drum digits below match DRUM_KEYS there; a
    // change here does not reach that file.
    const std::string_view notes = "E4R5TY7U8I9OP";
    for (size_t s = 0; s < notes.size(); ++s)
        keys.push_back(bind(note(static_cast<int>(s)), notes[s]));
    keys.insert(keys.end(), {
                                bind(ACTION_DRUM_BASS, '1'),
                                bind(ACTION_DRUM_SNARE, '2'),
                                bind(ACTION_DRUM_HIHAT, '0'),
                                bind(ACTION_DRUM_CLAP, '3'),
                                bind(ACTION_NOTE_OFF, 'X'),
                                bind(ACTION_WAVE_SQUARE, 'H'),
                                bind(ACTION_WAVE_SAWTOOTH, 'J'),
                                bind(ACTION_WAVE_TRIANGLE, 'K'),
                                bind(ACTION_VOLUME, 'V'),
                                bind(ACTION_DECAY, 'V', MOD_SHIFT),
                                bind(ACTION_TEMPO, 'M'),
                                bind(ACTION_SWING, 'M', MOD_SHIFT),
                                bind(ACTION_NEW, 'N'),
                                bind(ACTION_LOAD, 'L'),
                                bind(ACTION_SAVE, 'S'),
                                bind(ACTION_QUIT, 'Q'),
                            });
    // Appended last, so the layout's own bindings come first in the search and win over a common
    // one with the same key, modifiers and mode.
    addCommonKeys(keys);
    return layout;
}

// Notes on the two rows by position, so every national layout plays the same notes; the
// commands whose letters became notes move to Alt with the same letter, the drums to Alt with
// their digits, note-off to the 1 key.
KeyLayout makePianoLayout() {
    // The only built-in layout that binds by position. The letters are those a US keyboard has at
    // these places.
    KeyLayout layout{"piano", {}};
    auto& keys = layout.bindings;
    // Twelve keys, one octave: Z is semitone 0 (C) and M semitone 11 (B).
    const std::string_view lower = "ZSXDCVGBHNJM";
    // Seventeen keys that go on from semitone 12: Q is "note-c+1" and P is 12 + 16 = 28,
    // "note-e+2". The note actions must therefore reach at least 28 semitones above the first.
    const std::string_view upper = "Q2W3ER5T6Y7UI9O0P";
    for (size_t s = 0; s < lower.size(); ++s)
        keys.push_back(bindAt(note(static_cast<int>(s)), lower[s]));
    // High octaves run out of range on this row: at octave 5, P asks for note 5 * 12 + 28 = 88,
    // which is above HIGHEST_NOTE (84), and Editor::enterNote refuses it.
    for (size_t s = 0; s < upper.size(); ++s)
        keys.push_back(bindAt(note(static_cast<int>(12 + s)), upper[s]));
    // Alt keeps these apart from the notes because findAction never drops Alt. Load can stay on a
    // plain L, which neither row uses, while quit takes Control since Alt+Q already transposes in
    // the common keys.
    keys.insert(keys.end(), {
                                bindAt(ACTION_DRUM_BASS, '1', MOD_ALT),
                                bindAt(ACTION_DRUM_SNARE, '2', MOD_ALT),
                                bindAt(ACTION_DRUM_HIHAT, '0', MOD_ALT),
                                bindAt(ACTION_DRUM_CLAP, '3', MOD_ALT),
                                bindAt(ACTION_NOTE_OFF, '1'),
                                bind(ACTION_NOTE_OFF, 'X', MOD_ALT),
                                bind(ACTION_WAVE_SQUARE, 'H', MOD_ALT),
                                bind(ACTION_WAVE_SAWTOOTH, 'J', MOD_ALT),
                                bind(ACTION_WAVE_TRIANGLE, 'K', MOD_ALT),
                                bind(ACTION_VOLUME, 'V', MOD_ALT),
                                bind(ACTION_DECAY, 'V', MOD_ALT | MOD_SHIFT),
                                bind(ACTION_TEMPO, 'M', MOD_ALT),
                                bind(ACTION_SWING, 'M', MOD_ALT | MOD_SHIFT),
                                bind(ACTION_NEW, 'N', MOD_ALT),
                                bind(ACTION_LOAD, 'L'),
                                bind(ACTION_SAVE, 'S', MOD_ALT),
                                bind(ACTION_QUIT, 'Q', MOD_CONTROL),
                            });
    addCommonKeys(keys);
    return layout;
}

// Pairs a key code with the name that is both printed and accepted in text.
struct KeyNameEntry {
    int key;
    const char* name;
};
// Holds the keys that keyCodeName does not work out from a range of codes. Names must stay
// distinct after folding, since parseBinding takes the first code whose name fits; a key without a
// name here cannot be written in a configuration text.
constexpr KeyNameEntry KEY_NAMES[] = {
    {KEY_BACKSPACE, "Backspace"},
    {KEY_ENTER, "Enter"},
    {KEY_ESCAPE, "Escape"},
    {KEY_SPACE, "Space"},
    {KEY_PAGE_UP, "Page Up"},
    {KEY_PAGE_DOWN, "Page Down"},
    {KEY_END, "End"},
    {KEY_HOME, "Home"},
    {KEY_LEFT, "Left"},
    {KEY_UP, "Up"},
    {KEY_RIGHT, "Right"},
    {KEY_DOWN, "Down"},
    {KEY_PERIOD, "."},
    {KEY_EQUALS, "="},
    {KEY_MINUS, "-"},
    {KEY_SLASH, "/"},
    {KEY_MULTIPLY, "keypad *"},
    {KEY_ADD, "keypad +"},
    {KEY_SEPARATOR, "keypad separator"},
    {KEY_SUBTRACT, "keypad -"},
    {KEY_DECIMAL, "keypad ."},
    {KEY_DIVIDE, "keypad /"},
    {KEY_DELETE, "Delete"},
    {KEY_INSERT, "Insert"},
    {KEY_SCROLL_LOCK, "Scroll Lock"},
    {188, ","},
    {186, ";"},
    {192, "`"},
    {219, "["},
    {220, "\\"},
    {221, "]"},
    {222, "'"},
};

// Lower case without blanks, for comparing names.
std::string folded(std::string_view text) {
    // "Page Up" becomes "pageup" and "Shift + F12" becomes "shift+f12". The cast to unsigned char
    // is needed because std::tolower is undefined for the negative values a plain char can have.
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Two actions can compete for a key only if some mode finds both.
bool sharesMode(KeyAction a, KeyAction b) {
    return (actionInfo(a).modes & actionInfo(b).modes) != 0;
}

// The modifiers must be equal, not merely included. They come as a parameter rather than from the
// event because findAction also tries reduced sets.
bool matches(const KeyBinding& binding, const InputEvent& event, uint8_t modifiers) {
    if (binding.modifiers != modifiers) return false;
    return binding.byPosition ? binding.key == event.keyPosition() : binding.key == event.key;
}

} // namespace

const ActionInfo& actionInfo(KeyAction action) {
    // The index is not checked, so the action must be below ACTION_COUNT.
    return actionTable()[action];
}

// Case and blanks in the given name do not matter, so "Play-Song" finds "play-song". An unknown
// name gives ACTION_NONE, which the caller has to test for.
KeyAction actionNamed(std::string_view name) {
    const std::string wanted = folded(name);
    for (int a = 0; a < ACTION_COUNT; ++a)
        if (wanted == actionTable()[a].name) return static_cast<KeyAction>(a);
    return ACTION_NONE;
}

const char* helpGroupTitle(HelpGroup group) {
    // The test keeps GROUP_COUNT itself from reading past the end of the titles.
    return group < GROUP_COUNT ? GROUP_TITLES[group] : "";
}

const char* helpGroupNote(HelpGroup group) {
    return group < GROUP_COUNT ? GROUP_NOTES_TEXT[group] : "";
}

// Built on first use and never changed afterwards; a caller who wants to alter keys has to work on
// a copy.
const KeyLayout& writtenLayout() {
    static const KeyLayout layout = makeWrittenLayout();
    return layout;
}

// The pointer refers to a static layout, so the caller must not free it. An unknown name gives
// nullptr.
const KeyLayout* builtInLayout(std::string_view name) {
    static const KeyLayout piano = makePianoLayout();
    const std::string wanted = folded(name);
    if (wanted == "written") return &writtenLayout();
    if (wanted == "piano") return &piano;
    return nullptr;
}

std::vector<std::string> builtInLayoutNames() {
    // Written out by hand: a new layout has to be added both here and to the comparisons in
    // builtInLayout.
    return {"written", "piano"};
}

// Looks for the exact modifiers first and then for looser ones, so a specific binding beats a
// general one. Within one set of modifiers the first binding in the layout wins.
KeyAction findAction(const KeyLayout& layout, KeyMode mode, const InputEvent& event) {
    // A note event has no key to look up; Editor::editInput handles it before it asks for an
    // action.
    if (event.kind != INPUT_KEY) return ACTION_NONE;
    const uint8_t held = event.modifiers;
    // Drops Shift, then Control, then both. Ctrl+Shift+Home has no binding of its own, so the
    // second try finds Ctrl+Home, the song start, before Shift+Home could mark a block. Alt stays
    // in every try, so an unbound Alt+E does not play a note. The casts are needed because the and
    // yields an int, which braces will not narrow.
    const uint8_t tries[4] = {held, uint8_t(held & ~MOD_SHIFT), uint8_t(held & ~MOD_CONTROL),
                              uint8_t(held & ~(MOD_SHIFT | MOD_CONTROL))};
    // Without Shift or Control held the four tries are equal; the repeats only cost time when
    // nothing matches.
    for (uint8_t modifiers : tries) {
        for (const KeyBinding& binding : layout.bindings)
            if ((actionInfo(binding.action).modes & mode) && matches(binding, event, modifiers))
                return binding.action;
    }
    return ACTION_NONE;
}

// Returns copies in layout order, and an empty list for an action that has no key.
std::vector<KeyBinding> actionKeys(const KeyLayout& layout, KeyAction action) {
    std::vector<KeyBinding> keys;
    for (const KeyBinding& binding : layout.bindings)
        if (binding.action == action) keys.push_back(binding);
    return keys;
}

// Gives the bare key without modifiers. An empty result means the code has no name, and
// parseBinding relies on that to skip such codes.
std::string keyCodeName(int key) {
    // Letter codes are the capitals' ASCII codes, so the shift to lower case is plain arithmetic.
    if (key >= KEY_A && key <= KEY_Z) return std::string(1, static_cast<char>(key - 'A' + 'a'));
    if (key >= KEY_0 && key <= KEY_9) return std::string(1, static_cast<char>(key));
    if (key >= KEY_F1 && key <= KEY_F12) return "F" + std::to_string(key - KEY_F1 + 1);
    if (key >= KEY_NUMPAD_0 && key <= KEY_NUMPAD_0 + 9)
        return "keypad " + std::to_string(key - KEY_NUMPAD_0);
    for (const KeyNameEntry& entry : KEY_NAMES)
        if (entry.key == key) return entry.name;
    return {};
}

// Writes modifiers in the fixed order Ctrl, Alt, Shift and puts a key bound by position in
// brackets: the piano layout's bass drum reads "Alt+[1]", its lowest note "[z]".
std::string bindingName(const KeyBinding& binding) {
    // Shift and slash read better as the character they type. A binding by position is left out,
    // as another national layout may print something else there, and appears as "Shift+[/]".
    if (binding.key == KEY_SLASH && binding.modifiers == MOD_SHIFT && !binding.byPosition)
        return "?";
    std::string name;
    if (binding.modifiers & MOD_CONTROL) name += "Ctrl+";
    if (binding.modifiers & MOD_ALT) name += "Alt+";
    if (binding.modifiers & MOD_SHIFT) name += "Shift+";
    // A letter alone is written as printed on the key (e 4 r), with a modifier as a capital.
    std::string key = keyCodeName(binding.key);
    // The length test leaves longer names such as "Page Up" or "keypad 5" as they are.
    if (binding.modifiers != MOD_NONE && key.size() == 1 && key[0] >= 'a' && key[0] <= 'z')
        key[0] = static_cast<char>(key[0] - 'a' + 'A');
    name += binding.byPosition ? "[" + key + "]" : key;
    return name;
}

// Reads one key, not a comma-separated list. The binding goes in with its action set; on success
// the key, modifiers and byPosition are replaced, on failure it is left untouched.
bool parseBinding(std::string_view text, KeyBinding& binding) {
    // After folding, blanks around a plus sign and capitals no longer matter to any comparison
    // below.
    std::string rest = folded(text);
    KeyBinding parsed;
    parsed.action = binding.action;
    // Takes prefixes off the front until a whole pass finds none, so they may come in any order:
    // "shift+alt+q" and "alt+shift+q" give the same binding.
    for (;;) {
        static constexpr std::pair<const char*, uint8_t> PREFIXES[] = {{"ctrl+", MOD_CONTROL},
                                                                       {"control+", MOD_CONTROL},
                                                                       {"alt+", MOD_ALT},
                                                                       {"shift+", MOD_SHIFT}};
        bool found = false;
        for (const auto& [prefix, modifier] : PREFIXES) {
            const std::string_view p = prefix;
            // "+" alone, or "shift++", is the key itself.
            if (rest.size() > p.size() && rest.compare(0, p.size(), p) == 0) {
                parsed.modifiers |= modifier;
                rest.erase(0, p.size());
                found = true;
            }
        }
        if (!found) break;
    }
    // Three characters at least, so that "[" and "]" alone still name the bracket keys. Modifiers
    // belong outside: "alt+[1]" works, while "[alt+1]" matches no key name.
    if (rest.size() >= 3 && rest.front() == '[' && rest.back() == ']') {
        parsed.byPosition = true;
        rest = rest.substr(1, rest.size() - 2);
    }
    // The plus sign has no entry of its own in KEY_NAMES and stands for the equals key, without
    // adding Shift. "comma" is spelled out because a comma separates keys in the configuration
    // text.
    if (rest == "+") rest = "=";
    if (rest == "comma") rest = ",";
    // The reverse of the special case in bindingName, so a printed "?" reads back as the same
    // binding.
    if (rest == "?") {
        rest = "/";
        parsed.modifiers |= MOD_SHIFT;
    }
    // Only blank text ends up here: a prefix is removed only when something follows it, and
    // brackets only when they enclose something.
    if (rest.empty()) return false;
    int key = -1;
    if (rest.size() == 1 && rest[0] >= 'a' && rest[0] <= 'z') key = KEY_A + (rest[0] - 'a');
    // Searches the codes by their printed names, which makes every name keyCodeName gives to a
    // code from 1 to 255 readable without a second table. The lowest matching code wins. "f12" is
    // found this way when keyCodeName returns "F12".
    for (int code = 1; key < 0 && code < 256; ++code) {
        const std::string name = keyCodeName(code);
        if (!name.empty() && folded(name) == rest) key = code;
    }
    if (key < 0) return false;
    parsed.key = key;
    // The only write to the caller's binding, made once nothing can fail any more.
    binding = parsed;
    return true;
}

// Lists each clashing pair once, in layout order; the first of a pair is the one findAction
// reaches first. Keys that meet only through the dropped modifiers of findAction do not count, nor
// do actions in separate modes, such as Escape for stop and for closing the help.
std::vector<std::pair<KeyBinding, KeyBinding>> collisions(const KeyLayout& layout) {
    std::vector<std::pair<KeyBinding, KeyBinding>> found;
    const auto& keys = layout.bindings;
    for (size_t i = 0; i < keys.size(); ++i) {
        for (size_t j = i + 1; j < keys.size(); ++j) {
            const KeyBinding& a = keys[i];
            const KeyBinding& b = keys[j];
            // A key by position and one by meaning can be the same key on a US keyboard.
            if (a.key == b.key && a.modifiers == b.modifiers && sharesMode(a.action, b.action))
                found.emplace_back(a, b);
        }
    }
    return found;
}
