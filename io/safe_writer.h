// The safe writer behind every file KOPA writes (songs, WAV exports, PNG frames, kopa-cli
// outputs): a failure never destroys what was there. The data goes to a temporary file in the
// target's folder, and only a complete, flushed file is renamed over the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class SafeFileWriter {
  public:
    SafeFileWriter() = default;
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;
    // Not committed: the temporary is removed and the target is left untouched.
    ~SafeFileWriter();

    // Creates the temporary next to `target`. On failure, `reason` says why.
    bool open(const std::string& target, std::string& reason);

    // Buffered writes; the first failure is remembered and reported by commit.
    void write(const void* data, size_t size);
    // Overwrites bytes already written (for sizes that are known only at the end).
    void writeAt(uint64_t offset, const void* data, size_t size);

    // Flushes, syncs and closes the temporary, then renames it over the target.
    bool commit(std::string& reason);

  private:
    void fail(const char* what);
    void discard();

    std::string target_;
    std::string tempPath_;
    std::FILE* file_ = nullptr;
    std::string error_;
};
