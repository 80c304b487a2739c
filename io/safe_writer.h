// The safe writer behind every file KOPA writes (songs, WAV exports, PNG frames, kopa-cli
// outputs): a failure never destroys what was there, and the target is treated as what it is.
//
// - A symbolic link is followed to its final target, which gets the bytes; the link stays. A
//   dangling link creates its target. A loop of links is refused, and so is a link in a sticky
//   folder that everybody can write to (/tmp) unless the writer or the folder's owner made it:
//   the kernel's own rule for such folders, which following links by hand would otherwise skip.
//   By the same rule another user's regular file there is not replaced.
// - A regular file without write permission is refused ("is read-only"), as an editor refuses
//   it, although the folder would allow the rename; for root, which passes every permission
//   check, the file's mode bits decide (no write bit at all).
// - A regular file (or a name not yet taken) is written to a temporary in the same folder, and
//   only a complete, synced file is renamed over it; the folder is synced after the rename. The
//   new file keeps the old file's permission bits (without setuid, setgid and sticky) and, where
//   allowed, its owner and group.
// - A FIFO or character device is written straight into: no temporary, no rename, so
//   /dev/null stays a device and a pipe's reader gets the bytes as they come. A FIFO nobody
//   reads from is refused rather than waited on.
// - A folder, block device or socket is refused.
//
// Temporaries and kills: where the filesystem allows, the temporary is an unnamed file
// (O_TMPFILE) that only gets a name for the rename at the very end, so a kill at almost any
// moment of the write leaves nothing behind. Elsewhere it is a named file that SIGTERM, SIGINT
// and SIGHUP remove. A named temporary is ".kopa-save-PID-TICKS-RANDOM", after the writer's
// process id and start time (clock ticks after boot, as /proc gives them), so that what SIGKILL
// leaves behind (between the naming and the rename) can be told from a live writer's: every
// replacement removes, from its folder, the temporaries of writers that no longer run. Named
// temporaries (and the short-lived name an unnamed one gets before its rename) are kept in a
// fixed-size registry that a signal handler can read without allocating. The first registration
// installs the handler for those three signals, each only if it still has its default action (a
// program that handles a signal itself cleans up its own way): it unlinks every registered
// temporary with unlink() alone, then the signal is raised again under its default action, so the
// process ends as it would have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where an output goes: a path, or the standard output (kopa-cli's "-").
struct OutputTarget {
    OutputTarget(std::string p) : path(std::move(p)) {}
    OutputTarget(const char* p) : path(p) {}
    static OutputTarget standardOutput();

    // For messages: the path ('' when empty), or "standard output".
    std::string name() const;

    std::string path;
    bool isStandardOutput = false;
};

class SafeFileWriter {
  public:
    SafeFileWriter() = default;
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;
    // Not committed: the temporary is removed and the target is left untouched. (What went
    // straight into a FIFO or device cannot be taken back.)
    ~SafeFileWriter();

    // Prepares the write. On failure, `reason` says why and nothing was created.
    bool open(const OutputTarget& target, std::string& reason);

    // Buffered writes; the first failure is remembered and reported by commit.
    void write(const void* data, size_t size);

    // Flushes and syncs; a temporary is then renamed over the target.
    bool commit(std::string& reason);

  private:
    enum class Mode { Closed, Replace, InPlace };

    bool openReplacement(const std::string& finalPath, bool exists, uint32_t oldMode,
                         uint32_t oldOwner, uint32_t oldGroup, std::string& reason);
    bool openInPlace(const std::string& finalPath, bool isFifo, std::string& reason);
    bool flushBuffer();
    bool publish();
    void fail(const char* what, int error);
    void discard();

    Mode mode_ = Mode::Closed;
    int fd_ = -1;
    bool ownsFd_ = false;
    std::string finalPath_;
    std::string tempPath_; // the named temporary; empty for an unnamed one
    int slot_ = -1;        // its entry in the signal registry, or -1
    std::vector<uint8_t> buffer_;
    std::string error_;
};
