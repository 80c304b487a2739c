// The application with a real audio thread: a device whose stream calls the audio callback
// continuously while the main loop follows the playing measure and the keys start, replace and
// stop playback, play live notes, start new songs and export. Run under ThreadSanitizer by the
// test script; any race, leak or use after free fails it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <thread>
#include <unistd.h>

#include "app/tracker_app.h"
#include "audio/audio_constants.h"
#include "audio/playback.h"
#include "edit/keys.h"
#include "support/temp_folder.h"
#include "support/watched_display.h"

namespace fs = std::filesystem;

namespace {

using Keys = std::initializer_list<int>;

// A stream on its own thread, calling the callback with small, varying frame counts.
class ThreadDevice : public AudioDevice {
  public:
    bool open(Player&) override {
        running_.store(true, std::memory_order_relaxed);
        thread_ = std::thread([this] {
            uint8_t out[1024];
            unsigned long frames = 1;
            while (running_.load(std::memory_order_relaxed)) {
                audioCallback(out, frames);
                for (unsigned long i = 0; i < frames; ++i)
                    if (out[i] != CENTRE_LEVEL) ++heard_;
                frames = frames % 689 + 37; // 37 to 725
            }
        });
        return true;
    }
    void close() override {
        running_.store(false, std::memory_order_relaxed);
        thread_.join();
    }
    unsigned long heard() const { return heard_; }

  private:
    std::atomic<bool> running_{false};
    std::thread thread_;
    unsigned long heard_ = 0; // the stream thread's until close() joined it
};

TEST(AppPlaybackStress, KeysAndPassesAgainstARunningStream) {
    TempFolder folder("kopa-app-stress");
    folder.enter();

    auto displayOwned = std::make_unique<WatchedDisplay>();
    auto deviceOwned = std::make_unique<ThreadDevice>();
    WatchedDisplay& display = *displayOwned;
    ThreadDevice& device = *deviceOwned;
    {
        TrackerApp app(std::move(displayOwned), std::move(deviceOwned));
        // A few measures with notes, so that playback has blocks to render.
        for (int key : Keys{'E', 'T', 'U', KEY_INSERT, KEY_PAGE_DOWN, '1', '2', KEY_INSERT}) {
            display.queueKeyPressed(key);
        }
        std::mt19937 random(20261222);
        const int keys[] = {KEY_F1,     KEY_F2, KEY_ESCAPE, KEY_F4,        'E',
                            '1',        'P',    KEY_ESCAPE, KEY_PAGE_DOWN, KEY_PAGE_UP,
                            KEY_INSERT, 'R',    KEY_RIGHT,  KEY_F2,        KEY_SCROLL_LOCK};
        for (int i = 0; i < 1200; ++i) {
            if (i % 50 == 25) {
                // The loops, with Shift held.
                display.queueKeyDown(KEY_SHIFT);
                display.queueKeyPressed(i % 100 == 25 ? KEY_F1 : KEY_F2);
                display.queueKeyUp(KEY_SHIFT);
            }
            display.queueKeyPressed(keys[random() % std::size(keys)]);
            if (i % 400 == 399) {
                // A new song while the old one plays, then an export while it plays.
                for (int key : Keys{KEY_ESCAPE, KEY_F2, 'N', 'Y', KEY_F2, KEY_F10})
                    display.queueKeyPressed(key);
                for (int key : Keys{'O', 'U', 'T', KEY_ENTER, 'Y'})
                    display.queueKeyPressed(key);
            }
        }
        app.run();
        EXPECT_FALSE(app.startFailed);
        EXPECT_GT(device.heard(), 0u) << "the stream played something";
        EXPECT_GT(display.wakeCount(), 0) << "the stream woke the display";
    }
    EXPECT_TRUE(fs::exists(folder / "out.wav"));
}

// Composing while a loop plays: cells, inserts, deletes, pastes, undo, notes heard over the loop
// and mutes at the rate keys arrive, every change published to the stream thread, which renders
// from the snapshots while the main thread replaces and frees them.
TEST(AppPlaybackStress, EditsAtFullKeyRateWhileALoopPlays) {
    auto displayOwned = std::make_unique<ScriptedDisplay>();
    auto deviceOwned = std::make_unique<ThreadDevice>();
    ScriptedDisplay& display = *displayOwned;
    ThreadDevice& device = *deviceOwned;
    TrackerApp app(std::move(displayOwned), std::move(deviceOwned));
    for (int key : Keys{'E', KEY_INSERT, KEY_PAGE_DOWN, '1', KEY_F5, KEY_SCROLL_LOCK}) {
        display.queueKeyPressed(key);
    }
    display.queueKeyDown(KEY_SHIFT);
    display.queueKeyPressed(KEY_F1);
    display.queueKeyUp(KEY_SHIFT);
    std::mt19937 random(20261225);
    const int keys[] = {'X',           'E',        '2',           KEY_F9,     'J',
                        'H',           KEY_PERIOD, KEY_BACKSPACE, KEY_INSERT, KEY_DELETE,
                        'Y',           KEY_F7,     KEY_PAGE_UP,   KEY_RIGHT,  KEY_LEFT,
                        KEY_PAGE_DOWN, KEY_END,    KEY_DOWN,      KEY_UP,     KEY_HOME};
    for (int i = 0; i < 4000; ++i) {
        if (i % 7 == 3) {
            display.queueKeyDown(KEY_CONTROL);
            if (i % 14 == 3) display.queueKeyDown(KEY_SHIFT);
            display.queueKeyPressed(KEY_Z);
            if (i % 14 == 3) display.queueKeyUp(KEY_SHIFT);
            display.queueKeyUp(KEY_CONTROL);
        }
        if (i % 500 == 250) {
            // The loop started again from wherever the cursor is, and the song loop.
            display.queueKeyDown(KEY_SHIFT);
            display.queueKeyPressed(i % 1000 == 250 ? KEY_F2 : KEY_F1);
            display.queueKeyUp(KEY_SHIFT);
        }
        display.queueKeyPressed(keys[random() % std::size(keys)]);
    }
    app.run();
    EXPECT_FALSE(app.startFailed);
    EXPECT_GT(device.heard(), 0u) << "the stream played something";
}

} // namespace
