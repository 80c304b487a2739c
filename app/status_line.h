// The status line: row 15, columns 0 to 59, the black row between the tracker view and the
// panels. It shows the latest StatusMessage; with nothing to say it stays black, as the screen
// has it without one. A message too long for the row takes the rows below it too (over the
// panels' tops) until it goes.
//
// How long a message stays: an information until the next key after it; an error until the
// next key or ERROR_SHOWN_FOR after it first showed, whichever is later. Time comes from the
// caller, so tests can step it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "edit/status.h"
#include "gfx/draw.h"

using StatusClock = std::chrono::steady_clock;

constexpr auto ERROR_SHOWN_FOR = std::chrono::seconds(10);
constexpr int STATUS_ROW = 15;
constexpr int STATUS_CELLS = 60;
// Rows 15 to 17: enough for the longest reason the program gives, with the file's name cut short.
constexpr int STATUS_MAX_ROWS = 3;
// Errors in the warning red, information in the grey of the help texts, both on black.
constexpr int STATUS_ERROR_FG = 12;
constexpr int STATUS_INFO_FG = 7;
constexpr int STATUS_BG = 0;

// What the application knows of the message on show: which one (by serial), since when, and
// whether a key came after it.
struct StatusTiming {
    uint64_t serial = 0;
    StatusClock::time_point shownSince{};
    bool keySince = false;
};

// A key arrived (before it is handled): the message showing now has been seen. Shift, Control
// and Alt alone do not count.
void noteStatusKey(const StatusMessage& status, StatusTiming& timing, int key,
                   StatusClock::time_point now);
// Once a pass: starts the clock of a new message and clears one whose time is up.
void expireStatus(StatusMessage& status, StatusTiming& timing, StatusClock::time_point now);

// The rows the message is drawn in, from row 15 down, each of at most STATUS_CELLS cells, broken
// between words where it can be. The reason a message gives always shows whole: where the text
// does not fit one row, the file's name is shortened first (folders left out from the start as
// ".../songs/bad.ptf", then the base name alone, then the base name cut from its start down to
// "..." and its last 12 cells); only when that is not enough does the message take the next row,
// where the name may be longer again. A text that even so needs more than STATUS_MAX_ROWS rows
// keeps the rest in its last row, which is cut at its end when drawn.
std::vector<std::string> statusLineRows(const StatusMessage& status, const FallbackFont* font);

// Draws the message's rows, columns 0 to 59, or row 15 black when there is none.
void drawStatusLine(Canvas& canvas, const StatusMessage& status);
