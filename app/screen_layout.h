// The fixed screen: song title and measure counter, tracker view, help and status panels, the
// prompt box, and the menu column of keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "edit/help_page.h"
#include "edit/modes.h"
#include "gfx/draw.h"
#include "song/song.h"

// What the screen shows, read at drawing time. The strings and the measure are borrowed and must
// outlive the drawing call.
struct ScreenView {
    std::string_view songName;
    int32_t measureNumber = 1; // effectiveMeasure() + 1
    int32_t measureCount = 1;
    const Measure* measure = nullptr; // the measure effectiveMeasure() names; null shows it empty
    int32_t cursorVoice = 0;
    int32_t cursorStep = 0;
    int32_t octave = 3;
    int32_t currentVolume = 0;
    int32_t currentTempo = 0;
    EditMode editMode = MODE_EDIT;
    PendingAction pendingAction = ACT_NONE;
    std::string_view entryText;
    // The step each voice is heard at in the shown measure, marked under its row; -1: no mark.
    int32_t playheadSteps[VOICE_COUNT] = {-1, -1, -1, -1};
    // Voices not heard (F9, Shift+F9), bit v for voice v: labelled "Muted N" in grey.
    uint8_t mutedVoices = 0;
    // While the edited song is heard: its measure number (index + 1) and tenths of a second
    // since it started; 0 and 0 otherwise.
    int32_t playingMeasureNumber = 0;
    int64_t playingTenths = 0;
    // The marked block: its cells in the shown measure (bit voice * 16 + step), and a line that
    // says where it lies and how much of it the measures before and after hold; empty without.
    uint64_t blockCells = 0;
    std::string blockText;
    // The help page over the whole screen while it is open: its lines from helpScroll on, and
    // the keys that scroll and close it.
    const std::vector<HelpLine>* helpPage = nullptr;
    int32_t helpScroll = 0;
    std::string_view layoutName;
    const KeyLayout* keyLayout = nullptr;
};

// Columns 0 to 59, from the "Track Title" panel to the "Current" panel. The
// song name is cut to the 42 characters that fit its panel; " v%02i " and " m%02i " of wider
// values are cut at the edge of the "Current" panel.
void drawLeftArea(Canvas& canvas, const ScreenView& view);

// The prompt box over the tracker view, drawn only in MODE_NUMBER, MODE_TEXT,
// MODE_CONFIRM and MODE_JAMM. An entry text too long for the screen gets a box as wide as the
// screen, with the text cut to fit.
void drawPromptBox(Canvas& canvas, const ScreenView& view);

// Columns 60 to 79, background and key menu, with the layout's keys.
void drawMenuColumn(Canvas& canvas, const KeyLayout& layout = writtenLayout());

// A key as the screen's hints name it: "N", "F5", "PGUP", "ESC", "C+Z", "A+N", "S+F1", "?".
std::string hintLabel(const KeyBinding& binding);

// The key boxes of the menu column for a layout: where each stands, the cells it has before its
// name, its colour and what it reads.
struct MenuKeyLabel {
    int row;
    int column;
    int cells;
    int background;
    std::string text;
};
std::vector<MenuKeyLabel> menuKeyLabels(const KeyLayout& layout);

// Row 24 of the menu column while the edited song plays: "PLAY 0003 00:12.4" (measure number,
// minutes, seconds and tenths) in columns 61 to 78, a longer text cut there with the cut mark.
// Nothing otherwise.
void drawPlayingTime(Canvas& canvas, const ScreenView& view);

// The help page, over all 80 x 25 cells (the status line too, so it comes last): a title row,
// HELP_ROWS rows of the page from view.helpScroll on, and a row that says how to scroll and
// close it. Nothing without a page.
void drawHelpPage(Canvas& canvas, const ScreenView& view);

// The four in this order: the whole screen but the status line, which no part of it covers.
void drawScreen(Canvas& canvas, const ScreenView& view);

// What a click on frame pixel (x, y) of the editing screen points at: a cell of the tracker
// view, or something whose key it does (the octave's - and +, the measure number's halves for
// the measure before and after, a key of the menu column: a box of two keys by its halves, the
// name after it as the first).
enum ScreenHitKind : uint8_t { HIT_NONE, HIT_CELL, HIT_ACTION };
struct ScreenHit {
    ScreenHitKind kind = HIT_NONE;
    int voice = 0; // HIT_CELL
    int step = 0;
    KeyAction action = ACTION_NONE; // HIT_ACTION
    bool operator==(const ScreenHit&) const = default;
};
ScreenHit screenHit(int x, int y, const KeyLayout& layout = writtenLayout());

// The prompt box's title for an action ("Volume", "Confirm y/n", "Live JAMM mode" for ACT_NONE
// ...); empty for the file actions and unknown values.
std::string_view promptTitle(PendingAction action);

bool promptBoxShown(EditMode mode);

// Where the prompt box stands: left column and width in cells (rows 10 to 12), and how many
// characters of the entry text are drawn.
struct PromptBoxPlacement {
    int column;
    int width;
    int textLength;
};
PromptBoxPlacement promptBoxPlacement(int titleLength, int entryTextLength);
