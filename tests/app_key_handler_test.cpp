// Key handling seen through the application: what the screen shows once the editing keys have
// run (the application not running: no window, no stream).
#include <gtest/gtest.h>

#include <memory>

#include "app/tracker_app.h"
#include "audio/offline_device.h"
#include "platform/scripted_display.h"
#include "support/editor_keys.h"

namespace {

class AppKeysTest : public EditorKeysTest<TrackerApp> {
  protected:
    AppKeysTest()
        : EditorKeysTest(std::make_unique<ScriptedDisplay>(), std::make_unique<OfflineDevice>()) {}
};

TEST_F(AppKeysTest, DeletingTheLastMeasureLeavesTheCursorAtTheCount) {
    setMeasures(3);
    cell(1, 0, 0) = Cell{CMD_DRUM, 0, 2};
    placeCursor(2, 0, 4);
    press(KEY_DELETE);
    EXPECT_EQ(editor.editMode, MODE_CONFIRM);
    EXPECT_EQ(editor.pendingAction, ACT_DELETE_MEASURE);
    EXPECT_EQ(editor.entryText, "Delete measure?");
    press('Y');
    nextPass();
    EXPECT_EQ(measureCount(song()), 2);
    EXPECT_EQ(cursorMeasure(), 2);
    EXPECT_EQ(editor.screenView().measureNumber, 2);
    press('T');
    EXPECT_EQ(cell(1, 0, 4).value, 40);
    EXPECT_EQ(cell(1, 0, 0).value, 2);
    press(KEY_PAGE_UP);
    EXPECT_EQ(cursorMeasure(), 1);
}

} // namespace
