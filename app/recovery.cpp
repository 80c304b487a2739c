#include "app/recovery.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/user_folders.h"
#include "edit/editor.h"
#include "io/console_text.h"
#include "io/safe_writer.h"
#include "song/ptf.h"

namespace {

constexpr const char* PREFIX = "kopa-";
constexpr const char* SUFFIX = ".ptf";
constexpr double MAX_DELAY_SECONDS = 3600;
// How soon a host that waits between updates looks again while the worker writes.
constexpr auto WORKER_LOOK_AGAIN = std::chrono::milliseconds(100);
// Between a failed write of a copy and the second try.
constexpr auto RETRY_PAUSE = std::chrono::milliseconds(100);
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

// A folder in a place other users can write to (the temporary folder) must be ours alone: one
// that another user made, or a link, could hand our copies to them.
bool makeOwnFolder(const std::string& folder, std::string& reason) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        reason = folder + " is not a folder";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        reason = folder + " belongs to another user";
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        reason = folder + " can be reached by other users";
        return false;
    }
    return true;
}

bool writeCopy(const std::string& folder, const std::string& path,
               const std::vector<uint8_t>& bytes, bool ownFolder, std::string& reason) {
    if (!(ownFolder ? makeOwnFolder(folder, reason) : makePrivateFolder(folder, reason)))
        return false;
    SafeFileWriter writer;
    if (!writer.open(path, reason)) return false;
    writer.write(bytes.data(), bytes.size());
    return writer.commit(reason);
}

// Absolute and without trailing slashes, or empty.
bool allDigits(const std::string& text, size_t from, size_t count) {
    if (from + count > text.size()) return false;
    return std::all_of(text.begin() + from, text.begin() + from + count,
                       [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string fallbackRecoveryFolder() {
    const std::string runtime = absoluteFolderFrom("XDG_RUNTIME_DIR");
    if (!runtime.empty()) return runtime + "/kopa-recovery";
    std::string temporary = absoluteFolderFrom("TMPDIR");
    if (temporary.empty()) temporary = "/tmp";
    if (temporary == "/") temporary.clear();
    return temporary + "/kopa-recovery-" + std::to_string(::geteuid());
}

std::string recoveryFolder() {
    const std::string state = userFolder("XDG_STATE_HOME", ".local/state");
    return state.empty() ? state : state + "/kopa/recovery";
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
                               bool ownThread, std::string fallbackFolder)
    : folder_(std::move(folder)), fallbackFolder_(std::move(fallbackFolder)), delay_(delay) {
    if (folder_.empty()) folder_.swap(fallbackFolder_);
    if (fallbackFolder_ == folder_) fallbackFolder_.clear();
    if (folder_.empty()) return;
    path_ = folder_ + "/" + copyFileName(owner);
    if (!fallbackFolder_.empty()) fallbackPath_ = fallbackFolder_ + "/" + copyFileName(owner);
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

RecoveryKeeper::Outcome RecoveryKeeper::outcome() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
}

std::string RecoveryKeeper::keptIn() {
    return outcome().keptIn;
}

std::string RecoveryKeeper::trouble(const Outcome& done) const {
    if (done.primaryError.empty()) return std::string();
    if (fallbackPath_.empty())
        return "cannot keep unsaved work in " + path_ + ": " + done.primaryError;
    if (done.fallbackError.empty())
        return "cannot write " + path_ + ": " + done.primaryError + "; unsaved work kept in " +
               fallbackPath_;
    return "cannot keep unsaved work in " + path_ + ": " + done.primaryError + "; nor in " +
           fallbackPath_ + ": " + done.fallbackError;
}

void RecoveryKeeper::update(Editor& editor, RecoveryClock::time_point now) {
    if (finished_ || path_.empty()) return;
    const Outcome done = outcome();
    const bool idle = done.doneSerial == postSerial_;
    // Each new trouble once; a write to the folder that works again ends it quietly.
    const std::string line = idle ? trouble(done) : shownTrouble_;
    if (line != shownTrouble_) {
        shownTrouble_ = line;
        // The application's status line also writes it to the console.
        if (!line.empty()) postStatus(editor.status, STATUS_ERROR, line);
    }
    if (!editor.isModified()) {
        const bool removing = removePosted_ && !idle;
        if ((writePosted_ || !done.keptIn.empty()) && !removing) post({true, {}, 0, 0});
        writePosted_ = false;
        unwrittenSince_.reset();
        return;
    }
    const uint64_t revision = editor.contentRevision();
    if (!done.keptIn.empty() && done.keptRevision == revision) {
        unwrittenSince_.reset();
        return;
    }
    if (writePosted_ && postedRevision_ == revision) {
        // Still being written, or it failed: then it is tried again a delay later.
        if (!idle || now - postedAt_ < delay_) return;
    } else {
        if (!unwrittenSince_) unwrittenSince_ = now;
        if (now - *unwrittenSince_ < delay_) return;
    }
    unwrittenSince_.reset();
    postedAt_ = now;
    post({false, encodeSong(editor.song()), revision, 0});
}

std::optional<RecoveryClock::time_point>
RecoveryKeeper::nextDeadline(const Editor& editor, RecoveryClock::time_point now) {
    if (finished_ || path_.empty()) return std::nullopt;
    const Outcome done = outcome();
    // The worker tells nobody when it is done.
    if (done.doneSerial != postSerial_) return now + WORKER_LOOK_AGAIN;
    if (trouble(done) != shownTrouble_) return now;
    if (!editor.isModified()) {
        if (writePosted_ || !done.keptIn.empty()) return now;
        return std::nullopt;
    }
    const uint64_t revision = editor.contentRevision();
    if (!done.keptIn.empty() && done.keptRevision == revision) return std::nullopt;
    if (writePosted_ && postedRevision_ == revision) return postedAt_ + delay_;
    if (!unwrittenSince_) return now;
    return *unwrittenSince_ + delay_;
}

bool RecoveryKeeper::finish(const Editor& editor, bool changesLetGo) {
    if (finished_) return true;
    finished_ = true;
    const bool keep = editor.isModified() && !changesLetGo;
    if (path_.empty()) {
        if (keep) std::fprintf(stderr, "unsaved work could not be kept: no recovery folder\n");
        return !keep;
    }
    const uint64_t revision = editor.contentRevision();
    Outcome done = outcome();
    // A copy in the fallback folder is tried once more where it belongs, which may have room
    // again and outlives a reboot.
    const bool upToDate = done.keptIn == path_ && done.keptRevision == revision;
    if (keep && !upToDate)
        post({false, encodeSong(editor.song()), revision, 0});
    else if (!keep && (writePosted_ || !done.keptIn.empty()))
        post({true, {}, 0, 0});
    waitIdle();
    done = outcome();
    if (!keep) return true;
    if (!done.keptIn.empty() && done.keptRevision == revision) {
        // Why the folder could not take it first; the last line says where the work is.
        if (!done.primaryError.empty())
            std::fprintf(stderr, "cannot write %s: %s\n", consoleText(path_).c_str(),
                         consoleText(done.primaryError).c_str());
        std::printf("unsaved work kept in %s\n", consoleText(done.keptIn).c_str());
        std::fflush(stdout);
        return true;
    }
    std::fprintf(stderr, "%s\n", consoleText(trouble(done)).c_str());
    if (!done.keptIn.empty())
        std::fprintf(stderr,
                     "the latest changes could not be kept; earlier unsaved work is kept in %s\n",
                     consoleText(done.keptIn).c_str());
    else
        std::fprintf(stderr, "unsaved work could not be kept\n");
    return false;
}

bool RecoveryKeeper::adopt(const std::string& leftover, uint64_t revision, std::string& reason) {
    if (path_.empty()) {
        reason = "no recovery folder";
        return false;
    }
    waitIdle();
    // Into the folder, or (a copy found in the fallback folder, which may be on another
    // filesystem) where it lies.
    std::string target = path_;
    if (::rename(leftover.c_str(), target.c_str()) != 0) {
        reason = std::strerror(errno);
        if (fallbackPath_.empty() || ::rename(leftover.c_str(), fallbackPath_.c_str()) != 0)
            return false;
        target = fallbackPath_;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.keptIn = target;
        done_.keptRevision = revision;
    }
    writePosted_ = false;
    unwrittenSince_.reset();
    return true;
}

// The newest request wins: one still waiting is replaced, since it would be overwritten or
// removed anyway.
void RecoveryKeeper::post(Job job) {
    job.serial = ++postSerial_;
    removePosted_ = job.remove;
    if (!job.remove) {
        writePosted_ = true;
        postedRevision_ = job.revision;
    }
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

// On the worker thread (or the caller's, without one); done_ is the only state it shares.
void RecoveryKeeper::write(const Job& job) {
    Outcome result = outcome();
    result.doneSerial = job.serial;
    if (job.remove) {
        for (const std::string& path : {path_, fallbackPath_})
            if (!path.empty()) ::unlink(path.c_str());
        result.keptIn.clear();
        result.primaryError.clear();
        result.fallbackError.clear();
    } else {
        std::string reason;
        bool written = writeCopy(folder_, path_, job.bytes, false, reason);
        // A full disk may have room a moment later (a temporary file of another program gone).
        if (!written) {
            if (worker_.joinable()) std::this_thread::sleep_for(RETRY_PAUSE);
            written = writeCopy(folder_, path_, job.bytes, false, reason);
        }
        result.fallbackError.clear();
        if (written) {
            // The copy in the fallback folder is older now.
            if (!fallbackPath_.empty() && result.keptIn == fallbackPath_)
                ::unlink(fallbackPath_.c_str());
            result.keptIn = path_;
            result.keptRevision = job.revision;
            result.primaryError.clear();
        } else {
            result.primaryError = reason;
            std::string fallbackReason;
            if (!fallbackPath_.empty() &&
                writeCopy(fallbackFolder_, fallbackPath_, job.bytes, true, fallbackReason)) {
                // The older copy in the folder stays: it may be the one a reboot leaves.
                result.keptIn = fallbackPath_;
                result.keptRevision = job.revision;
            } else {
                result.fallbackError = fallbackPath_.empty() ? std::string() : fallbackReason;
            }
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = result;
}
