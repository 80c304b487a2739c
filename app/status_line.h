// The status line: row 15, columns 0 to 59, the black row between the tracker view and the
// panels. It shows the latest StatusMessage; with nothing to say it stays black, as the screen
// has it without one.
//
// How long a message stays: an information until the next key after it; an error until the
// next key or ERROR_SHOWN_FOR after it first showed, whichever is later. Time comes from the
// caller, so tests can step it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "edit/status.h"
#include "gfx/draw.h"

using StatusClock = std::chrono::steady_clock;

constexpr auto ERROR_SHOWN_FOR = std::chrono::seconds(10);
constexpr int STATUS_ROW = 15;
constexpr int STATUS_CELLS = 60;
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

// A key arrived (before it is handled): the message showing now has been seen. Shift and Control
// alone do not count.
void noteStatusKey(const StatusMessage& status, StatusTiming& timing, int key,
                   StatusClock::time_point now);
// Once a pass: starts the clock of a new message and clears one whose time is up.
void expireStatus(StatusMessage& status, StatusTiming& timing, StatusClock::time_point now);

// The text as the line shows it: a long path cut from its start with "..." in front of what is
// left of it, so that the whole fits STATUS_CELLS cells; where the rest of the line is too long
// even for that, the path keeps its last 12 cells and the line is cut at its end when drawn.
std::string statusLineText(const StatusMessage& status, const FallbackFont* font);

// Draws row 15, columns 0 to 59: the message, or black cells when there is none.
void drawStatusLine(Canvas& canvas, const StatusMessage& status);
