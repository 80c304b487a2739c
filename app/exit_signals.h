// SIGTERM, SIGINT and SIGHUP end the program in order: the handler only notes the signal, the
// main loop sees the note after its next frame and ends as if the window had been closed (so
// unsaved work is kept and every file write is finished first), and then the signal is raised
// again with its default action, so the process ends the way its sender expects.
#pragma once

// Installs the handlers; they own these signals from then on.
void installExitSignalHandlers();

// The signal received, or 0.
int exitSignalReceived();

// Ends the process by the signal received, under its default action; returns when there was
// none.
void raiseExitSignalAgain();
