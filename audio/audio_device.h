// An output stream that pulls samples through audioCallback.
#pragma once

#include "audio/player.h"

class AudioDevice {
  public:
    virtual ~AudioDevice() = default;

    // Starts the stream that calls audioCallback for `player` (the process-wide player) and
    // prints the device's console lines. False when no stream runs; nothing else is undone.
    virtual bool open(Player& player) = 0;

    // Stops the stream; once it returns the callback no longer runs. Only after a successful
    // open; errors are printed and otherwise ignored.
    virtual void close() = 0;

    // Seconds between a sample handed to the stream and its sound, as the stream reports it
    // while open; 0 for a device that plays what it is given at once (or is not open).
    virtual double outputLatency() const { return 0.0; }
};
