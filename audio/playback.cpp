#include "audio/playback.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "audio/audio_constants.h"
#include "audio/render.h"

namespace {

// How many samples per voice an idle call writes of what a stopped block left, per frame.
constexpr int32_t PENDING_PACE = 4;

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

// The loop's range follows the measures it holds through inserts and deletes; a deleted first
// measure hands the loop to the one that takes its place.
void shiftLoop(JobLoop& loop, const IndexEdit& edit) {
    if (loop.first < 0 || loop.toSongEnd) return;
    if (edit.kind == IndexEdit::INSERTED) {
        if (edit.at <= loop.first) ++loop.first;
        if (edit.at <= loop.last) ++loop.last;
        return;
    }
    if (edit.at < loop.first) --loop.first;
    if (edit.at <= loop.last) loop.last = std::max(loop.last - 1, loop.first);
}

// Callback thread, at the start of a call with a live job: enters the feed for the call and
// takes in the inserts and deletes since the job's last look, so that its position, its loop
// and the heard measures stay on the measures they stood on.
void enterFeed(Player& player) {
    InstalledJob& installed = *player.job;
    const SongSnapshot* snapshot = player.feed.enter();
    player.snapshot = snapshot;
    if (snapshot->version == installed.feedVersion) return;
    for (const IndexEdit& edit : snapshot->edits) {
        if (edit.version <= installed.feedVersion) continue;
        installed.job.measureIndex = shiftIndex(installed.job.measureIndex, edit);
        shiftLoop(installed.loop, edit);
        shiftHeardMeasures(player.playhead, player.activeSerial, edit);
    }
    installed.feedVersion = snapshot->version;
    player.feed.acknowledge(player.activeSerial, snapshot->version);
}

void leaveFeed(Player& player) {
    if (!player.snapshot) return;
    player.snapshot = nullptr;
    player.feed.leave();
}

// Posts a complete job copy to the callback (main thread).
void post(Player& player, InstalledJob* copy) {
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

// The loop's range in `song` and the parameters at its start, worked out here once so that the
// callback only copies them at each lap; then the song's parameters are those at `from`.
// Answers false, touching nothing, when `loop` is none or lies outside the song.
bool setUpLoop(InstalledJob& installed, Song& song, const JobLoop& loop, int32_t from,
               const StateResolver& resolve = resolveState) {
    const int count = measureCount(song);
    if (loop.first < 0 || loop.first >= count || loop.first > loop.last) return false;
    installed.loop = JobLoop{loop.first, std::min(loop.last, count - 1), loop.toSongEnd};
    resolve(song, loop.first - 1);
    installed.loopTempo = song.tempo;
    installed.loopSwing = song.swing;
    std::copy(std::begin(song.voices), std::end(song.voices), installed.loopVoices);
    resolve(song, from);
    return true;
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
    setUpLoop(*copy, copy->job.song, loop, copy->job.measureIndex);
    post(player, copy);
}

void startSongJob(Player& player, Song& song, const PlaybackJob& position, const JobLoop& loop,
                  const StateResolver& resolve) {
    reclaimJobs(player);
    auto* copy = new InstalledJob;
    copy->live = true;
    copy->feedVersion = player.feed.version();
    PlaybackJob& job = copy->job;
    job.measureIndex = position.measureIndex;
    job.loopMeasure = position.loopMeasure;
    job.mode = position.mode;
    if (!setUpLoop(*copy, song, loop, job.measureIndex, resolve)) resolve(song, job.measureIndex);
    job.song.tempo = song.tempo;
    job.song.swing = song.swing;
    std::copy(std::begin(song.voices), std::end(song.voices), job.song.voices);
    post(player, copy);
    player.feed.setListener(player.startSerial);
}

void playFromMeasure(Player& player, PlaybackJob& job) {
    job.measureIndex -= 1;
    job.loopMeasure = -1;
    startJob(player, job);
}

void requestStop(Player& player) {
    // A note posted to sound over the music goes with it.
    if (InstalledJob* unread = player.previewMailbox.exchange(nullptr, std::memory_order_acq_rel)) {
        delete unread;
        --player.jobCopies;
    }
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
    player.feed.reclaim();
    player.jobCopies -=
        freeRetiredJobs(player.retired.exchange(nullptr, std::memory_order_acquire));
}

int32_t advanceJob(PlaybackJob& job, int32_t count) {
    if (job.mode == JOB_FINISHED) return -1;
    job.measureIndex += 1;
    if (job.loopMeasure >= 0 && job.measureIndex >= count) job.measureIndex = job.loopMeasure;
    if (job.measureIndex < 0 || job.measureIndex >= count) return -1;
    if (job.mode == JOB_SINGLE) job.mode = JOB_FINISHED;
    return job.measureIndex;
}

const Measure* nextMeasure(PlaybackJob& job) {
    const int32_t index = advanceJob(job, measureCount(job.song));
    return index < 0 ? nullptr : &job.song.measures[static_cast<size_t>(index)];
}

void fillOutput(Player& player, uint8_t* out, unsigned long frames) {
    RenderState& render = player.render;
    unsigned long written = 0;
    // A looping job whose measures all render to no samples (a loaded song with tempo 0 or
    // less) would keep this loop from ever returning; a whole lap of empty blocks ends it.
    int emptyBlocks = 0;
    while (written < frames && player.job) {
        if (render.samplesLeft <= 0) {
            InstalledJob& installed = *player.job;
            PlaybackJob& job = installed.job;
            // A live job plays the measures as the editor holds them now.
            const SongSnapshot* live = installed.live ? player.snapshot : nullptr;
            const int32_t count = live ? live->measureCount : measureCount(job.song);
            const JobLoop& loop = installed.loop;
            if (loop.first >= 0 &&
                job.measureIndex >= (loop.toSongEnd ? count - 1 : std::min(loop.last, count - 1)))
                restartLoop(installed);
            const int32_t index = advanceJob(job, count);
            const Measure* measure = index < 0 ? nullptr
                                     : live    ? &live->measure(index)
                                               : &job.song.measures[static_cast<size_t>(index)];
            // The cells are read now; the samples are written as they are handed out.
            beginMeasure(render, job.song, measure);
            if (!measure) {
                dropJob(player);
                break;
            }
            recordBlock(player.playhead, player.activeSerial, job.measureIndex,
                        player.playhead.handedOut + static_cast<int64_t>(written), render);
            if (render.samplesLeft <= 0 && ++emptyBlocks > count) {
                dropJob(player);
                break;
            }
            continue;
        }
        emptyBlocks = 0;
        const unsigned long n =
            std::min(static_cast<unsigned long>(render.samplesLeft), frames - written);
        renderBlock(render, render.readPos + static_cast<int32_t>(n));
        // Muted voices are left out of what is handed out now, not of the block: a mute is
        // heard at the next call, and taking it back brings the voice back as rendered. Mutes
        // are for listening to the song: a typed or live note always sounds.
        const uint8_t muted =
            player.job->live ? player.mutedVoices.load(std::memory_order_relaxed) : 0;
        if (muted == 0)
            std::memcpy(out + written, render.mixBuffer.get() + render.readPos, n);
        else
            mixVoices(render, render.readPos, static_cast<int32_t>(n), muted, out + written);
        written += n;
        render.readPos += static_cast<int32_t>(n);
        render.samplesLeft -= static_cast<int32_t>(n);
    }
    std::memset(out + written, CENTRE_LEVEL, frames - written);
}

void startPreview(Player& player, const PlaybackJob& job) {
    reclaimJobs(player);
    auto* copy = new InstalledJob;
    copyJob(job, copy->job);
    ++player.jobCopies;
    if (InstalledJob* unread = player.previewMailbox.exchange(copy, std::memory_order_acq_rel)) {
        delete unread;
        --player.jobCopies;
    }
}

void mixPreview(Player& player, uint8_t* out, unsigned long frames) {
    RenderState& render = player.previewRender;
    unsigned long at = 0;
    while (at < frames && player.preview) {
        if (render.samplesLeft <= 0) {
            const Measure* measure = nextMeasure(player.preview->job);
            if (!measure) {
                retire(player, player.preview);
                player.preview = nullptr;
                break;
            }
            beginMeasure(render, player.preview->job.song, measure);
            continue;
        }
        const unsigned long n =
            std::min(static_cast<unsigned long>(render.samplesLeft), frames - at);
        renderBlock(render, render.readPos + static_cast<int32_t>(n));
        const uint8_t* sound = render.mixBuffer.get() + render.readPos;
        for (unsigned long i = 0; i < n; ++i) {
            const int sum = out[at + i] + sound[i] - CENTRE_LEVEL;
            out[at + i] = static_cast<uint8_t>(std::clamp(sum, 0, 255));
        }
        at += n;
        render.readPos += static_cast<int32_t>(n);
        render.samplesLeft -= static_cast<int32_t>(n);
    }
}

void playerCallback(Player& player, uint8_t* out, unsigned long frames) {
    // A plain load first: the exchange is a write, needless on the many calls with no news.
    InstalledJob* message = player.mailbox.load(std::memory_order_relaxed)
                                ? player.mailbox.exchange(nullptr, std::memory_order_acquire)
                                : nullptr;
    if (message == STOP_REQUEST) {
        dropJobAndCut(player);
        retire(player, player.preview);
        player.preview = nullptr;
    } else if (message) {
        dropJobAndCut(player);
        player.job = message;
        player.activeSerial = message->serial;
        player.render.samplesLeft = 0;
    }
    if (player.previewMailbox.load(std::memory_order_relaxed)) {
        retire(player, player.preview);
        player.preview = player.previewMailbox.exchange(nullptr, std::memory_order_acquire);
        player.previewRender.samplesLeft = 0;
    }
    if (player.job) {
        if (player.job->live) enterFeed(player);
        fillOutput(player, out, frames);
        leaveFeed(player);
    } else {
        std::memset(out, CENTRE_LEVEL, frames);
    }
    if (player.preview) mixPreview(player, out, frames);
    // What a stopped or replaced block left unwritten is written while nothing else is, so that
    // the next block starts with little to finish.
    const int32_t spare = static_cast<int32_t>(std::min<unsigned long>(frames, BUFFER_SAMPLES));
    if (!player.job) renderPending(player.render, PENDING_PACE * spare);
    if (!player.preview) renderPending(player.previewRender, PENDING_PACE * spare);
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
