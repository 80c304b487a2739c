/*
 * Paces audioCallback in real time on a separate thread and drops the samples. state_ steers that
 * thread: demand moves it from ASLEEP to RUNNING, watch moves it back, and close sets ENDING and
 * joins.
 */
#include "audio/null_device.h"

#include "audio/audio_constants.h"
#include "audio/playback.h"

namespace {

constexpr unsigned long CHUNK_FRAMES = 512;
constexpr auto CHUNK_TIME = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
    std::chrono::duration<double>(double(CHUNK_FRAMES) / SAMPLE_RATE));
constexpr auto SLEEP_AFTER = std::chrono::seconds(1);

} // namespace

NullDevice::~NullDevice() {
    close();
}

bool NullDevice::open(Player& player) {
    player_ = &player;
    state_.store(ASLEEP, std::memory_order_relaxed);
    thread_ = std::thread([this] { run(); });
    return true;
}

void NullDevice::close() {
    // Makes a second close harmless, as the destructor calls it too.
    if (!thread_.joinable()) return;
    state_.store(ENDING, std::memory_order_release);
    state_.notify_one();
    thread_.join();
}

void NullDevice::demand() {
    // Restarts the idle second before waking the thread, so that watch does not put it straight
    // back to sleep.
    idleSince_ = std::chrono::steady_clock::now();
    if (!thread_.joinable()) return;
    int asleep = ASLEEP;
    if (state_.compare_exchange_strong(asleep, RUNNING, std::memory_order_release))
        state_.notify_one();
}

AudioNews NullDevice::watch() {
    const auto now = std::chrono::steady_clock::now();
    if (state_.load(std::memory_order_relaxed) != RUNNING) return {};
    if (isPlaying(*player_)) {
        idleSince_ = now;
    } else if (now - idleSince_ >= SLEEP_AFTER) {
        int running = RUNNING;
        state_.compare_exchange_strong(running, ASLEEP, std::memory_order_relaxed);
    }
    return {};
}

void NullDevice::run() {
    uint8_t samples[CHUNK_FRAMES];
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        const int state = state_.load(std::memory_order_acquire);
        if (state == ENDING) return;
        if (state == ASLEEP) {
            state_.wait(ASLEEP, std::memory_order_acquire);
            // With the old deadline the thread would rush through chunks to make up for the time
            // asleep.
            next = std::chrono::steady_clock::now();
            continue;
        }
        audioCallback(samples, CHUNK_FRAMES);
        // Counting from the last deadline, not from now, keeps the callback's own time from
        // slowing the pace of 512 / 22050 s, about 23.2 ms.
        next += CHUNK_TIME;
        std::this_thread::sleep_until(next);
    }
}
