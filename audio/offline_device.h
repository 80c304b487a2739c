// An audio device without hardware: the caller pulls the callback by hand, in chunks of a fixed
// size, and can record every sample it produced. Used by the tests and by replays.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_device.h"

class OfflineDevice : public AudioDevice {
  public:
    // chunkFrames: the largest frame count of one callback call (at least 1).
    explicit OfflineDevice(unsigned long chunkFrames = 512);

    bool open(Player& player) override;
    void close() override;

    // Runs the callback for `frames` samples in calls of at most chunkFrames each. Samples go to
    // the recording when recording is on. Only while open.
    void pull(unsigned long frames);

    void setRecording(bool on) { recording_ = on; }
    const std::vector<uint8_t>& recorded() const { return recorded_; }

    bool isOpen() const { return open_; }
    unsigned long chunkFrames() const { return chunkFrames_; }

  private:
    unsigned long chunkFrames_;
    bool open_ = false;
    bool recording_ = false;
    std::unique_ptr<uint8_t[]> chunk_;
    std::vector<uint8_t> recorded_;
};
