// Sound for nobody (kopa --no-audio): a stream on a thread of its own that calls audioCallback at
// the pace of the sample rate and throws the samples away, so that jobs play, end and move the
// cursor as they would with a sound card. The thread sleeps while nothing plays: demand wakes
// it, watch puts it back to sleep once no job has been installed for a moment.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/audio_device.h"

class NullDevice : public AudioDevice {
  public:
    NullDevice() = default;
    ~NullDevice() override;

    bool open(Player& player) override; // prints nothing; the thread starts asleep
    void close() override;
    void demand() override;
    AudioNews watch() override;

  private:
    enum : int { ASLEEP, RUNNING, ENDING };
    void run();

    Player* player_ = nullptr;
    // Written by the main thread (demand, watch, close), read by the stream thread, which
    // sleeps on it while ASLEEP. The samples carry no data for anybody, so release/acquire
    // only orders the wake-up after the job was posted.
    std::atomic<int> state_{ASLEEP};
    std::thread thread_;
    std::chrono::steady_clock::time_point idleSince_{}; // main thread
};
