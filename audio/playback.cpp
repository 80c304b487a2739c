#include "audio/playback.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "audio/audio_constants.h"
#include "audio/render.h"

namespace {

// Callback thread: hands a job copy back to the main thread.
void retire(Player& player, InstalledJob* job) {
    if (!job) return;
    InstalledJob* head = player.retired.load(std::memory_order_relaxed);
    do {
        job->nextRetired = head;
    } while (!player.retired.compare_exchange_weak(head, job, std::memory_order_release,
                                                   std::memory_order_relaxed));
}

// The job has played the loop's last measure: the next one is the loop's first, with the
// parameters of its start.
void restartLoop(InstalledJob& installed) {
    PlaybackJob& job = installed.job;
    job.measureIndex = installed.loop.first - 1;
    job.song.tempo = installed.loopTempo;
    job.song.swing = installed.loopSwing;
    std::copy(std::begin(installed.loopVoices), std::end(installed.loopVoices), job.song.voices);
}

void dropJob(Player& player) {
    retire(player, player.job);
    player.job = nullptr;
}

// Answers whether the playing measure changed.
bool publishPlaying(Player& player) {
    const int32_t measure = player.job ? player.job->job.measureIndex : NO_PLAYBACK;
    const uint64_t value = packPlaying(player.activeSerial, measure);
    if (value == player.lastPublished) return false;
    player.lastPublished = value;
    player.playing.store(value, std::memory_order_release);
    return true;
}

// A job let go of before its block was used up: what is not handed out is never heard.
void dropJobAndCut(Player& player) {
    if (player.job) cutBlock(player.playhead, player.playhead.handedOut);
    dropJob(player);
}

} // namespace

void copyJob(const PlaybackJob& source, PlaybackJob& target) {
    copySong(source.song, target.song);
    target.measureIndex = source.measureIndex;
    target.loopMeasure = source.loopMeasure;
    target.mode = source.mode;
    resolveState(target.song, target.measureIndex);
}

void startJob(Player& player, const PlaybackJob& job, const JobLoop& loop) {
    reclaimJobs(player);
    auto* copy = new InstalledJob;
    copyJob(job, copy->job);
    Song& song = copy->job.song;
    if (loop.first >= 0 && loop.first < measureCount(song) && loop.first <= loop.last) {
        copy->loop = JobLoop{loop.first, std::min(loop.last, measureCount(song) - 1)};
        // Worked out here once, so the callback only copies it at each lap.
        resolveState(song, loop.first - 1);
        copy->loopTempo = song.tempo;
        copy->loopSwing = song.swing;
        std::copy(std::begin(song.voices), std::end(song.voices), copy->loopVoices);
        resolveState(song, copy->job.measureIndex);
    }
    copy->serial = ++player.startSerial;
    player.startMeasure = copy->job.measureIndex;
    ++player.jobCopies;
    InstalledJob* unread = player.mailbox.exchange(copy, std::memory_order_acq_rel);
    if (unread && unread != STOP_REQUEST) {
        delete unread;
        --player.jobCopies;
    }
    if (player.demandHook) player.demandHook(player.demandContext);
}

void playFromMeasure(Player& player, PlaybackJob& job) {
    job.measureIndex -= 1;
    job.loopMeasure = -1;
    startJob(player, job);
}

void requestStop(Player& player) {
    if (!isPlaying(player)) return;
    InstalledJob* unread = player.mailbox.exchange(STOP_REQUEST, std::memory_order_acq_rel);
    if (unread && unread != STOP_REQUEST) {
        // The latest job never reached the callback: it will not play at all.
        delete unread;
        --player.jobCopies;
        player.startMeasure = NO_PLAYBACK;
    }
}

void reclaimJobs(Player& player) {
    player.jobCopies -=
        freeRetiredJobs(player.retired.exchange(nullptr, std::memory_order_acquire));
}

const Measure* nextMeasure(PlaybackJob& job) {
    if (job.mode == JOB_FINISHED) return nullptr;
    const int count = measureCount(job.song);
    job.measureIndex += 1;
    if (job.loopMeasure >= 0 && job.measureIndex >= count) job.measureIndex = job.loopMeasure;
    if (job.measureIndex < 0 || job.measureIndex >= count) return nullptr;
    if (job.mode == JOB_SINGLE) job.mode = JOB_FINISHED;
    return &job.song.measures[job.measureIndex];
}

void fillOutput(Player& player, uint8_t* out, unsigned long frames) {
    RenderState& render = player.render;
    unsigned long written = 0;
    // A looping job whose measures all render to no samples (a loaded song with tempo 0 or
    // less) would keep this loop from ever returning; a whole lap of empty blocks ends it.
    int emptyBlocks = 0;
    while (written < frames && player.job) {
        if (render.samplesLeft <= 0) {
            PlaybackJob& job = player.job->job;
            if (player.job->loop.first >= 0 && job.measureIndex >= player.job->loop.last)
                restartLoop(*player.job);
            const Measure* measure = nextMeasure(job);
            renderMeasure(render, job.song, measure);
            if (!measure) {
                dropJob(player);
                break;
            }
            recordBlock(player.playhead, player.activeSerial, job.measureIndex,
                        player.playhead.handedOut + static_cast<int64_t>(written), render);
            if (render.samplesLeft <= 0 && ++emptyBlocks > measureCount(job.song)) {
                dropJob(player);
                break;
            }
            continue;
        }
        emptyBlocks = 0;
        const unsigned long n =
            std::min(static_cast<unsigned long>(render.samplesLeft), frames - written);
        std::memcpy(out + written, render.mixBuffer.get() + render.readPos, n);
        written += n;
        render.readPos += static_cast<int32_t>(n);
        render.samplesLeft -= static_cast<int32_t>(n);
    }
    std::memset(out + written, CENTRE_LEVEL, frames - written);
}

void playerCallback(Player& player, uint8_t* out, unsigned long frames) {
    // A plain load first: the exchange is a write, needless on the many calls with no news.
    InstalledJob* message = player.mailbox.load(std::memory_order_relaxed)
                                ? player.mailbox.exchange(nullptr, std::memory_order_acquire)
                                : nullptr;
    if (message == STOP_REQUEST) {
        dropJobAndCut(player);
    } else if (message) {
        dropJobAndCut(player);
        player.job = message;
        player.activeSerial = message->serial;
        player.render.samplesLeft = 0;
    }
    if (player.job) {
        fillOutput(player, out, frames);
    } else {
        std::memset(out, CENTRE_LEVEL, frames);
    }
    player.playhead.handedOut += static_cast<int64_t>(frames);
    const bool heardChanged = updateHeard(player.playhead);
    if ((publishPlaying(player) || heardChanged) && player.wakeHook)
        player.wakeHook(player.wakeContext);
}

void audioCallback(uint8_t* out, unsigned long frames) {
    if (Player* player = globalPlayer()) {
        playerCallback(*player, out, frames);
    } else {
        std::memset(out, CENTRE_LEVEL, frames);
    }
}
