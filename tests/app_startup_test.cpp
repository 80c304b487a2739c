// The start of a session as the desktop program, the page and kopa-cli make it: which song it
// begins with and what it says about unsaved work earlier runs left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "app/startup.h"
#include "app/tracker_app.h"
#include "audio/offline_device.h"
#include "edit/key_table.h"
#include "platform/scripted_display.h"
#include "song/ptf.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

int endedPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

class StartupTest : public testing::Test {
  protected:
    StartupTest() {
        char pattern[] = "/tmp/kopa-startup-test-XXXXXX";
        base = mkdtemp(pattern);
        folder = base / "recovery";
        fs::create_directories(folder);
        app = std::make_unique<TrackerApp>(std::make_unique<ScriptedDisplay>(),
                                           std::make_unique<OfflineDevice>(512));
        EXPECT_TRUE(app->begin());
    }
    ~StartupTest() override {
        app->end();
        fs::remove_all(base);
    }

    // A copy left by a program that ended, `age` old.
    fs::path leftover(const std::vector<uint8_t>& bytes, std::chrono::seconds age) {
        const fs::path path = folder / copyFileName(CopyOwner{1797931872, endedPid()});
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
        return path;
    }
    static std::vector<uint8_t> songNamed(const char* name, int measures) {
        Song song;
        newSong(song);
        song.name = name;
        song.measures.resize(measures);
        return encodeSong(song);
    }
    // Runs `start` and answers what it printed on stdout and stderr.
    template <typename F> std::pair<std::string, std::string> console(F start) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        start();
        std::string out = testing::internal::GetCapturedStdout();
        return {out, testing::internal::GetCapturedStderr()};
    }

    fs::path base, folder;
    std::unique_ptr<TrackerApp> app;
};

// The newest copy is garbage (a crash in the middle of a disk's failure, a bad sector): the one
// before it is the work to get back, not an empty song.
TEST_F(StartupTest, RecoverOpensTheNewestCopyThatLoads) {
    const fs::path oldest = leftover(songNamed("Oldest", 2), 3h);
    const fs::path good = leftover(songNamed("Good", 3), 2h);
    const fs::path broken = leftover({0x7f, 0xff, 0xff, 0xff, 1, 2}, 1h);
    RecoveryKeeper keeper(folder.string(), 10s, CopyOwner{1797931999, 77}, false);
    const auto [out, err] = console([&] {
        startSession(*app, &keeper, {"", true}, EarlierRuns::ProgramsThatEnded);
    });
    EXPECT_EQ(app->song().name, "Good");
    EXPECT_EQ(measureCount(app->song()), 3);
    EXPECT_TRUE(app->isModified());
    EXPECT_FALSE(fs::exists(good)) << "taken over as this program's own";
    EXPECT_TRUE(fs::exists(keeper.path()));
    EXPECT_TRUE(fs::exists(broken)) << "a copy that cannot be loaded stays where it is";
    EXPECT_NE(err.find("skipped unsaved work from "), std::string::npos) << err;
    EXPECT_NE(err.find(" in " + broken.string() + ": "), std::string::npos) << err;
    // The others are announced; the recovery's own line comes last and stays on the screen.
    EXPECT_NE(out.find("kept in " + oldest.string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("kept in " + broken.string() + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("kept in " + good.string()), std::string::npos) << out;
    EXPECT_EQ(app->status.text.rfind("recovered unsaved work from ", 0), 0u) << app->status.text;
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), app->status.text + "\n");
}

TEST_F(StartupTest, RecoverSaysWhenThereIsNothingToRecover) {
    const struct {
        bool brokenCopy;
        const char* line;
    } cases[] = {{false, "no unsaved work to recover in "},
                 {true, "no unsaved work that can be loaded in "}};
    for (const auto& c : cases) {
        if (c.brokenCopy) leftover({1, 2, 3}, 1h);
        RecoveryKeeper keeper(folder.string(), 10s, CopyOwner{1797931999, 78}, false);
        console([&] { EXPECT_FALSE(recoverNewestCopy(*app, keeper, EarlierRuns::AllButOwn)); });
        EXPECT_EQ(app->status.text, c.line + folder.string());
        EXPECT_EQ(app->song().name, "TheSong");
        EXPECT_FALSE(app->isModified());
    }
}

// The page cannot ask whether another page still runs: every copy but its own is earlier work,
// even one whose name carries a running process.
TEST_F(StartupTest, APageTakesEveryCopyButItsOwn) {
    RecoveryKeeper keeper(folder.string(), 10s, CopyOwner{1797931999, getpid()}, false);
    const fs::path running = folder / copyFileName(thisProgram());
    const std::vector<uint8_t> bytes = songNamed("Other tab", 1);
    std::ofstream(running, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(keeper.path()) << "own";
    EXPECT_TRUE(leftoverCopies(keeper, EarlierRuns::ProgramsThatEnded).empty());
    const std::vector<LeftoverCopy> found = leftoverCopies(keeper, EarlierRuns::AllButOwn);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, running.string());
}

// The announcement names the key that opens the newest copy as --recover would, in the window
// started from a desktop menu too; the key works while the announcement stands, and once
// another key has let the line go it is what it always is.
TEST_F(StartupTest, TheAnnouncementsKeyOpensTheNewestCopy) {
    for (bool otherKeyFirst : {false, true}) {
        SCOPED_TRACE(otherKeyFirst ? "after another key" : "at once");
        fs::remove_all(folder);
        fs::create_directories(folder);
        app->setStartValues();
        const fs::path older = leftover(songNamed("Older", 2), 2h);
        const fs::path newest = leftover(songNamed("Newest", 3), 1h);
        RecoveryKeeper keeper(folder.string(), 10s, CopyOwner{1797931999, 80}, false);
        const auto [out, err] = console(
            [&] { EXPECT_TRUE(startSession(*app, &keeper, {}, EarlierRuns::ProgramsThatEnded)); });
        EXPECT_NE(out.find("kept in " + older.string() + "\n"), std::string::npos) << out;
        const std::string offer = "kept in " + newest.string() + " (F8 opens it)";
        EXPECT_NE(out.find(offer + "\n"), std::string::npos) << out;
        ASSERT_GE(app->status.text.size(), offer.size());
        EXPECT_EQ(app->status.text.substr(app->status.text.size() - offer.size()), offer);
        if (otherKeyFirst) {
            app->onKeyPressed(app->display, KEY_RIGHT);
            app->pass();
        }
        console([&] { app->onKeyPressed(app->display, TrackerApp::RECOVER_KEY); });
        EXPECT_EQ(app->song().name, otherKeyFirst ? "TheSong" : "Newest");
        EXPECT_EQ(app->isModified(), !otherKeyFirst);
        EXPECT_EQ(fs::exists(newest), otherKeyFirst) << "taken over as this program's own";
        EXPECT_TRUE(fs::exists(older));
    }
}

// In either built-in layout F8 is listed as the recover action's key, and no other action of any
// mode has it.
TEST(RecoveryKey, IsTheRecoverActionsAndNoOtherOne) {
    for (const std::string& name : builtInLayoutNames()) {
        SCOPED_TRACE(name);
        const KeyLayout& layout = *builtInLayout(name);
        EXPECT_EQ(findAction(layout, KEYS_EDIT, keyEvent(TrackerApp::RECOVER_KEY)), ACTION_RECOVER);
        for (const KeyBinding& binding : layout.bindings) {
            if (binding.key == TrackerApp::RECOVER_KEY) {
                EXPECT_EQ(binding.action, ACTION_RECOVER);
            }
        }
    }
}

TEST_F(StartupTest, ASongNamedIsOpenedAndTheWorkLeftIsAnnounced) {
    const fs::path copy = leftover(songNamed("Left", 1), 1h);
    const fs::path song = base / "named.ptf";
    const std::vector<uint8_t> bytes = songNamed("Named", 4);
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    RecoveryKeeper keeper(folder.string(), 10s, CopyOwner{1797931999, 79}, false);
    const auto [out, err] = console([&] {
        EXPECT_TRUE(
            startSession(*app, &keeper, {song.string(), false}, EarlierRuns::ProgramsThatEnded));
    });
    EXPECT_EQ(app->song().name, "Named");
    EXPECT_FALSE(app->isModified());
    EXPECT_EQ(app->fileName(), song.string());
    EXPECT_NE(out.find("kept in " + copy.string() + " (F8 opens it)\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(copy));
    // Without a keeper (kopa-cli) only the song: a missing one answers false.
    console([&] {
        EXPECT_FALSE(startSession(*app, nullptr, {(base / "missing.ptf").string(), false},
                                  EarlierRuns::ProgramsThatEnded));
    });
}

} // namespace
