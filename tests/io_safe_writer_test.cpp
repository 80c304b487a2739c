// The safe writer against every kind of target a user (or someone else) can put in its way, and
// against being killed half-way.
#include "io/safe_writer.h"

#include "support/fifo_reader.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string NEW_BYTES = "the new bytes\n";

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

mode_t modeOf(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(::lstat(p.c_str(), &info), 0) << p;
    return info.st_mode;
}

// Filesystems without O_TMPFILE (and kernels before 3.11) refuse it, and the writer then names
// its temporary. This program's open() refuses it the same way while asked to, so that the
// named path runs on any filesystem. Set before a writer opens (or in a forked child).
std::atomic<bool> unnamedRefused{false};
void refuseUnnamedTemporaries(bool on) {
    unnamedRefused.store(on);
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && unnamedRefused.load()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    using Open = int (*)(const char*, int, ...);
    static const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    return next(path, flags, mode);
}

namespace {

bool save(const OutputTarget& target, const std::string& bytes, std::string& reason) {
    SafeFileWriter writer;
    if (!writer.open(target, reason)) return false;
    writer.write(bytes.data(), bytes.size());
    return writer.commit(reason);
}

class SafeWriter : public ::testing::Test {
  protected:
    void TearDown() override { refuseUnnamedTemporaries(false); }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder temp{"kopa-safe-writer"};
    const fs::path dir = temp.path();
};

// What each kind of target becomes after one save of NEW_BYTES to dir/target. `prepare` puts
// the thing in place (and may skip); `check` looks at the result.
struct TargetCase {
    const char* what;
    const char* name; // the name saved to, in the folder
    std::function<void(const fs::path& dir)> prepare;
    const char* refusal; // null when the save succeeds
    std::function<void(const fs::path& dir)> check;
    std::vector<std::string> entriesAfter;
};

TEST_F(SafeWriter, EachKindOfTarget) {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const TargetCase cases[] = {
        {"a new name",
         "target",
         [](const fs::path&) {},
         nullptr,
         [mask](const fs::path& d) {
             EXPECT_EQ(readText(d / "target"), NEW_BYTES);
             EXPECT_EQ(modeOf(d / "target") & 07777, 0666 & ~mask);
         },
         {"target"}},
        {"a regular file keeps its permission bits",
         "target",
         [](const fs::path& d) {
             writeText(d / "target", "old");
             ::chmod((d / "target").c_str(), 0640);
         },
         nullptr,
         [](const fs::path& d) {
             EXPECT_EQ(readText(d / "target"), NEW_BYTES);
             EXPECT_EQ(modeOf(d / "target"), S_IFREG | 0640);
         },
         {"target"}},
        {"setuid, setgid and sticky are not carried over",
         "target",
         [](const fs::path& d) {
             writeText(d / "target", "old");
             ASSERT_EQ(::chmod((d / "target").c_str(), 07755), 0);
         },
         nullptr,
         [](const fs::path& d) { EXPECT_EQ(modeOf(d / "target"), S_IFREG | 0755); },
         {"target"}},
        {"a symlink is written through and stays a link",
         "target",
         [](const fs::path& d) {
             writeText(d / "real", "old");
             fs::create_symlink("real", d / "target");
         },
         nullptr,
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "target"));
             EXPECT_EQ(fs::read_symlink(d / "target"), "real");
             EXPECT_EQ(readText(d / "real"), NEW_BYTES);
         },
         {"real", "target"}},
        {"a chain of links through a linked folder reaches the last name",
         "target",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             writeText(d / "sub" / "real", "old");
             fs::create_symlink("sub", d / "folder-link");
             fs::create_symlink("real", d / "sub" / "middle");
             fs::create_symlink("folder-link/middle", d / "target");
         },
         nullptr,
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "target"));
             EXPECT_TRUE(fs::is_symlink(d / "sub" / "middle"));
             EXPECT_EQ(readText(d / "sub" / "real"), NEW_BYTES);
             EXPECT_EQ(std::distance(fs::directory_iterator(d / "sub"), {}), 2);
         },
         {"folder-link", "sub", "target"}},
        // Like `echo > link`: the name the link points to is created.
        {"a dangling link creates its target",
         "target",
         [](const fs::path& d) { fs::create_symlink("missing", d / "target"); },
         nullptr,
         [](const fs::path& d) {
             EXPECT_TRUE(fs::is_symlink(d / "target"));
             EXPECT_EQ(readText(d / "missing"), NEW_BYTES);
         },
         {"missing", "target"}},
        {"a loop of links",
         "target",
         [](const fs::path& d) {
             fs::create_symlink("other", d / "target");
             fs::create_symlink("target", d / "other");
         },
         "is a loop of symbolic links",
         [](const fs::path&) {},
         {"other", "target"}},
        {"a folder",
         "target",
         [](const fs::path& d) { fs::create_directory(d / "target"); },
         "is a folder",
         [](const fs::path& d) { EXPECT_TRUE(fs::is_empty(d / "target")); },
         {"target"}},
        {"a FIFO nobody reads",
         "target",
         [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "target").c_str(), 0600), 0); },
         "is a FIFO with nothing reading from it",
         [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "target")); },
         {"target"}},
        {"a socket",
         "target",
         [](const fs::path& d) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = (d / "target").string();
             if (path.size() >= sizeof address.sun_path) GTEST_SKIP() << "path too long";
             std::copy(path.begin(), path.end(), address.sun_path);
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(s);
         },
         "is a socket",
         [](const fs::path& d) { EXPECT_TRUE(fs::is_socket(d / "target")); },
         {"target"}},
        {"a block device",
         "target",
         [](const fs::path& d) {
             if (::mknod((d / "target").c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0)
                 GTEST_SKIP() << "mknod is not permitted here";
         },
         "is a block device",
         [](const fs::path& d) { EXPECT_TRUE(fs::is_block_file(d / "target")); },
         {"target"}},
        {"an empty name",
         "",
         [](const fs::path&) {},
         "the file name is empty",
         [](const fs::path&) {},
         {}},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directory(dir);
        c.prepare(dir);
        if (IsSkipped()) return;
        std::string reason;
        const bool ok = save(*c.name ? (dir / c.name).string() : "", NEW_BYTES, reason);
        if (c.refusal) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(reason, c.refusal);
        } else {
            EXPECT_TRUE(ok) << reason;
        }
        c.check(dir);
        EXPECT_EQ(entries(), c.entriesAfter) << "nothing else is left in the folder";
    }
}

// A FIFO and a character device are written straight into: the reader gets the bytes, and the
// target is still what it was.
TEST_F(SafeWriter, FifoWithAReaderGetsTheBytes) {
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FifoReader reader(fifo.string());
    ASSERT_TRUE(reader.isOpen());
    // More than a pipe holds, so that the writer has to wait for the reader.
    const std::string big(300000, 'x');
    std::string reason;
    SafeFileWriter writer;
    ASSERT_TRUE(writer.open(fifo.string(), reason)) << reason;
    writer.write(big.data(), big.size());
    EXPECT_TRUE(writer.commit(reason)) << reason;
    const std::vector<uint8_t>& received = reader.finish();
    EXPECT_EQ(std::string(received.begin(), received.end()), big);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(entries(), std::vector<std::string>{"pipe"});
}

TEST_F(SafeWriter, ReaderThatGoesAwayIsAnErrorNotADeath) {
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FifoReader reader(fifo.string());
    ASSERT_TRUE(reader.isOpen());
    std::string reason;
    SafeFileWriter writer;
    ASSERT_TRUE(writer.open(fifo.string(), reason)) << reason;
    reader.hangUp();
    const std::string big(200000, 'x');
    writer.write(big.data(), big.size());
    EXPECT_FALSE(writer.commit(reason));
    EXPECT_EQ(reason, "write failed: Broken pipe");
}

TEST_F(SafeWriter, CharacterDeviceStaysADevice) {
    // The same device as /dev/null, made here so that the test owns it.
    const fs::path device = dir / "null";
    if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod is not permitted here";
    const int probe = ::open(device.c_str(), O_WRONLY);
    if (probe < 0) GTEST_SKIP() << "device nodes cannot be opened on this filesystem";
    ::close(probe);
    std::string reason;
    EXPECT_TRUE(save(device.string(), NEW_BYTES, reason)) << reason;
    EXPECT_TRUE(fs::is_character_file(device));
    EXPECT_EQ(entries(), std::vector<std::string>{"null"});
    EXPECT_TRUE(save(std::string("/dev/null"), NEW_BYTES, reason)) << reason;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The old file stays as it was, and the reason is the system's.
TEST_F(SafeWriter, ReadOnlyPlaces) {
    writeText(dir / "old", "old");
    // A folder without write permission holds for anyone but root, so the child gives root up.
    // The file itself may be written by anybody: it is the folder that stops the save.
    ASSERT_EQ(::chmod((dir / "old").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0500), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
        std::string reason;
        const bool ok = save((dir / "old").string(), NEW_BYTES, reason);
        std::_Exit(!ok && reason == "Permission denied" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    EXPECT_EQ(readText(dir / "old"), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"old"});

    // Root writes into any folder; a read-only mount stops root too. The mount is made in a
    // mount namespace of the child's own, so that nothing of it can outlive the test.
    const fs::path mounted = dir / "mnt";
    fs::create_directory(mounted);
    const pid_t mounter = ::fork();
    if (mounter == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("kopa-test", mounted.c_str(), "tmpfs", 0, "size=64k") != 0)
            std::_Exit(77);
        writeText(mounted / "old", "old");
        if (::mount("kopa-test", mounted.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            std::_Exit(2);
        std::string reason;
        if (save((mounted / "old").string(), NEW_BYTES, reason)) std::_Exit(3);
        if (reason != "Read-only file system") std::_Exit(4);
        if (readText(mounted / "old") != "old") std::_Exit(5);
        if (std::distance(fs::directory_iterator(mounted), {}) != 1) std::_Exit(6);
        std::_Exit(0);
    }
    ASSERT_EQ(::waitpid(mounter, &status, 0), mounter);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot mount here (not root, or no permission)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2 remount, 3 saved, 4 reason, 5 old file, 6 leftovers";
}

// A process killed in the middle of a write leaves only the old file: SIGKILL with unnamed
// temporaries, and SIGTERM, SIGINT and SIGHUP with named ones (as on a filesystem without
// O_TMPFILE), which the writer's handler removes before the signal ends the process.
TEST_F(SafeWriter, KilledInTheMiddleLeavesNothingBehind) {
    const struct {
        int signal;
        bool named;
    } cases[] = {{SIGKILL, false}, {SIGTERM, true}, {SIGINT, true}, {SIGHUP, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::strsignal(c.signal));
        writeText(dir / "song", "old");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            refuseUnnamedTemporaries(c.named);
            SafeFileWriter writer;
            std::string reason;
            if (!writer.open((dir / "song").string(), reason)) std::_Exit(2);
            const std::string chunk(1 << 20, 'n');
            writer.write(chunk.data(), chunk.size());
            writer.write(chunk.data(), chunk.size());
            (void)!::write(ready[1], "x", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char x;
        ASSERT_EQ(::read(ready[0], &x, 1), 1);
        ::close(ready[0]);
        const auto during = entries();
        EXPECT_EQ(during.size(), c.named ? 2u : 1u) << "the temporary is named only if asked";
        ::kill(child, c.signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << "the signal still ends the process: " << status;
        EXPECT_EQ(entries(), std::vector<std::string>{"song"});
        EXPECT_EQ(readText(dir / "song"), "old");
    }
}

TEST_F(SafeWriter, NamedTemporariesWorkToTheEnd) {
    refuseUnnamedTemporaries(true);
    writeText(dir / "song", "old");
    ::chmod((dir / "song").c_str(), 0604);
    std::string reason;
    EXPECT_TRUE(save((dir / "song").string(), NEW_BYTES, reason)) << reason;
    EXPECT_EQ(readText(dir / "song"), NEW_BYTES);
    EXPECT_EQ(modeOf(dir / "song"), S_IFREG | 0604);
    EXPECT_EQ(entries(), std::vector<std::string>{"song"});
}

TEST_F(SafeWriter, AnUncommittedWriterLeavesTheOldFile) {
    for (const bool named : {false, true}) {
        refuseUnnamedTemporaries(named);
        writeText(dir / "song", "old");
        {
            SafeFileWriter writer;
            std::string reason;
            ASSERT_TRUE(writer.open((dir / "song").string(), reason)) << reason;
            writer.write(NEW_BYTES.data(), NEW_BYTES.size());
        }
        EXPECT_EQ(readText(dir / "song"), "old") << named;
        EXPECT_EQ(entries(), std::vector<std::string>{"song"}) << named;
    }
}

// When process `pid` started, as the writer names it (field 22 of /proc/PID/stat).
std::string startTicksOf(pid_t pid) {
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    std::string rest = stat.substr(stat.rfind(')') + 2);
    for (int field = 3; field < 22; ++field)
        rest = rest.substr(rest.find(' ') + 1);
    return rest.substr(0, rest.find(' '));
}

pid_t endedPid() {
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// SIGKILL between the naming of a temporary and its rename (or at any moment of a named one)
// leaves it behind. Its name says whose it was, so the next write into the folder removes it,
// and only it: a live writer's temporary, and anything not named as ours, stay.
TEST_F(SafeWriter, TheNextWriteRemovesWhatAKilledWriterLeft) {
    writeText(dir / "song", "old");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t killed = ::fork();
    if (killed == 0) {
        ::close(ready[0]);
        refuseUnnamedTemporaries(true);
        SafeFileWriter writer;
        std::string reason;
        if (!writer.open((dir / "song").string(), reason)) std::_Exit(2);
        writer.write(NEW_BYTES.data(), NEW_BYTES.size());
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char x;
    ASSERT_EQ(::read(ready[0], &x, 1), 1);
    ::close(ready[0]);
    const std::string killedPrefix =
        ".kopa-save-" + std::to_string(killed) + "-" + startTicksOf(killed) + "-";
    ::kill(killed, SIGKILL);
    ::waitpid(killed, nullptr, 0);
    const std::vector<std::string> left = entries();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].rfind(killedPrefix, 0), 0u) << left[0];

    // A writer that still runs (it waits on the pipe), and others.
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t live = ::fork();
    if (live == 0) {
        ::close(hold[1]);
        (void)!::read(hold[0], &x, 1);
        std::_Exit(0);
    }
    ::close(hold[0]);
    const std::string liveTicks = startTicksOf(live);
    const std::string ended = std::to_string(endedPid());
    const std::string liveName = ".kopa-save-" + std::to_string(live) + "-" + liveTicks + "-aa";
    const std::string reused = ".kopa-save-" + std::to_string(live) + "-" + liveTicks + "1-bb";
    const std::string gone = ".kopa-save-" + ended + "-12345-cc";
    const std::string oldForm = ".kopa-save-stale00";
    const std::string folderOfThatName = ".kopa-save-" + ended + "-1-dd";
    for (const std::string& name : {liveName, reused, gone, oldForm})
        writeText(dir / name, "half");
    fs::create_directory(dir / folderOfThatName);

    std::string reason;
    EXPECT_TRUE(save((dir / "song").string(), NEW_BYTES, reason)) << reason;
    std::vector<std::string> expected = {liveName, oldForm, folderOfThatName, "song"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(), expected);
    ::close(hold[1]);
    ::waitpid(live, nullptr, 0);
}

// As user A: ln -s /root/victim /tmp/shared/song.wav; then root writes /tmp/shared/song.wav.
// In a sticky folder that everybody can write to, a link is followed only when it is the
// writer's or the folder owner's.
TEST_F(SafeWriter, LinksOfOtherUsersInSharedFoldersAreNotFollowed) {
    constexpr uid_t OTHER = 4321, OWNER = 4322;
    const fs::path shared = dir / "shared", plain = dir / "plain";
    const struct {
        const char* what;
        const fs::path& folder;
        mode_t mode;
        uid_t folderOwner, linkOwner;
        bool followed;
    } cases[] = {
        {"another user's link in a sticky shared folder", shared, 01777, OWNER, OTHER, false},
        {"the writer's own link there", shared, 01777, OWNER, ::geteuid(), true},
        {"the folder owner's link there", shared, 01777, OWNER, OWNER, true},
        {"another user's link in a folder that is not sticky", plain, 0777, OWNER, OTHER, true},
        {"another user's link in a sticky folder others cannot write", shared, 01775, OWNER, OTHER,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(c.folder);
        fs::create_directory(c.folder);
        writeText(dir / "victim", "precious");
        fs::create_symlink(dir / "victim", c.folder / "song.wav");
        if (::lchown((c.folder / "song.wav").c_str(), c.linkOwner, c.linkOwner) != 0 ||
            ::chown(c.folder.c_str(), c.folderOwner, c.folderOwner) != 0)
            GTEST_SKIP() << "needs root to give files to other users";
        ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0);
        std::string reason;
        const bool ok = save((c.folder / "song.wav").string(), NEW_BYTES, reason);
        EXPECT_EQ(ok, c.followed) << reason;
        EXPECT_EQ(readText(dir / "victim"), c.followed ? NEW_BYTES : "precious");
        if (!c.followed) {
            EXPECT_EQ(reason, "is a symbolic link of another user in the shared folder " +
                                  c.folder.string() + "; it is not followed");
        }
        EXPECT_TRUE(fs::is_symlink(c.folder / "song.wav"));
    }
    // A regular file another user put there is not replaced either.
    fs::remove(shared / "song.wav");
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    writeText(shared / "song.wav", "theirs");
    ASSERT_EQ(::chown((shared / "song.wav").c_str(), OTHER, OTHER), 0);
    std::string reason;
    EXPECT_FALSE(save((shared / "song.wav").string(), NEW_BYTES, reason));
    EXPECT_EQ(reason, "belongs to another user in the shared folder " + shared.string() +
                          "; it is not replaced");
    EXPECT_EQ(readText(shared / "song.wav"), "theirs");
    ASSERT_EQ(::chown((shared / "song.wav").c_str(), OWNER, OWNER), 0);
    EXPECT_TRUE(save((shared / "song.wav").string(), NEW_BYTES, reason)) << "the folder owner's";
}

// A file its owner made read-only is not replaced, not even by root, whom permission bits do
// not stop; nor through a link.
TEST_F(SafeWriter, AReadOnlyFileIsRefused) {
    const struct {
        const char* what;
        mode_t mode;
        bool link;
        bool refused;
    } cases[] = {
        {"mode 0444", 0444, false, true},
        {"mode 0400", 0400, false, true},
        {"through a link", 0444, true, true},
        {"mode 0644", 0644, false, false},
        {"group-writable only", 0464, false, geteuid() != 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directory(dir);
        writeText(dir / "song", "old");
        ASSERT_EQ(::chmod((dir / "song").c_str(), c.mode), 0);
        if (c.link) fs::create_symlink("song", dir / "link");
        std::string reason;
        const bool ok = save((dir / (c.link ? "link" : "song")).string(), NEW_BYTES, reason);
        EXPECT_EQ(ok, !c.refused) << reason;
        EXPECT_EQ(readText(dir / "song"), c.refused ? "old" : NEW_BYTES);
        if (c.refused) {
            EXPECT_EQ(reason, "is read-only");
        }
        EXPECT_EQ(modeOf(dir / "song") & 0777, c.mode);
    }
}

} // namespace
