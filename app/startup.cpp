#include "app/startup.h"

#include <algorithm>
#include <cstdio>

#include "app/tracker_app.h"
#include "edit/key_table.h"
#include "io/console_text.h"
#include "song/ptf.h"

// The application writes every status message to the console as well.
void tell(TrackerApp& app, StatusKind kind, const std::string& line) {
    postStatus(app.status, kind, line);
}

std::vector<LeftoverCopy> leftoverCopies(const RecoveryKeeper& keeper, EarlierRuns earlier) {
    const bool ask = earlier == EarlierRuns::ProgramsThatEnded;
    std::vector<LeftoverCopy> copies = findLeftoverCopies(keeper.folder(), ask, keeper.path());
    if (keeper.fallbackFolder().empty()) return copies;
    for (LeftoverCopy& copy :
         findLeftoverCopies(keeper.fallbackFolder(), ask, keeper.fallbackPath()))
        copies.push_back(std::move(copy));
    std::stable_sort(
        copies.begin(), copies.end(),
        [](const LeftoverCopy& a, const LeftoverCopy& b) { return a.writtenAt < b.writtenAt; });
    return copies;
}

namespace {

// The index of the newest copy that loads, or -1; each newer one is skipped with a line. Tried
// apart from the editor's load, which would put a failure on the line as if the user had asked
// for that very file.
int newestLoadable(TrackerApp& app, const std::vector<LeftoverCopy>& copies) {
    for (int i = static_cast<int>(copies.size()) - 1; i >= 0; --i) {
        Song probe;
        std::string reason;
        if (readSongFile(probe, copies[i].path, reason)) return i;
        tell(app, STATUS_ERROR,
             "skipped unsaved work from " + writtenAtText(copies[i]) + " in " + copies[i].path +
                 ": " + reason);
    }
    return -1;
}

bool openCopy(TrackerApp& app, RecoveryKeeper& keeper, const std::vector<LeftoverCopy>& copies,
              int chosen) {
    if (chosen < 0) {
        tell(app, STATUS_INFO,
             (copies.empty() ? "no unsaved work to recover in "
                             : "no unsaved work that can be loaded in ") +
                 keeper.folder());
        return false;
    }
    const LeftoverCopy& copy = copies[chosen];
    if (!app.loadFile(copy.path)) return false;
    app.beginHistory(true);
    std::string reason;
    if (!keeper.adopt(copy.path, app.contentRevision(), reason))
        tell(app, STATUS_ERROR, "cannot take over " + copy.path + ": " + reason);
    tell(app, STATUS_INFO, "recovered unsaved work from " + writtenAtText(copy));
    return true;
}

} // namespace

bool recoverNewestCopy(TrackerApp& app, RecoveryKeeper& keeper, EarlierRuns earlier) {
    const std::vector<LeftoverCopy> copies = leftoverCopies(keeper, earlier);
    return openCopy(app, keeper, copies, newestLoadable(app, copies));
}

bool startSession(TrackerApp& app, RecoveryKeeper* keeper, const StartRequest& request,
                  EarlierRuns earlier) {
    bool opened = true;
    if (!request.recover && !request.songPath.empty()) opened = app.openAtStart(request.songPath);
    if (!keeper) return opened;
    const std::vector<LeftoverCopy> copies = leftoverCopies(*keeper, earlier);
    const int chosen = request.recover ? newestLoadable(app, copies) : -1;
    // Every other copy is announced before the recovery's own line, which stays on the screen.
    // Without --recover the newest copy comes last, with the key that opens it as --recover
    // would; the key works while that line stands.
    const int count = static_cast<int>(copies.size());
    const std::string key = app.recoveryKeyName();
    for (int i = 0; i < count; ++i) {
        if (i == chosen) continue;
        const bool offered = !request.recover && i == count - 1 && !key.empty();
        tell(app, STATUS_INFO,
             leftoverLine(copies[i]) + (offered ? " (" + key + " opens it)" : ""));
    }
    if (request.recover)
        openCopy(app, *keeper, copies, chosen);
    else if (count > 0)
        app.offerRecoveryKey([&app, keeper, earlier] { recoverNewestCopy(app, *keeper, earlier); });
    return opened;
}
