// The record the main thread and the audio callback thread share, and the process-wide pointer
// through which the callback (which gets no context) reaches it.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/render.h"
#include "song/song.h"

// The value of the published playing measure while nothing plays.
constexpr int32_t NO_PLAYBACK = INT32_MIN;

// A private job copy as the engine holds it: the job itself plus what the hand-over between the
// threads needs.
struct InstalledJob {
    PlaybackJob job;
    uint32_t serial = 0;                 // which startJob made it
    InstalledJob* nextRetired = nullptr; // link in Player::retired, set by the callback
};

// Called by the callback whenever the published playing measure changes. It must only do an
// atomic store or similar (no locks, no allocation, no output).
using WakeHook = void (*)(void* context);

// Who owns what:
// - pendingJob: the mailbox. The main thread stores a complete copy (release); the callback takes
//   it with an exchange (acquire) and from then on owns it. A copy still in the mailbox when the
//   main thread posts another one never reached the callback and is freed by the main thread.
// - job: the job the callback plays. Written only by the callback; the main thread reads it only
//   to ask whether something is installed and never follows the pointer.
// - stopRequested: set by the main thread, cleared by startJob and by the callback when it drops
//   its job.
// - retired: jobs the callback has let go of (finished, stopped or replaced), pushed by the
//   callback, taken and freed by the main thread in reclaimJobs. The callback never frees.
// - playing: the playing measure (low 32 bits) and the serial of the job it belongs to (high 32
//   bits), written only by the callback.
// - render, activeSerial, lastPublished, wakeHook, wakeContext: the callback's alone (the hook is
//   set before the stream starts and never changed while it runs).
// - startSerial, startMeasure: the main thread's alone.
struct Player {
    Player();  // makes this the process-wide player
    ~Player(); // frees every job copy left; the stream must already be stopped
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    std::atomic<bool> stopRequested{false};
    std::atomic<InstalledJob*> pendingJob{nullptr};
    std::atomic<InstalledJob*> job{nullptr};
    std::atomic<InstalledJob*> retired{nullptr};
    std::atomic<uint64_t> playing;

    RenderState render; // buffers, samplesLeft and readPos: the callback's

    WakeHook wakeHook = nullptr;
    void* wakeContext = nullptr;
    uint64_t lastPublished;

    uint32_t startSerial = 0;
    int32_t startMeasure = NO_PLAYBACK;
};

// The process-wide player: the one constructed last, or null once it is destroyed.
Player* globalPlayer();

// Registers the hook the callback calls when the playing measure changes. Call before the stream
// starts.
void setWakeHook(Player& player, WakeHook hook, void* context);

// Main thread: the measure being played, NO_PLAYBACK when no job is installed. Right after
// startJob, before the callback has taken the new job up, it is that job's start position.
int32_t playingMeasure(const Player& player);

// Main thread: whether a job is installed (or posted and not yet taken up).
bool isPlaying(const Player& player);
