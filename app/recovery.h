// Unsaved work kept safe: while the song holds unsaved changes, a copy of it lives in the
// recovery folder ($XDG_STATE_HOME/kopa/recovery, by default ~/.local/state/kopa/recovery), one
// file per running program, named after the program's start time and process id. The copy is
// written at most a delay after the first change it does not hold yet, brought up to date when
// the program ends with changes, and removed once the song has none (saved, undone, a new
// track) or the user confirmed that they may be lost. A copy whose program no longer runs is
// left over work, announced at the next start and opened by `kopa --recover`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class Editor;

using RecoveryClock = std::chrono::steady_clock;

// The default delay, and the environment variable that sets another (in seconds, for tests).
constexpr std::chrono::seconds AUTOSAVE_DELAY{10};
constexpr const char* AUTOSAVE_DELAY_VARIABLE = "KOPA_AUTOSAVE_SECONDS";

// The recovery folder for this user; empty when neither XDG_STATE_HOME nor a home folder is
// known.
std::string recoveryFolder();

// AUTOSAVE_DELAY, or the variable's value when it holds a number of seconds.
RecoveryClock::duration autosaveDelay();

// Who wrote a copy: the program's start time (seconds since the epoch) and process id.
struct CopyOwner {
    int64_t startTime = 0;
    int pid = 0;
};

// "kopa-20261222T093112Z-4242.ptf" for a program started 2026-12-22 09:31:12 UTC as pid 4242.
std::string copyFileName(const CopyOwner& owner);
std::optional<CopyOwner> parseCopyFileName(const std::string& name);

// This process, as the name of its copy gives it.
CopyOwner thisProgram();
// Whether that program still runs: its process exists and started when the name says.
bool isRunning(const CopyOwner& owner);

struct LeftoverCopy {
    std::string path;
    std::time_t writtenAt = 0; // when the work was last written
};

// The copies in `folder` whose programs no longer run, oldest first, leaving out the file
// `own`. Without `askProcesses` (a browser page, where every page has the same process id and
// no other can be looked at) every copy but `own` counts as left over.
std::vector<LeftoverCopy> findLeftoverCopies(const std::string& folder, bool askProcesses = true,
                                             const std::string& own = std::string());

// "2026-12-22 10:31": the local time of the last write.
std::string writtenAtText(const LeftoverCopy& copy);
// "unsaved work from 2026-12-22 10:31 kept in PATH".
std::string leftoverLine(const LeftoverCopy& copy);

// Keeps this program's copy. update() runs on the main thread after every frame; the encoding
// is done there (a few milliseconds for a very long song), the file work on a thread of its own
// so the window never waits for the disk, or, with ownThread false (a host without threads, a
// browser page), on the caller's thread right away.
//
// A copy counts as kept only once it is written. A write that fails is tried once more, then
// made in the fallback folder (when there is one); the copy that was written last stays where it
// is until a newer one is written. A failed write is tried again a delay later.
class RecoveryKeeper {
  public:
    RecoveryKeeper(std::string folder, RecoveryClock::duration delay, CopyOwner owner,
                   bool ownThread = true, std::string fallbackFolder = std::string());
    ~RecoveryKeeper();
    RecoveryKeeper(const RecoveryKeeper&) = delete;
    RecoveryKeeper& operator=(const RecoveryKeeper&) = delete;

    // Writes the copy once the first change it lacks is `delay` old; removes it when the song
    // has no unsaved changes. Where the work went when that is not the recovery folder, and a
    // failed write, are posted on the status line, each once.
    void update(Editor& editor, RecoveryClock::time_point now);
    // When update next has something to do by time alone, `now` being the time of the last
    // update: the copy's write, a failed write's retry, or at once (a removal, a trouble to
    // post, a change update has not seen). None while the copy is as it should be. While the
    // worker writes, a little later, to look again.
    std::optional<RecoveryClock::time_point> nextDeadline(const Editor& editor,
                                                          RecoveryClock::time_point now);
    // The program ends: with unsaved changes, and unless the user let them go, the copy is
    // brought up to date; otherwise it is removed. Returns when the file work is done, after the
    // last console line: "unsaved work kept in PATH", or why the changes could not be kept.
    // Answers false when unsaved changes are lost.
    bool finish(const Editor& editor, bool changesLetGo);
    // A left over copy becomes this program's own (renamed, so there is never a moment without
    // one); the editor holds its song and `revision` is the editor's content revision then.
    bool adopt(const std::string& leftover, uint64_t revision, std::string& reason);

    const std::string& folder() const { return folder_; }
    const std::string& fallbackFolder() const { return fallbackFolder_; }
    const std::string& path() const { return path_; }
    const std::string& fallbackPath() const { return fallbackPath_; }
    bool finished() const { return finished_; }
    // Where the newest copy written lives: path(), the same name in the fallback folder, or
    // empty while there is none.
    std::string keptIn();

  private:
    struct Job {
        bool remove = false;
        std::vector<uint8_t> bytes;
        uint64_t revision = 0;
        uint64_t serial = 0;
    };
    // What the worker has done, as the main thread reads it.
    struct Outcome {
        std::string keptIn;
        uint64_t keptRevision = 0;
        uint64_t doneSerial = 0;
        std::string primaryError;  // why the last write failed in the folder, or empty
        std::string fallbackError; // why it failed in the fallback folder too, or empty
    };
    void post(Job job);
    void waitIdle();
    void run();
    void write(const Job& job);
    Outcome outcome();
    // The line for the outcome of the last write when it did not go to the folder; empty when
    // it did.
    std::string trouble(const Outcome& done) const;

    std::string folder_;
    std::string fallbackFolder_;
    std::string path_;
    std::string fallbackPath_;
    RecoveryClock::duration delay_;
    bool finished_ = false;
    // Main thread only.
    uint64_t postSerial_ = 0;     // the last job posted
    uint64_t postedRevision_ = 0; // the revision of the last write posted
    bool writePosted_ = false;    // a write was posted since the last removal
    bool removePosted_ = false;   // the last job posted is a removal
    RecoveryClock::time_point postedAt_{};
    std::optional<RecoveryClock::time_point> unwrittenSince_;
    std::string shownTrouble_; // the last trouble posted on the status line
    // Shared with the worker, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> pending_;
    bool busy_ = false;
    bool stop_ = false;
    Outcome done_;
    std::thread worker_;
};

// The second place for copies when the recovery folder cannot take them: $XDG_RUNTIME_DIR/kopa-
// recovery, or without that kopa-recovery-UID in the temporary folder ($TMPDIR or /tmp). Empty
// when neither is known.
std::string fallbackRecoveryFolder();
