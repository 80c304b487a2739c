// SIGTERM, SIGINT and SIGHUP end the program in order: the handler only notes the signal, the
// main loop sees the note after its next frame and ends as if the window had been closed (so
// unsaved work is kept and every file write is finished first), and then the signal is raised
// again with its default action, so the process ends the way its sender expects.
//
// Whatever the program waits for meanwhile (a disk or a sound server that does not answer, a
// file whose read blocks), it ends within EXIT_GRACE of the signal: a watchdog thread wakes the
// main loop at once and, should the process still run when the grace is up, ends it by the
// signal's default action.
#pragma once

#include <chrono>

constexpr auto EXIT_GRACE = std::chrono::milliseconds(900);

// Installs the handlers and starts the watchdog; they own these signals from then on.
void installExitSignalHandlers();

// Called on the watchdog's thread as soon as a signal came, so that a main loop waiting for
// events sees it at once; it must be safe to call from any thread (Display::wake is).
void setExitSignalWaker(void (*wake)(void*), void* context);

// The signal received, or 0.
int exitSignalReceived();

// Ends the process by the signal received, under its default action; returns when there was
// none.
void raiseExitSignalAgain();
