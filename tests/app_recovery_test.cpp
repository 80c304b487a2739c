// The recovery folder and its copies: where the folder is, how copies are named and told apart
// from those of running programs, and when the keeper writes, keeps and removes its copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/recovery.h"
#include "edit/editor.h"
#include "edit/keys.h"
#include "song/ptf.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> readBytes(const fs::path& path) {
    // A file that cannot be opened reads as an empty vector, not an exception, so comparing the
    // result with an encoded song fails where the copy is missing.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets an environment variable for the scope, or unsets it for nullptr.
class ScopedEnv {
  public:
    // A nullptr value and an empty one are different cases here: the first removes the variable,
    // the second sets it to nothing. The old value is copied into a string before the change,
    // because setenv may invalidate the pointer that getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Nested scopes undo themselves in reverse order, so each one puts back what it found, and a
    // variable that was unset before is unset again.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

  private:
    // The pointer is kept, not the text, so the name must outlive the object, as a string literal
    // does.
    const char* name_;
    std::optional<std::string> old_;
};

// A process id that no longer runs: a child that has ended and been reaped.
int endedPid() {
    const pid_t child = fork();
    // _exit ends the child without running the test program's exit handlers or flushing buffers it
    // shares with the parent.
    if (child == 0) _exit(0);
    // Until it is reaped, an ended child is a zombie whose id still counts as a process, so the
    // wait is what makes the id a dead one.
    waitpid(child, nullptr, 0);
    return child;
}

// Each test gets a new temporary folder and a freshly reset editor. The recovery folder is just a
// path at first: tests that need it beforehand create it, the others leave that to the keeper.
class RecoveryTest : public testing::Test {
  protected:
    RecoveryTest() { editor.resetEditor(); }

    void type(int key) { editor.handleKey(key); }

    TempFolder temp{"kopa-recovery-test"};
    // Members are initialised in the order they are declared, so temp must stay above base, and
    // base above folder.
    const fs::path base = temp.path();
    const fs::path folder = base / "state" / "kopa" / "recovery";
    Editor editor;
    // Tests pass t0 plus an offset to update in place of the real time, so a delay of 10 s passes
    // without waiting.
    RecoveryClock::time_point t0 = RecoveryClock::now();
};

TEST_F(RecoveryTest, TheFolderFollowsXdgStateHomeOrTheHomeFolder) {
    {
        // The trailing slash checks that joining the parts does not leave a double one.
        ScopedEnv state("XDG_STATE_HOME", "/somewhere/state/");
        EXPECT_EQ(recoveryFolder(), "/somewhere/state/kopa/recovery");
    }
    ScopedEnv home("HOME", "/home/someone");
    // The cast gives all the elements the type const char*; with a bare nullptr the list's type
    // could not be deduced. Unset, empty and relative values all lead to the folder under HOME.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/state"}) {
        ScopedEnv state("XDG_STATE_HOME", ignored);
        EXPECT_EQ(recoveryFolder(), "/home/someone/.local/state/kopa/recovery");
    }
}

TEST_F(RecoveryTest, TheDelayCanBeSetForTests) {
    // Fractions of a second count, so "0.5" is 500 ms. Text that is no number and a negative
    // number both give the default of 10 s, as an unset variable does.
    const struct {
        const char* value;
        RecoveryClock::duration delay;
    } cases[] = {{nullptr, 10s}, {"2", 2s}, {"0.5", 500ms}, {"x", 10s}, {"-1", 10s}};
    for (const auto& c : cases) {
        ScopedEnv delay(AUTOSAVE_DELAY_VARIABLE, c.value);
        EXPECT_EQ(autosaveDelay(), c.delay) << (c.value ? c.value : "unset");
    }
}

// An absolute runtime folder comes first and needs no user id in the name. Otherwise the id is
// appended, since the temporary folder is shared between users. A relative runtime folder is
// passed over, and an unset or empty TMPDIR means /tmp.
TEST_F(RecoveryTest, TheFallbackFolderIsTheRuntimeFolderOrTheTemporaryOne) {
    const std::string uid = std::to_string(geteuid());
    const struct {
        const char* runtime;
        const char* temporary;
        std::string folder;
    } cases[] = {
        {"/run/user/7/", "/var/tmp", "/run/user/7/kopa-recovery"},
        {nullptr, "/var/tmp/", "/var/tmp/kopa-recovery-" + uid},
        {"relative", nullptr, "/tmp/kopa-recovery-" + uid},
        {nullptr, "", "/tmp/kopa-recovery-" + uid},
    };
    for (const auto& c : cases) {
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        ScopedEnv temporary("TMPDIR", c.temporary);
        EXPECT_EQ(fallbackRecoveryFolder(), c.folder);
    }
}

TEST_F(RecoveryTest, NamesCarryTheStartTimeAndProcessId) {
    const CopyOwner owner{1797931872, 4242}; // 2026-12-22 09:31:12 UTC
    EXPECT_EQ(copyFileName(owner), "kopa-20261222T093112Z-4242.ptf");
    const std::optional<CopyOwner> back = parseCopyFileName(copyFileName(owner));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->startTime, owner.startTime);
    EXPECT_EQ(back->pid, owner.pid);
    // In turn: an ordinary song, a copy's name with a further suffix, a name of another form,
    // month 13, no process id, and process id 0, which no program has.
    for (const char* other : {"song.ptf", "kopa-20261222T093112Z-4242.ptf.tmp", ".kopa-save-ab12cd",
                              "kopa-20261322T093112Z-4242.ptf", "kopa-20261222T093112Z-.ptf",
                              "kopa-20261222T093112Z-0.ptf"})
        EXPECT_FALSE(parseCopyFileName(other)) << other;
}

TEST_F(RecoveryTest, OnlyCopiesOfProgramsThatEndedAreLeftOver) {
    fs::create_directories(folder);
    const CopyOwner self = thisProgram();
    EXPECT_TRUE(isRunning(self));
    // This one shares our start time and differs in the process id, while the next shares the id
    // and differs in the start time. Both parts must match a living process for a copy to count as
    // in use.
    const CopyOwner ended{self.startTime, endedPid()};
    const CopyOwner reused{self.startTime - 3600, self.pid}; // our pid, another start
    EXPECT_FALSE(isRunning(ended));
    EXPECT_FALSE(isRunning(reused));
    for (const CopyOwner& owner : {self, ended, reused})
        std::ofstream(folder / copyFileName(owner)) << "x";
    // Its name does not parse as a copy's, so the search must pass over it although the extension
    // fits.
    std::ofstream(folder / "notes.ptf") << "x";
    // Written last, this file would be the newest by its modification time. Set an hour back, it
    // agrees with its start time of 3600 s earlier, so it is the oldest by either measure.
    fs::last_write_time(folder / copyFileName(reused),
                        fs::last_write_time(folder / copyFileName(ended)) - 1h);

    const std::vector<LeftoverCopy> found = findLeftoverCopies(folder.string());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, (folder / copyFileName(reused)).string()); // oldest first
    EXPECT_EQ(found[1].path, (folder / copyFileName(ended)).string());
    const std::string line = leftoverLine(found[1]);
    // rfind with position 0 can match at the very start alone, which makes it a test for a prefix.
    EXPECT_EQ(line.rfind("unsaved work from ", 0), 0u) << line;
    // The prefix has 18 characters, so 16 more come before position 34. They are not compared, as
    // they differ from run to run.
    EXPECT_EQ(line.substr(34), " kept in " + found[1].path) << line;
    EXPECT_TRUE(findLeftoverCopies((base / "missing").string()).empty());
}

TEST_F(RecoveryTest, TheCopyIsWrittenOnceTheFirstChangeItLacksIsOldEnough) {
    RecoveryKeeper keeper(folder.string(), 10s, CopyOwner{1797931872, 4242});
    const fs::path copy = keeper.path();
    // This update sees no change, so no delay starts. The one at 1 s is the first to see E, and R
    // does not start the delay again.
    keeper.update(editor, t0);
    type('E');
    keeper.update(editor, t0 + 1s);
    type('R');
    keeper.update(editor, t0 + 10s); // 9 s after the first change
    keeper.finish(editor, true);     // waits for the worker; removes nothing never written
    EXPECT_FALSE(fs::exists(copy));

    RecoveryKeeper second(folder.string(), 10s, CopyOwner{1797931872, 4243});
    type('T');
    // The delay counts from the update that first sees a change: from t0, the update at 5 s is too
    // early although Y is new, and the one at 10 s is due and writes both keys.
    second.update(editor, t0);
    type('Y');
    second.update(editor, t0 + 5s);
    second.update(editor, t0 + 10s);
    second.finish(editor, false); // up to date already: nothing more to write
    EXPECT_EQ(readBytes(second.path()), encodeSong(editor.song()));
    // The mask drops the special bits and leaves the access bits, which must be 0700: nobody but
    // the owner can read the copies.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(RecoveryTest, AtTheEndTheCopyIsKeptUpToDateOrRemoved) {
    const struct {
        const char* what;
        bool changeAfterWrite;
        bool undoAll;
        bool letGo;
        bool kept;
    } cases[] = {
        {"changes since the last write", true, false, false, true},
        {"changes undone", true, true, false, false},
        {"changes let go", true, false, true, false},
        {"written and unchanged since", false, false, false, true},
    };
    int pid = 5000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor.resetEditor();
        // A new process id per row gives each keeper a file name of its own, so a copy kept by an
        // earlier row cannot pass for this row's.
        RecoveryKeeper keeper(folder.string(), 1s, CopyOwner{1797931872, ++pid});
        type('E');
        keeper.update(editor, t0);
        // One second after the change was first seen, the write is due. It may still be under way
        // on the worker when the next key is typed; finish waits for it.
        keeper.update(editor, t0 + 1s);
        if (c.changeAfterWrite) type('R');
        if (c.undoAll) {
            // The row that undoes has two changes, E and R, so two undos bring back the song as it
            // was before any change, and the copy has nothing left to keep.
            editor.keyDown(KEY_CONTROL);
            type(KEY_Z);
            type(KEY_Z);
            editor.keyUp(KEY_CONTROL);
        }
        keeper.finish(editor, c.letGo);
        EXPECT_EQ(fs::exists(keeper.path()), c.kept);
        if (c.kept) {
            EXPECT_EQ(readBytes(keeper.path()), encodeSong(editor.song()));
        }
    }
}

// A host without threads (the browser page) has the file work done inside update itself.
TEST_F(RecoveryTest, WithoutAThreadOfItsOwnTheFileWorkIsDoneAtOnce) {
    // The last argument turns the worker off. The file can therefore be checked straight after
    // each update, with no finish or polling in between.
    RecoveryKeeper keeper(folder.string(), 1s, CopyOwner{1797931872, 4246}, false);
    type('E');
    keeper.update(editor, t0);
    EXPECT_FALSE(fs::exists(keeper.path()));
    keeper.update(editor, t0 + 1s);
    EXPECT_EQ(readBytes(keeper.path()), encodeSong(editor.song()));
    editor.songSaved();
    keeper.update(editor, t0 + 2s);
    EXPECT_FALSE(fs::exists(keeper.path()));
    type('R');
    // No update has seen R, so finish itself must notice the change and write a copy again,
    // although the earlier one was removed.
    keeper.finish(editor, false);
    EXPECT_EQ(readBytes(keeper.path()), encodeSong(editor.song()));
}

TEST_F(RecoveryTest, ASavedSongRemovesTheCopy) {
    // With no delay the first update already posts a write. The removal is posted after it and
    // must also be carried out after it, or the late write would leave a copy of a saved song.
    RecoveryKeeper keeper(folder.string(), 0s, CopyOwner{1797931872, 4244});
    type('E');
    keeper.update(editor, t0);
    editor.songSaved();
    keeper.update(editor, t0 + 1s);
    keeper.finish(editor, false);
    EXPECT_FALSE(fs::exists(keeper.path()));
}

TEST_F(RecoveryTest, AnAdoptedCopyBecomesThisProgramsOwn) {
    fs::create_directories(folder);
    const fs::path old = folder / copyFileName(CopyOwner{1797931872, endedPid()});
    // These bytes are no song, which makes them a marker: a copy encoded from the editor would
    // look different from one that was taken over.
    std::ofstream(old) << "song";
    RecoveryKeeper keeper(folder.string(), 0s, CopyOwner{1797931873, 4245});
    editor.beginHistory(true);
    std::string reason;
    // The revision tells the keeper which state of the song the adopted copy holds. While the
    // editor stays at that revision, the copy counts as up to date.
    ASSERT_TRUE(keeper.adopt(old.string(), editor.contentRevision(), reason)) << reason;
    EXPECT_FALSE(fs::exists(old));
    keeper.update(editor, t0 + 1h); // holds the song already: not written again
    keeper.finish(editor, false);
    EXPECT_EQ(readBytes(keeper.path()), (std::vector<uint8_t>{'s', 'o', 'n', 'g'}));
}

TEST_F(RecoveryTest, AFolderThatCannotBeMadeIsReported) {
    // A regular file in the middle of the path makes creating the folder fail for root too, which
    // permissions would not.
    std::ofstream(base / "file") << "x";
    RecoveryKeeper keeper((base / "file" / "recovery").string(), 0s, CopyOwner{1797931872, 1});
    type('E');
    keeper.update(editor, t0);
    // The worker's failure is shown by a later update, on the main thread.
    for (int i = 0; i < 400 && editor.status.kind != STATUS_ERROR; ++i) {
        usleep(5000);
        keeper.update(editor, t0 + 1s);
    }
    EXPECT_EQ(editor.status.kind, STATUS_ERROR);
    EXPECT_EQ(editor.status.text.rfind("cannot keep unsaved work in " + keeper.path(), 0), 0u)
        << editor.status.text;
    keeper.finish(editor, true);
}

// Waits (a bounded while) for the worker to have written or failed what update posted.
template <typename Done> bool eventually(Done done) {
    // Up to 400 waits of 5 ms make about 2 s, and the condition is asked once more after the last.
    // It may be asked many times, so a condition that calls update must pass a time at which
    // repeating it does no harm.
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        usleep(5000);
    }
    return done();
}

// What finish printed, and what it answered.
struct Ending {
    bool safe;
    std::string out, err;
};
// The work is never let go here, so finish has to keep it or say that it failed. Both captures
// must be fetched, as that is also what ends them.
Ending finishOf(RecoveryKeeper& keeper, const Editor& editor) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool safe = keeper.finish(editor, false);
    std::string out = testing::internal::GetCapturedStdout();
    return {safe, out, testing::internal::GetCapturedStderr()};
}

std::string lastLine(const std::string& text) {
    // Trailing newlines are skipped, and text with nothing else gives an empty line. For "a\nb\n",
    // end is 2 and the newline before it is at 1, so one character from 2 is taken: "b".
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return std::string();
    const size_t start = text.rfind('\n', end);
    // Where there is no earlier newline, start is npos and start + 1 wraps round to 0, so the
    // length is still right: "ab\n" gives 2 characters from 0.
    return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

// The recovery folder cannot be written (its parent is a file, as with XDG_STATE_HOME naming
// one; a full disk or a folder without write permission fail the same way): the autosave fails,
// the disk is mended, the window closed. The copy must really be there when the last line says
// so.
TEST_F(RecoveryTest, AFailedWriteIsNotTakenForAKeptCopy) {
    std::ofstream(base / "state") << "x";
    RecoveryKeeper keeper(folder.string(), 1s, CopyOwner{1797931872, 6001});
    type('E');
    keeper.update(editor, t0);
    keeper.update(editor, t0 + 1s);
    ASSERT_TRUE(eventually([&] {
        // Time stands still at t0 + 1s while this polls, so no second attempt falls due; the
        // updates just bring the worker's failure to the status line.
        keeper.update(editor, t0 + 1s);
        return editor.status.kind == STATUS_ERROR;
    }));
    EXPECT_EQ(keeper.keptIn(), "");
    // Not written again before another delay has passed; then it is.
    fs::remove(base / "state");
    // The failed attempt was at 1 s, so at 1.5 s half of the delay is still to run. The short
    // sleep gives a write posted too early the time to appear before the check.
    keeper.update(editor, t0 + 1500ms);
    usleep(50000);
    EXPECT_FALSE(fs::exists(keeper.path()));
    keeper.update(editor, t0 + 2s);
    ASSERT_TRUE(eventually([&] { return keeper.keptIn() == keeper.path(); }));
    EXPECT_EQ(readBytes(keeper.path()), encodeSong(editor.song()));

    // A change the copy lacks when the program ends: the end writes it.
    type('R');
    const Ending end = finishOf(keeper, editor);
    EXPECT_TRUE(end.safe);
    EXPECT_EQ(lastLine(end.out), "unsaved work kept in " + keeper.path());
    EXPECT_EQ(readBytes(keeper.path()), encodeSong(editor.song()));
}

TEST_F(RecoveryTest, WhereTheFolderFailsTheWorkGoesToTheFallbackFolder) {
    std::ofstream(base / "state") << "x";
    const fs::path fallback = base / "run" / "kopa-recovery";
    fs::create_directory(base / "run"); // as $XDG_RUNTIME_DIR is there
    RecoveryKeeper keeper(folder.string(), 1s, CopyOwner{1797931872, 6002}, true,
                          fallback.string());
    EXPECT_EQ(keeper.fallbackPath(), (fallback / copyFileName({1797931872, 6002})).string());
    type('E');
    keeper.update(editor, t0);
    keeper.update(editor, t0 + 1s);
    ASSERT_TRUE(eventually([&] { return keeper.keptIn() == keeper.fallbackPath(); }));
    // The worker records where the copy is before the main thread reports it, so one more update
    // is needed to put the message on the status line.
    keeper.update(editor, t0 + 1s);
    // The folder named is the one below the plain file: "state" exists, if not as a folder, and
    // the first creation to fail with this error is that of "kopa" inside it.
    EXPECT_EQ(editor.status.text, "cannot write " + keeper.path() + ": cannot create " +
                                      (base / "state" / "kopa").string() +
                                      ": Not a directory; unsaved work kept in " +
                                      keeper.fallbackPath());
    EXPECT_EQ(fs::status(fallback).permissions() & fs::perms::all, fs::perms::owner_all);

    type('R');
    Ending end = finishOf(keeper, editor);
    EXPECT_TRUE(end.safe);
    EXPECT_EQ(lastLine(end.out), "unsaved work kept in " + keeper.fallbackPath());
    EXPECT_EQ(readBytes(keeper.fallbackPath()), encodeSong(editor.song()));
    // The end tries the recovery folder again before falling back, so its failure goes to the
    // standard error while the last line on the standard output names the copy that exists.
    EXPECT_NE(end.err.find("cannot write " + keeper.path()), std::string::npos) << end.err;

    // Once the folder works again, the copy there is the newer one and the fallback's goes.
    RecoveryKeeper next(folder.string(), 0s, CopyOwner{1797931872, 6003}, false, fallback.string());
    // This keeper has no delay and no worker, so each update finishes its writing before it
    // returns and keptIn can be read at once.
    type('T');
    next.update(editor, t0);
    EXPECT_EQ(next.keptIn(), next.fallbackPath());
    fs::remove(base / "state");
    type('Y');
    next.update(editor, t0 + 1s);
    EXPECT_EQ(next.keptIn(), next.path());
    EXPECT_FALSE(fs::exists(next.fallbackPath()));
    editor.songSaved();
    next.update(editor, t0 + 2s);
    EXPECT_FALSE(fs::exists(next.path()));
    EXPECT_TRUE(finishOf(next, editor).safe);
}

TEST_F(RecoveryTest, WhenNoPlaceTakesTheWorkTheLastLineSaysItIsLost) {
    std::ofstream(base / "state") << "x";
    std::ofstream(base / "run") << "x";
    RecoveryKeeper keeper(folder.string(), 1s, CopyOwner{1797931872, 6004}, true,
                          (base / "run" / "kopa-recovery").string());
    type('E');
    // No update came before, so this is the first and last attempt to write, and both folders are
    // blocked by plain files.
    const Ending end = finishOf(keeper, editor);
    EXPECT_FALSE(end.safe);
    EXPECT_EQ(end.out, "");
    EXPECT_EQ(lastLine(end.err), "unsaved work could not be kept") << end.err;
    EXPECT_NE(end.err.find("cannot keep unsaved work in " + keeper.path() + ": "),
              std::string::npos)
        << end.err;
    EXPECT_NE(end.err.find("; nor in " + keeper.fallbackPath() + ": "), std::string::npos)
        << end.err;
}

// The temporary folder is everybody's: a fallback folder someone else made, one others can
// enter, or a link in its place would hand the copy to another user.
TEST_F(RecoveryTest, TheFallbackFolderMustBeOurOwn) {
    // With the recovery folder blocked, each row depends on the fallback folder alone, and
    // refusing that one means the work is not kept.
    std::ofstream(base / "state") << "x";
    fs::create_directories(base / "elsewhere");
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
        const char* reason;
    } cases[] = {
        {"open to others",
         [](const fs::path& f) { fs::create_directory(f), chmod(f.c_str(), 0777); },
         " can be reached by other users"},
        {"a link", [&](const fs::path& f) { fs::create_directory_symlink(base / "elsewhere", f); },
         " is not a folder"},
        {"another user's",
         [](const fs::path& f) {
             fs::create_directory(f);
             // Mode 0700 would pass the check on permissions, so the owner is the one thing left
             // to object to.
             chmod(f.c_str(), 0700);
             if (lchown(f.c_str(), 4321, 4321) != 0) GTEST_SKIP() << "needs root";
         },
         " belongs to another user"},
    };
    int pid = 6100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path fallback = base / ("fallback-" + std::to_string(pid));
        c.plant(fallback);
        RecoveryKeeper keeper(folder.string(), 1s, CopyOwner{1797931872, ++pid}, true,
                              fallback.string());
        type('E');
        const Ending end = finishOf(keeper, editor);
        EXPECT_FALSE(end.safe);
        EXPECT_NE(end.err.find(fallback.string() + c.reason), std::string::npos) << end.err;
        // Had the link been followed, the copy would be in the folder it points to.
        EXPECT_TRUE(fs::is_empty(base / "elsewhere"));
    }
}

// A recovery folder without write permission (mode 0500) stops anybody but root; the child gives
// root up to see it. The work then goes to the fallback folder, and the end says so truly.
TEST_F(RecoveryTest, AFolderWithoutWritePermissionSendsTheWorkToTheFallback) {
    constexpr uid_t NOBODY = 65534;
    fs::create_directories(folder);
    fs::create_directory(base / "run");
    // The child runs as this user and has to pass through the whole path and create a folder in
    // "run". Changing owners takes root, so without it the test is skipped.
    for (const fs::path& p : {base, base / "state", base / "state" / "kopa", folder, base / "run"})
        if (::chown(p.c_str(), NOBODY, NOBODY) != 0) GTEST_SKIP() << "needs root";
    ::chmod(base.c_str(), 0755);
    ::chmod(folder.c_str(), 0500);
    const fs::path fallback = base / "run" / "kopa-recovery";
    // Giving up root cannot be taken back, so it happens in a child. Failures recorded there would
    // not reach the parent's results, hence an exit status for each check.
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user id has changed, the process no longer has the right
        // to change its group.
        if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(2);
        // The keeper is made after the fork because threads are not carried into a child, and one
        // made earlier would have no worker here.
        RecoveryKeeper keeper(folder.string(), 1s, CopyOwner{1797931872, 6200}, true,
                              fallback.string());
        editor.handleKey('E');
        testing::internal::CaptureStdout();
        const bool safe = keeper.finish(editor, false);
        const std::string out = testing::internal::GetCapturedStdout();
        if (!safe) _exit(3);
        if (out != "unsaved work kept in " + keeper.fallbackPath() + "\n") _exit(4);
        if (readBytes(keeper.fallbackPath()) != encodeSong(editor.song())) _exit(5);
        if (fs::exists(keeper.path())) _exit(6);
        // _exit leaves out the destructors and the test program's own ending, which are the
        // parent's to run.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so this is checked before the number is read.
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2 setuid, 3 not safe, 4 last line, 5 copy, 6 folder";
}

} // namespace
