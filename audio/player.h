// The record the main thread and the audio callback thread share, and the process-wide pointer
// through which the callback (which gets no context) reaches it.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/playhead.h"
#include "audio/render.h"
#include "audio/song_feed.h"
#include "song/song.h"

// Measures first to last of a job's song played over and over: after `last` the job goes on at
// `first`, which starts every lap with the parameters in force at its start, as on the first.
// A loop to the song's end goes on to whatever measure is last when it gets there.
struct JobLoop {
    int32_t first = -1; // -1: no loop
    int32_t last = -1;
    bool toSongEnd = false;
};

// A job as the engine holds it: the job itself plus what the hand-over between the threads
// needs. A private job plays the measures of its own song; a live job plays the edited song
// through the player's feed, and its song holds only the playing parameters.
struct InstalledJob {
    PlaybackJob job;
    bool live = false;
    uint32_t feedVersion = 0; // live: the snapshot version its position is given in
    JobLoop loop;
    // The playing parameters at the start of loop.first.
    int32_t loopTempo = 0;
    int32_t loopSwing = 0;
    VoiceState loopVoices[VOICE_COUNT];
    uint32_t serial = 0;                 // which startJob made it
    InstalledJob* nextRetired = nullptr; // link in Player::retired, set by the callback
};

// Called by the callback whenever the published playing measure or heard position changes. It must
// only do an atomic store or similar (no locks, no allocation, no output).
using WakeHook = void (*)(void* context);

// Called on the main thread by startJob right after it posted a job: the audio device starts a
// stream it stopped while idle. May block briefly (a stream start), never on the callback.
using DemandHook = void (*)(void* context);

// Who owns what:
// - mailbox: the only way the main thread talks to the callback. It holds nothing, a complete
//   job copy (stored with release after the copy is built; startJob) or STOP_REQUEST
//   (requestStop). The callback empties it with one exchange (acquire) per call and then owns
//   the copy it found. Whatever the main thread's own exchange takes back out never reached the
//   callback and is the main thread's to free. Because a start and a stop are one slot, the
//   later of the two always wins, however the calls interleave.
// - job, render, activeSerial, lastPublished: the callback's alone. render holds the buffers,
//   samplesLeft and readPos; samplesLeft is reset by the callback when it takes up a new job.
// - retired: jobs the callback has let go of (finished, stopped or replaced), pushed by the
//   callback (release), taken all at once and freed by the main thread in reclaimJobs
//   (acquire). The callback never frees.
// - playing: written only by the callback: the playing measure in the low 32 bits (NO_PLAYBACK
//   once the job is dropped), the serial of the job it belongs to in the high 32 bits.
// - playhead: the heard position, shared as playhead.h says.
// - feed: the edited song for live jobs, shared as song_feed.h says; snapshot is the one the
//   callback entered for the call under way (the callback's alone).
// - previewMailbox: a note typed while a job plays, as a complete job copy (startPreview,
//   release), taken by the callback with one exchange (acquire) as the mailbox is. preview and
//   previewRender are then the callback's alone: it sounds over the music (mixPreview) until
//   its measure has been handed out, a later preview replaces it or a stop ends both, and is
//   retired like any job.
// - mutedVoices: bit v set while voice v is not heard; written by the main thread, read by the
//   callback at every call (relaxed: a value of its own, guarding nothing else).
// - wakeHook, wakeContext: set before the stream starts, read by the callback.
// - startSerial, startMeasure, jobCopies, demandHook, demandContext: the main thread's alone.
struct Player {
    Player();  // makes this the process-wide player
    ~Player(); // frees every job copy left; the stream must already be stopped
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    std::atomic<InstalledJob*> mailbox{nullptr};
    std::atomic<InstalledJob*> retired{nullptr};
    std::atomic<uint64_t> playing;

    InstalledJob* job = nullptr;
    RenderState render;
    uint32_t activeSerial = 0;
    uint64_t lastPublished;
    PlayheadState playhead;
    SongFeed feed;
    const SongSnapshot* snapshot = nullptr;

    std::atomic<InstalledJob*> previewMailbox{nullptr};
    InstalledJob* preview = nullptr;
    RenderState previewRender;
    std::atomic<uint8_t> mutedVoices{0};

    WakeHook wakeHook = nullptr;
    void* wakeContext = nullptr;

    DemandHook demandHook = nullptr;
    void* demandContext = nullptr;

    uint32_t startSerial = 0;
    int32_t startMeasure =
        NO_PLAYBACK;   // where the latest posted job starts; NO_PLAYBACK if cancelled
    int jobCopies = 0; // job copies allocated and not yet freed
};

// The published playing value: the job serial in the high 32 bits, the measure in the low.
inline uint64_t packPlaying(uint32_t serial, int32_t measure) {
    return (uint64_t{serial} << 32) | static_cast<uint32_t>(measure);
}

// Frees a list of jobs linked through nextRetired; returns how many it freed.
int freeRetiredJobs(InstalledJob* list);

// The mailbox value that asks the callback to drop its job. Never dereferenced.
extern InstalledJob* const STOP_REQUEST;

// The process-wide player: the one constructed last, or null once it is destroyed.
Player* globalPlayer();

// Registers the hook the callback calls when the playing measure or the heard step changes. Call
// before the stream starts.
void setWakeHook(Player& player, WakeHook hook, void* context);

// Registers the hook startJob calls after posting a job (main thread).
void setDemandHook(Player& player, DemandHook hook, void* context);

// Main thread: the measure being played, NO_PLAYBACK when no job is installed. Right after
// startJob, before the callback has taken the new job up, it is that job's start position.
int32_t playingMeasure(const Player& player);

// Main thread: whether a job is installed (or posted and not yet taken up).
bool isPlaying(const Player& player);

// Main thread: the voices of the edited song left out of what the player hands out, bit v for
// voice v. Heard from the callback's next call; private jobs (typed and live notes) and notes
// sounding over the music are never muted.
inline uint8_t mutedVoices(const Player& player) {
    return player.mutedVoices.load(std::memory_order_relaxed);
}
inline void setMutedVoices(Player& player, uint8_t voices) {
    player.mutedVoices.store(voices & ALL_VOICES, std::memory_order_relaxed);
}
