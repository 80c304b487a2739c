#include "app/export_job.h"

#include <utility>

#include "audio/midi_export.h"

ExportJob::ExportJob(std::string path, Song song, std::function<void()> wake, bool ownThread,
                     const ExportOptions& options)
    : path_(std::move(path)), options_(options), measureTotal_(exportRange(song, options).count()),
      wake_(std::move(wake)), song_(std::move(song)) {
    if (ownThread)
        worker_ = std::thread([this] { work(); });
    else
        work();
}

ExportJob::~ExportJob() {
    cancel();
    wait();
}

void ExportJob::wait() {
    if (worker_.joinable()) worker_.join();
}

int ExportJob::percentDone() const {
    if (measureTotal_ <= 0) return 0;
    const int64_t done = progress_.measuresDone.load(std::memory_order_relaxed);
    return static_cast<int>(done * 100 / measureTotal_);
}

// Progress needs no wake-up of its own: an idle window redraws twice a second anyway.
void ExportJob::work() {
    std::string reason;
    if (options_.midi) {
        // Written at once; its length is the sound's, for the report.
        ok_ = writeSongMidi(path_, song_, reason, options_);
        if (ok_)
            progress_.samples.store(songSampleCount(song_, exportRange(song_, options_)),
                                    std::memory_order_relaxed);
    } else {
        ok_ = writeSongWav(path_, song_, reason, &progress_, options_);
    }
    reason_ = std::move(reason);
    done_.store(true, std::memory_order_release);
    if (wake_) wake_();
}
