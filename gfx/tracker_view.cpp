/*
 * Turns the cells of a measure into short coloured texts and draws them as one row per voice,
 * three text columns to a step. cellLook chooses text and foreground from a cell's type and value,
 * and drawVoiceRow places the result, adds the cursor background and cuts it at the last column.
 * Cells without a look leave the screen as it was.
 */
#include "gfx/tracker_view.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* NOTE_NAMES[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                        "F#", "G",  "G#", "A",  "A#", "B"};
constexpr const char* DRUM_TEXTS[4] = {"BD ", "SD ", "HH ", "CP "};
constexpr const char* WAVEFORM_TEXTS[3] = {"ST ", "SQ ", "TR "};

CellLook fixedText(const char* text, int foreground) {
    CellLook look{true, {}, foreground};
    // The text starts all zero and its last byte is not copied to, so it stays terminated.
    std::strncpy(look.text, text, sizeof look.text - 1);
    return look;
}

// What "%02i" makes of a value: at least two characters, a single digit after a 0.
void putNumber(char*& at, int value) {
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    // 7 becomes "07", while 12 and -5 already have two characters and get no zero.
    if (end.ptr - digits < 2) *at++ = '0';
    for (const char* d = digits; d < end.ptr; ++d)
        *at++ = *d;
}

CellLook numberText(char letter, int value) {
    CellLook look{true, {}, 10};
    char* at = look.text;
    *at++ = letter;
    // The text is not cut to three columns: 120 after 'm' gives "m120", whose fourth character
    // lies in the next step's first column.
    putNumber(at, value);
    return look;
}

// A note is drawn over a cleared cell, so its text is padded to the cell's three columns. A
// negative value (only a file can hold one) has no name: it shows "??".
CellLook noteText(int value, bool delayed) {
    CellLook look{true, {}, 0};
    if (value < 0) {
        look.foreground = noteColour(-1, delayed);
        std::strcpy(look.text, "?? ");
        return look;
    }
    // 30 gives octave 2 and remainder 6, shown as "F#2"; 24 gives "C2" and one space of padding.
    const int octave = value / 12;
    look.foreground = noteColour(octave, delayed);
    char* at = look.text;
    for (const char* n = NOTE_NAMES[value % 12]; *n; ++n)
        *at++ = *n;
    const std::to_chars_result end = std::to_chars(at, look.text + sizeof look.text - 1, octave);
    at = end.ptr;
    while (at < look.text + 3)
        *at++ = ' ';
    return look;
}

} // namespace

int noteColour(int octave, bool delayed) {
    int colour = 15;
    if (octave == 0)
        colour = 6;
    else if (octave >= 1 && octave <= 6)
        colour = octave + 8;
    // A delayed note moves eight palette places back, wrapping below 0: octave 3 goes from 11 to
    // 3, octave 0 from 6 to -2 and so to 14. Octaves outside 0 to 6 go from 15 to 7.
    if (delayed) {
        colour -= 8;
        if (colour < 0) colour += 16;
    }
    return colour;
}

CellLook cellLook(const Cell& cell, int step) {
    const int value = cell.value;
    switch (cell.type) {
    case CMD_EMPTY:
        return fixedText(".. ", step % 4 == 0 ? 10 : 2);
    case CMD_DRUM:
        // Drum values count from 1, the table from 0. A value outside 1 to 4 falls through to the
        // look that is not drawn.
        if (value >= 1 && value <= 4) return fixedText(DRUM_TEXTS[value - 1], 7);
        break;
    case CMD_TEMPO:
        return numberText('m', value);
    case CMD_VOLUME:
        return numberText('v', value);
    case CMD_NOTE:
        return noteText(value, false);
    case CMD_NOTE_OFF:
        return fixedText("xx ", 7);
    case CMD_NOTE_DELAYED:
        return noteText(value, true);
    case CMD_WAVEFORM:
        if (value >= 0 && value <= 2) return fixedText(WAVEFORM_TEXTS[value], 2);
        break;
    case CMD_DECAY:
        return numberText('V', value);
    case CMD_SWING:
        return numberText('M', value);
    default:
        break;
    }
    return CellLook{false, {}, 0};
}

void drawVoiceRow(Canvas& canvas, int row, const Measure& measure, int voice, int cursorVoice,
                  int cursorStep, int lastColumn) {
    if (voice < 0 || voice >= VOICE_COUNT) return;
    for (int s = 0; s < STEP_COUNT; ++s) {
        const CellLook look = cellLook(measure.at(voice, s), s);
        // Skipping comes before the cursor test, so a cell without a look shows no cursor
        // background either.
        if (!look.drawn) continue;
        const int column = TRACKER_FIRST_COLUMN + 3 * s;
        // Columns only grow with the step, so no later step can fit. This also keeps `room` at 1
        // or more: with column 78 and last column 79 it is 2, and "BD " is cut to "BD".
        if (column > lastColumn) break;
        const size_t room = static_cast<size_t>(lastColumn - column) + 1;
        const std::string_view text(look.text, std::min(std::strlen(look.text), room));
        const int background = voice == cursorVoice && s == cursorStep ? 8 : 0;
        drawText(canvas, row, column, text, look.foreground, background);
    }
}

void drawStepMark(Canvas& canvas, int row, int step) {
    if (step < 0 || step >= STEP_COUNT) return;
    // Foreground and background are both 15, so the three blanks come out as a solid white block.
    drawText(canvas, row, TRACKER_FIRST_COLUMN + 3 * step, "   ", 15, 15);
}
