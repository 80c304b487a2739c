// One voice of one measure as sixteen three-column cells.
#pragma once

#include <climits>

#include "gfx/draw.h"
#include "song/song.h"

// First text column of step 0; step s starts at column 10 + 3 * s.
constexpr int TRACKER_FIRST_COLUMN = 10;
// Texts of more than three characters run into the next cell, which covers them; in the screen
// layout step 15's overflow is cut after this column, the last inside the tracker panel's
// frame, so values loaded from a file ("v-32768") never reach the border or the menu column.
constexpr int TRACKER_LAST_COLUMN = 58;

// Draws cell (voice, s) of `measure` for s = 0..15 on text row `row`. The cursor cell
// (cursorVoice, cursorStep) gets background 8, the others 0. Cells whose command draws nothing
// (a drum or waveform value out of range, unknown codes) keep what was there before. Nothing is
// drawn past `lastColumn`.
void drawVoiceRow(Canvas& canvas, int row, const Measure& measure, int voice, int cursorVoice,
                  int cursorStep, int lastColumn = INT_MAX);

// The playhead: step `step`'s three columns on text row `row` (the blank row under a voice's
// row) get background 15. A step outside 0 to 15 marks nothing.
void drawStepMark(Canvas& canvas, int row, int step);

// The text and foreground colour a cell is drawn with; `drawn` false when nothing is drawn.
// `step` matters only for an empty cell (beats on steps 0, 4, 8 and 12).
struct CellLook {
    bool drawn;
    char text[16];
    int foreground;
};
CellLook cellLook(const Cell& cell, int step);

// Colour of a note of octave `octave` (value / 12): 6 for octave 0, octave + 8 for 1 to 6, and
// 15 (white) for any octave above 6, such as the upper C shown C7. A delayed note takes that
// colour minus 8, plus 16 if negative; so octaves above 6 are dimmed to 7 (grey).
int noteColour(int octave, bool delayed);
