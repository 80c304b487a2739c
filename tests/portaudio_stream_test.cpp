// The PortAudio device looking after its stream: a stream that stops calling back, stops that
// hang, opens that fail and then work, and the stream stopped while idle. The library is a fake
// whose stream is a thread of the test calling runStreamCallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/playback.h"
#include "audio/player.h"
#include "platform/desktop/portaudio_device.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The fakes have no context pointer, so they share this. Helper threads of the device call
// them, hence the lock and the atomics.
struct Library {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::atomic<int> failingOpens{0};     // this many opens fail before one works
    std::atomic<void*> userData{nullptr}; // of the stream opened last
    std::atomic<bool> stopHangs{false};
    std::atomic<bool> released{false};
    std::atomic<bool> terminateHangs{false};
    std::atomic<bool> initializeWaits{false};  // until released
    std::atomic<bool> openWaits{false};        // until released
    std::atomic<const char*> failing{nullptr}; // the call that fails, by name
    std::atomic<bool> holdsClient{false};      // the library's own client of the server

    void record(const char* call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    int count(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    std::string callList() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string list;
        for (const std::string& call : calls)
            list += (list.empty() ? "" : " ") + call;
        return list;
    }
    // As it is before a test.
    void reset() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.clear();
        }
        failingOpens.store(0);
        userData.store(nullptr);
        stopHangs.store(false);
        released.store(false);
        terminateHangs.store(false);
        initializeWaits.store(false);
        openWaits.store(false);
        failing.store(nullptr);
        holdsClient.store(false);
    }
    int fails(const char* call) {
        const char* name = failing.load();
        return name && std::string(name) == call ? -9985 : 0;
    }
    void hangUntilReleased() {
        while (!released.load())
            std::this_thread::sleep_for(1ms);
    }
};
// One for the whole run and never destroyed: a helper the device left behind may still call a
// fake while the test ends, and every test waits for the helpers to end before the next one.
Library& library = *new Library;
int streamObject;

const PortAudioCalls FAKE_CALLS{
    [] {
        library.record("initialize");
        if (library.initializeWaits.load()) library.hangUntilReleased();
        return library.fails("initialize");
    },
    [](void** stream, int, int, unsigned long, double, unsigned long, void* userData) {
        library.record("open");
        if (library.openWaits.load()) library.hangUntilReleased();
        if (library.fails("open")) return -9985;
        int left = library.failingOpens.load();
        while (left > 0 && !library.failingOpens.compare_exchange_weak(left, left - 1)) {
        }
        if (left > 0) return -9985;
        library.userData.store(userData);
        *stream = &streamObject;
        return 0;
    },
    [](void*) {
        library.record("start");
        return library.fails("start");
    },
    [](void*) {
        library.record("stop");
        if (library.stopHangs.load()) library.hangUntilReleased();
        return 0;
    },
    [](void*) {
        library.record("abort");
        return 0;
    },
    [](void*) {
        library.record("close");
        return 0;
    },
    [] {
        library.record("terminate");
        if (library.terminateHangs.load()) library.hangUntilReleased();
        return 0;
    },
    [](int) { return "Device unavailable"; },
    [](void*) { return 0.0; },
    [] { return library.holdsClient.load(); },
};

// The stream: calls the callback every millisecond with the user data it is given, and counts
// the samples that were not silence.
class Pump {
  public:
    explicit Pump(void* userData) : userData_(userData) {
        thread_ = std::thread([this] {
            uint8_t out[64];
            while (!stop_.load()) {
                lastResult_.store(runStreamCallback(out, sizeof out, userData_));
                for (uint8_t sample : out)
                    if (sample != CENTRE_LEVEL) heard_.fetch_add(1);
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    ~Pump() {
        stop_.store(true);
        thread_.join();
    }
    long heard() const { return heard_.load(); }
    int lastResult() const { return lastResult_.load(); }

  private:
    void* userData_;
    std::atomic<bool> stop_{false};
    std::atomic<long> heard_{0};
    std::atomic<int> lastResult_{-1};
    std::thread thread_;
};

// One note that plays for ever.
PlaybackJob loopingNote() {
    PlaybackJob job;
    newSong(job.song);
    job.song.measures[0].at(0, 0) = makeCell(CMD_NOTE, 36);
    job.measureIndex = -1;
    job.loopMeasure = 0;
    job.mode = JOB_CONTINUE;
    return job;
}

template <typename Condition> bool within(std::chrono::milliseconds limit, Condition condition) {
    const Clock::time_point until = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The threads of this process. The device's helpers are detached, so their end is seen here.
int threadCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        count += entry.is_directory() ? 1 : 0;
    return count;
}

constexpr StreamTimings FAST{60ms, 100ms, 10s, 300ms};

class PortAudioStream : public ::testing::Test {
  protected:
    void SetUp() override {
        fakes.reset();
        // A sanitizer starts a thread of its own with the first thread a program makes; one is
        // made here first, so that it is counted in the threads that were there before.
        std::thread([] {}).join();
        threadsBefore = threadCount();
    }
    void TearDown() override {
        // Helpers left hanging finish now, and have ended before the next test's fakes are set
        // up, so that no late call lands in them.
        fakes.released.store(true);
        device.reset();
        EXPECT_TRUE(helpersEnded()) << "a helper of the device never ended";
    }
    bool helpersEnded() {
        return within(5s, [&] { return threadCount() <= threadsBefore; });
    }
    void openWith(const StreamTimings& timings) {
        device = createPortAudioDevice(FAKE_CALLS, timings);
        setDemandHook(
            player, [](void* d) { static_cast<AudioDevice*>(d)->demand(); }, device.get());
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(device->open(player));
        ::testing::internal::GetCapturedStdout();
    }
    // Watches until the idle stop has ended the library once, at most 5 s.
    bool idleStopTerminated() {
        return within(5s, [&] {
            device->watch();
            return fakes.count("terminate") == 1;
        });
    }
    // Watches until the device has news, at most `limit`.
    AudioNews watchFor(std::chrono::milliseconds limit) {
        AudioNews news;
        within(limit, [&] {
            news = device->watch();
            reclaimJobs(player);
            return news.kind != AudioNews::NONE;
        });
        return news;
    }

    // While a stream calls back: the next device of the test starts idle.
    void stopPlaying() {
        requestStop(player);
        EXPECT_TRUE(within(2s, [&] {
            reclaimJobs(player);
            return !isPlaying(player);
        }));
    }

    Library& fakes = library;
    int threadsBefore = 0;
    Player player;
    std::unique_ptr<AudioDevice> device;
};

} // namespace

TEST_F(PortAudioStream, AStreamThatStopsCallingBackIsLostAndComesBackWhenAnOpenWorks) {
    openWith(FAST);
    void* firstStream = fakes.userData.load();
    startJob(player, loopingNote());
    Clock::time_point silentSince;
    {
        Pump pump(firstStream);
        ASSERT_TRUE(within(2s, [&] { return pump.heard() > 0; }));
        silentSince = Clock::now(); // at the latest: the callback runs on a little
        EXPECT_EQ(device->watch().kind, AudioNews::NONE) << "a stream that calls back is fine";
    } // the callback never runs again

    fakes.failingOpens = 2;
    const AudioNews lost = watchFor(2s);
    EXPECT_GE(Clock::now() - silentSince, FAST.lostAfter);
    ASSERT_EQ(lost.kind, AudioNews::LOST);
    EXPECT_EQ(lost.text.rfind("audio lost: ", 0), 0u) << lost.text;
    EXPECT_FALSE(device->working());

    const AudioNews back = watchFor(3s);
    ASSERT_EQ(back.kind, AudioNews::BACK) << "reopened after two failed opens";
    EXPECT_EQ(back.text, "audio back");
    EXPECT_TRUE(device->working());
    EXPECT_EQ(fakes.count("open"), 4) << "the first open, two that failed, one that worked";
    EXPECT_EQ(fakes.count("abort"), 1) << "the dead stream is aborted, not stopped";
    EXPECT_EQ(fakes.count("stop"), 0);
    EXPECT_EQ(fakes.count("close"), 1);
    ASSERT_NE(fakes.userData.load(), firstStream);

    {
        Pump late(firstStream);
        ASSERT_TRUE(within(1s, [&] { return late.lastResult() == STREAM_ABORT; }))
            << "a callback of the given-up stream ends it";
        EXPECT_EQ(late.heard(), 0);
    }
    {
        Pump pump(fakes.userData.load());
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(pump.heard(), 0) << "the job that played when the stream died does not resume";
        startJob(player, loopingNote());
        EXPECT_TRUE(within(2s, [&] { return pump.heard() > 0; })) << "playback works again";
    }
    device->close();
    EXPECT_EQ(fakes.count("stop"), 1) << "the new stream plays out";
    EXPECT_EQ(fakes.count("terminate"), 0) << "the library keeps the dead server's clients";
    EXPECT_TRUE(device->leftBehind());
}

TEST_F(PortAudioStream, CloseNeverWaitsLongOnAStopThatHangs) {
    struct Case {
        const char* name;
        bool stopHangs, terminateHangs;
    };
    for (const Case& c : {Case{"stop", true, false}, Case{"terminate", false, true}}) {
        SCOPED_TRACE(c.name);
        fakes.stopHangs.store(c.stopHangs);
        fakes.terminateHangs.store(c.terminateHangs);
        openWith(FAST);
        {
            Pump pump(fakes.userData.load());
            startJob(player, loopingNote());
            ASSERT_TRUE(within(2s, [&] { return pump.heard() > 0; }));
            const Clock::time_point before = Clock::now();
            device->close();
            const auto waited = Clock::now() - before;
            EXPECT_GE(waited, FAST.shutdownWait - 10ms);
            EXPECT_LT(waited, FAST.shutdownWait + 200ms);
            EXPECT_TRUE(device->leftBehind());
            const long heard = pump.heard();
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(pump.heard(), heard) << "the stream left behind no longer reaches the player";
            EXPECT_EQ(pump.lastResult(), STREAM_ABORT);
        }
        fakes.released.store(true);
        EXPECT_TRUE(helpersEnded()) << "the released helper ends";
        fakes.released.store(false);
    }
}

TEST_F(PortAudioStream, AStreamSilentSinceLongerThanALossIsAbortedAtClose) {
    openWith(FAST);
    std::this_thread::sleep_for(FAST.lostAfter + 20ms); // never called back
    const Clock::time_point before = Clock::now();
    device->close();
    EXPECT_LT(Clock::now() - before, 100ms);
    EXPECT_EQ(fakes.count("abort"), 1);
    EXPECT_EQ(fakes.count("stop"), 0);
    EXPECT_FALSE(device->leftBehind());
}

TEST_F(PortAudioStream, AnIdleStreamStopsAndTheNextJobStartsIt) {
    openWith({1s, 2s, 50ms, 300ms});
    Pump pump(fakes.userData.load());
    // The job's end-of-song silence counts as playing: the first stop comes after it.
    PlaybackJob once = loopingNote();
    once.loopMeasure = -1;
    once.mode = JOB_SINGLE;
    startJob(player, once);
    EXPECT_EQ(fakes.count("start"), 1) << "a running stream is not started again";
    ASSERT_TRUE(within(2s, [&] { return pump.heard() > 0; }));
    ASSERT_TRUE(within(5s, [&] {
        device->watch();
        reclaimJobs(player);
        return fakes.count("stop") == 1;
    }));
    EXPECT_FALSE(isPlaying(player));
    EXPECT_TRUE(device->working());

    EXPECT_EQ(fakes.count("close"), 1) << "an idle stream is closed too";
    void* idleStream = fakes.userData.load();
    startJob(player, loopingNote());
    ASSERT_TRUE(within(2s, [&] { return fakes.count("start") == 2; }))
        << "the job opens and starts the stream again";
    EXPECT_EQ(fakes.count("open"), 2);
    ASSERT_NE(fakes.userData.load(), idleStream);
    Pump reopened(fakes.userData.load());
    EXPECT_TRUE(within(2s, [&] { return reopened.heard() > 0; }));
    device->watch();
    EXPECT_EQ(fakes.count("stop"), 1) << "a stream with a job keeps running";
}

// Any key prepares the stream: one closed while idle opens again before a job asks for it,
// and a running one is not kept from its idle stop by keys alone.
TEST_F(PortAudioStream, AKeyOpensAnIdleStreamAheadWithoutKeepingOneRunning) {
    openWith({1s, 2s, 50ms, 300ms});
    device->prepare();
    EXPECT_EQ(fakes.count("open"), 1) << "a running stream is not opened again";
    ASSERT_TRUE(within(5s, [&] {
        device->prepare();
        device->watch();
        return fakes.count("close") == 1;
    })) << "keys alone kept the stream running";

    device->prepare();
    ASSERT_TRUE(within(2s, [&] { return fakes.count("start") == 2; }));
    EXPECT_EQ(fakes.count("open"), 2);
    Pump reopened(fakes.userData.load());
    startJob(player, loopingNote());
    EXPECT_EQ(fakes.count("open"), 2) << "the job found the stream running";
    EXPECT_TRUE(within(2s, [&] { return reopened.heard() > 0; }));
}

// The reopening runs on a helper: neither the key nor the job waits for a slow sound server,
// and the job is heard from the new stream's first buffers. A close meanwhile waits for it
// and shuts the new stream down.
TEST_F(PortAudioStream, AReopeningKeepsNeitherTheKeyNorTheJobWaiting) {
    openWith({1s, 2s, 50ms, 300ms});
    ASSERT_TRUE(within(5s, [&] {
        device->watch();
        return fakes.count("close") == 1;
    }));
    fakes.openWaits.store(true);
    const Clock::time_point before = Clock::now();
    device->prepare();
    startJob(player, loopingNote());
    EXPECT_LT(Clock::now() - before, 200ms) << "the key waited for the opening";
    ASSERT_TRUE(within(2s, [&] { return fakes.count("open") == 2; }));
    device->watch();
    EXPECT_TRUE(device->working()) << "an opening still at work is no loss";
    fakes.released.store(true);
    ASSERT_TRUE(within(2s, [&] { return fakes.count("start") == 2; }));
    Pump reopened(fakes.userData.load());
    EXPECT_TRUE(within(2s, [&] { return reopened.heard() > 0; }))
        << "the job started during the opening is heard";
    device->close();
    EXPECT_EQ(fakes.count("stop"), 2) << "the reopened stream is stopped at close";
}

TEST_F(PortAudioStream, AReopeningThatFailsIsALossThatIsTriedAgain) {
    openWith({1s, 100ms, 50ms, 300ms});
    ASSERT_TRUE(within(5s, [&] {
        device->watch();
        return fakes.count("close") == 1;
    }));
    fakes.failingOpens.store(1);
    device->prepare();
    const AudioNews lost = watchFor(2s);
    EXPECT_EQ(lost.kind, AudioNews::LOST);
    EXPECT_EQ(lost.text, "audio lost: Device unavailable");
    EXPECT_EQ(watchFor(3s).kind, AudioNews::BACK);
}

// A library that keeps a client of the sound server woken every period is terminated with the
// idle stream and initialized again by the next key, on the opening's helper; one without
// such a client stays initialized.
TEST_F(PortAudioStream, ALibraryHoldingAServerClientIsTerminatedWhileIdle) {
    const struct {
        bool holdsClient;
        const char* calls;
    } cases[] = {
        {true, "initialize open start stop close terminate initialize open start stop close "
               "terminate"},
        {false, "initialize open start stop close open start stop close terminate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holdsClient ? "holds a client" : "holds none");
        fakes.reset();
        fakes.holdsClient.store(c.holdsClient);
        openWith({1s, 2s, 50ms, 300ms});
        ASSERT_TRUE(within(5s, [&] {
            device->watch();
            return fakes.count("close") == 1;
        }));
        device->prepare();
        ASSERT_TRUE(within(2s, [&] { return fakes.count("start") == 2; }));
        device->watch();
        {
            Pump reopened(fakes.userData.load());
            startJob(player, loopingNote());
            EXPECT_TRUE(within(2s, [&] { return reopened.heard() > 0; }));
            EXPECT_EQ(device->watch().kind, AudioNews::NONE) << "the reopening is no loss";
            stopPlaying();
            device->close();
        }
        EXPECT_EQ(fakes.callList(), c.calls);
        EXPECT_FALSE(device->leftBehind());
        device.reset();
        reclaimJobs(player);
    }
}

// A re-initialization that fails, or whose library finds no device, is a loss; the retries
// initialize the library anew each time until a stream runs, and every initialization that
// worked is ended once.
TEST_F(PortAudioStream, AFailedReinitializationIsALossThatIsTriedAgain) {
    for (const char* failing : {"initialize", "open"}) {
        SCOPED_TRACE(failing);
        fakes.reset();
        fakes.holdsClient.store(true);
        openWith({1s, 100ms, 50ms, 300ms});
        ASSERT_TRUE(idleStopTerminated());
        fakes.failing.store(failing);
        device->prepare();
        const AudioNews lost = watchFor(2s);
        EXPECT_EQ(lost.kind, AudioNews::LOST);
        EXPECT_EQ(lost.text, "audio lost: Device unavailable");
        EXPECT_FALSE(device->working());
        ASSERT_TRUE(within(3s, [&] {
            device->watch();
            return fakes.count("initialize") >= 4;
        })) << "the retries initialize the library anew";
        fakes.failing.store(nullptr);
        const AudioNews back = watchFor(3s);
        EXPECT_EQ(back.kind, AudioNews::BACK);
        EXPECT_EQ(back.text, "audio back");
        {
            Pump pump(fakes.userData.load());
            startJob(player, loopingNote());
            EXPECT_TRUE(within(2s, [&] { return pump.heard() > 0; }));
            stopPlaying();
            device->close();
        }
        const int failedInits = failing == std::string("initialize")
                                    ? fakes.count("initialize") - 2 // the first and the last
                                    : 0;
        EXPECT_EQ(fakes.count("terminate"), fakes.count("initialize") - failedInits)
            << fakes.callList();
        EXPECT_FALSE(device->leftBehind()) << "nothing of a dead server is held";
        device.reset();
        reclaimJobs(player);
    }
}

// Terminating the library waits on the server's cycles: neither the window nor a key waits for
// it, only the reopening that follows.
TEST_F(PortAudioStream, NoKeyWaitsForTheLibrarysTermination) {
    fakes.holdsClient.store(true);
    fakes.terminateHangs.store(true);
    openWith({1s, 2s, 50ms, 300ms});
    Clock::duration longest{};
    ASSERT_TRUE(within(5s, [&] {
        const Clock::time_point before = Clock::now();
        device->watch();
        longest = std::max(longest, Clock::now() - before);
        return fakes.count("terminate") == 1;
    }));
    device->watch();
    EXPECT_LT(longest, 100ms) << "the idle stop waited for the termination";
    const Clock::time_point before = Clock::now();
    device->prepare();
    EXPECT_LT(Clock::now() - before, 100ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fakes.count("initialize"), 1) << "initialized while still being terminated";
    fakes.released.store(true);
    ASSERT_TRUE(within(2s, [&] { return fakes.count("start") == 2; }));
    device->close();
    EXPECT_EQ(fakes.callList(), "initialize open start stop close terminate initialize open "
                                "start stop close terminate");
}

// A close while the library is being initialized again waits for it and ends what it began,
// without a call of its own joining the helper's.
TEST_F(PortAudioStream, CloseWaitsForAReinitializationAndEndsIt) {
    fakes.holdsClient.store(true);
    openWith({1s, 2s, 50ms, 300ms});
    ASSERT_TRUE(idleStopTerminated());
    fakes.initializeWaits.store(true);
    device->prepare();
    ASSERT_TRUE(within(2s, [&] { return fakes.count("initialize") == 2; }));
    std::thread release([&] {
        std::this_thread::sleep_for(50ms);
        fakes.released.store(true);
    });
    device->close();
    release.join();
    EXPECT_EQ(fakes.callList(), "initialize open start stop close terminate initialize open "
                                "start stop close terminate");
    EXPECT_FALSE(device->leftBehind());
}

TEST_F(PortAudioStream, AnIdleStopThatHangsIsALoss) {
    openWith({1s, 100ms, 30ms, 200ms});
    Pump pump(fakes.userData.load());
    fakes.stopHangs.store(true);
    const AudioNews news = watchFor(3s);
    EXPECT_EQ(news.kind, AudioNews::LOST);
    EXPECT_TRUE(device->leftBehind());
    EXPECT_EQ(fakes.count("abort"), 0) << "no second call joins the hanging stop";
    EXPECT_EQ(watchFor(3s).kind, AudioNews::BACK) << "a new stream is opened all the same";
}

// The library's slow start (device probing) runs on a helper while the caller goes on; open
// then tells what happened in the same lines and order as if it had made the calls itself.
TEST_F(PortAudioStream, OpeningBegunOnAHelperEndsInTheSameLines) {
    const struct {
        const char* failing;
        const char* lines;
        const char* calls;
    } cases[] = {
        {nullptr, "--== Starting PortAudio ==--\n\n--== SUCCESS ==--\n\n", "initialize open start"},
        {"initialize", "--== Starting PortAudio ==--\n\nPortAudio error: Device unavailable\n",
         "initialize"},
        {"open", "--== Starting PortAudio ==--\n\nPortAudio error: Device unavailable\n",
         "initialize open"},
        {"start", "--== Starting PortAudio ==--\n\nPortAudio error: Device unavailable\n",
         "initialize open start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing ? c.failing : "no failure");
        {
            std::lock_guard<std::mutex> lock(fakes.mutex);
            fakes.calls.clear();
        }
        fakes.failing.store(c.failing);
        fakes.initializeWaits.store(true);
        fakes.released.store(false);
        device = createPortAudioDevice(FAKE_CALLS, FAST);
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(device->beginOpen(player));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "--== Starting PortAudio ==--\n\n")
            << "the start line comes at once";
        EXPECT_TRUE(within(1s, [&] { return fakes.count("initialize") == 1; }));
        EXPECT_EQ(fakes.count("open"), 0) << "still initializing";
        ::testing::internal::CaptureStdout();
        fakes.released.store(true);
        EXPECT_EQ(device->open(player), c.failing == nullptr);
        std::string lines = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ("--== Starting PortAudio ==--\n\n" + lines, c.lines);
        EXPECT_EQ(fakes.callList(), c.calls);
        if (c.failing == nullptr) {
            Pump pump(fakes.userData.load());
            startJob(player, loopingNote());
            EXPECT_TRUE(within(2s, [&] { return pump.heard() > 0; })) << "the stream plays";
            requestStop(player);
            ::testing::internal::CaptureStdout();
            device->close();
            ::testing::internal::GetCapturedStdout();
        }
        device.reset();
        reclaimJobs(player);
    }
}

// No sound device when the program starts: it runs without sound, says why on the first look,
// and keeps trying (the library initialized anew each time, so that a device plugged in later
// is found) until a stream runs. A command-line tool gives up instead.
TEST_F(PortAudioStream, WithoutADeviceAtStartOpeningIsTriedUntilOneRuns) {
    for (const char* failing : {"initialize", "open", "start"}) {
        SCOPED_TRACE(failing);
        {
            std::lock_guard<std::mutex> lock(fakes.mutex);
            fakes.calls.clear();
        }
        fakes.failing.store(failing);
        device = createPortAudioDevice(FAKE_CALLS, FAST);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(device->open(player));
        EXPECT_NE(
            ::testing::internal::GetCapturedStdout().find("PortAudio error: Device unavailable\n"),
            std::string::npos);
        EXPECT_TRUE(device->keepsTrying());
        const AudioNews told = device->watch();
        EXPECT_EQ(told.kind, AudioNews::LOST);
        EXPECT_EQ(told.text, "no sound device: Device unavailable");
        EXPECT_EQ(watchFor(500ms).kind, AudioNews::NONE) << "tries fail quietly";
        const int tries = fakes.count("initialize");
        EXPECT_GE(tries, 3);
        fakes.failing.store(nullptr);
        const AudioNews found = watchFor(2s);
        EXPECT_EQ(found.kind, AudioNews::BACK);
        EXPECT_EQ(found.text, "sound device found");
        EXPECT_FALSE(device->keepsTrying());
        Pump pump(fakes.userData.load());
        startJob(player, loopingNote());
        EXPECT_TRUE(within(2s, [&] { return pump.heard() > 0; }));
        requestStop(player);
        ::testing::internal::CaptureStdout();
        device->close();
        ::testing::internal::GetCapturedStdout();
        // Each initialization that worked is ended once, the last one by close.
        const int worked = failing == std::string("initialize") ? 1 : fakes.count("initialize");
        EXPECT_EQ(fakes.count("terminate"), worked);
    }
    fakes.failing.store("open");
    device = createPortAudioDevice(FAKE_CALLS, FAST, "kopa-cli");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(device->open(player));
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(device->keepsTrying());
}
