// A WAV export on a worker thread of its own, so that the window and the sound stay live while
// a long song is written; or, where the host has one thread (a browser page), a slice of it in
// each pass of the main loop. The job renders its own copy of the song into its own render state
// (the file does not depend on playback or on later edits) and touches nothing else.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "audio/wav_export.h"
#include "song/song.h"

class ExportJob {
  public:
    // Starts the worker at once; the bytes go to `target` (the chosen path unless the host
    // sends them elsewhere), messages name `path`. `wake` is called on the worker thread when
    // the export ends; it must be safe to call from any thread. Without ownThread (a host that
    // has one thread, such as a browser page) nothing runs until the owner calls runSlice.
    // `options` say what is written (format, measures, voices, stems).
    ExportJob(std::string path, const OutputTarget& target, Song song, std::function<void()> wake,
              bool ownThread = true, const ExportOptions& options = {});
    // Cancels the export if it still runs and waits for the worker: the file is then either
    // complete or not there at all, temporary included.
    ~ExportJob();
    ExportJob(const ExportJob&) = delete;
    ExportJob& operator=(const ExportJob&) = delete;

    // Asks the worker to stop at its next measure; it then writes nothing.
    void cancel() { progress_.cancel.store(true, std::memory_order_relaxed); }
    bool cancelRequested() const { return progress_.cancel.load(std::memory_order_relaxed); }
    bool finished() const { return done_.load(std::memory_order_acquire); }
    // Returns once the worker has ended (after a cancel, at its next measure); without a thread,
    // runs the rest of the export (after a cancel, only its end).
    void wait();
    // Without a thread of its own: renders measures for about `budget` (at least one), or
    // finishes the export once they are all written or a cancel came. Does nothing once
    // finished() or with a thread.
    void runSlice(std::chrono::steady_clock::duration budget);
    // 0 to 100: the part of the measures to write written so far.
    int percentDone() const;
    const std::string& path() const { return path_; }
    const ExportOptions& options() const { return options_; }

    // Once finished(): whether the file was written, why not, and its samples.
    bool succeeded() const { return ok_; }
    const std::string& reason() const { return reason_; }
    int64_t samples() const { return progress_.samples.load(std::memory_order_relaxed); }

  private:
    void work();
    bool begin();
    void finish();
    void writeMidi();
    void end(bool ok, std::string reason);

    // Set before the worker starts, then read by both threads; written by neither.
    const std::string path_;
    const OutputTarget target_;
    const ExportOptions options_;
    const int64_t measureTotal_;
    const bool ownThread_;
    std::function<void()> wake_;
    // The worker's own (the owner's without a thread): the song it renders and the export.
    Song song_;
    WavExport export_;
    bool started_ = false;
    // Shared, see WavExportProgress.
    WavExportProgress progress_;
    // Written by the worker before done_ is released, read by the owner after acquiring it.
    bool ok_ = false;
    std::string reason_;
    std::atomic<bool> done_{false};
    std::thread worker_;
};
