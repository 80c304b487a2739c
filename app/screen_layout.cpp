#include "app/screen_layout.h"

#include <algorithm>
#include <cstdio>
#include <string>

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
constexpr size_t CURRENT_VALUE_WIDTH = 5;
// Columns 61 to 78 of the menu column.
constexpr int PLAYING_TIME_WIDTH = 18;

struct PlacedText {
    int row;
    int column;
    const char* text;
    int foreground;
    int background;
};

constexpr PlacedText KEYBOARD_HELP[] = {
    {17, 2, " * * IMPORTANT! * * ", 12, 8}, {18, 2, "  press these keys  ", 12, 8},
    {19, 2, " 4  5    7  8  9    ", 0, 15}, {20, 2, "e  r  t y  u  i  o p", 15, 0},
    {21, 2, " to get these notes ", 12, 8}, {22, 2, " C# D#   F# G# A#   ", 0, 15},
    {23, 2, "C  D  E F  G  A  B C", 15, 0},
};

constexpr PlacedText OTHER_HELP[] = {
    {17, 26, " 0 1 2 3  x  .  h  j  k  v   m   ", 15, 0},
    {18, 26, "---------------------------------", 1, 0},
    {19, 26, "  DRUMS   xx ", 7, 0},
    {19, 39, ".. ", 10, 0},
    {19, 42, "SQ ST TR v## m## ", 2, 0},
};

constexpr PlacedText MENU[] = {
    {1, 62, "-- KOPA --------", 15, 1},
    {3, 61, " N ", 0, 7},
    {3, 65, "New", 15, 1},
    {4, 61, " L ", 0, 3},
    {4, 65, "Load", 15, 1},
    {3, 70, " S ", 0, 3},
    {3, 74, "Save", 15, 1},
    {4, 70, " Q ", 0, 7},
    {4, 74, "Quit", 15, 1},
    {6, 62, "-- MEASURE -----", 15, 1},
    {8, 61, " HOME/END ", 0, 7},
    {9, 63, "Start/End of", 15, 1},
    {10, 61, " PGUP/PGDN ", 0, 3},
    {11, 63, "Previous/Next", 15, 1},
    {12, 61, " INSERT/DELETE ", 0, 7},
    {13, 63, "Add/Remove", 15, 1},
    {14, 61, " F5/F7 ", 0, 3},
    {15, 63, "Copy/Paste", 15, 1},
    {17, 62, "-- TRACK ------", 15, 1},
    {19, 61, " F1 ", 0, 7},
    {19, 66, "Play Measure", 15, 1},
    {20, 61, " F2 ", 0, 3},
    {20, 66, "Play Track", 15, 1},
    {21, 61, " F3 ", 0, 7},
    {21, 66, "Name Track", 15, 1},
    {22, 61, " F4 ", 0, 3},
    {22, 66, "JAMM Mode", 15, 1},
    {23, 61, " F10 ", 0, 7},
    {23, 67, "Track 2 WAV", 15, 1},
};

template <size_t N> void drawTexts(Canvas& canvas, const PlacedText (&texts)[N]) {
    for (const PlacedText& t : texts)
        drawText(canvas, t.row, t.column, t.text, t.foreground, t.background);
}

// printf of one int into a text cut to `width` characters.
std::string formatted(const char* format, int32_t value, size_t width) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return std::string(text).substr(0, width);
}

const Measure& emptyMeasure() {
    static const Measure empty{};
    return empty;
}

} // namespace

void drawLeftArea(Canvas& canvas, const ScreenView& view) {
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
    for (int voice = 0; voice < VOICE_COUNT; ++voice) {
        const int row = 6 + 2 * voice;
        drawText(canvas, row, 2, VOICE_LABELS[voice], 10, 2);
        drawVoiceRow(canvas, row, measure, voice, view.cursorVoice, view.cursorStep,
                     TRACKER_LAST_COLUMN);
        drawStepMark(canvas, row + 1, view.playheadSteps[voice]);
    }

    drawPanel(canvas, 0, 16, 24, 9, "Keyboard Inputs", 0, 8);
    drawTexts(canvas, KEYBOARD_HELP);

    drawPanel(canvas, 25, 16, 35, 5, "Drum & Other Inputs", 13, 5);
    drawTexts(canvas, OTHER_HELP);

    drawPanel(canvas, 25, 22, 23, 3, "Current Octave", 12, 4);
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
    return "";
}

bool promptBoxShown(EditMode mode) {
    return mode == MODE_NUMBER || mode == MODE_TEXT || mode == MODE_CONFIRM || mode == MODE_JAMM;
}

PromptBoxPlacement promptBoxPlacement(int titleLength, int entryTextLength) {
    const int64_t width = std::max<int64_t>(int64_t{entryTextLength} + 4, int64_t{titleLength} + 4);
    int64_t column = 30 - width / 2;
    int64_t clampedWidth = width;
    // A box wider than the screen allows would start left of column 0: it then spans all 80
    // columns and the text is cut to the 76 inside the frame.
    if (column < 0) {
        column = 0;
        clampedWidth = std::min<int64_t>(width, TEXT_COLUMNS);
    }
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
    drawText(canvas, 11, box.column + 2, view.entryText.substr(0, box.textLength), 15, 1);
}

void drawMenuColumn(Canvas& canvas) {
    for (int row = 0; row < TEXT_ROWS; ++row)
        for (int column = 60; column < TEXT_COLUMNS; ++column)
            drawText(canvas, row, column, " ", 15, 1);
    drawTexts(canvas, MENU);
}

void drawPlayingTime(Canvas& canvas, const ScreenView& view) {
    if (view.playingMeasureNumber <= 0) return;
    const int64_t tenths = std::max<int64_t>(view.playingTenths, 0);
    char text[64];
    std::snprintf(text, sizeof text, "PLAY %04d %02lld:%02d.%d", view.playingMeasureNumber,
                  static_cast<long long>(tenths / 600), static_cast<int>(tenths / 10 % 60),
                  static_cast<int>(tenths % 10));
    // The built-in font has no ":"; the dialog's glyphs have it, in the same style.
    drawDialogText(canvas, 24, 61, text, PLAYING_TIME_WIDTH, 15, 1);
}

void drawHelpPage(Canvas& canvas, const ScreenView& view) {
    if (!view.helpPage) return;
    const std::vector<HelpLine>& lines = *view.helpPage;
    constexpr int BG = 1;
    drawDialogText(canvas, 0, 0, " KOPA keys, layout " + std::string(view.layoutName), TEXT_COLUMNS,
                   15, 3);
    for (int row = 0; row < HELP_ROWS; ++row) {
        const size_t at = size_t(std::max(view.helpScroll, 0)) + size_t(row);
        const HelpLine line = at < lines.size() ? lines[at] : HelpLine{};
        drawDialogText(canvas, 1 + row, 0, " ", 1, 15, BG);
        if (line.title) {
            drawDialogText(canvas, 1 + row, 1, line.text, TEXT_COLUMNS - 1, 14, BG);
            continue;
        }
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

void drawScreen(Canvas& canvas, const ScreenView& view) {
    drawLeftArea(canvas, view);
    drawPromptBox(canvas, view);
    drawMenuColumn(canvas);
    drawPlayingTime(canvas, view);
}
