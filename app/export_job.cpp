#include "app/export_job.h"

#include <utility>

#include "audio/midi_export.h"

ExportJob::ExportJob(std::string path, const OutputTarget& target, Song song,
                     std::function<void()> wake, bool ownThread, const ExportOptions& options)
    : path_(std::move(path)), target_(target), options_(options),
      measureTotal_(exportRange(song, options).count()), ownThread_(ownThread),
      wake_(std::move(wake)), song_(std::move(song)) {
    if (ownThread) worker_ = std::thread([this] { work(); });
}

ExportJob::~ExportJob() {
    cancel();
    wait();
}

void ExportJob::wait() {
    if (worker_.joinable()) worker_.join();
    while (!ownThread_ && !finished())
        runSlice(std::chrono::hours(1));
}

int ExportJob::percentDone() const {
    if (measureTotal_ <= 0) return 0;
    const int64_t done = progress_.measuresDone.load(std::memory_order_relaxed);
    return static_cast<int>(done * 100 / measureTotal_);
}

// Progress needs no wake-up of its own: an idle window redraws twice a second anyway.
void ExportJob::work() {
    if (!begin()) return;
    while (export_.advance(1)) {
    }
    finish();
}

// The clock is read after each measure: a measure takes a millisecond or two to render.
void ExportJob::runSlice(std::chrono::steady_clock::duration budget) {
    if (ownThread_ || finished()) return;
    if (!started_) {
        started_ = true;
        if (!begin()) return;
    }
    const auto until = std::chrono::steady_clock::now() + budget;
    bool more = !cancelRequested();
    while (more) {
        more = export_.advance(1);
        if (std::chrono::steady_clock::now() >= until) break;
    }
    if (!more) finish();
}

// A MIDI file is written at once; samples are opened for advance(). False once the job has
// ended (the MIDI file written, or the samples' file not opened).
bool ExportJob::begin() {
    if (options_.midi) {
        writeMidi();
        return false;
    }
    std::string reason;
    if (!export_.start(target_, song_, reason, &progress_, options_)) {
        end(false, std::move(reason));
        return false;
    }
    return true;
}

void ExportJob::finish() {
    std::string reason;
    const bool ok = export_.finish(reason);
    end(ok, std::move(reason));
}

// Written at once; its length is the sound's, for the report.
void ExportJob::writeMidi() {
    std::string reason;
    const bool ok = writeSongMidi(path_, song_, reason, options_);
    if (ok)
        progress_.samples.store(songSampleCount(song_, exportRange(song_, options_)),
                                std::memory_order_relaxed);
    end(ok, std::move(reason));
}

void ExportJob::end(bool ok, std::string reason) {
    ok_ = ok;
    reason_ = std::move(reason);
    done_.store(true, std::memory_order_release);
    if (wake_) wake_();
}
