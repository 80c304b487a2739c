// The start of a session, the same for the desktop program, the page and kopa-cli: the song to
// begin with (one named on the command line, or the newest unsaved work an earlier run left),
// the lines that announce the rest of that work, and `tell`, through which each line reaches
// the console and the status line.
#pragma once

#include <string>
#include <vector>

#include "app/recovery.h"
#include "edit/status.h"

class TrackerApp;

// Which copies in the recovery folders count as left by earlier runs: on the desktop those whose
// programs no longer run; in a page, which cannot ask about processes, every copy but its own.
enum class EarlierRuns { ProgramsThatEnded, AllButOwn };

struct StartRequest {
    std::string songPath; // opened as `kopa SONG.ptf` opens it; empty for a new song
    bool recover = false; // open the newest unsaved work instead (kopa --recover)
};

// One line for the user: on the status line, and so on the console (errors on stderr, the rest
// on the application's `console`, what would hide or reorder characters replaced).
void tell(TrackerApp& app, StatusKind kind, const std::string& line);

// The copies earlier runs left in the keeper's folder and its fallback folder, oldest first.
std::vector<LeftoverCopy> leftoverCopies(const RecoveryKeeper& keeper, EarlierRuns earlier);

// What --recover does, also at any later moment: opens the newest left over copy that loads
// as the edited song (as one that holds unsaved changes) and makes its file the keeper's own.
// Each newer copy that cannot be loaded is skipped with a line saying which and why, and stays
// where it is. Tells what was recovered, or that there was nothing to recover; answers whether
// a copy was opened.
bool recoverNewestCopy(TrackerApp& app, RecoveryKeeper& keeper, EarlierRuns earlier);

// Opens what `request` asks for, then announces every copy still left over; without --recover
// the newest one's line names TrackerApp::RECOVER_KEY, which opens it while the line stands (the
// keeper must then live as long as the session). Without a keeper (kopa-cli) only the song is
// opened. Answers false when the song named could not be loaded
// (the load has said why).
bool startSession(TrackerApp& app, RecoveryKeeper* keeper, const StartRequest& request,
                  EarlierRuns earlier);
