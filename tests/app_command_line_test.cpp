// The program's options: what each command line asks for, and the ones refused.
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace {

// The parsed fields are compared on refused lines as well as on good ones. A song taken before the
// error stays in the result: "a.ptf" followed by "b.ptf" gives USAGE_ERROR with songPath still
// "a.ptf".
TEST(CommandLineTest, EachLineAsksForWhatItSays) {
    struct Case {
        std::vector<std::string> args;
        CommandLine::Action action;
        std::string song;
        bool recover;
        bool noAudio;
    };
    // After "--" an argument that begins with a dash is a song name, not an option. "--recover"
    // together with a song is refused, though each is accepted alone.
    const Case cases[] = {
        {{}, CommandLine::RUN, "", false, false},
        {{"tune.ptf"}, CommandLine::RUN, "tune.ptf", false, false},
        {{"--no-audio", "tune.ptf"}, CommandLine::RUN, "tune.ptf", false, true},
        {{"--recover"}, CommandLine::RUN, "", true, false},
        {{"--", "-odd name.ptf"}, CommandLine::RUN, "-odd name.ptf", false, false},
        {{"--help"}, CommandLine::HELP, "", false, false},
        {{"tune.ptf", "--version"}, CommandLine::VERSION, "tune.ptf", false, false},
        {{"--bogus"}, CommandLine::USAGE_ERROR, "", false, false},
        {{"a.ptf", "b.ptf"}, CommandLine::USAGE_ERROR, "a.ptf", false, false},
        {{"--recover", "a.ptf"}, CommandLine::USAGE_ERROR, "a.ptf", true, false},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(line.action, c.action) << what;
        EXPECT_EQ(line.songPath, c.song) << what;
        EXPECT_EQ(line.recover, c.recover) << what;
        EXPECT_EQ(line.noAudio, c.noAudio) << what;
        // The error text and the action must agree: a text exactly when the line is refused, so a
        // caller may test either.
        EXPECT_EQ(line.error.empty(), c.action != CommandLine::USAGE_ERROR) << what;
    }
}

TEST(CommandLineTest, LayoutAndKeys) {
    struct Case {
        std::vector<std::string> args;
        CommandLine::Action action;
        std::string layout;
    };
    // The layout's value may follow as the next argument or after "=". An unknown name is still
    // stored in layout when it is refused, and "--keys" takes a layout but no song.
    const Case cases[] = {
        {{"--layout", "piano"}, CommandLine::RUN, "piano"},
        {{"--layout=written", "tune.ptf"}, CommandLine::RUN, "written"},
        {{"--keys"}, CommandLine::KEYS, ""},
        {{"--keys", "--layout", "piano"}, CommandLine::KEYS, "piano"},
        {{"--layout", "dvorak"}, CommandLine::USAGE_ERROR, "dvorak"},
        {{"--layout"}, CommandLine::USAGE_ERROR, ""},
        {{"--keys", "tune.ptf"}, CommandLine::USAGE_ERROR, ""},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(line.action, c.action) << what;
        EXPECT_EQ(line.layout, c.layout) << what;
    }
    EXPECT_EQ(parseCommandLine({"--layout", "dvorak"}).error,
              "no layout named 'dvorak' (written, piano)");
}

} // namespace

namespace {

// The option takes the next argument whatever it looks like, so "--midi-in --recover" names a
// source called "--recover" and asks for no recovery. A missing or empty name is refused, and
// after "--" the word is no option at all, which leaves midiSource empty.
TEST(CommandLineTest, MidiInTakesTheNameOfASource) {
    const struct {
        std::vector<std::string> args;
        CommandLine::Action action;
        std::string source;
    } cases[] = {
        {{"--midi-in", "Keystation 49"}, CommandLine::RUN, "Keystation 49"},
        {{"tune.ptf", "--midi-in", "--recover"}, CommandLine::RUN, "--recover"},
        {{"--midi-in"}, CommandLine::USAGE_ERROR, ""},
        {{"--midi-in", ""}, CommandLine::USAGE_ERROR, ""},
        {{"--", "--midi-in"}, CommandLine::RUN, ""},
    };
    for (const auto& c : cases) {
        const CommandLine line = parseCommandLine(c.args);
        EXPECT_EQ(line.action, c.action) << testing::PrintToString(c.args);
        EXPECT_EQ(line.midiSource, c.source) << testing::PrintToString(c.args);
    }
    EXPECT_NE(std::string(usageText()).find("--midi-in NAME"), std::string::npos);
}

} // namespace
