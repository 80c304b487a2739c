// Reads everything written into a FIFO, on a thread of its own. The read end is open from the
// start (so that a writer's non-blocking open finds a reader), and an end of file before the
// writer is finished only means that it has not opened its end yet.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

class FifoReader {
  public:
    explicit FifoReader(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK)), thread_([this] { drain(); }) {}
    ~FifoReader() { finish(); }

    bool isOpen() const { return fd_ >= 0; }

    // Call once the writer has closed its end; returns what it wrote.
    const std::vector<uint8_t>& finish() {
        writerDone_.store(true);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return received_;
    }

    // Closes the read end at once, as a reader that goes away.
    void hangUp() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    void drain() {
        uint8_t chunk[4096];
        while (!stop_.load()) {
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got > 0) {
                received_.insert(received_.end(), chunk, chunk + got);
            } else if (got == 0 && writerDone_.load()) {
                return;
            } else if (got == 0 || errno == EAGAIN || errno == EINTR) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                return;
            }
        }
    }

    int fd_;
    std::atomic<bool> writerDone_{false};
    std::atomic<bool> stop_{false};
    std::vector<uint8_t> received_;
    std::thread thread_;
};
