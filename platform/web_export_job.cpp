// ExportJob for the page, which has one thread: the export runs to its end inside the
// constructor, during the pass that starts it (a few tenths of a second for a long song), and
// the next pass reports it as on the desktop. Built instead of app/export_job.cpp.
#include "app/export_job.h"

#include <utility>

ExportJob::ExportJob(std::string path, Song song, std::function<void()> wake)
    : path_(std::move(path)), measureTotal_(measureCount(song)), wake_(std::move(wake)),
      song_(std::move(song)) {
    work();
}

ExportJob::~ExportJob() = default;

int ExportJob::percentDone() const {
    if (measureTotal_ <= 0) return 0;
    const int64_t done = progress_.measuresDone.load(std::memory_order_relaxed);
    return static_cast<int>(done * 100 / measureTotal_);
}

void ExportJob::work() {
    std::string reason;
    ok_ = writeSongWav(path_, song_, reason, &progress_);
    reason_ = std::move(reason);
    done_.store(true, std::memory_order_release);
    if (wake_) wake_();
}
