#include "app/recovery.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <pwd.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "edit/editor.h"
#include "io/safe_writer.h"
#include "song/ptf.h"

namespace {

constexpr const char* PREFIX = "kopa-";
constexpr const char* SUFFIX = ".ptf";
constexpr double MAX_DELAY_SECONDS = 3600;
// /proc/stat's boot time can move by a second between reads (clock adjustments), so two
// readings of one process's start time may differ by that much.
constexpr int64_t START_TIME_SLACK = 2;

// When process `pid` started, in seconds since the epoch, from /proc; nothing where /proc does
// not tell.
std::optional<int64_t> processStartTime(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // The command name (field 2) is in parentheses and may hold blanks; field 22 is the start
    // time in clock ticks after boot.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return std::nullopt;
    const long long ticks = std::strtoll(field.c_str(), nullptr, 10);

    std::ifstream system("/proc/stat");
    long long boot = -1;
    for (std::string word; system >> word;) {
        if (word == "btime") {
            system >> boot;
            break;
        }
    }
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    if (boot < 0 || perSecond <= 0) return std::nullopt;
    return boot + ticks / perSecond;
}

// Creates the folder and any missing parent, each private to the user; a recovery folder that
// exists with wider permissions is narrowed.
bool makePrivateFolder(const std::string& folder, std::string& reason) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            reason = "cannot create " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        reason = folder + " is not a folder";
        return false;
    }
    if ((info.st_mode & 077) != 0 && info.st_uid == ::getuid()) ::chmod(folder.c_str(), 0700);
    return true;
}

bool allDigits(const std::string& text, size_t from, size_t count) {
    if (from + count > text.size()) return false;
    return std::all_of(text.begin() + from, text.begin() + from + count,
                       [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string recoveryFolder() {
    std::string base;
    // A relative XDG_STATE_HOME is invalid and is ignored, as desktop conventions say.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* entry = ::getpwuid(::getuid());
            home = entry ? entry->pw_dir : nullptr;
        }
        if (!home || !*home) return std::string();
        base = std::string(home) + "/.local/state";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/kopa/recovery";
}

RecoveryClock::duration autosaveDelay() {
    const char* text = std::getenv(AUTOSAVE_DELAY_VARIABLE);
    if (!text || !*text) return AUTOSAVE_DELAY;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (*end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > MAX_DELAY_SECONDS)
        return AUTOSAVE_DELAY;
    return std::chrono::duration_cast<RecoveryClock::duration>(
        std::chrono::duration<double>(seconds));
}

std::string copyFileName(const CopyOwner& owner) {
    const std::time_t start = static_cast<std::time_t>(owner.startTime);
    std::tm utc{};
    ::gmtime_r(&start, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(PREFIX) + stamp + "-" + std::to_string(owner.pid) + SUFFIX;
}

std::optional<CopyOwner> parseCopyFileName(const std::string& name) {
    // kopa- YYYYMMDD T HHMMSS Z - PID .ptf
    const size_t prefix = std::strlen(PREFIX), suffix = std::strlen(SUFFIX);
    const size_t stamp = prefix, pidAt = prefix + 17;
    if (name.size() <= pidAt + suffix || name.compare(0, prefix, PREFIX) != 0 ||
        name.compare(name.size() - suffix, suffix, SUFFIX) != 0)
        return std::nullopt;
    const size_t pidDigits = name.size() - suffix - pidAt;
    if (!allDigits(name, stamp, 8) || name[stamp + 8] != 'T' || !allDigits(name, stamp + 9, 6) ||
        name[stamp + 15] != 'Z' || name[stamp + 16] != '-' || pidDigits > 9 ||
        !allDigits(name, pidAt, pidDigits))
        return std::nullopt;
    auto number = [&](size_t at, size_t digits) { return std::stoi(name.substr(at, digits)); };
    std::tm utc{};
    utc.tm_year = number(stamp, 4) - 1900;
    utc.tm_mon = number(stamp + 4, 2) - 1;
    utc.tm_mday = number(stamp + 6, 2);
    utc.tm_hour = number(stamp + 9, 2);
    utc.tm_min = number(stamp + 11, 2);
    utc.tm_sec = number(stamp + 13, 2);
    CopyOwner owner;
    owner.startTime = ::timegm(&utc);
    owner.pid = number(pidAt, pidDigits);
    if (owner.pid <= 0 || copyFileName(owner) != name) return std::nullopt;
    return owner;
}

CopyOwner thisProgram() {
    CopyOwner owner;
    owner.pid = static_cast<int>(::getpid());
    owner.startTime = processStartTime(owner.pid).value_or(std::time(nullptr));
    return owner;
}

bool isRunning(const CopyOwner& owner) {
    if (owner.pid <= 0) return false;
    if (::kill(owner.pid, 0) != 0 && errno == ESRCH) return false;
    const std::optional<int64_t> start = processStartTime(owner.pid);
    // A process we cannot look into might be the owner: its copy is left alone.
    if (!start) return true;
    return std::llabs(*start - owner.startTime) <= START_TIME_SLACK;
}

std::vector<LeftoverCopy> findLeftoverCopies(const std::string& folder, bool askProcesses,
                                             const std::string& own) {
    std::vector<LeftoverCopy> found;
    if (folder.empty()) return found;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<CopyOwner> owner = parseCopyFileName(entry->d_name);
        if (!owner || (askProcesses && isRunning(*owner))) continue;
        const std::string path = folder + "/" + entry->d_name;
        if (path == own) continue;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        found.push_back({path, info.st_mtime});
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const LeftoverCopy& a, const LeftoverCopy& b) {
        return a.writtenAt != b.writtenAt ? a.writtenAt < b.writtenAt : a.path < b.path;
    });
    return found;
}

std::string writtenAtText(const LeftoverCopy& copy) {
    std::tm local{};
    ::localtime_r(&copy.writtenAt, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    return when;
}

std::string leftoverLine(const LeftoverCopy& copy) {
    return "unsaved work from " + writtenAtText(copy) + " kept in " + copy.path;
}

RecoveryKeeper::RecoveryKeeper(std::string folder, RecoveryClock::duration delay, CopyOwner owner,
                               bool ownThread)
    : folder_(std::move(folder)), delay_(delay) {
    if (folder_.empty()) return;
    path_ = folder_ + "/" + copyFileName(owner);
    if (ownThread) worker_ = std::thread([this] { run(); });
}

RecoveryKeeper::~RecoveryKeeper() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void RecoveryKeeper::update(Editor& editor, RecoveryClock::time_point now) {
    if (finished_ || path_.empty()) return;
    std::string error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error.swap(error_);
    }
    if (!error.empty() && !errorShown_) {
        errorShown_ = true;
        const std::string line = "cannot keep unsaved work in " + path_ + ": " + error;
        std::fprintf(stderr, "%s\n", line.c_str());
        postStatus(editor.status, STATUS_ERROR, line);
    }
    if (!editor.isModified()) {
        if (haveCopy_) post({true, {}});
        haveCopy_ = false;
        unwrittenSince_.reset();
        return;
    }
    if (haveCopy_ && editor.contentRevision() == writtenRevision_) return;
    if (!unwrittenSince_) unwrittenSince_ = now;
    if (now - *unwrittenSince_ < delay_) return;
    post({false, encodeSong(editor.song())});
    haveCopy_ = true;
    writtenRevision_ = editor.contentRevision();
    unwrittenSince_.reset();
}

void RecoveryKeeper::finish(const Editor& editor, bool changesLetGo) {
    if (finished_) return;
    finished_ = true;
    if (path_.empty()) return;
    const bool keep = editor.isModified() && !changesLetGo;
    if (keep && (!haveCopy_ || editor.contentRevision() != writtenRevision_))
        post({false, encodeSong(editor.song())});
    else if (!keep && haveCopy_)
        post({true, {}});
    waitIdle();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error_.empty()) {
        std::fprintf(stderr, "cannot keep unsaved work in %s: %s\n", path_.c_str(), error_.c_str());
    } else if (keep) {
        std::printf("unsaved work kept in %s\n", path_.c_str());
        std::fflush(stdout);
    }
}

bool RecoveryKeeper::adopt(const std::string& leftover, uint64_t revision, std::string& reason) {
    if (path_.empty()) {
        reason = "no recovery folder";
        return false;
    }
    if (::rename(leftover.c_str(), path_.c_str()) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    haveCopy_ = true;
    writtenRevision_ = revision;
    unwrittenSince_.reset();
    return true;
}

// The newest request wins: one still waiting is replaced, since it would be overwritten or
// removed anyway.
void RecoveryKeeper::post(Job job) {
    if (!worker_.joinable()) {
        write(job);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = std::move(job);
    }
    wake_.notify_all();
}

void RecoveryKeeper::waitIdle() {
    if (!worker_.joinable()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !pending_ && !busy_; });
}

void RecoveryKeeper::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stop_; });
        if (!pending_) return;
        Job job = std::move(*pending_);
        pending_.reset();
        busy_ = true;
        lock.unlock();
        write(job);
        lock.lock();
        busy_ = false;
        wake_.notify_all();
    }
}

// On the worker thread (or the caller's, without one); error_ is the only state it shares.
void RecoveryKeeper::write(const Job& job) {
    std::string reason;
    if (job.remove) {
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT) reason = std::strerror(errno);
    } else if (makePrivateFolder(folder_, reason)) {
        SafeFileWriter writer;
        if (writer.open(path_, reason)) {
            writer.write(job.bytes.data(), job.bytes.size());
            writer.commit(reason);
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = reason;
}
