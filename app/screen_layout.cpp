/*
 * Turns a ScreenView and a key layout into the 80-column text screen, and turns mouse positions
 * back into cells and actions on that same screen. drawScreen runs the parts in order: left
 * panels, prompt box, menu column, playing time; later parts cover earlier ones where they meet.
 * The tables of fixed texts and keys hold the positions, and the key names are looked up in the
 * layout at drawing time. menuKeyLabels serves both drawMenuColumn and screenHit, so what is drawn
 * and what answers a click come from one source. Nothing is kept between calls.
 */
#include "app/screen_layout.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "edit/keys.h"
#include "gfx/dialog_glyphs.h"
#include "gfx/panel.h"
#include "gfx/tracker_view.h"

namespace {

// Columns 1 to 42: the inside of the "Track Title" panel.
constexpr size_t NAME_WIDTH = 42;
// The widest texts that stay inside their panels: the measure number stops before the slash at
// column 52, the count and " m%02i " before the right border at column 59; " v%02i " ends where
// " m%02i " begins, which overdraws its last cell.
constexpr size_t MEASURE_NUMBER_WIDTH = 5;
// A three-digit value loses only its trailing blank: " m120 " has six characters and is cut to "
// m120".
constexpr size_t CURRENT_VALUE_WIDTH = 5;
// Columns 61 to 78 of the menu column.
constexpr int PLAYING_TIME_WIDTH = 18;

// Rows and columns count text cells from 0 at the top left. drawTexts does not cut the text, so it
// has to fit its panel as written here.
struct PlacedText {
    int row;
    int column;
    const char* text;
    int foreground;
    int background;
};

// Rows 19 and 20 are left out on purpose: drawNoteHint fills them with the layout's own keys,
// between the lines "press these keys" and "to get these notes".
constexpr PlacedText KEYBOARD_HELP[] = {
    {17, 2, " Shift+note delayed ", 12, 8}, {18, 2, "  press these keys  ", 12, 8},
    {21, 2, " to get these notes ", 12, 8}, {22, 2, " C# D#   F# G# A#   ", 0, 15},
    {23, 2, "C  D  E F  G  A  B C", 15, 0},
};
// Where the keys of the notes C to the next C stand over their names, in columns from 2.
constexpr int NOTE_HINT_COLUMNS[13] = {0, 1, 3, 4, 6, 8, 9, 11, 12, 14, 15, 17, 19};
// Indexed by semitones above C, in step with NOTE_HINT_COLUMNS. It picks the row: semitone 1 (C#)
// stands on row 19 above the "C#" of the help text, semitone 2 (D) on row 20.
constexpr bool NOTE_HINT_SHARP[13] = {false, true, false, true, false, false, true,
                                      false, true, false, true, false, false};

// The keys of the drum and other cells, each before what it writes.
struct HintKey {
    // Where the key's name starts. The word in `after` has no place of its own; it moves with the
    // length of the key's name.
    int row;
    int column;
    KeyAction action;
    const char* after; // what the key writes, drawn after it
};
// The columns are spaced for keys of one character: the drum bass key at 27, a blank, "bass" in 29
// to 32, a blank, the next entry at 34. A longer word here means moving the entries to its right.
constexpr HintKey OTHER_HELP[] = {
    {17, 27, ACTION_DRUM_BASS, "bass"},    {17, 34, ACTION_DRUM_SNARE, "snare"},
    {17, 42, ACTION_DRUM_HIHAT, "hi-hat"}, {17, 51, ACTION_DRUM_CLAP, "clap"},
    {18, 27, ACTION_NOTE_OFF, "off"},      {18, 33, ACTION_CLEAR, "clear"},
    {18, 41, ACTION_WAVE_SQUARE, "SQ"},    {18, 46, ACTION_WAVE_SAWTOOTH, "ST"},
    {18, 51, ACTION_WAVE_TRIANGLE, "TR"},  {19, 27, ACTION_VOLUME, "vol"},
    {19, 33, ACTION_DECAY, "decay"},       {19, 41, ACTION_TEMPO, "tempo"},
    {19, 49, ACTION_SWING, "swing"},
};
// The cells of a marked block.
constexpr int BLOCK_BACKGROUND = 1;
// Keys that need Alt stand out in this colour; the others are white.
constexpr int ALT_KEY_COLOUR = 14;

// Names and headings only; the boxes before them come from MENU_KEYS. A name on its key's row
// starts one blank after the box, as with "Follow" at 67 after the box in 61 to 65, so a changed
// box width moves the name too.
constexpr PlacedText MENU[] = {
    {1, 62, "-- KOPA --------", 15, 1},
    {2, 67, "Follow", 15, 1},
    {3, 65, "New", 15, 1},
    {4, 65, "Load", 15, 1},
    {3, 74, "Save", 15, 1},
    {4, 74, "Quit", 15, 1},
    {5, 65, "Help", 15, 1},
    {5, 74, "Stop", 15, 1},
    {6, 62, "-- MEASURE -----", 15, 1},
    {7, 65, "Undo", 15, 1},
    {7, 76, "Redo", 15, 1},
    {9, 63, "Start/End of", 15, 1},
    {11, 63, "Previous/Next", 15, 1},
    {13, 63, "Add/Remove", 15, 1},
    {15, 63, "Copy/Paste", 15, 1},
    {16, 66, "Copy Voice", 15, 1},
    {17, 62, "-- TRACK ------", 15, 1},
    {18, 71, "Loop", 15, 1},
    {19, 66, "Play Measure", 15, 1},
    {20, 66, "Play Track", 15, 1},
    {21, 66, "Name Track", 15, 1},
    {22, 66, "JAMM Mode", 15, 1},
    {23, 67, "Track 2 WAV", 15, 1},
};

// The keys of the menu column, in the boxes before their names: the actions' keys in the
// layout, "/" between two. A label narrower than `cells` gets a blank on each side.
struct MenuKey {
    int row;
    int column;
    int cells; // up to the name
    int background;
    // A click on the entry means `first`, unless there is a second action and the click falls in
    // the box right of the slash.
    KeyAction first;
    KeyAction second = ACTION_NONE;
};
// screenHit pairs entry i with label i of menuKeyLabels, so both must keep the same order and
// length. Only the key's own row answers clicks: for entries whose name stands one row lower, such
// as "Start/End of", that is the row of the box.
constexpr MenuKey MENU_KEYS[] = {
    {2, 61, 5, 3, ACTION_FOLLOW},
    {3, 61, 3, 7, ACTION_NEW},
    {4, 61, 3, 3, ACTION_LOAD},
    {3, 70, 3, 3, ACTION_SAVE},
    {4, 70, 3, 7, ACTION_QUIT},
    {5, 61, 3, 7, ACTION_HELP},
    {5, 70, 3, 3, ACTION_STOP},
    {7, 61, 3, 3, ACTION_UNDO},
    {7, 70, 5, 7, ACTION_REDO},
    {8, 61, 10, 7, ACTION_FIRST_STEP, ACTION_LAST_STEP},
    {10, 61, 11, 3, ACTION_PREVIOUS_MEASURE, ACTION_NEXT_MEASURE},
    {12, 61, 15, 7, ACTION_INSERT_MEASURE, ACTION_DELETE_MEASURE},
    {14, 61, 7, 3, ACTION_COPY_MEASURE, ACTION_PASTE_MEASURE},
    {16, 61, 4, 7, ACTION_COPY_VOICE},
    {18, 61, 9, 3, ACTION_LOOP_MEASURE, ACTION_LOOP_SONG},
    {19, 61, 4, 7, ACTION_PLAY_MEASURE},
    {20, 61, 4, 3, ACTION_PLAY_SONG},
    {21, 61, 4, 7, ACTION_NAME},
    {22, 61, 4, 3, ACTION_LIVE},
    {23, 61, 5, 7, ACTION_EXPORT},
};

// The array is taken by reference so that its length N is deduced and the tables need no separate
// count.
template <size_t N> void drawTexts(Canvas& canvas, const PlacedText (&texts)[N]) {
    for (const PlacedText& t : texts)
        drawText(canvas, t.row, t.column, t.text, t.foreground, t.background);
}

// printf of one int into a text cut to `width` characters.
std::string formatted(const char* format, int32_t value, size_t width) {
    char text[32];
    // The format must take exactly one int, because nothing checks it against the argument.
    // snprintf ends the text within the buffer, and the cut then applies to the front part: 123456
    // with "%04i" and width 5 gives "12345".
    std::snprintf(text, sizeof text, format, value);
    return std::string(text).substr(0, width);
}

// A single object that lives until the program ends, so the reference drawLeftArea binds to it
// stays valid.
const Measure& emptyMeasure() {
    static const Measure empty{};
    return empty;
}

// A key as the left panels show it: a letter in lower case (upper case with Shift), a digit, "."
// and the like; "" for an action without a key.
std::string panelKey(const KeyLayout& layout, KeyAction action, bool& withAlt) {
    const std::vector<KeyBinding> keys = actionKeys(layout, action);
    // Set before the early return, so the caller gets a defined value for an action without a key
    // as well.
    withAlt = false;
    if (keys.empty()) return "";
    const KeyBinding& key = keys.front();
    withAlt = (key.modifiers & MOD_ALT) != 0;
    std::string name = keyCodeName(key.key);
    // Only a one-letter name is raised; longer names and digits stay as they are even with Shift.
    if ((key.modifiers & MOD_SHIFT) && name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

// Both rows are blanked first, so a note without a key leaves an empty place. The colours mirror a
// piano: sharps dark on light above, naturals light on dark below.
void drawNoteHint(Canvas& canvas, const KeyLayout& layout) {
    drawText(canvas, 19, 2, std::string(20, ' '), 0, 15);
    drawText(canvas, 20, 2, std::string(20, ' '), 15, 0);
    for (int s = 0; s < 13; ++s) {
        bool withAlt = false;
        // Relies on the 13 note actions being consecutive enumerators from ACTION_NOTE_FIRST on,
        // in semitone order.
        const std::string key = panelKey(layout, KeyAction(ACTION_NOTE_FIRST + s), withAlt);
        const bool sharp = NOTE_HINT_SHARP[s];
        // Just the first character fits: E and F, and B and the upper C, stand only two columns
        // apart on their row. An empty key name is fine here, as substr(0, 1) of it is empty.
        drawText(canvas, sharp ? 19 : 20, 2 + NOTE_HINT_COLUMNS[s], key.substr(0, 1),
                 sharp ? 0 : 15, sharp ? 15 : 0);
    }
}

void drawOtherHint(Canvas& canvas, const KeyLayout& layout) {
    for (const HintKey& hint : OTHER_HELP) {
        bool withAlt = false;
        const std::string key = panelKey(layout, hint.action, withAlt);
        drawText(canvas, hint.row, hint.column, key, withAlt ? ALT_KEY_COLOUR : 15, 0);
        // One blank after the key: at column 27 a one-character key puts the word at 29. An action
        // without a key has an empty name, so its word starts at 28.
        drawText(canvas, hint.row, hint.column + int(key.size()) + 1, hint.after, 7, 0);
    }
}

} // namespace

void drawLeftArea(Canvas& canvas, const ScreenView& view) {
    // Mind the argument order: drawPanel takes column before row, while drawText takes row before
    // column. A panel is drawn before its contents, which it would otherwise cover.
    drawPanel(canvas, 0, 0, 44, 3, "Track Title", 11, 1);
    drawText(canvas, 1, 1, view.songName.substr(0, NAME_WIDTH), 11, 1);

    drawPanel(canvas, 45, 0, 15, 3, "Measure", 14, 6);
    drawText(canvas, 1, 47, formatted("%04i", view.measureNumber, MEASURE_NUMBER_WIDTH), 14, 6);
    drawText(canvas, 1, 52, "/", 14, 6);
    drawText(canvas, 1, 54, formatted("%04i", view.measureCount, MEASURE_NUMBER_WIDTH), 14, 6);

    drawPanel(canvas, 0, 4, 60, 11, "Tracker View", 10, 2);
    const Measure& measure = view.measure ? *view.measure : emptyMeasure();
    static constexpr const char* VOICE_LABELS[VOICE_COUNT] = {"Voice 1", "Voice 2", "Voice 3",
                                                              "Voice 4"};
    static constexpr const char* MUTED_LABELS[VOICE_COUNT] = {"Muted 1", "Muted 2", "Muted 3",
                                                              "Muted 4"};
    for (int voice = 0; voice < VOICE_COUNT; ++voice) {
        // Voices stand on rows 6, 8, 10 and 12, with the step mark of each on the row below.
        // screenHit repeats this arithmetic, so both must change together.
        const int row = 6 + 2 * voice;
        if (view.mutedVoices & (1u << voice))
            drawText(canvas, row, 2, MUTED_LABELS[voice], 7, 2);
        else
            drawText(canvas, row, 2, VOICE_LABELS[voice], 10, 2);
        drawVoiceRow(canvas, row, measure, voice, view.cursorVoice, view.cursorStep,
                     TRACKER_LAST_COLUMN);
        for (int step = 0; step < STEP_COUNT; ++step) {
            const bool cursor = voice == view.cursorVoice && step == view.cursorStep;
            // Bit voice * STEP_COUNT + step says whether the cell is marked; the shift binds
            // tighter than the &. The cursor's cell is skipped so that it keeps the look
            // drawVoiceRow gave it, and stays visible inside a block.
            if (cursor || !(view.blockCells >> (voice * STEP_COUNT + step) & 1)) continue;
            const CellLook look = cellLook(measure.at(voice, step), step);
            std::string text = look.drawn ? std::string(look.text).substr(0, 3) : "";
            // Padded to the full three columns, so the block's background covers the whole cell,
            // also when the cell has nothing to draw.
            text.resize(3, ' ');
            drawText(canvas, row, TRACKER_FIRST_COLUMN + 3 * step, text, look.foreground,
                     BLOCK_BACKGROUND);
        }
        drawStepMark(canvas, row + 1, view.playheadSteps[voice]);
    }

    const KeyLayout& layout = view.keyLayout ? *view.keyLayout : writtenLayout();
    if (!view.blockText.empty())
        drawDialogText(canvas, 5, 2, view.blockText, TRACKER_LAST_COLUMN - 1, 15, 2);

    drawPanel(canvas, 0, 16, 24, 9, "Keyboard Inputs", 0, 8);
    drawTexts(canvas, KEYBOARD_HELP);
    drawNoteHint(canvas, layout);

    drawPanel(canvas, 25, 16, 35, 5, "Drum & Other Inputs", 13, 5);
    drawOtherHint(canvas, layout);

    drawPanel(canvas, 25, 22, 23, 3, "Current Octave", 12, 4);
    // The "-" and "+" are buttons: screenHit tests for exactly these cells. The seven octave
    // digits, three cells each, fill columns 26 to 46 between them.
    drawText(canvas, 23, 25, "-", 12, 4);
    drawText(canvas, 23, 47, "+", 12, 4);
    // Each octave in the colour its notes have in the tracker view; the current one on grey.
    for (int i = 0; i <= 6; ++i) {
        const std::string digit = formatted(" %i ", i, 3);
        drawText(canvas, 23, 26 + 3 * i, digit, noteColour(i, false), i == view.octave ? 8 : 0);
    }

    drawPanel(canvas, 49, 22, 11, 3, "Current", 1, 3);
    drawText(canvas, 24, 51, "VOL", 1, 3);
    drawText(canvas, 24, 55, "MPM", 1, 3);
    drawText(canvas, 23, 50, formatted(" v%02i ", view.currentVolume, CURRENT_VALUE_WIDTH), 12, 0);
    drawText(canvas, 23, 54, formatted(" m%02i ", view.currentTempo, CURRENT_VALUE_WIDTH), 12, 0);
}

// With no pending action the title is that of JAMM mode, the mode in which the box shows without a
// question. The views point at string literals, so they stay valid after the call.
std::string_view promptTitle(PendingAction action) {
    switch (action) {
    case ACT_NONE:
        return "Live JAMM mode";
    case ACT_SET_VOLUME:
        return "Volume";
    case ACT_SET_TEMPO:
        return "Tempo";
    case ACT_SET_DECAY:
        return "Decay";
    case ACT_SET_SWING:
        return "Swing";
    case ACT_DELETE_MEASURE:
        return "Confirm y/n";
    case ACT_NAME_TRACK:
        return "Enter Track Name";
    case ACT_NEW_TRACK:
        return "Confirm y/n";
    case ACT_QUIT:
        return "Confirm y/n";
    case ACT_LOAD:
    case ACT_SAVE:
    case ACT_EXPORT_WAV:
        break;
    }
    // Reached for loading, saving and exporting, which have no title here. The switch has no
    // default, so compilers that check enum switches can point out an action added later.
    return "";
}

bool promptBoxShown(EditMode mode) {
    return mode == MODE_NUMBER || mode == MODE_TEXT || mode == MODE_CONFIRM || mode == MODE_JAMM;
}

// Centres the box on column 30, the middle of the 60 columns left of the menu. The 4 extra cells
// are a frame and a blank on each side: title "Volume" (6) with a 2-character entry gives width
// 10, column 25, text length 2. The 64-bit sums cannot overflow for any int lengths.
PromptBoxPlacement promptBoxPlacement(int titleLength, int entryTextLength) {
    const int64_t width = std::max<int64_t>(int64_t{entryTextLength} + 4, int64_t{titleLength} + 4);
    int64_t column = 30 - width / 2;
    int64_t clampedWidth = width;
    // A box wider than the screen allows would start left of column 0: it then spans all 80
    // columns and the text is cut to the 76 inside the frame.
    if (column < 0) {
        column = 0;
        // Widths from 62 to 80 are kept and merely start at column 0; cutting begins at 81. A
        // width of 61 still centres to column 0 by itself, since 61 / 2 is 30.
        clampedWidth = std::min<int64_t>(width, TEXT_COLUMNS);
    }
    // The upper bound must not be below 0, or std::clamp has no defined result; a title length of
    // 0 or more ensures that.
    const int64_t textLength = std::clamp<int64_t>(entryTextLength, 0, clampedWidth - 4);
    return PromptBoxPlacement{static_cast<int>(column), static_cast<int>(clampedWidth),
                              static_cast<int>(textLength)};
}

void drawPromptBox(Canvas& canvas, const ScreenView& view) {
    if (!promptBoxShown(view.editMode)) return;
    const std::string_view title = promptTitle(view.pendingAction);
    // Every text longer than a screen width gets the same box, so the length is capped there
    // before it is narrowed to int.
    const size_t entryLength = std::min<size_t>(view.entryText.size(), 2 * TEXT_COLUMNS);
    const PromptBoxPlacement box =
        promptBoxPlacement(static_cast<int>(title.size()), static_cast<int>(entryLength));
    drawPanel(canvas, box.column, 10, box.width, 3, title, 15, 1);
    // Two columns in from the box's edge, matching the 4 extra cells in promptBoxPlacement; its
    // textLength keeps the entry inside the frame.
    drawText(canvas, 11, box.column + 2, view.entryText.substr(0, box.textLength), 15, 1);
}

std::string hintLabel(const KeyBinding& binding) {
    std::string label;
    if (binding.modifiers & MOD_CONTROL) label += "C+";
    if (binding.modifiers & MOD_ALT) label += "A+";
    if (binding.modifiers & MOD_SHIFT) label += "S+";
    static constexpr std::pair<int, const char*> SHORT[] = {
        {KEY_HOME, "HOME"},      {KEY_END, "END"},           {KEY_PAGE_UP, "PGUP"},
        {KEY_PAGE_DOWN, "PGDN"}, {KEY_INSERT, "INSERT"},     {KEY_DELETE, "DELETE"},
        {KEY_ESCAPE, "ESC"},     {KEY_SCROLL_LOCK, "SCRLK"},
    };
    // An exact comparison, so only plain Shift+slash becomes "?"; with Control or Alt added, the
    // prefixes and the key's name are shown.
    if (binding.key == KEY_SLASH && binding.modifiers == MOD_SHIFT) return "?";
    for (const auto& [key, name] : SHORT)
        if (key == binding.key) return label + name;
    std::string name = keyCodeName(binding.key);
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return label + name;
}

// The tests run from the most specific to the menu entries, and the first match wins. A place that
// none of them claims gives a default ScreenHit.
ScreenHit screenHit(int x, int y, const KeyLayout& layout) {
    // Negative positions have to go before the divisions: those round towards 0, so a point just
    // left of the screen would count as column 0.
    if (x < 0 || y < 0 || x >= TEXT_COLUMNS * CELL_WIDTH || y >= TEXT_ROWS * CELL_HEIGHT) return {};
    const int row = y / CELL_HEIGHT;
    const int column = x / CELL_WIDTH;
    const auto action = [](KeyAction a) { return ScreenHit{HIT_ACTION, 0, 0, a}; };
    // The odd rows between the voices hold the step marks and are no cells. Row 10, seven columns
    // right of TRACKER_FIRST_COLUMN, is voice 2, step 2, both counted from 0.
    if (row >= 6 && row < 6 + 2 * VOICE_COUNT && (row - 6) % 2 == 0 &&
        column >= TRACKER_FIRST_COLUMN && column < TRACKER_FIRST_COLUMN + 3 * STEP_COUNT)
        return {HIT_CELL, (row - 6) / 2, (column - TRACKER_FIRST_COLUMN) / 3, ACTION_NONE};
    if (row == 23 && column == 25) return action(ACTION_OCTAVE_DOWN);
    if (row == 23 && column == 47) return action(ACTION_OCTAVE_UP);
    // The number's five columns are split in the middle, at 49.5 cells. That lies inside column
    // 49, which is why x is compared in pixels and not the column.
    if (row == 1 && column >= 47 && column < 47 + int(MEASURE_NUMBER_WIDTH))
        return action(x < (47 * 2 + int(MEASURE_NUMBER_WIDTH)) * CELL_WIDTH / 2
                          ? ACTION_PREVIOUS_MEASURE
                          : ACTION_NEXT_MEASURE);
    const std::vector<MenuKeyLabel> labels = menuKeyLabels(layout);
    for (size_t i = 0; i < labels.size(); ++i) {
        const MenuKeyLabel& label = labels[i];
        if (row != label.row || column < label.column) continue;
        // An entry reaches to the next one on its row, or to the screen's edge.
        int end = TEXT_COLUMNS;
        // On row 3, "New" starts at 61 and reaches to 69, because "Save" starts at 70; "Save" then
        // reaches to the screen's edge.
        for (const MenuKeyLabel& other : labels)
            if (other.row == row && other.column > label.column) end = std::min(end, other.column);
        if (column >= end) continue;
        const MenuKey& key = MENU_KEYS[i];
        const size_t slash = label.text.find('/');
        // The slash itself and the name after the box count for the first action. With a label "
        // A/B " in a 7-cell box at column 61, the slash is at 63, so columns 64 to 67 give the
        // second action.
        const bool second = key.second != ACTION_NONE && slash != std::string::npos &&
                            column < label.column + label.cells &&
                            column > label.column + int(slash);
        return action(second ? key.second : key.first);
    }
    return {};
}

// Gives one label per MENU_KEYS entry, in that order, which screenHit depends on. An action
// without a key shows "-", so a pair still has its slash and both halves.
std::vector<MenuKeyLabel> menuKeyLabels(const KeyLayout& layout) {
    std::vector<MenuKeyLabel> labels;
    auto first = [&](KeyAction action) {
        const std::vector<KeyBinding> keys = actionKeys(layout, action);
        return keys.empty() ? std::string("-") : hintLabel(keys.front());
    };
    for (const MenuKey& key : MENU_KEYS) {
        std::string text = first(key.first);
        if (key.second != ACTION_NONE) text += "/" + first(key.second);
        // Either both blanks fit or none is added: "HOME/END" fills 10 cells as " HOME/END ",
        // while a 9-character text there stays unpadded. Text longer than the box is kept whole
        // here and cut by drawMenuColumn.
        if (int(text.size()) + 2 <= key.cells) text = " " + text + " ";
        labels.push_back({key.row, key.column, key.cells, key.background, text});
    }
    return labels;
}

void drawMenuColumn(Canvas& canvas, const KeyLayout& layout) {
    // Fills columns 60 to 79 on every row first, which also wipes the playing time of an earlier
    // frame and any part of a wide prompt box that reaches in here.
    for (int row = 0; row < TEXT_ROWS; ++row)
        drawText(canvas, row, 60, std::string(TEXT_COLUMNS - 60, ' '), 15, 1);
    drawTexts(canvas, MENU);
    for (const MenuKeyLabel& label : menuKeyLabels(layout))
        drawText(canvas, label.row, label.column, label.text.substr(0, label.cells), 0,
                 label.background);
}

void drawPlayingTime(Canvas& canvas, const ScreenView& view) {
    // Measure numbers count from 1 here; 0 or less means there is nothing to show, and row 24
    // stays blank.
    if (view.playingMeasureNumber <= 0) return;
    const int64_t tenths = std::max<int64_t>(view.playingTenths, 0);
    char text[64];
    // 754 tenths in measure 12 give "PLAY 0012 01:15.4", 17 of the 18 cells. Minutes are not
    // wrapped into hours, so from 100 minutes on they take a third digit.
    std::snprintf(text, sizeof text, "PLAY %04d %02lld:%02d.%d", view.playingMeasureNumber,
                  static_cast<long long>(tenths / 600), static_cast<int>(tenths / 10 % 60),
                  static_cast<int>(tenths % 10));
    // The built-in font has no ":"; the dialog's glyphs have it, in the same style.
    drawDialogText(canvas, 24, 61, text, PLAYING_TIME_WIDTH, 15, 1);
}

// Covers the screen with a title row, HELP_ROWS lines and a hint row at the bottom. drawScreen
// does not call it; without a page it draws nothing.
void drawHelpPage(Canvas& canvas, const ScreenView& view) {
    if (!view.helpPage) return;
    const std::vector<HelpLine>& lines = *view.helpPage;
    constexpr int BG = 1;
    drawDialogText(canvas, 0, 0, " KOPA keys, layout " + std::string(view.layoutName), TEXT_COLUMNS,
                   15, 3);
    for (int row = 0; row < HELP_ROWS; ++row) {
        // The scroll is raised to 0 before it becomes a size_t, as a negative value would turn
        // into a huge index.
        const size_t at = size_t(std::max(view.helpScroll, 0)) + size_t(row);
        // Past the end an empty line is drawn, so a short page still overwrites what stood on
        // those rows.
        const HelpLine line = at < lines.size() ? lines[at] : HelpLine{};
        drawDialogText(canvas, 1 + row, 0, " ", 1, 15, BG);
        if (line.title) {
            drawDialogText(canvas, 1 + row, 1, line.text, TEXT_COLUMNS - 1, 14, BG);
            continue;
        }
        // This field is HELP_KEY_CELLS + 1 wide from column 1, so it ends right where the text's
        // field begins.
        drawDialogText(canvas, 1 + row, 1, line.keys, HELP_KEY_CELLS + 1, 11, BG);
        drawDialogText(canvas, 1 + row, 2 + HELP_KEY_CELLS, line.text, HELP_TEXT_CELLS, 15, BG);
    }
    std::string hint = " ";
    if (view.keyLayout) {
        auto keyOf = [&](KeyAction action) {
            const std::vector<KeyBinding> keys = actionKeys(*view.keyLayout, action);
            return keys.empty() ? std::string("-") : bindingName(keys.front());
        };
        std::string closing;
        // Unlike the scroll keys, of which only the first is named, closing lists all its keys,
        // joined by " or ".
        for (const KeyBinding& key : actionKeys(*view.keyLayout, ACTION_HELP_CLOSE))
            closing += (closing.empty() ? "" : " or ") + bindingName(key);
        hint += keyOf(ACTION_HELP_UP) + " " + keyOf(ACTION_HELP_DOWN) + " " +
                keyOf(ACTION_HELP_PAGE_UP) + " " + keyOf(ACTION_HELP_PAGE_DOWN) + " scroll, " +
                closing + " closes";
    }
    const int shownLast =
        std::min<int>(int(lines.size()), std::max(view.helpScroll, 0) + HELP_ROWS);
    hint += "   lines " + std::to_string(std::max(view.helpScroll, 0) + 1) + "-" +
            std::to_string(shownLast) + " of " + std::to_string(lines.size());
    drawDialogText(canvas, TEXT_ROWS - 1, 0, hint, TEXT_COLUMNS, 0, 7);
}

// The menu column must come before the playing time, whose row it blanks. The layout falls back to
// writtenLayout() as in drawLeftArea, so both sides name the same keys.
void drawScreen(Canvas& canvas, const ScreenView& view) {
    drawLeftArea(canvas, view);
    drawPromptBox(canvas, view);
    drawMenuColumn(canvas, view.keyLayout ? *view.keyLayout : writtenLayout());
    drawPlayingTime(canvas, view);
}
