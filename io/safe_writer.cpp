#include "io/safe_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace

SafeFileWriter::~SafeFileWriter() {
    discard();
}

void SafeFileWriter::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool SafeFileWriter::open(const std::string& target, std::string& reason) {
    discard();
    error_.clear();
    target_ = target;
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        reason = "is a folder";
        return false;
    }
    std::string pattern = folderOf(target) + "/.kopa-save-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    tempPath_ = pattern;
    // mkstemp makes the file private; give it the target's mode, or the usual one for a new file.
    mode_t mode;
    if (exists) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        reason = std::strerror(errno);
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

void SafeFileWriter::fail(const char* what) {
    if (error_.empty()) error_ = std::string(what) + ": " + std::strerror(errno);
}

void SafeFileWriter::write(const void* data, size_t size) {
    if (!file_ || !error_.empty() || size == 0) return;
    if (std::fwrite(data, 1, size, file_) != size) fail("write failed");
}

void SafeFileWriter::writeAt(uint64_t offset, const void* data, size_t size) {
    if (!file_ || !error_.empty()) return;
    const off_t end = ::ftello(file_);
    if (end < 0 || ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
        fail("seek failed");
        return;
    }
    write(data, size);
    if (::fseeko(file_, end, SEEK_SET) != 0) fail("seek failed");
}

bool SafeFileWriter::commit(std::string& reason) {
    if (!file_) {
        reason = error_.empty() ? "not open" : error_;
        return false;
    }
    if (error_.empty() && std::fflush(file_) != 0) fail("write failed");
    if (error_.empty() && ::fsync(::fileno(file_)) != 0) fail("sync failed");
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (error_.empty() && closed != 0) fail("close failed");
    if (error_.empty() && ::rename(tempPath_.c_str(), target_.c_str()) != 0) fail("rename failed");
    if (!error_.empty()) {
        reason = error_;
        discard();
        return false;
    }
    tempPath_.clear();
    return true;
}
