// A host that runs a pass only when input comes or when the app's next deadline is due (as the
// browser page does): every deadline is reported, and nothing the app does by time alone comes
// late or never. The clock is stepped; each "pass" is one of the loop's passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

#include "app/recovery.h"
#include "app/tracker_app.h"
#include "edit/keys.h"
#include "platform/scripted_display.h"
#include "song/ptf.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using TimePoint = StatusClock::time_point;
const TimePoint T0 = TimePoint() + std::chrono::hours(1);

// Stops its stream after five quiet seconds as the page's and the desktop's devices do, on the
// test's clock, and says when that is due.
class IdleStopDevice : public AudioDevice {
  public:
    explicit IdleStopDevice(const TimePoint& now) : now_(now) {}
    bool open(Player&) override {
        idleSince = now_;
        return true;
    }
    void close() override {}
    void prepare() override {
        idleSince = now_;
        stopped = false;
    }
    AudioNews watch() override {
        if (!stopped && now_ - idleSince >= IDLE_AFTER) {
            stopped = true;
            stoppedAt = now_;
        }
        return {};
    }
    std::optional<std::chrono::milliseconds> watchDueIn() const override {
        if (stopped) return std::nullopt;
        return std::max(
            0ms, std::chrono::ceil<std::chrono::milliseconds>(idleSince + IDLE_AFTER - now_));
    }
    static constexpr auto IDLE_AFTER = 5s;
    TimePoint idleSince{};
    bool stopped = false;
    TimePoint stoppedAt{};

  private:
    const TimePoint& now_;
};

class DeadlineTest : public testing::Test {
  protected:
    DeadlineTest() {
        auto displayOwned = std::make_unique<ScriptedDisplay>();
        auto deviceOwned = std::make_unique<IdleStopDevice>(now);
        display = displayOwned.get();
        device = deviceOwned.get();
        app = std::make_unique<TrackerApp>(std::move(displayOwned), std::move(deviceOwned));
        app->clock = [this] { return now; };
        keeper = std::make_unique<RecoveryKeeper>((temp.path() / "recovery").string(), AUTOSAVE,
                                                  CopyOwner{1, 2}, false);
        EXPECT_TRUE(app->begin());
        pass();
    }

    // One pass at `now`, with the keeper's upkeep after it as the hosts have it.
    void pass() {
        display->queueStep([] { return true; });
        app->pass();
        keeper->update(*app, now);
        ++passes;
    }
    // A key as the window delivers it, and the pass it brings.
    void key(int code, uint8_t modifiers = MOD_NONE) {
        app->onKeyDown(app->display, code);
        app->onKeyInput(app->display, keyEvent(code, modifiers, code), false);
        app->onKeyUp(app->display, code);
        pass();
    }
    std::optional<TimePoint> deadline() {
        std::optional<TimePoint> next = app->nextDeadline();
        const std::optional<TimePoint> copy = keeper->nextDeadline(*app, now);
        if (copy && (!next || *copy < *next)) next = copy;
        return next;
    }
    // Runs passes only at the deadlines until `until`; `at` records each pass's time.
    void restUntil(TimePoint until, std::vector<TimePoint>* at = nullptr) {
        for (int guard = 0; guard < 50; ++guard) {
            const std::optional<TimePoint> next = deadline();
            if (!next || *next > until) {
                now = until;
                return;
            }
            now = std::max(now, *next);
            pass();
            if (at) at->push_back(now);
        }
        ADD_FAILURE() << "the deadline never moves on";
    }

    static constexpr auto AUTOSAVE = 3s;
    TimePoint now = T0;
    TempFolder temp{"kopa-deadline"};
    ScriptedDisplay* display = nullptr;
    IdleStopDevice* device = nullptr;
    std::unique_ptr<TrackerApp> app;
    std::unique_ptr<RecoveryKeeper> keeper;
    int passes = 0;
};

TEST_F(DeadlineTest, AtRestNothingIsDue) {
    restUntil(T0 + 10s);
    ASSERT_TRUE(device->stopped);
    const int before = passes;
    restUntil(T0 + 1h);
    EXPECT_FALSE(deadline()) << "nothing waits to be done";
    EXPECT_EQ(passes, before);
    // An information stays until a key: no deadline of its own.
    postStatus(app->status, STATUS_INFO, "loaded x.ptf");
    ASSERT_TRUE(deadline());
    EXPECT_EQ(*deadline(), now) << "a new message starts its time at the next pass";
    pass();
    EXPECT_FALSE(deadline());
}

// Each thing done by time alone, seen at its time and not before, with only a few passes.
TEST_F(DeadlineTest, TheStatusLineTheCopyAndTheSoundStopAreDoneOnTime) {
    postStatus(app->status, STATUS_ERROR, "cannot save x.ptf: disk full");
    pass(); // shows it
    const TimePoint shown = now;
    now += 1s;
    key('E'); // a note typed: the song changes, the copy's delay and the sound's idle time start
    ASSERT_TRUE(app->isModified());
    const TimePoint typed = now;
    ASSERT_FALSE(app->status.text.empty()) << "an error stays ten seconds";
    EXPECT_EQ(*app->nextDeadline(), typed + IdleStopDevice::IDLE_AFTER);
    EXPECT_EQ(*keeper->nextDeadline(*app, now), typed + AUTOSAVE);

    std::vector<TimePoint> at;
    const fs::path copy = keeper->path();
    restUntil(typed + AUTOSAVE - 1ms);
    EXPECT_FALSE(fs::exists(copy));
    restUntil(typed + AUTOSAVE, &at);
    ASSERT_TRUE(fs::exists(copy)) << "the copy is written at its delay";
    std::ifstream in(copy, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, encodeSong(app->song()));
    restUntil(typed + IdleStopDevice::IDLE_AFTER, &at);
    EXPECT_TRUE(device->stopped);
    EXPECT_EQ(device->stoppedAt, typed + IdleStopDevice::IDLE_AFTER);
    restUntil(shown + ERROR_SHOWN_FOR - 1ms, &at);
    EXPECT_FALSE(app->status.text.empty());
    restUntil(shown + ERROR_SHOWN_FOR, &at);
    EXPECT_TRUE(app->status.text.empty()) << "the error goes ten seconds after it showed";
    restUntil(T0 + 1h, &at);
    const std::vector<TimePoint> expected = {typed + AUTOSAVE, typed + IdleStopDevice::IDLE_AFTER,
                                             shown + ERROR_SHOWN_FOR};
    EXPECT_EQ(at, expected) << "one pass for each, none in between";

    // Undone: the copy goes at the next deadline, at once.
    key(KEY_Z, MOD_CONTROL);
    ASSERT_FALSE(app->isModified());
    restUntil(now + 1s);
    EXPECT_FALSE(fs::exists(copy)) << "the copy of work that is no longer unsaved goes";
}

// A failed write of the copy is posted at once and tried again a delay later.
TEST_F(DeadlineTest, AFailedCopyIsTriedAgainAtItsDeadline) {
    const fs::path folder = temp.path() / "recovery";
    std::ofstream(folder) << "a file where the folder goes";
    key('E');
    const TimePoint typed = now;
    restUntil(typed + AUTOSAVE);
    EXPECT_NE(app->status.text.find("cannot keep unsaved work"), std::string::npos)
        << app->status.text;
    fs::remove(folder);
    restUntil(typed + 2 * AUTOSAVE - 1ms);
    EXPECT_FALSE(fs::exists(keeper->path()));
    restUntil(typed + 2 * AUTOSAVE);
    EXPECT_TRUE(fs::exists(keeper->path())) << "written again a delay after the failure";
}

// A worker's export shows its progress after its quiet start, without a key or a wake.
TEST_F(DeadlineTest, AnExportsProgressShowsAfterItsQuietStart) {
    app->exportOnOwnThread = true;
    app->startExport((temp.path() / "x.wav").string());
    const std::optional<TimePoint> next = app->nextDeadline();
    ASSERT_TRUE(next);
    EXPECT_LE(*next, now + TrackerApp::EXPORT_QUIET_FOR);
}

TEST_F(DeadlineTest, ASlicedExportGoesOnAtEveryPass) {
    app->exportOnOwnThread = false;
    app->startExport((temp.path() / "x.wav").string());
    for (int guard = 0; guard < 1000 && app->exportRunning(); ++guard) {
        ASSERT_EQ(app->nextDeadline(), now);
        now += 10ms;
        pass();
    }
    EXPECT_FALSE(app->exportRunning());
    EXPECT_TRUE(fs::exists(temp.path() / "x.wav"));
}

} // namespace
