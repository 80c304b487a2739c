/*
 * Runs audioCallback on the caller's thread, through one reused buffer that pull copies to the
 * recording when asked.
 */
#include "audio/offline_device.h"

#include <algorithm>

#include "audio/playback.h"

// A chunk size of 0 would leave pull looping forever, hence the minimum of 1.
OfflineDevice::OfflineDevice(unsigned long chunkFrames)
    : chunkFrames_(std::max(chunkFrames, 1ul)), chunk_(new uint8_t[chunkFrames_]) {}

bool OfflineDevice::open(Player&) {
    open_ = true;
    return true;
}

void OfflineDevice::close() {
    open_ = false;
}

void OfflineDevice::pull(unsigned long frames) {
    if (!open_) return;
    while (frames > 0) {
        const unsigned long n = std::min(frames, chunkFrames_);
        audioCallback(chunk_.get(), n);
        if (recording_) recorded_.insert(recorded_.end(), chunk_.get(), chunk_.get() + n);
        frames -= n;
    }
}
