// The help page: opened with ?, drawn over the whole screen from the key table of the layout in
// use, scrolled and closed by its own keys; nothing else changes while it is open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "app/tracker_app.h"
#include "audio/offline_device.h"
#include "platform/scripted_display.h"
#include "support/dialog_text.h"
#include "support/editor_keys.h"
#include "support/screen_grid.h"
#include "support/temp_folder.h"

namespace {

// Drives the editor with a scripted display and an offline audio device, and checks the help page
// from two sides. One side is the editor's own state: whether the page is open, its scroll
// position and its list of lines. The other is the text read back from a newly drawn screen. The
// tests open the page with Shift and slash, send keys, then compare; where the song, the play or
// an export must stay untouched, that is set up before the page opens.
class HelpPageTest : public EditorKeysTest<TrackerApp> {
  protected:
    HelpPageTest()
        : EditorKeysTest(std::make_unique<ScriptedDisplay>(), std::make_unique<OfflineDevice>()) {}

    // The screen as the main loop draws it, each row as its text.
    std::vector<std::string> screenRows() {
        // Each call draws a new screen, so the rows show the state at that moment and must be
        // fetched again after a key. The help page is drawn second because it has to cover the
        // editor's screen.
        TestScreen screen;
        drawScreen(screen.canvas, editor.screenView());
        drawHelpPage(screen.canvas, editor.screenView());
        std::vector<std::string> rows;
        for (int row = 0; row < TEXT_ROWS; ++row)
            rows.push_back(readDialogText(*screen.frame, row, 0, TEXT_COLUMNS));
        return rows;
    }
    // Matches within a single row, so a phrase that wraps onto the next row is not found.
    bool screenShows(const std::string& text) {
        for (const std::string& row : screenRows())
            if (row.find(asReadBack(text)) != std::string::npos) return true;
        return false;
    }
    // The same key closes an open page, so a second call undoes the first.
    void openHelp() { shiftPress(KEY_SLASH); }
};

TEST_F(HelpPageTest, OpensOnQuestionMarkAndShowsTheGroupsFromTheTable) {
    openHelp();
    ASSERT_TRUE(editor.helpOpen);
    const std::vector<std::string> rows = screenRows();
    EXPECT_EQ(rows[0].substr(0, 26), asReadBack(" KOPA keys, layout written"));
    EXPECT_EQ(rows[1].substr(1, 15), "Notes and drums");
    EXPECT_TRUE(screenShows("e 4 r 5 t y 7 u 8 i 9 o p"));
    EXPECT_TRUE(screenShows("drums: bass drum, snare, hi-hat, clap (BD SD HH CP)"));
    EXPECT_NE(rows[24].find("closes"), std::string::npos) << rows[24];
    // Every group's title is somewhere on the page.
    for (int group = 0; group < GROUP_COUNT; ++group) {
        // Titles are looked up in the page's lines, not on the screen, which holds only the first
        // of them before scrolling.
        bool found = false;
        for (const HelpLine& line : editor.helpPage)
            found = found || (line.title && line.text == helpGroupTitle(HelpGroup(group)));
        EXPECT_TRUE(found) << helpGroupTitle(HelpGroup(group));
    }
}

TEST_F(HelpPageTest, ArrowsAndPageKeysScrollWithinThePage) {
    openHelp();
    // The highest scroll position, where the last line of the page sits on the last help row. It
    // must exceed HELP_ROWS, because the first Page Down below goes from 2 to HELP_ROWS + 1 and
    // must not be cut short.
    const int32_t last = int32_t(editor.helpPage.size()) - HELP_ROWS;
    ASSERT_GT(last, HELP_ROWS);
    press(KEY_UP);
    EXPECT_EQ(editor.helpScroll, 0);
    press({KEY_DOWN, KEY_DOWN});
    EXPECT_EQ(editor.helpScroll, 2);
    const std::string third =
        editor.helpPage[2].title ? editor.helpPage[2].text : editor.helpPage[2].keys;
    EXPECT_EQ(screenRows()[1].substr(1, third.size()), asReadBack(third));
    press(KEY_PAGE_DOWN);
    // A page step is one less than the rows shown, so one line stays in view.
    EXPECT_EQ(editor.helpScroll, 2 + HELP_ROWS - 1);
    for (int i = 0; i < 20; ++i)
        press(KEY_PAGE_DOWN);
    EXPECT_EQ(editor.helpScroll, last);
    EXPECT_TRUE(screenShows("close the help page"));
    press(KEY_PAGE_UP);
    // One full step back from the end: the presses beyond it were not stored up.
    EXPECT_EQ(editor.helpScroll, last - (HELP_ROWS - 1));
}

// Keys that would edit, move, play or stop do nothing; the song keeps playing; Escape or ? close
// the page and the next key edits again.
TEST_F(HelpPageTest, NothingElseChangesWhileItIsOpen) {
    setMeasures(2);
    press(KEY_F2);
    ASSERT_TRUE(editor.songPlaying());
    openHelp();
    const Song before = song();
    const int32_t measure = cursorMeasure();
    for (int key : Keys{'E', '1', 'X', KEY_BACKSPACE, KEY_DELETE, KEY_INSERT, KEY_F1, KEY_F4,
                        KEY_F5, KEY_F7, 'V', 'M', 'N', 'Q', 'L', 'S', KEY_F10, KEY_LEFT, KEY_HOME})
        press(key);
    controlPress('Z');
    EXPECT_EQ(editor.editMode, MODE_EDIT);
    EXPECT_EQ(editor.pendingAction, ACT_NONE);
    EXPECT_EQ(cursorMeasure(), measure);
    EXPECT_EQ(editor.cursorStep, 0);
    EXPECT_EQ(editor.octave, 3);
    EXPECT_EQ(song().measures.size(), before.measures.size());
    for (size_t m = 0; m < before.measures.size(); ++m)
        EXPECT_EQ(0, std::memcmp(&song().measures[m], &before.measures[m], sizeof(Measure)));
    // The play started with F2 is still running here, so this Escape has two things it could end.
    editor.onKeyPressed(editor.display, KEY_ESCAPE); // as the window delivers it
    EXPECT_FALSE(editor.helpOpen);
    EXPECT_TRUE(editor.songPlaying()) << "Escape closed the page and did not stop the song";
    openHelp();
    openHelp();
    EXPECT_FALSE(editor.helpOpen);
    // The cursor never left step 0, so the note lands in the first cell.
    press('E');
    EXPECT_EQ(cell(0, 0, 0).type, CMD_NOTE);
}

TEST_F(HelpPageTest, ShowsTheKeysOfTheLayoutInUse) {
    editor.keyLayout = *builtInLayout("piano");
    openHelp();
    EXPECT_EQ(screenRows()[0].substr(0, 24), asReadBack(" KOPA keys, layout piano"));
    EXPECT_TRUE(screenShows("[z] [s] [x] [d] [c] [v]"));
    bool volumeOnAlt = false;
    for (const HelpLine& line : editor.helpPage)
        volumeOnAlt = volumeOnAlt || (line.keys == "Alt+V" && line.text.starts_with("volume"));
    EXPECT_TRUE(volumeOnAlt);
}

// Escape closes the page and nothing else: an export running in the background goes on.
TEST_F(HelpPageTest, EscapeOnThePageLeavesARunningExportAlone) {
    TempFolder folder;
    // Long enough that the export is still running when Escape arrives.
    song().measures.assign(5000, Measure{});
    cell(0, 0, 0) = Cell{CMD_NOTE, 0, 40};
    const std::string path = (folder / "long.wav").string();
    editor.startExport(path);
    ASSERT_TRUE(editor.exportRunning());
    editor.keyDown(KEY_SHIFT);
    editor.onKeyPressed(editor.display, KEY_SLASH);
    editor.keyUp(KEY_SHIFT);
    ASSERT_TRUE(editor.helpOpen);
    editor.onKeyPressed(editor.display, KEY_ESCAPE);
    EXPECT_FALSE(editor.helpOpen);
    // A deadline keeps a stuck export from hanging the test; the status check then fails.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (editor.exportRunning() && std::chrono::steady_clock::now() < giveUp) {
        editor.pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Searching backwards from position 0 matches only at the start of the text.
    EXPECT_EQ(editor.status.text.rfind("exported ", 0), 0u) << editor.status.text;
}

} // namespace
