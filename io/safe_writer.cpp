#include "io/safe_writer.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t BUFFER_BYTES = 64 * 1024;
// As many hops as the kernel itself follows before it calls a chain of links a loop.
constexpr int MAX_LINK_HOPS = 40;
constexpr const char* TEMP_PREFIX = "/.kopa-save-";

// The registry of named temporaries that the signal handler removes. A slot is FREE, CLAIMED
// (its path being copied in; the handler skips it) or ARMED. Slots are claimed and released by
// whichever thread writes; the handler only reads.
namespace registry {

enum : int { FREE = 0, CLAIMED = 1, ARMED = 2 };
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

struct Slot {
    std::atomic<int> state{FREE};
    char path[4096];
};
constexpr int SLOTS = 32;
Slot slots[SLOTS];

void onSignal(int sig) {
    const int saved = errno;
    for (Slot& slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == ARMED) ::unlink(slot.path);
    }
    errno = saved;
    // SA_RESETHAND has put the default action back; the signal is delivered again as soon as
    // this handler returns.
    ::raise(sig);
}

void installHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0) continue;
            if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = onSignal;
            sigemptyset(&action.sa_mask);
            sigaddset(&action.sa_mask, SIGTERM);
            sigaddset(&action.sa_mask, SIGINT);
            sigaddset(&action.sa_mask, SIGHUP);
            action.sa_flags = SA_RESETHAND;
            ::sigaction(sig, &action, nullptr);
        }
    });
}

// -1 when the registry is full or the path too long: the write then goes on without the
// protection rather than fail.
int add(const std::string& path) {
    installHandlers();
    if (path.size() >= sizeof(Slot::path)) return -1;
    for (int i = 0; i < SLOTS; ++i) {
        int expected = FREE;
        if (slots[i].state.compare_exchange_strong(expected, CLAIMED, std::memory_order_acq_rel)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].state.store(ARMED, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void remove(int& slot) {
    if (slot >= 0) slots[slot].state.store(FREE, std::memory_order_release);
    slot = -1;
}

} // namespace registry

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Absolute, so that the signal handler removes the right file whatever the working folder is
// by then.
std::string absoluteFolderOf(const std::string& path) {
    std::string folder = folderOf(path);
    if (folder[0] == '/') return folder;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return folder;
    return folder == "." ? std::string(cwd) : std::string(cwd) + "/" + folder;
}

// When process `pid` started, in clock ticks after boot (field 22 of /proc/PID/stat): read the
// same way for the same process, it is the same number, so together with the pid it names one
// process for the life of the machine.
std::optional<uint64_t> startTicks(int pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[1024];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return std::nullopt;
    text[got] = '\0';
    // The command name (field 2) is in parentheses and may hold anything.
    const char* at = std::strrchr(text, ')');
    if (!at) return std::nullopt;
    for (int field = 2; field < 22; ++field) {
        at = std::strchr(at + 1, ' ');
        if (!at) return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long long ticks = std::strtoull(at + 1, &end, 10);
    if (end == at + 1) return std::nullopt;
    return ticks;
}

// This process as temporaries name it: "PID-TICKS", or empty where /proc does not tell. Not
// kept from one call to the next: a forked child is another writer.
std::string writerName() {
    const int pid = static_cast<int>(::getpid());
    const std::optional<uint64_t> ticks = startTicks(pid);
    return ticks ? std::to_string(pid) + "-" + std::to_string(*ticks) : std::string();
}

// Whether the writer that named a temporary ".kopa-save-PID-TICKS-RANDOM" is known to have
// ended: no process has the pid, or the one that has it started at another time. A name of
// another form, or a process that cannot be looked at, counts as alive.
bool writerEnded(const char* name) {
    const size_t prefix = std::strlen(TEMP_PREFIX) - 1; // without the slash
    if (std::strncmp(name, TEMP_PREFIX + 1, prefix) != 0) return false;
    char* end = nullptr;
    const long pid = std::strtol(name + prefix, &end, 10);
    if (end == name + prefix || *end != '-' || pid <= 0) return false;
    const char* ticksAt = end + 1;
    const unsigned long long ticks = std::strtoull(ticksAt, &end, 10);
    if (end == ticksAt || *end != '-') return false;
    if (pid == ::getpid()) return false; // another writer of this very process
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    const std::optional<uint64_t> started = startTicks(static_cast<int>(pid));
    return started && *started != ticks;
}

// A writer killed between naming its temporary and the rename (SIGKILL, a crash, a power cut)
// leaves the temporary behind; the next write into the folder removes it.
void removeDeadTemporaries(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    DIR* listing = ::fdopendir(dir);
    if (!listing) {
        ::close(dir);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (!writerEnded(entry->d_name)) continue;
        struct stat info {};
        if (::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(dir, entry->d_name, 0);
    }
    ::closedir(listing);
}

std::string randomTempName(const std::string& folder) {
    static std::atomic<uint32_t> counter{0};
    uint8_t bytes[6] = {};
    // getentropy rather than getrandom: the same source, and every C library has it.
    if (::getentropy(bytes, sizeof bytes) != 0) {
        const uint64_t mix = static_cast<uint64_t>(::getpid()) << 32 ^
                             static_cast<uint64_t>(std::time(nullptr)) ^ counter.fetch_add(1);
        std::memcpy(bytes, &mix, sizeof bytes);
    }
    static const char digits[] = "0123456789abcdef";
    std::string name = folder + TEMP_PREFIX;
    if (const std::string writer = writerName(); !writer.empty()) name += writer + "-";
    for (const uint8_t b : bytes) {
        name += digits[b >> 4];
        name += digits[b & 15];
    }
    return name;
}

// Whether `info` (of the name `path` itself) belongs to someone other than the writer and the
// owner of its folder, which is sticky and writable by everybody: then anybody could have put
// it there.
bool plantedInSharedFolder(const std::string& path, const struct stat& info) {
    struct stat folder {};
    return ::stat(folderOf(path).c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) &&
           (folder.st_mode & S_IWOTH) && info.st_uid != ::geteuid() && info.st_uid != folder.st_uid;
}

// Follows `path` through symbolic links to the name that really gets written. `exists` and
// `info` describe what is there (lstat of the final name).
bool resolveLinks(const std::string& path, std::string& finalPath, bool& exists, struct stat& info,
                  std::string& reason) {
    std::string current = path;
    for (int hops = 0;; ++hops) {
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                reason = std::strerror(errno);
                return false;
            }
            finalPath = current;
            exists = false;
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            finalPath = current;
            exists = true;
            return true;
        }
        if (hops == MAX_LINK_HOPS) {
            reason = "is a loop of symbolic links";
            return false;
        }
        // The kernel's rule for links in sticky folders that everybody can write to (/tmp):
        // one is followed only when it is the writer's own or the folder owner's, since anybody
        // else could have planted it to point our write at a file of ours.
        if (plantedInSharedFolder(current, info)) {
            reason = "is a symbolic link of another user in the shared folder " +
                     folderOf(current) + "; it is not followed";
            return false;
        }
        char link[4096];
        const ssize_t length = ::readlink(current.c_str(), link, sizeof link);
        if (length < 0 || static_cast<size_t>(length) >= sizeof link) {
            reason = length < 0 ? std::strerror(errno) : "symbolic link too long";
            return false;
        }
        const std::string to(link, static_cast<size_t>(length));
        current = to[0] == '/' ? to : folderOf(current) + "/" + to;
    }
}

// Writes all of it, retrying short writes. SIGPIPE is held back while writing, so that a pipe
// whose reader has gone turns into an error (EPIPE) instead of ending the program.
int writeAll(int fd, const uint8_t* data, size_t size) {
    sigset_t pipe, previous;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    int error = 0;
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        data += done;
        size -= static_cast<size_t>(done);
    }
    if (error == EPIPE) {
        const timespec now{0, 0};
        ::sigtimedwait(&pipe, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error;
}

// A file without write permission is one its owner chose to protect: an editor does not replace
// it, although the folder would let the rename through. Root passes every permission check, so
// for root the mode bits themselves decide.
bool isReadOnly(const std::string& path, const struct stat& info) {
    if (::geteuid() == 0) return (info.st_mode & 0222) == 0;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// Unnamed temporaries are not supported by this kernel or filesystem: the named kind is used.
bool noUnnamedTemporaries(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

} // namespace

OutputTarget OutputTarget::standardOutput() {
    OutputTarget target("-");
    target.isStandardOutput = true;
    return target;
}

std::string OutputTarget::name() const {
    if (isStandardOutput) return "standard output";
    return path.empty() ? "''" : path;
}

SafeFileWriter::~SafeFileWriter() {
    discard();
}

void SafeFileWriter::discard() {
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
    registry::remove(slot_);
    mode_ = Mode::Closed;
}

bool SafeFileWriter::open(const OutputTarget& target, std::string& reason) {
    discard();
    error_.clear();
    buffer_.clear();
    buffer_.reserve(BUFFER_BYTES);
    if (target.isStandardOutput) {
        if (::fcntl(STDOUT_FILENO, F_GETFL) < 0) {
            reason = "standard output is closed";
            return false;
        }
        // Lines already printed go out before the data.
        std::fflush(stdout);
        fd_ = STDOUT_FILENO;
        mode_ = Mode::InPlace;
        return true;
    }
    if (target.path.empty()) {
        reason = "the file name is empty";
        return false;
    }
    std::string finalPath;
    bool exists = false;
    struct stat info {};
    if (!resolveLinks(target.path, finalPath, exists, info, reason)) return false;
    if (!exists) return openReplacement(finalPath, false, 0, 0, 0, reason);
    if (S_ISREG(info.st_mode) && isReadOnly(finalPath, info)) {
        reason = "is read-only";
        return false;
    }
    // The same rule as for links, the kernel's for files opened there: another user's file in
    // /tmp is not ours to replace (and would be handed back to that user, who keeps its owner).
    if (S_ISREG(info.st_mode) && plantedInSharedFolder(finalPath, info)) {
        reason = "belongs to another user in the shared folder " + folderOf(finalPath) +
                 "; it is not replaced";
        return false;
    }
    if (S_ISREG(info.st_mode))
        return openReplacement(finalPath, true, info.st_mode, info.st_uid, info.st_gid, reason);
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))
        return openInPlace(finalPath, S_ISFIFO(info.st_mode), reason);
    reason = S_ISDIR(info.st_mode)    ? "is a folder"
             : S_ISBLK(info.st_mode)  ? "is a block device"
             : S_ISSOCK(info.st_mode) ? "is a socket"
                                      : "is not a file that can be written";
    return false;
}

bool SafeFileWriter::openInPlace(const std::string& finalPath, bool isFifo, std::string& reason) {
    // Without O_NONBLOCK, opening a FIFO nobody reads from waits for ever.
    const int fd = ::open(finalPath.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = isFifo && errno == ENXIO ? "is a FIFO with nothing reading from it"
                                          : std::strerror(errno);
        return false;
    }
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) ||
        flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reason = "changed while it was being opened";
        ::close(fd);
        return false;
    }
    fd_ = fd;
    ownsFd_ = true;
    finalPath_ = finalPath;
    mode_ = Mode::InPlace;
    return true;
}

bool SafeFileWriter::openReplacement(const std::string& finalPath, bool exists, uint32_t oldMode,
                                     uint32_t oldOwner, uint32_t oldGroup, std::string& reason) {
    const std::string folder = absoluteFolderOf(finalPath);
    removeDeadTemporaries(folder);
    // A new file gets the usual mode (0666 less the umask, applied by the kernel); a replaced
    // one is created private and given the old mode once its owner is settled.
    const mode_t createMode = exists ? 0600 : 0666;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    if (fd < 0 && !noUnnamedTemporaries(errno)) {
        reason = std::strerror(errno);
        return false;
    }
    if (fd < 0) {
        for (int attempt = 0; fd < 0; ++attempt) {
            const std::string name = randomTempName(folder);
            // Registered before it exists, so that no moment of its life is unprotected.
            slot_ = registry::add(name);
            fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, createMode);
            if (fd >= 0) {
                tempPath_ = name;
                break;
            }
            const int error = errno;
            registry::remove(slot_);
            if (error != EEXIST || attempt == 100) {
                reason = std::strerror(error);
                return false;
            }
        }
    }
    if (exists) {
        // Best effort: keeping owner and group works for root, and for a group the saver is in.
        if (oldOwner != ::geteuid() || oldGroup != ::getegid())
            (void)!::fchown(fd, oldOwner, oldGroup);
        // The old permissions, but never setuid, setgid or sticky: those were granted to the
        // old file, not to whatever is saved over it.
        ::fchmod(fd, oldMode & 0777);
    }
    fd_ = fd;
    ownsFd_ = true;
    finalPath_ = finalPath;
    mode_ = Mode::Replace;
    return true;
}

void SafeFileWriter::fail(const char* what, int error) {
    if (error_.empty()) error_ = std::string(what) + ": " + std::strerror(error);
}

bool SafeFileWriter::flushBuffer() {
    if (!error_.empty()) return false;
    if (const int error = writeAll(fd_, buffer_.data(), buffer_.size()); error != 0) {
        fail("write failed", error);
        return false;
    }
    buffer_.clear();
    return true;
}

void SafeFileWriter::write(const void* data, size_t size) {
    if (mode_ == Mode::Closed || !error_.empty() || size == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (buffer_.size() + size > BUFFER_BYTES) {
        if (!flushBuffer()) return;
        if (size >= BUFFER_BYTES) {
            if (const int error = writeAll(fd_, bytes, size); error != 0)
                fail("write failed", error);
            return;
        }
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

// Gives the complete temporary the target's name. An unnamed temporary first gets a name of its
// own (a link cannot replace an existing name), registered like a named one.
bool SafeFileWriter::publish() {
    if (tempPath_.empty()) {
        const std::string folder = absoluteFolderOf(finalPath_);
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; tempPath_.empty(); ++attempt) {
            const std::string name = randomTempName(folder);
            slot_ = registry::add(name);
            int linked =
                ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
            // Without /proc, the direct form (which needs CAP_DAC_READ_SEARCH).
            if (linked != 0 && errno == ENOENT)
                linked = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
            if (linked == 0) {
                tempPath_ = name;
                break;
            }
            const int error = errno;
            registry::remove(slot_);
            if (error != EEXIST || attempt == 100) {
                fail("cannot name the new file", error);
                return false;
            }
        }
    }
    const int closed = ::close(fd_);
    const int closeError = errno;
    fd_ = -1;
    if (closed != 0) {
        fail("close failed", closeError);
        return false;
    }
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        fail("rename failed", errno);
        return false;
    }
    tempPath_.clear();
    registry::remove(slot_);
    // The rename reaches the disk with the folder. Its failure is not reported: the new file is
    // already in place, and saying "failed" would suggest the old one still is.
    const int dir =
        ::open(absoluteFolderOf(finalPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool SafeFileWriter::commit(std::string& reason) {
    if (mode_ == Mode::Closed) {
        reason = error_.empty() ? "not open" : error_;
        return false;
    }
    flushBuffer();
    if (mode_ == Mode::Replace) {
        if (error_.empty() && ::fsync(fd_) != 0) fail("sync failed", errno);
        if (error_.empty()) publish();
    } else if (ownsFd_) {
        const int closed = ::close(fd_);
        if (error_.empty() && closed != 0) fail("close failed", errno);
        ownsFd_ = false;
    }
    if (mode_ == Mode::InPlace) fd_ = -1;
    if (!error_.empty()) {
        reason = error_;
        discard();
        return false;
    }
    mode_ = Mode::Closed;
    return true;
}
