// The main loop on a scripted display and the offline audio device: start and end of the loop,
// the screen it presents, following the playing measure, and the file dialogs with loading,
// saving and exporting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/export_job.h"
#include "app/file_dialog.h"
#include "app/tracker_app.h"
#include "audio/offline_device.h"
#include "edit/keys.h"
#include "song/ptf.h"
#include "support/dialog_text.h"
#include "support/screen_grid.h"
#include "support/temp_folder.h"
#include "support/watched_display.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class FailingDevice : public AudioDevice {
  public:
    bool open(Player&) override { return false; }
    void close() override { ADD_FAILURE() << "closed without a stream"; }
};

// Opens on a helper thread, as the PortAudio device does; opening fails as `works` says.
class BackgroundDevice : public AudioDevice {
  public:
    explicit BackgroundDevice(bool works) : works_(works) {}
    bool beginOpen(Player&) override {
        begun = true;
        return true;
    }
    bool open(Player&) override {
        EXPECT_TRUE(begun);
        opened = true;
        return works_;
    }
    void close() override { closed = true; }
    void cancelOpen() override { cancelled = true; }
    bool begun = false;
    bool opened = false;
    bool closed = false;
    bool cancelled = false;

  private:
    bool works_;
};

// No sound device to be found, and one that goes on looking for it (as the PortAudio device
// does): the first look tells why.
class AbsentDevice : public AudioDevice {
  public:
    bool open(Player&) override { return false; }
    void close() override { closed = true; }
    bool keepsTrying() const override { return true; }
    AudioNews watch() override {
        if (told) return {};
        told = true;
        return {AudioNews::LOST, "no sound device: nothing there"};
    }
    bool working() const override { return false; }
    bool told = false;
    bool closed = false;
};

class NoWindow : public ScriptedDisplay {
  public:
    bool open(const std::string&, int, int, int, int, int) override { return false; }
};

// Each test runs in a fresh working directory, where the first file dialog opens.
class MainLoopTest : public testing::Test {
  protected:
    MainLoopTest() {
        temp.enter();
        auto displayOwned = std::make_unique<WatchedDisplay>();
        auto deviceOwned = std::make_unique<OfflineDevice>(512);
        display = displayOwned.get();
        device = deviceOwned.get();
        app = std::make_unique<TrackerApp>(std::move(displayOwned), std::move(deviceOwned));
    }
    ~MainLoopTest() override { app.reset(); }

    void press(int key) { display->queueKeyPressed(key); }
    void pressAll(std::initializer_list<int> keys) {
        for (int key : keys)
            press(key);
    }
    // Types into the file dialog: capitals with Shift, "/" on keypad "/", "-" on keypad "-".
    void type(const std::string& text) {
        for (char c : text) {
            if (c >= 'A' && c <= 'Z') {
                display->queueKeyDown(KEY_SHIFT);
                press(c);
                display->queueKeyUp(KEY_SHIFT);
            } else if (c >= 'a' && c <= 'z') {
                press(c - 'a' + 'A');
            } else if (c == '/') {
                press(KEY_DIVIDE);
            } else if (c == '-') {
                press(KEY_SUBTRACT);
            } else {
                press(c);
            }
        }
    }
    // Runs `check` from inside the present of the pass that follows the events queued so far.
    void atNextPass(std::function<void()> check) {
        display->queueStep([check] {
            check();
            return true;
        });
    }
    void pullAudio(unsigned long frames) {
        display->queueStep([this, frames] {
            device->pull(frames);
            return true;
        });
    }
    Song songOf(std::initializer_list<std::pair<int, Cell>> cells, int measures, const char* name) {
        Song song;
        song.name = name;
        song.measures.assign(measures, Measure{});
        for (const auto& [index, cell] : cells)
            song.measures[index / 64].cells[index % 64] = cell;
        return song;
    }
    ScreenGrid grid() const { return ScreenGrid(*app->frameBuffer, app->palette); }
    // Row 15 as the status line draws it (with the file dialog's glyphs).
    std::string statusRow() const { return readDialogText(*app->frameBuffer, 15, 0, 60); }
    // The open file dialog's name field as drawn: the cells before the cursor.
    std::string dialogName() const {
        constexpr int row = 19, first = 13, last = 73, cursorColour = 15;
        int cursor = first;
        while (cursor < last && pixelColour(*app->frameBuffer, app->palette, cursor * 8 + 7,
                                            row * 16) != cursorColour)
            ++cursor;
        return readDialogText(*app->frameBuffer, row, first, cursor - first);
    }

    TempFolder temp{"kopa-app-loop"};
    const fs::path folder = temp.path();
    WatchedDisplay* display = nullptr;
    OfflineDevice* device = nullptr;
    std::unique_ptr<TrackerApp> app;
};

TEST_F(MainLoopTest, StartScreenAndWindow) {
    app->run();
    EXPECT_FALSE(app->startFailed);
    EXPECT_EQ(display->title(), "KOPA");
    EXPECT_EQ(display->presentCount(), 1);
    EXPECT_EQ(display->lastFrame().size(), 640u * 400u);
    const ScreenGrid screen = grid();
    EXPECT_TRUE(showsText(screen, 1, 1, "TheSong", 11, 1));
    EXPECT_TRUE(showsText(screen, 1, 47, "0001", 14, 6));
    EXPECT_TRUE(showsText(screen, 1, 54, "0001", 14, 6));
    EXPECT_TRUE(showsText(screen, 23, 50, " v25 ", 12, 0));
    EXPECT_TRUE(showsText(screen, 23, 54, " m37 ", 12, 0));
    EXPECT_TRUE(showsText(screen, 23, 35, " 3 ", 11, 8));
    EXPECT_TRUE(showsText(screen, 1, 62, "-- KOPA --------", 15, 1));
    EXPECT_FALSE(device->isOpen()) << "closed after the loop";
}

TEST_F(MainLoopTest, NoAudioDeviceMeansNoWindow) {
    auto displayOwned = std::make_unique<WatchedDisplay>();
    WatchedDisplay& scripted = *displayOwned;
    TrackerApp failing(std::move(displayOwned), std::make_unique<FailingDevice>());
    failing.run();
    EXPECT_TRUE(failing.startFailed);
    EXPECT_FALSE(scripted.wasOpened());
    EXPECT_EQ(scripted.presentCount(), 0);
}

// A device that opens in the background is opened while the window is created; when it fails,
// the window that appeared is closed at once and nothing runs.
TEST_F(MainLoopTest, AudioOpenedWhileTheWindowIsCreated) {
    for (bool works : {true, false}) {
        SCOPED_TRACE(works ? "audio works" : "no audio device");
        auto displayOwned = std::make_unique<WatchedDisplay>();
        WatchedDisplay& scripted = *displayOwned;
        auto deviceOwned = std::make_unique<BackgroundDevice>(works);
        BackgroundDevice& background = *deviceOwned;
        TrackerApp app(std::move(displayOwned), std::move(deviceOwned));
        EXPECT_EQ(app.begin(), works);
        EXPECT_EQ(app.startFailed, !works);
        EXPECT_TRUE(scripted.wasOpened());
        EXPECT_EQ(scripted.isOpen(), works);
        EXPECT_EQ(scripted.presentCount(), 0);
        EXPECT_FALSE(background.closed) << "a device that did not open is not closed";
        if (works) {
            app.end();
            EXPECT_TRUE(background.closed);
        }
    }
}

// Started from a desktop menu, a program that ends for want of sound shows nothing at all: the
// editor opens, and the status line says why there is no sound.
TEST_F(MainLoopTest, WithoutASoundDeviceTheEditorRunsAllTheSame) {
    auto displayOwned = std::make_unique<WatchedDisplay>();
    WatchedDisplay& scripted = *displayOwned;
    auto deviceOwned = std::make_unique<AbsentDevice>();
    AbsentDevice& absent = *deviceOwned;
    TrackerApp app(std::move(displayOwned), std::move(deviceOwned));
    scripted.queueKeyPressed('E');
    std::string shown;
    scripted.queueStep([&] {
        shown = readDialogText(*app.frameBuffer, 15, 0, 60);
        return true;
    });
    testing::internal::CaptureStderr();
    app.run();
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(app.startFailed);
    EXPECT_EQ(scripted.title(), "KOPA *");
    EXPECT_EQ(shown.rfind("no sound device: nothing there", 0), 0u) << shown;
    EXPECT_EQ(console, "no sound device: nothing there\n");
    EXPECT_TRUE(absent.closed);
}

// Without a window the display's line is the last: the sound being opened meanwhile is let go
// without a word.
TEST_F(MainLoopTest, WithoutAWindowNothingMoreIsSaidAboutSound) {
    auto deviceOwned = std::make_unique<BackgroundDevice>(true);
    BackgroundDevice& background = *deviceOwned;
    TrackerApp app(std::make_unique<NoWindow>(), std::move(deviceOwned));
    EXPECT_FALSE(app.begin());
    EXPECT_TRUE(app.windowFailed);
    EXPECT_TRUE(background.cancelled);
    EXPECT_FALSE(background.opened);
    EXPECT_FALSE(background.closed);
}

TEST_F(MainLoopTest, QuitEndsTheLoopAfterOneMoreFrame) {
    pressAll({'E', 'Q', 'Y'});
    int presentsAfterYes = 0;
    display->queueStep([&] {
        ++presentsAfterYes;
        return false;
    });
    app->run();
    EXPECT_EQ(presentsAfterYes, 1);
    EXPECT_EQ(display->presentCount(), 4);
}

TEST_F(MainLoopTest, QuitWithNothingToLoseAsksNothing) {
    press('Q');
    int presentsAfterQ = 0;
    display->queueStep([&] {
        ++presentsAfterQ;
        return false;
    });
    app->run();
    EXPECT_EQ(presentsAfterQ, 1);
    EXPECT_EQ(display->presentCount(), 2);
}

TEST_F(MainLoopTest, QuitAnsweredNoGoesOn) {
    pressAll({'E', 'Q', 'N', 'E'});
    app->run();
    EXPECT_FALSE(app->quitRequested);
    EXPECT_EQ(app->song().measures[0].at(0, 0).type, CMD_NOTE);
}

TEST_F(MainLoopTest, ClosingTheWindowEndsTheLoopAtOnce) {
    press('V');
    display->queueClose();
    press('E');
    app->run();
    EXPECT_EQ(display->presentCount(), 2);
    EXPECT_EQ(app->song().measures[0].at(0, 0).type, CMD_EMPTY);
}

TEST_F(MainLoopTest, PromptBoxesShowTheirTitleAndText) {
    const struct {
        std::initializer_list<int> keys;
        int column;
        const char* title;
        const char* text;
    } cases[] = {
        {{'V'}, 25, "Volume", "  "},
        {{'M', '4'}, 26, "Tempo", "4 "},
        {{KEY_DELETE}, 21, "Confirm y/n", "Delete measure?"},
        {{'Q'}, 13, "Confirm y/n", "Quit? All changes will be lost."},
        {{KEY_F4}, 11, "Live JAMM mode", "Press Note/Drum keys to hear them."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto displayOwned = std::make_unique<WatchedDisplay>();
        display = displayOwned.get();
        TrackerApp session(std::move(displayOwned), std::make_unique<OfflineDevice>());
        // Delete needs a second measure, and q asks only when there is a change to lose.
        if (c.keys.begin()[0] == KEY_DELETE || c.keys.begin()[0] == 'Q') press(KEY_INSERT);
        for (int key : c.keys)
            press(key);
        session.run();
        const ScreenGrid screen(*session.frameBuffer, session.palette);
        EXPECT_TRUE(showsText(screen, 10, c.column + 2, c.title, 15, 1)) << screen.dump();
        EXPECT_TRUE(showsText(screen, 11, c.column + 2, c.text, 15, 1)) << screen.dump();
    }
}

TEST_F(MainLoopTest, FollowingMovesThroughEveryMeasureOfTheSong) {
    press(KEY_INSERT);
    press(KEY_INSERT);
    press(KEY_F2);
    std::vector<int> shown;
    for (int i = 0; i < 14; ++i) {
        pullAudio(8000);
        atNextPass([&] { shown.push_back(app->cursorMeasure()); });
    }
    app->run();
    ASSERT_EQ(measureCount(app->song()), 3);
    std::vector<int> distinct;
    for (int m : shown)
        if (distinct.empty() || distinct.back() != m) distinct.push_back(m);
    EXPECT_EQ(distinct, (std::vector<int>{0, 1, 2})) << "cursor measures seen";
    EXPECT_GT(display->wakeCount(), 0) << "the callback wakes the display when the measure changes";
}

// The song plays as the editor holds it: after a new track of one measure the second measure
// of the old song is never heard, and play ends as at the end of the song.
TEST_F(MainLoopTest, AfterANewTrackWhileTheSongPlaysItsEndEndsThePlay) {
    pressAll({KEY_INSERT, KEY_F2, 'N', 'Y'});
    pullAudio(40000); // past the first measure
    atNextPass([&] {
        EXPECT_EQ(measureCount(app->song()), 1);
        EXPECT_EQ(app->screenView().measureNumber, 1);
        EXPECT_FALSE(isPlaying(app->player));
    });
    press('E');
    app->run();
    EXPECT_EQ(app->song().measures[0].at(0, 0).type, CMD_NOTE);
}

TEST_F(MainLoopTest, SaveThroughTheDialogWritesTheSongFile) {
    pressAll({'E', 'R'});
    press(KEY_F3);
    pressAll({KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_BACKSPACE, KEY_ENTER});
    press('S');
    type("tune");
    press(KEY_ENTER);
    app->run();
    const fs::path saved = folder / "tune.ptf";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(readFile(saved), encodeSong(app->song()));
    EXPECT_EQ(app->song().name, "The");
    EXPECT_EQ(fs::path(app->fileName()), fs::canonical(saved));
    EXPECT_EQ(app->editMode, MODE_EDIT);
    EXPECT_EQ(app->pendingAction, ACT_NONE);
    // The dialog covered rows 3 and 15, which the screen never draws: black again, except
    // for the status line's message on row 15, in grey.
    EXPECT_EQ(countPixels(*app->frameBuffer, app->palette, 0, 48, 479, 63, 0), 480 * 16);
    EXPECT_EQ(countPixels(*app->frameBuffer, app->palette, 0, 240, 479, 255, 0) +
                  countPixels(*app->frameBuffer, app->palette, 0, 240, 479, 255, 7),
              480 * 16);
    EXPECT_EQ(grid().text(15, 0, 6), "saved ");
}

// Where the host's storage confirms a save later, the save counts only then: the modified mark
// stays until it does, a failure says why and leaves the song modified, and a confirmation
// marks the song as it was at the save, not as it is by then.
TEST_F(MainLoopTest, ASaveTheHostStoresLaterCountsOnlyOnceStored) {
    std::vector<uint64_t> asked;
    app->storeSaved = [&](uint64_t save) { asked.push_back(save); };
    app->setStartValues();
    app->handleKey('E');
    const std::string path = (folder / "later.ptf").string();
    ASSERT_TRUE(app->saveFile(path));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(app->status.text, "saving " + path);
    EXPECT_TRUE(app->isModified());

    testing::internal::CaptureStderr();
    app->saveStored(asked[0], false, "the storage is full");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "cannot save " + path + ": the storage is full\n");
    EXPECT_EQ(app->status.text, "cannot save " + path + ": the storage is full");
    EXPECT_TRUE(app->isModified());
    EXPECT_EQ(app->fileName(), "") << "the song belongs to no file yet";
    app->saveStored(asked[0], true, ""); // already answered: nothing
    EXPECT_TRUE(app->isModified());

    ASSERT_TRUE(app->saveFile(path));
    app->handleKey('R'); // an edit before the storage answers
    app->saveStored(asked[1], true, "");
    EXPECT_EQ(app->status.text, "saved " + path);
    EXPECT_EQ(app->fileName(), path);
    EXPECT_TRUE(app->isModified()) << "the edit after the save is not saved";
    app->controlDown = true;
    app->handleKey(KEY_Z);
    EXPECT_FALSE(app->isModified()) << "back to what was saved";
}

TEST_F(MainLoopTest, LoadThroughTheDialogResetsTheCursorAndTheNextSaveProposesTheFile) {
    const Song other =
        songOf({{5, Cell{CMD_NOTE, 0, 50}}, {64 + 3, Cell{CMD_TEMPO, 0, 60}}}, 2, "Other");
    writeFile(folder / "other.ptf", encodeSong(other));
    pressAll({KEY_INSERT, KEY_PAGE_DOWN, KEY_DOWN, KEY_RIGHT, KEY_EQUALS});
    press('L');
    type("other");
    press(KEY_ENTER);
    atNextPass([&] {
        EXPECT_EQ(app->song().name, "Other");
        EXPECT_EQ(app->cursorMeasure(), 0);
        EXPECT_EQ(app->cursorVoice, 0);
        EXPECT_EQ(app->cursorStep, 0);
        EXPECT_EQ(app->octave, 3);
        EXPECT_EQ(app->currentTempo, 37);
    });
    pressAll({'E', 'S', KEY_ENTER, 'Y'}); // the proposed name, then "Overwrite? y/n"
    testing::internal::CaptureStdout();
    app->run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Other : 2 measures loaded ..."), std::string::npos) << out;
    Song expected = other;
    expected.measures[0].at(0, 0) = Cell{CMD_NOTE, 0, 36};
    EXPECT_EQ(readFile(folder / "other.ptf"), encodeSong(expected));
}

// The unsaved-changes table as the window shows it: after a save, an edit, the same edit
// undone, an edit that changes nothing, a load, its undo and redo, a new track; n and q with
// and without changes.
TEST_F(MainLoopTest, TheTitleShowsTheFileAndUnsavedChanges) {
    writeFile(folder / "other.ptf", encodeSong(songOf({{7, Cell{CMD_DRUM, 0, 1}}}, 2, "Other")));
    std::vector<std::pair<std::string, EditMode>> seen;
    auto look = [&] { atNextPass([&] { seen.push_back({display->title(), app->editMode}); }); };
    auto withControl = [&](int key, bool shift) {
        display->queueKeyDown(KEY_CONTROL);
        if (shift) display->queueKeyDown(KEY_SHIFT);
        press(key);
        if (shift) display->queueKeyUp(KEY_SHIFT);
        display->queueKeyUp(KEY_CONTROL);
    };
    look();
    press('E');
    look();
    press('S');
    type("tune");
    press(KEY_ENTER);
    look();
    press('R');
    look();
    withControl(KEY_Z, false);
    look();
    press(KEY_PERIOD); // the cell under the cursor is empty already
    look();
    press('L');
    type("other"); // over the proposed "tune.ptf", which is selected
    press(KEY_ENTER);
    look();
    withControl(KEY_Z, false);
    look();
    withControl(KEY_Z, true);
    look();
    pressAll({'E', 'N'});
    look();
    press('Y');
    look();
    press('N');
    look();
    press('Q');
    app->run();
    const std::vector<std::pair<std::string, EditMode>> expected = {
        {"KOPA", MODE_EDIT},
        {"KOPA *", MODE_EDIT},
        {"KOPA - tune.ptf", MODE_EDIT},
        {"KOPA - tune.ptf *", MODE_EDIT},
        {"KOPA - tune.ptf", MODE_EDIT},
        {"KOPA - tune.ptf", MODE_EDIT},
        {"KOPA - other.ptf", MODE_EDIT},
        {"KOPA - tune.ptf", MODE_EDIT}, // the load undone: tune.ptf as it was saved
        {"KOPA - other.ptf", MODE_EDIT},
        {"KOPA - other.ptf *", MODE_CONFIRM},
        {"KOPA", MODE_EDIT}, // a new track belongs to no file
        {"KOPA", MODE_EDIT}, // n with nothing to lose: no question
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].first, expected[i].first) << i;
        EXPECT_EQ(seen[i].second, expected[i].second) << i;
    }
    EXPECT_TRUE(app->quitRequested); // q with nothing to lose: no question either
    // Set only when it changes: at the opening and at each change of the table above.
    EXPECT_EQ(display->titleChanges(), 9);
}

// A name from the command line or a file reaches the window's title and the status line: ESC
// and BEL would end the title's escape sequence, a right-to-left override would show
// "evil...fdp.ptf" reversed.
TEST_F(MainLoopTest, NamesAreShownWithoutControlsOrOverrides) {
    const std::string name = "evil\x1b]0;x\x07\u202efdp\u200b.ptf";
    writeFile(folder / name, encodeSong(songOf({}, 2, "Bad\u202eName\x1b[2J")));
    atNextPass([&] { EXPECT_TRUE(app->openAtStart(name)); });
    atNextPass([&] {
        EXPECT_EQ(display->title(), "KOPA - evil?]0;x??fdp?.ptf");
        EXPECT_EQ(app->status.text.find_first_of("\x1b\x07"), std::string::npos);
        EXPECT_EQ(app->status.text.find("\u202e"), std::string::npos) << app->status.text;
        EXPECT_NE(app->status.text.find("evil?]0;x??fdp?.ptf"), std::string::npos)
            << app->status.text;
    });
    app->run();
}

// A load or a save that fails changes nothing the window shows: the title, the file the song
// belongs to (and so what the next dialog proposes) and the unsaved-changes mark stay.
TEST_F(MainLoopTest, AFailedLoadOrSaveKeepsTheFileTheSongBelongsTo) {
    writeFile(folder / "tune.ptf", encodeSong(songOf({}, 1, "Tune")));
    writeFile(folder / "other.ptf", {0xde, 0xad, 0xbe, 0xef, 1, 2, 3});
    const std::string tune = (fs::canonical(folder) / "tune.ptf").string();
    press('L');
    type("tune");
    press(KEY_ENTER);
    press('E');
    const struct {
        const char* what;
        int key;
        const char* typed;
    } cases[] = {
        {"a load of a file that is no song", 'L', "other"},
        {"a save where no file can be made", 'S', "/proc/x"},
    };
    struct Seen {
        std::string title, fileName;
        bool modified = false;
    };
    std::vector<Seen> seen(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        press(cases[i].key);
        type(cases[i].typed);
        press(KEY_ENTER);
        atNextPass([&, i] { seen[i] = {display->title(), app->fileName(), app->isModified()}; });
    }
    press('S');
    std::string proposed, dialogFolder;
    atNextPass([&] {
        proposed = app->activeDialog ? dialogName() : "no dialog";
        dialogFolder = app->activeDialog ? app->activeDialog->folder() : "";
    });
    press(KEY_ESCAPE);
    testing::internal::CaptureStderr();
    app->run();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(seen[i].title, "KOPA - tune.ptf *");
        EXPECT_EQ(seen[i].fileName, tune);
        EXPECT_TRUE(seen[i].modified);
    }
    EXPECT_EQ(proposed, "tune.ptf");
    EXPECT_EQ(dialogFolder, fs::canonical(folder).string());
    EXPECT_EQ(readFile(folder / "tune.ptf"), encodeSong(songOf({}, 1, "Tune")));
}

// kopa SONG.ptf: a song that does not exist yet names the file the first save creates; a file
// that exists and cannot be read as a song (or a folder) must not become what a save replaces.
TEST_F(MainLoopTest, ASongNamedAtStartThatCannotBeLoaded) {
    writeFile(folder / "bad.ptf", {0xde, 0xad, 0xbe, 0xef, 1, 2, 3});
    fs::create_directory(folder / "songs.ptf");
    const struct {
        const char* name;
        bool named;
    } cases[] = {{"new.ptf", true}, {"bad.ptf", false}, {"songs.ptf", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->setStartValues();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(app->openAtStart(c.name));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("cannot load ", 0), 0u) << err;
        EXPECT_EQ(app->fileName(), c.named ? (fs::current_path() / c.name).string() : "");
        EXPECT_EQ(app->windowTitle(), c.named ? std::string("KOPA - ") + c.name : "KOPA");
        EXPECT_FALSE(app->isModified());
    }
}

// The "Current" panel shows the values in force at the cursor after every change of the song or
// of the cursor, not only after the cursor keys.
TEST_F(MainLoopTest, TheCurrentPanelShowsTheValuesInForceAtTheCursor) {
    const struct {
        const char* what;
        std::vector<int> keys;
        const char* volume;
        const char* tempo;
    } cases[] = {
        {"a tempo shown, then a new track", {'M', '5', '0', KEY_LEFT, 'N', 'Y'}, " v25", " m37 "},
        {"a volume entered", {'V', '4', '0'}, " v40", " m37 "},
        {"a tempo shown and undone",
         {'M', '5', '0', KEY_LEFT, KEY_CONTROL, KEY_Z},
         " v25",
         " m37 "},
        {"a measure with a volume pasted",
         {KEY_INSERT, KEY_PAGE_DOWN, 'V', '4', '0', KEY_F5, KEY_PAGE_UP, KEY_F7},
         " v40",
         " m37 "},
        {"the measure with the tempo deleted",
         {KEY_INSERT, 'M', '5', '0', KEY_PAGE_DOWN, KEY_PAGE_UP, KEY_DELETE, 'Y'},
         " v25",
         " m37 "},
        {"a value prompt cancelled", {'M', '5', '0', KEY_LEFT, 'V', KEY_ESCAPE}, " v25", " m50 "},
    };
    std::vector<std::pair<std::string, std::string>> shown(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        atNextPass([this] { app->setStartValues(); });
        for (int key : cases[i].keys) {
            if (key == KEY_CONTROL)
                display->queueKeyDown(KEY_CONTROL);
            else
                press(key);
        }
        display->queueKeyUp(KEY_CONTROL);
        atNextPass([&, i] { shown[i] = {grid().text(23, 50, 4), grid().text(23, 54, 5)}; });
    }
    app->run();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(shown[i].first, cases[i].volume);
        EXPECT_EQ(shown[i].second, cases[i].tempo);
    }
}

TEST_F(MainLoopTest, TheClipboardSurvivesALoad) {
    writeFile(folder / "other.ptf", encodeSong(songOf({}, 2, "Other")));
    app->setStartValues();
    app->song().measures[0].at(3, 9) = Cell{CMD_DRUM, 0, 2};
    app->handleKey(KEY_F5);
    ASSERT_TRUE(app->loadFile("other.ptf"));
    EXPECT_EQ(app->song().measures[0].at(3, 9).type, CMD_EMPTY);
    app->handleKey(KEY_F7);
    EXPECT_EQ(app->song().measures[0].at(3, 9).value, 2);
}

TEST_F(MainLoopTest, CancelledDialogsChangeNothing) {
    writeFile(folder / "other.ptf", encodeSong(songOf({}, 3, "Other")));
    press('E');
    for (int key : std::initializer_list<int>{'L', 'S', KEY_F10}) {
        press(key);
        type("other");
        press(KEY_ESCAPE);
        atNextPass([&] {
            EXPECT_EQ(app->editMode, MODE_EDIT);
            EXPECT_EQ(app->pendingAction, ACT_NONE);
        });
    }
    app->run();
    EXPECT_EQ(app->song().name, "TheSong");
    EXPECT_EQ(app->cursorStep, 1);
    EXPECT_TRUE(app->fileName().empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A window delivers every key that came since the last present at once: the name typed right
// after s goes to the dialog s asked for, not to the editor, which would drop it.
TEST_F(MainLoopTest, KeysInTheSamePresentAsSGoToItsDialog) {
    display->queueStep([this] {
        for (int key : std::initializer_list<int>{'S', 'Q', 'U', 'I', 'C', 'K', KEY_ENTER})
            app->onKeyPressed(app->display, key);
        return true;
    });
    app->run();
    EXPECT_TRUE(fs::exists(folder / "quick.ptf"));
    EXPECT_EQ(app->editMode, MODE_EDIT);
    EXPECT_EQ(app->pendingAction, ACT_NONE);
}

// Keys faster than the window draws act as if a pass ran between any two: a confirmed new track
// comes before the notes typed after it, and nothing counts after a confirmed quit.
TEST_F(MainLoopTest, KeysInOnePresentActInTheOrderTheyCame) {
    display->queueStep([this] {
        for (int key :
             std::initializer_list<int>{'E', 'V', '4', '2', 'R', 'N', 'Y', 'T', 'Q', 'Y', 'U'})
            app->onKeyPressed(app->display, key);
        return true;
    });
    app->run();
    const Measure& m = app->song().measures[0];
    EXPECT_EQ(m.at(0, 0).type, CMD_NOTE) << "the new track came before t";
    EXPECT_EQ(m.at(0, 0).value, 3 * 12 + 4);
    EXPECT_EQ(m.at(0, 1).type, CMD_EMPTY) << "u came after the quit";
    EXPECT_TRUE(app->quitRequested);
}

// The value a prompt closed with goes to its cell before the next key writes or moves on.
TEST_F(MainLoopTest, AValueTypedInOnePresentLandsBeforeTheNextNote) {
    display->queueStep([this] {
        for (int key : std::initializer_list<int>{'E', 'V', '4', '2', 'R'})
            app->onKeyPressed(app->display, key);
        return true;
    });
    app->run();
    const Measure& m = app->song().measures[0];
    EXPECT_EQ(m.at(0, 0).type, CMD_NOTE);
    EXPECT_EQ(m.at(0, 1).type, CMD_VOLUME);
    EXPECT_EQ(m.at(0, 1).value, 42);
    EXPECT_EQ(m.at(0, 2).type, CMD_NOTE);
    EXPECT_EQ(m.at(0, 2).value, 3 * 12 + 2);
}

TEST_F(MainLoopTest, ClosingTheWindowDuringADialogCancelsIt) {
    press('S');
    type("never");
    display->queueClose();
    app->run();
    EXPECT_FALSE(fs::exists(folder / "never.ptf"));
    EXPECT_EQ(app->editMode, MODE_EDIT);
}

TEST_F(MainLoopTest, ABrokenFileIsRefusedAndEverythingStays) {
    writeFile(folder / "broken.ptf", {8, 0, 0, 0, 'x'});
    pressAll({KEY_INSERT, KEY_PAGE_DOWN, 'T', KEY_F2});
    press('L');
    type("broken");
    press(KEY_ENTER);
    bool stillPlaying = false;
    atNextPass([&] { stillPlaying = isPlaying(app->player); });
    testing::internal::CaptureStderr();
    app->run();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string path = (fs::canonical(folder) / "broken.ptf").string();
    EXPECT_EQ(err.rfind("cannot load " + path + ": ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(measureCount(app->song()), 2);
    EXPECT_EQ(app->song().measures[1].at(0, 0).value, 40);
    EXPECT_EQ(app->cursorStep, 1);
    EXPECT_TRUE(stillPlaying);
}

TEST_F(MainLoopTest, ALoadStopsPlayback) {
    writeFile(folder / "other.ptf", encodeSong(songOf({}, 1, "Other")));
    press(KEY_F2);
    press('L');
    type("other");
    press(KEY_ENTER);
    bool playing = true;
    pullAudio(512);
    atNextPass([&] { playing = isPlaying(app->player); });
    app->run();
    EXPECT_FALSE(playing);
}

TEST_F(MainLoopTest, ExportWritesTheWaveFileOfTheSong) {
    press(KEY_F10);
    type("song");
    press(KEY_ENTER);
    // The export runs beside the loop; closing the window before its end would cancel it.
    display->queueStep([this] { return !app->exportRunning(); });
    app->run();
    const std::vector<uint8_t> wav = readFile(folder / "song.wav");
    ASSERT_EQ(wav.size(), 44u + 35744u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_TRUE(std::all_of(wav.begin() + 44, wav.end(), [](uint8_t s) { return s == 127; }));
    EXPECT_TRUE(app->fileName().empty()) << "export does not touch the name of the song file";
}

// A host with one thread: a short export fits the slice of the pass after the one that started
// it, which reports it as the threaded export does.
TEST_F(MainLoopTest, WithoutAThreadOfItsOwnTheExportEndsWithinItsPass) {
    app->exportOnOwnThread = false;
    press(KEY_F10);
    type("song");
    press(KEY_ENTER);
    bool running = true;
    std::string shown;
    atNextPass([&] {
        running = app->exportRunning();
        shown = statusRow();
    });
    app->run();
    EXPECT_FALSE(running);
    EXPECT_EQ(shown.rfind("exported ", 0), 0u) << shown;
    EXPECT_EQ(readFile(folder / "song.wav").size(), 44u + 35744u);
}

// The dialog's line of choices reaches the file: Tab to the format, Right to 16 bits, the name
// typed; then stems, whose status line names the first and last file.
TEST_F(MainLoopTest, ExportChoicesOfTheDialogReachTheFiles) {
    app->exportOnOwnThread = false;
    press(KEY_F10);
    press(KEY_TAB);
    press(KEY_RIGHT);
    type("wide");
    press(KEY_ENTER);
    press(KEY_F10);
    for (int i = 0; i < 4; ++i)
        press(KEY_TAB);
    press(KEY_RIGHT); // voices: stems
    type("parts");
    press(KEY_ENTER);
    std::string shown;
    atNextPass([&] { shown = statusRow(); });
    app->run();
    const std::vector<uint8_t> wav = readFile(folder / "wide.wav");
    ASSERT_EQ(wav.size(), 44u + 2 * 35744u);
    EXPECT_EQ(wav[34], 16);
    EXPECT_EQ(wav[44], 0x00); // 127 as 16 bits: -256
    EXPECT_EQ(wav[45], 0xFF);
    for (int v = 1; v <= 4; ++v)
        EXPECT_EQ(readFile(folder / ("parts-" + std::to_string(v) + ".wav")).size(),
                  44u + 2 * 35744u);
    // The path gives way to its base name to fit the line.
    EXPECT_EQ(shown,
              asReadBack("exported parts-1.wav to parts-4.wav (0:02)" + std::string(18, ' ')))
        << shown;
}

// The MIDI choice writes a MIDI file of the song, reported with the song's length.
// A MIDI keyboard's notes enter as the keys of their pitch (MIDI 60 is KOPA's C3, the key e at
// octave 3), a note outside the keyboard is left out with a line saying so, in live mode they
// only sound, and an open file dialog takes none.
TEST_F(MainLoopTest, MidiNotesEnterAsTheKeysOfTheirPitch) {
    for (const int note : {60, 62, 20, 64})
        app->midiNotes.post(static_cast<uint8_t>(note));
    std::string shown;
    atNextPass([&] { shown = statusRow(); });
    press(KEY_F4);
    atNextPass([&] { app->midiNotes.post(67); });
    bool livePlays = false;
    atNextPass([&] { livePlays = isPlaying(app->player); });
    press(KEY_ESCAPE);
    press(KEY_F10);
    atNextPass([&] { app->midiNotes.post(69); });
    atNextPass([] {});
    press(KEY_ESCAPE);
    app->run();
    const Measure& measure = app->song().measures[0];
    for (int step = 0; step < 3; ++step) {
        EXPECT_EQ(measure.at(0, step).type, CMD_NOTE) << step;
        EXPECT_EQ(measure.at(0, step).value, 36 + 2 * step) << step;
    }
    for (int step = 3; step < STEP_COUNT; ++step)
        EXPECT_EQ(measure.at(0, step).type, CMD_EMPTY) << step;
    EXPECT_EQ(app->cursorStep, 3);
    EXPECT_EQ(shown.rfind("MIDI note 20 is outside the keyboard", 0), 0u) << shown;
    EXPECT_TRUE(livePlays) << "a live note sounds";
}

// The inbox keeps the notes in order and drops those that find it full.
TEST(NoteInboxTest, KeepsOrderAndDropsWhatFindsItFull) {
    NoteInbox inbox;
    int posted = 0;
    for (int i = 0; i < 300; ++i)
        posted += inbox.post(static_cast<uint8_t>(i % 128));
    EXPECT_EQ(posted, 256);
    EXPECT_EQ(inbox.dropped(), 44u);
    std::vector<int> taken;
    inbox.takeAll([&](int note) { taken.push_back(note); });
    ASSERT_EQ(taken.size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(taken[static_cast<size_t>(i)], i % 128);
    EXPECT_TRUE(inbox.post(5));
    taken.clear();
    inbox.takeAll([&](int note) { taken.push_back(note); });
    EXPECT_EQ(taken, std::vector<int>{5});
}

TEST_F(MainLoopTest, ExportAsMidiWritesAMidiFile) {
    app->exportOnOwnThread = false;
    press('E'); // a note at step 0
    press(KEY_F10);
    press(KEY_TAB);
    press(KEY_LEFT);
    type("score");
    press(KEY_ENTER);
    std::string shown;
    atNextPass([&] { shown = statusRow(); });
    app->run();
    const std::vector<uint8_t> midi = readFile(folder / "score.mid");
    ASSERT_GT(midi.size(), 14u);
    EXPECT_EQ(std::string(midi.begin(), midi.begin() + 4), "MThd");
    EXPECT_EQ(midi[9], 1) << "type 1";
    EXPECT_EQ(midi[11], 5) << "a tempo track and four voices";
    EXPECT_NE(shown.find("/score.mid (0:02)"), std::string::npos) << shown;
}

TEST_F(MainLoopTest, FailedSaveNamesTheFileAndKeepsWhatWasThere) {
    display->queueStep([&] {
        EXPECT_FALSE(app->saveFile((folder / "missing" / "x.ptf").string()));
        app->startExport((folder / "missing" / "x.wav").string());
        return true;
    });
    display->queueStep([&] { return !app->exportRunning(); });
    testing::internal::CaptureStderr();
    app->run();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string missing = (folder / "missing").string();
    EXPECT_EQ(err.find("cannot save " + missing + "/x.ptf: "), 0u) << err;
    EXPECT_NE(err.find("\ncannot export " + missing + "/x.wav: "), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
}

// A host that drives the loop from its own frame callback gets every pass back while a dialog is
// open: the dialog is drawn by the pass and fed by the keys its present delivers.
TEST_F(MainLoopTest, AFileDialogIsOpenAcrossPassesThatReturn) {
    press('S');
    type("x");
    std::string typed;
    atNextPass([&] { typed = dialogName(); });
    press(KEY_ENTER);
    ASSERT_TRUE(app->begin());
    ASSERT_TRUE(app->runPass()); // delivers s
    EXPECT_EQ(app->activeDialog, nullptr);
    ASSERT_TRUE(app->runPass()); // opens the dialog, presents it, delivers x
    ASSERT_NE(app->activeDialog, nullptr);
    EXPECT_TRUE(showsText(grid(), 2, 6, "Save Song", 15, 1)) << grid().dump();
    EXPECT_TRUE(showsText(grid(), 1, 1, "TheSong", 11, 1)) << "the screen stays behind it";
    ASSERT_TRUE(app->runPass()); // presents the dialog with x typed
    EXPECT_EQ(typed, "x");
    ASSERT_NE(app->activeDialog, nullptr);
    ASSERT_TRUE(app->runPass()); // delivers Enter: the dialog finishes and the song is saved
    EXPECT_EQ(app->activeDialog, nullptr);
    EXPECT_EQ(readFile(folder / "x.ptf"), encodeSong(app->song()));
    ASSERT_TRUE(app->runPass());
    EXPECT_FALSE(showsText(grid(), 2, 6, "Save Song", 15, 1));
    app->end();
}

// --- the status line (row 15) ---

// A clock the test moves by hand.
struct TestClock {
    StatusClock::time_point now = StatusClock::time_point() + std::chrono::hours(1);
};

// The message takes rows 15 and 16 ("cannot load garbage.ptf: name length -272716322 is not
// positive" is 63 cells even with the name at its shortest), and so the whole path fits again;
// once it has gone, row 16 shows the panels' tops again as at start.
TEST_F(MainLoopTest, AGarbageFileShowsItsErrorUntilAKeyAfterTenSeconds) {
    TestClock time;
    app->clock = [&time] { return time.now; };
    writeFile(folder / "garbage.ptf", {0xde, 0xad, 0xbe, 0xef, 1, 2, 3});
    const auto rowsBelow = [this] {
        const uint32_t* pixels = app->frameBuffer->pixels;
        return std::vector<uint32_t>(pixels + 16 * 16 * 640, pixels + 18 * 16 * 640);
    };
    std::vector<uint32_t> atStart, whileShown, afterwards;
    atNextPass([&] { atStart = rowsBelow(); });
    press('L');
    type("garbage");
    press(KEY_ENTER);
    const std::string path = (fs::canonical(folder) / "garbage.ptf").string();
    std::string shown, secondRow, afterKey, afterTime;
    atNextPass([&] {
        shown = statusRow();
        secondRow = readDialogText(*app->frameBuffer, 16, 0, 60);
        whileShown = rowsBelow();
    });
    press(KEY_RIGHT);
    display->queueStep([&] {
        time.now += std::chrono::seconds(9);
        return true;
    });
    atNextPass([&] { afterKey = statusRow(); });
    display->queueStep([&] {
        time.now += std::chrono::seconds(2);
        return true;
    });
    atNextPass([&] {
        afterTime = statusRow();
        afterwards = rowsBelow();
    });
    testing::internal::CaptureStderr();
    app->run();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(err.rfind("cannot load " + path + ": ", 0), 0u) << err;
    // The console's line whole, broken between words.
    const std::string line = err.substr(0, err.find('\n'));
    EXPECT_EQ(line.substr(line.find(".ptf: ") + 6), "name length -272716322 is not positive");
    const auto trimmed = [](const std::string& row) {
        return row.substr(0, row.find_last_not_of(' ') + 1);
    };
    ASSERT_LE(line.size(), 110u) << "a temporary folder this long needs other rows";
    EXPECT_EQ(trimmed(shown) + " " + trimmed(secondRow), asReadBack(line)) << shown << secondRow;
    EXPECT_EQ(grid().cellAt(15, 0).fg, -1) << "the last frame: the message has gone";
    EXPECT_EQ(afterKey, shown) << "a key 9 s after it: still there";
    EXPECT_EQ(afterTime, std::string(60, ' ')) << "11 s and a key: gone";
    EXPECT_NE(whileShown, atStart);
    EXPECT_EQ(afterwards, atStart) << "rows 16 and 17 as at start";
}

TEST_F(MainLoopTest, ASaveIntoAReadOnlyPlaceIsReportedInTheWindow) {
    // Root writes anywhere a mode allows; sysfs takes no new files from anyone.
    const bool root = geteuid() == 0;
    const fs::path place = root ? fs::path("/sys") : folder / "locked";
    if (!root) {
        fs::create_directory(place);
        fs::permissions(place, fs::perms::owner_read | fs::perms::owner_exec);
    }
    press('S');
    type((place / "tune").string());
    press(KEY_ENTER);
    std::string shown;
    int colour = -1;
    atNextPass([&] {
        shown = statusRow();
        colour = grid().cellAt(15, 0).fg;
    });
    testing::internal::CaptureStderr();
    app->run();
    const std::string err = testing::internal::GetCapturedStderr();
    if (!root) fs::permissions(place, fs::perms::owner_all);
    EXPECT_EQ(err.rfind("cannot save " + (place / "tune.ptf").string() + ": ", 0), 0u) << err;
    EXPECT_EQ(shown.rfind(asReadBack("cannot save " + (place / "tune.ptf").string() + ": "), 0), 0u)
        << shown;
    EXPECT_EQ(colour, STATUS_ERROR_FG);
    EXPECT_FALSE(fs::exists(place / "tune.ptf"));
}

TEST_F(MainLoopTest, AnExportIntoAReadOnlyPlaceIsReportedInTheWindow) {
    const bool root = geteuid() == 0;
    const fs::path place = root ? fs::path("/sys") : folder / "locked";
    if (!root) {
        fs::create_directory(place);
        fs::permissions(place, fs::perms::owner_read | fs::perms::owner_exec);
    }
    press(KEY_F10);
    type((place / "tune").string());
    press(KEY_ENTER);
    display->queueStep([this] { return !app->exportRunning(); });
    std::string shown;
    atNextPass([&] { shown = statusRow(); });
    testing::internal::CaptureStderr();
    app->run();
    const std::string err = testing::internal::GetCapturedStderr();
    if (!root) fs::permissions(place, fs::perms::owner_all);
    const std::string line = "cannot export " + (place / "tune.wav").string() + ": ";
    EXPECT_EQ(err.rfind(line, 0), 0u) << err;
    EXPECT_EQ(shown.rfind(asReadBack(line), 0), 0u) << shown;
    EXPECT_FALSE(fs::exists(place / "tune.wav"));
}

TEST_F(MainLoopTest, ALoadAndASaveSayWhatHappenedUntilTheNextKey) {
    writeFile(folder / "other.ptf", encodeSong(songOf({}, 3, "Other")));
    press('L');
    type("other");
    press(KEY_ENTER);
    std::string loaded, saved, afterKey;
    atNextPass([&] { loaded = statusRow(); });
    press('S');
    press(KEY_ENTER); // the proposed name, then yes to overwrite
    press('Y');
    atNextPass([&] { saved = statusRow(); });
    press(KEY_RIGHT);
    atNextPass([&] { afterKey = statusRow(); });
    app->run();
    const std::string path = asReadBack((fs::canonical(folder) / "other.ptf").string());
    const auto fitted = [](std::string text) {
        return text.size() <= 60 ? text + std::string(60 - text.size(), ' ')
                                 : "..." + text.substr(text.size() - 57);
    };
    EXPECT_EQ(loaded.substr(0, 7), "loaded ");
    EXPECT_EQ(loaded.substr(7), fitted(path + " (3 measures)").substr(0, 53)) << loaded;
    EXPECT_EQ(saved, fitted("saved " + path)) << saved;
    EXPECT_EQ(afterKey, std::string(60, ' '));
}

// A song long enough that its export is still being written when the keys below arrive.
Song longSong(int measures) {
    Song song;
    song.name = "Long";
    song.measures.assign(measures, Measure{});
    song.measures[0].at(0, 0) = Cell{CMD_NOTE, 0, 40};
    return song;
}

TEST_F(MainLoopTest, AnExportShowsProgressAndEscapeCancelsItLeavingNothing) {
    TestClock time;
    app->clock = [&time] { return time.now; };
    display->queueStep([&] {
        app->song() = longSong(20000);
        return true;
    });
    press(KEY_F10);
    type("long");
    press(KEY_ENTER);
    // Past the quiet start, until the worker has written some of the file (its temporary
    // exists then) and the status line has shown two figures of its progress.
    std::set<std::string> figures;
    display->queueStep([&] {
        time.now += std::chrono::milliseconds(400);
        const std::string row = statusRow();
        if (row.rfind("exporting ", 0) == 0) figures.insert(row);
        return !app->exportRunning() ||
               (figures.size() >= 2 && row.find(" 0% ") == std::string::npos);
    });
    std::string progress;
    bool runningAtEscape = false;
    atNextPass([&] {
        progress = statusRow();
        runningAtEscape = app->exportRunning();
    });
    press(KEY_ESCAPE);
    display->queueStep([&] { return !app->exportRunning(); });
    std::string cancelled;
    atNextPass([&] { cancelled = statusRow(); });
    testing::internal::CaptureStdout();
    app->run();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(runningAtEscape) << "the export ended before Escape; make the song longer";
    // The console hears of the export once, and of its end; not of every figure.
    const std::string path = (fs::canonical(folder) / "long.wav").string();
    EXPECT_GE(figures.size(), 2u);
    EXPECT_EQ(out.find("exporting " + path + " "), 0u) << out;
    EXPECT_EQ(out.find("exporting ", 1), std::string::npos) << out;
    EXPECT_NE(out.find("\nexport of " + path + " cancelled\n"), std::string::npos) << out;
    EXPECT_EQ(progress.rfind("exporting ", 0), 0u) << progress;
    EXPECT_NE(progress.find("% (Escape cancels)"), std::string::npos) << progress;
    EXPECT_EQ(cancelled.rfind("export of ", 0), 0u) << cancelled;
    EXPECT_NE(cancelled.find(" cancelled"), std::string::npos) << cancelled;
    // No file and no temporary: the folder is as it was.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);
}

// A host with one thread: the export renders a slice in each pass, so the editor stays live
// and Escape reaches it; the bytes go where the host sends them, and it hears how it ended.
TEST_F(MainLoopTest, WithoutAThreadALongExportRunsInSlicesAcrossPasses) {
    app->exportOnOwnThread = false;
    app->exportSlice = {}; // one measure a pass
    const fs::path target = folder / "elsewhere.wav";
    app->exportTarget = [&](const std::string&, const ExportOptions&) {
        return OutputTarget(target.string());
    };
    std::vector<std::pair<std::string, bool>> ended;
    app->exportEnded = [&](const std::string& path, bool ok) { ended.push_back({path, ok}); };
    display->queueStep([&] {
        app->song() = longSong(400);
        return true;
    });
    press(KEY_F10);
    type("long");
    press(KEY_ENTER);
    int passesWhileRunning = 0;
    for (int i = 0; i < 3; ++i)
        atNextPass([&] { passesWhileRunning += app->exportRunning(); });
    press(KEY_ESCAPE);
    display->queueStep([&] { return !app->exportRunning(); });
    std::string cancelled;
    atNextPass([&] { cancelled = statusRow(); });
    app->run();
    EXPECT_EQ(passesWhileRunning, 3);
    EXPECT_EQ(cancelled.rfind("export of ", 0), 0u) << cancelled;
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(fs::path(ended[0].first).filename(), "long.wav");
    EXPECT_FALSE(ended[0].second);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);

    // To its end, the file is the one the export writes in one go, at the host's target.
    app->song() = longSong(3);
    app->startExport((folder / "short.wav").string());
    while (app->exportRunning())
        app->pass();
    EXPECT_FALSE(fs::exists(folder / "short.wav"));
    ASSERT_TRUE(fs::exists(target));
    Song copy = app->song();
    std::string reason;
    ASSERT_TRUE(writeSongWav((folder / "plain.wav").string(), copy, reason)) << reason;
    EXPECT_EQ(readFile(target), readFile(folder / "plain.wav"));
    EXPECT_TRUE(ended.back().second);
}

TEST_F(MainLoopTest, ClosingTheWindowDuringAnExportCancelsIt) {
    display->queueStep([&] {
        app->song() = longSong(20000);
        return true;
    });
    press(KEY_F10);
    type("long");
    press(KEY_ENTER);
    bool running = false;
    atNextPass([&] { running = app->exportRunning(); });
    testing::internal::CaptureStderr();
    app->run();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(running);
    EXPECT_FALSE(app->exportRunning());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);
    EXPECT_EQ(err, "export of " + (fs::canonical(folder) / "long.wav").string() +
                       " cancelled: the window closed\n");
}

// q while an export runs asks first: no keeps both, yes cancels the export, then quits (with
// nothing to lose, at once) and the console names the export that was cancelled.
TEST_F(MainLoopTest, QuittingDuringAnExportAsksToCancelIt) {
    display->queueStep([&] {
        app->song() = longSong(20000);
        app->beginHistory();
        return true;
    });
    press(KEY_F10);
    type("long");
    press(KEY_ENTER);
    std::string asked;
    bool runningAfterNo = false;
    press('Q');
    atNextPass([&] { asked = app->editMode == MODE_CONFIRM ? app->entryText : ""; });
    press('N');
    atNextPass([&] { runningAfterNo = app->exportRunning() && !app->quitRequested; });
    pressAll({'Q', 'Y'});
    // The window stays open a while: only the quit ends the loop before that.
    display->queueStep([passes = 0]() mutable { return ++passes > 2000; });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    app->run();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(asked, "An export is running: cancel it? y/n");
    EXPECT_TRUE(runningAfterNo);
    EXPECT_TRUE(app->quitRequested);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);
    // Said once, as information, whether the worker had stopped before the loop ended or not.
    const std::string line =
        "export of " + (fs::canonical(folder) / "long.wav").string() + " cancelled\n";
    EXPECT_EQ(err, "");
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find(line), out.rfind(line)) << out;
}

TEST_F(MainLoopTest, AFinishedExportSaysItsLengthAndTheEditorStaysLive) {
    press(KEY_F10);
    type("short");
    press(KEY_ENTER);
    press('E'); // editing goes on while the export runs
    display->queueStep([&] { return !app->exportRunning(); });
    testing::internal::CaptureStdout();
    app->run();
    const std::string out = testing::internal::GetCapturedStdout();
    // The console, not the status line: the export may end before the E arrives, and a key
    // clears the line.
    EXPECT_NE(out.find("exported " + (fs::canonical(folder) / "short.wav").string() + " (0:02)\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(fs::exists(folder / "short.wav"));
    EXPECT_EQ(app->song().measures[0].at(0, 0).type, CMD_NOTE);
}

// From an hour on the length counts hours: 611 measures at tempo 10 are 3665.7 seconds.
TEST_F(MainLoopTest, AnExportOfAnHourOrMoreSaysItsHours) {
    display->queueStep([&] {
        app->song() = songOf({{0, Cell{CMD_TEMPO, 0, 10}}}, 611, "Slow");
        return true;
    });
    press(KEY_F10);
    type("slow");
    press(KEY_ENTER);
    display->queueStep([&] { return !app->exportRunning(); });
    std::string shown;
    atNextPass([&] { shown = statusRow(); });
    app->run();
    EXPECT_NE(shown.find("slow.wav (1:01:06)"), std::string::npos) << shown;
}

} // namespace
