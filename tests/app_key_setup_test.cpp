// The user's keys file: where it is looked for, a missing file, and its problems named with
// the file and the line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

#include "app/key_setup.h"
#include "support/temp_folder.h"

namespace {

TEST(KeySetup, TheFileIsInTheConfigFolder) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/somewhere/config/", 1);
    EXPECT_EQ(keyConfigPath(), "/somewhere/config/kopa/keys.conf");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(keyConfigPath(), "/home/someone/.config/kopa/keys.conf");
    if (saved)
        ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(KeySetup, AMissingFileIsTheBuiltInLayout) {
    TempFolder folder;
    const KeySetup setup = loadKeySetup((folder / "keys.conf").string(), "piano");
    EXPECT_TRUE(setup.problems.empty());
    EXPECT_EQ(setup.layout.name, "piano");
}

TEST(KeySetup, ProblemsNameTheFileAndTheLine) {
    TempFolder folder;
    const std::string path = (folder / "keys.conf").string();
    std::ofstream(path) << "stop = F8\nstopp = F9\n";
    const KeySetup setup = loadKeySetup(path, "");
    ASSERT_EQ(setup.problems.size(), 1u);
    EXPECT_EQ(setup.problems[0], path + " line 2: no action named 'stopp'");
    EXPECT_EQ(findAction(setup.layout, KEYS_EDIT, keyEvent(119)), ACTION_STOP);
}

// A keys file that is no file of the disk's (a FIFO nobody writes to, a file of the kernel's)
// is reported and the built-in layout used, instead of the start waiting on it.
TEST(KeySetup, AKeysFileThatWouldWaitIsRefused) {
    TempFolder folder;
    const std::string fifo = (folder / "keys.conf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string problem;
    } cases[] = {
        {fifo, "cannot read " + fifo + ": is not a regular file"},
        {"/proc/self/stat",
         "cannot read /proc/self/stat: is a file of the kernel's (/proc, /sys), not a keys file"},
    };
    for (const auto& c : cases) {
        const KeySetup setup = loadKeySetup(c.path, "piano");
        ASSERT_EQ(setup.problems.size(), 1u) << c.path;
        EXPECT_EQ(setup.problems[0], c.problem);
        EXPECT_EQ(setup.layout.name, "piano");
    }
}

} // namespace
