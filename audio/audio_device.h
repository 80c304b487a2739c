// An output stream that pulls samples through audioCallback.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "audio/player.h"

// What the device has to tell the user after a look at its stream (AudioDevice::watch).
struct AudioNews {
    // NOTICE: the stream runs, but not the usual way (the user may hear the difference).
    enum Kind { NONE, LOST, BACK, NOTICE };
    Kind kind = NONE;
    std::string text; // the line for the status line and the console; empty with NONE
};

class AudioDevice {
  public:
    virtual ~AudioDevice() = default;

    // Starts the stream that calls audioCallback for `player` (the process-wide player) and
    // prints the device's console lines. False when no stream runs; nothing else is undone.
    virtual bool open(Player& player) = 0;

    // Where the device can, starts what open does on a helper thread and answers true: the
    // caller does other work meanwhile (creates the window), and open then waits for it and
    // finishes. False (the default): nothing started, open does it all.
    virtual bool beginOpen(Player&) { return false; }

    // After a failed open: whether the device goes on trying to open a stream by itself (from
    // watch, which tells the failure first and later that a stream runs). The program can then
    // run without sound meanwhile.
    virtual bool keepsTrying() const { return false; }

    // After beginOpen answered true, instead of open: the stream is not wanted after all (the
    // window could not be opened). Nothing more is printed; close is not called.
    virtual void cancelOpen() {}

    // Stops the stream; once it returns the callback no longer runs. Only after a successful
    // open; errors are printed and otherwise ignored. Never waits long on a dead stream.
    virtual void close() = 0;

    // Seconds between a sample handed to the stream and its sound, as the stream reports it
    // while open; 0 for a device that plays what it is given at once (or is not open).
    virtual double outputLatency() const { return 0.0; }

    // After close: the stream or the library could not be shut down (a sound server died
    // under it) and was left as it was. The callback is shut out of the player all the same,
    // but the library may still hold a thread, or clients it cannot end, so the process should
    // end without running the libraries' own clean-up at exit.
    virtual bool leftBehind() const { return false; }

    // Main thread, before every job start (through the player's demand hook): a stream stopped
    // while idle starts again, so the job's sound follows as soon as it runs. Never waits for
    // the opening: the job is heard from its start once the stream calls back.
    virtual void demand() {}

    // Main thread, on any key and when the window takes the focus: a stream stopped while idle
    // starts again (without waiting for it), as a job may follow; unlike demand, a running
    // stream's idle time goes on.
    virtual void prepare() {}

    // Main thread, once per pass: notices a stream that stopped calling back, tries to reopen a
    // lost one, and stops a stream that has played nothing for a while.
    virtual AudioNews watch() { return {}; }
    // How long from now until watch has something to do by time alone (stopping an idle stream,
    // trying a lost one again); none when only a key, a job or the stream itself can change
    // that. A host that waits between passes waits no longer than this.
    virtual std::optional<std::chrono::milliseconds> watchDueIn() const { return std::nullopt; }

    // Whether the stream works (false from the loss of the stream until it is back).
    virtual bool working() const { return true; }
};
