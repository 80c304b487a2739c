#include "io/file_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#include <unistd.h>

namespace {

std::string describeErrno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The kernel's own files look like regular files of no size, yet reading one can wait for ever
// (/proc/kmsg waits for the next kernel message, and takes the messages it gives from the
// system log) or have effects: none of them is read.
bool isKernelFile(int fd) {
#if defined(__linux__)
    constexpr unsigned long CONFIGFS_SUPER_MAGIC = 0x62656570; // not in <linux/magic.h>
    struct statfs where {};
    if (::fstatfs(fd, &where) != 0) return false;
    switch (static_cast<unsigned long>(where.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CONFIGFS_SUPER_MAGIC:
    case EFIVARFS_MAGIC:
        return true;
    default:
        return false;
    }
#else
    (void)fd;
    return false;
#endif
}

bool readAll(int fd, size_t limit, const std::string& what, const std::string& tooLarge,
             std::vector<uint8_t>& data, std::string& reason) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = describeErrno("cannot examine the file");
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        reason = "is a folder";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = "is not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) > limit) {
        reason = tooLarge;
        return false;
    }
    if (isKernelFile(fd)) {
        reason = "is a file of the kernel's (/proc, /sys), not " + what;
        return false;
    }
    // The file stays without blocking: a disk's file is not affected, and one that would make
    // the read wait (as a device behind a name can) fails instead of freezing the editor.
    data.clear();
    data.reserve(static_cast<size_t>(info.st_size));
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                reason = "reading it would wait: it is not a file that holds a song";
                return false;
            }
            reason = describeErrno("read failed");
            return false;
        }
        if (got == 0) break;
        data.insert(data.end(), chunk, chunk + got);
        if (data.size() > limit) {
            reason = tooLarge;
            return false;
        }
    }
    return true;
}

} // namespace

bool readUserFile(const std::string& path, size_t limit, const std::string& what,
                  const std::string& tooLarge, std::vector<uint8_t>& data, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    const bool read = readAll(fd, limit, what, tooLarge, data, reason);
    ::close(fd);
    return read;
}
