// A marked block on the screen: its cells in the shown measure on blue, and a line over the
// voices that says where it lies and how much of it the measures not shown hold.
#include <gtest/gtest.h>

#include <memory>

#include "app/tracker_app.h"
#include "audio/offline_device.h"
#include "platform/scripted_display.h"
#include "support/dialog_text.h"
#include "support/editor_keys.h"
#include "support/screen_grid.h"

namespace {

class BlockScreenTest : public EditorKeysTest<TrackerApp> {
  protected:
    BlockScreenTest()
        : EditorKeysTest(std::make_unique<ScriptedDisplay>(), std::make_unique<OfflineDevice>()) {}
};

TEST_F(BlockScreenTest, TheBlockIsDrawnAndTheMeasuresNotShownSayWhatTheyHold) {
    setMeasures(4);
    placeCursor(1, 1, 14);
    for (int i = 0; i < 20; ++i)
        shiftPress(KEY_RIGHT); // to measure 3, step 3
    shiftPress(KEY_DOWN);
    TestScreen screen;
    drawScreen(screen.canvas, editor.screenView());
    const ScreenGrid grid = screen.grid();
    EXPECT_EQ(readDialogText(*screen.frame, 5, 2, 54),
              asReadBack("block v2-3 0002.15-0004.03: before 18, here 3, after 0"));
    // The cursor (measure 4, voice 3, step 3) on grey; the block's other cells on blue; the
    // cells after it and the voices outside it on black.
    EXPECT_EQ(grid.cellAt(10, 10 + 3 * 2).bg, 8);
    EXPECT_EQ(grid.cellAt(8, 10).bg, 1);
    EXPECT_EQ(grid.cellAt(8, 10 + 3 * 2).bg, 1);
    EXPECT_EQ(grid.cellAt(10, 10).bg, 1);
    EXPECT_EQ(grid.cellAt(8, 10 + 3 * 3).bg, 0);
    EXPECT_EQ(grid.cellAt(6, 10).bg, 0);
    EXPECT_EQ(grid.cellAt(12, 10).bg, 0);

    // Seen from the first measure, all of the block lies after it; from the second, most of it.
    EXPECT_EQ(blockSummary(editor.blockRange(), 0).substr(28), "before 0, here 0, after 21");
    EXPECT_EQ(blockSummary(editor.blockRange(), 1).substr(28), "before 0, here 2, after 19");
    press(KEY_ESCAPE);
    EXPECT_TRUE(editor.screenView().blockText.empty());
    EXPECT_EQ(editor.screenView().blockCells, 0u);
}

} // namespace
