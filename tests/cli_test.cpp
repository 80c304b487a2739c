// kopa-cli as a user runs it: exit codes, messages and the files it writes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/drums.h"
#include "audio/midi_export.h"
#include "audio/wav_export.h"
#include "song/ptf.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the built kopa-cli as a separate process in a temporary folder and checks its exit status,
// both output streams and the files left behind. What it writes is compared with the output of the
// same library calls made directly in the test, so the command line and the program cannot drift
// apart unnoticed. Status 2 stands for a command line that is wrong in itself, 1 for files or
// values that fail once the work has begun. Tests that list the folder rely on run() taking its
// capture files away again.
const char* const EXAMPLES[] = {"demo.ptf", "shuffle.ptf", "arcade.ptf"};

// The status is -1 when the process did not exit by itself, for instance when a signal ended it,
// so it cannot match an expected exit code.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const fs::path& p) {
    const Bytes b = readFile(p);
    return std::string(b.begin(), b.end());
}

void writeFile(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Puts a little-endian number together from its highest byte down: the bytes 22 56 (hex) give
// 0x56, then 0x5622, which is 22050. The index is not checked, so the caller must know that the
// bytes are there.
uint32_t le(const Bytes& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

// The 8-bit unsigned mono 22050 Hz header, field by field, and sizes that match the file.
void expectWavHeader(const Bytes& wav, const std::string& what) {
    // The fields below reach up to byte 43. A failed ASSERT leaves only this helper; the calling
    // test goes on.
    ASSERT_GE(wav.size(), 44u) << what;
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF") << what;
    // The RIFF size leaves out the tag and the size field itself, 8 bytes; the data size further
    // down leaves out the whole 44-byte header. Both come from the real file length, so a header
    // written for another length fails.
    EXPECT_EQ(le(wav, 4, 4), wav.size() - 8) << what;
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ") << what;
    EXPECT_EQ(le(wav, 16, 4), 16u) << what;
    EXPECT_EQ(le(wav, 20, 2), 1u) << what << ": PCM";
    EXPECT_EQ(le(wav, 22, 2), 1u) << what << ": channels";
    EXPECT_EQ(le(wav, 24, 4), uint32_t{SAMPLE_RATE}) << what << ": sample rate";
    EXPECT_EQ(le(wav, 28, 4), uint32_t{SAMPLE_RATE}) << what << ": byte rate";
    EXPECT_EQ(le(wav, 32, 2), 1u) << what << ": block align";
    EXPECT_EQ(le(wav, 34, 2), 8u) << what << ": bits";
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data") << what;
    EXPECT_EQ(le(wav, 40, 4), wav.size() - 44) << what;
}

// The lines of stderr that start with "kopa-cli: " (the error lines, each with its newline); the
// others are the program's own lines, such as a load's.
std::vector<std::string> errorLines(const std::string& err) {
    std::vector<std::string> lines;
    // The condition also keeps an empty text out of the loop, where size() - 1 would wrap around.
    for (size_t at = 0; at < err.size();) {
        // The end lies one past the newline. Without a final newline, find gives npos and the
        // minimum falls back to the last character: in "ab\ncd" the lines end at 3 and 5.
        const size_t end = std::min(err.find('\n', at), err.size() - 1) + 1;
        // The prefix is 10 characters long. Usage lines begin with "usage:" and so are not counted
        // as error lines.
        if (err.compare(at, 10, "kopa-cli: ") == 0) lines.push_back(err.substr(at, end - at));
        at = end;
    }
    return lines;
}

// Gives each test its own folder and the means to run the program in it. The helpers report what
// happened and leave the judgement to the tests.
class Cli : public ::testing::Test {
  protected:
    // Arguments are quoted for the shell; the test's own paths hold no quotes.
    CliRun run(const std::vector<std::string>& args) const {
        std::string command = "'" KOPA_BINARY_DIR "/tools/kopa-cli'";
        for (const std::string& a : args)
            command += " '" + a + "'";
        // The streams are captured in the test's own folder and removed below, or entries() and
        // the checks for an empty folder would find them there.
        const fs::path out = dir / ".out", err = dir / ".err";
        command += " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
        const int raw = std::system(command.c_str());
        // The files are read as bytes, so binary output such as a WAV file survives in the string,
        // zero bytes included.
        CliRun r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(out), readText(err)};
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename());
        // A directory is listed in no particular order; sorting lets the tests compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string path(const char* name) const { return (dir / name).string(); }
    static std::string example(const char* name) {
        return std::string(KOPA_SOURCE_DIR "/examples/") + name;
    }

    // Must stay declared before dir, which is initialised from it: members are built in the order
    // of their declaration.
    TempFolder temp{"kopa-cli"};
    const fs::path dir = temp.path();
};

TEST_F(Cli, HelpListsTheCommands) {
    const CliRun r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* command :
         {"render SONG.ptf OUT.wav", "info SONG.ptf", "export-drums DIR", "make-examples DIR"}) {
        // Only the presence of each command with its arguments is checked, so wording around them
        // can change freely.
        EXPECT_NE(r.out.find(command), std::string::npos) << command;
    }
}

TEST_F(Cli, WrongUsageExitsTwoWithUsageOnStderr) {
    // The first case is a call without arguments, which counts as wrong usage too. The others have
    // an unknown command or the wrong number of file names; the files need not exist, as the count
    // alone decides.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"no-such-command"},
        {"render"},
        {"render", "a.ptf"},
        {"render", "a.ptf", "b.wav", "c"},
        {"info"},
        {"info", "a.ptf", "b.ptf"},
        {"export-drums"},
        {"make-examples", "a", "b"},
    };
    for (const auto& args : cases) {
        const std::string what = args.empty() ? "(none)" : args[0];
        const CliRun r = run(args);
        EXPECT_EQ(r.status, 2) << what;
        EXPECT_NE(r.err.find("usage: kopa-cli"), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.out, "") << what;
    }
}

TEST_F(Cli, BadInputOrOutputExitsOneWithOneLineAndLeavesNoFile) {
    // The first four bytes announce a name of 8 bytes, but only two follow.
    writeFile(path("broken.ptf"), {8, 0, 0, 0, 'T', 'h'});
    fs::create_directory(path("folder.wav"));
    // An ordinary file where the last two cases want a folder: once as the folder itself, once as
    // its parent.
    writeFile(path("plain-file"), {1});
    const std::string demo = example("demo.ptf");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"render", path("missing.ptf"), path("out.wav")},
         "kopa-cli: cannot load " + path("missing.ptf") + ": No such file or directory\n"},
        {{"render", path("broken.ptf"), path("out.wav")},
         "kopa-cli: cannot load " + path("broken.ptf") +
             ": name length 8 is longer than the rest of the file\n"},
        {{"render", demo, path("no-folder/out.wav")},
         "kopa-cli: cannot write " + path("no-folder/out.wav") + ": No such file or directory\n"},
        {{"render", demo, path("folder.wav")},
         "kopa-cli: cannot write " + path("folder.wav") + ": is a folder\n"},
        {{"info", path("missing.ptf")},
         "kopa-cli: cannot load " + path("missing.ptf") + ": No such file or directory\n"},
        {{"info", path("broken.ptf")},
         "kopa-cli: cannot load " + path("broken.ptf") +
             ": name length 8 is longer than the rest of the file\n"},
        {{"export-drums", path("plain-file")}, "kopa-cli: cannot create " + path("plain-file")},
        {{"make-examples", path("plain-file/sub")},
         "kopa-cli: cannot create " + path("plain-file/sub")},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.args[1];
        const std::vector<std::string> lines = errorLines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        // rfind with position 0 asks whether the line begins with the message. The folder cases
        // give only the start of theirs, leaving the reason behind it open.
        EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << r.err;
        // Checked after each case, so an out.wav left by a failed render is pinned on the case
        // that left it. The three names are the ones set up above.
        EXPECT_EQ(entries(), (std::vector<std::string>{"broken.ptf", "folder.wav", "plain-file"}));
        EXPECT_TRUE(fs::is_empty(path("folder.wav")));
    }
}

// render never replaces a file made read-only, and never follows a link another user planted in
// a shared folder (as user A: ln -s /root/victim /tmp/shared/song.wav, then root renders there).
TEST_F(Cli, RenderRefusesReadOnlyFilesAndPlantedLinks) {
    const std::string demo = example("demo.ptf");
    writeFile(path("victim"), {'o', 'l', 'd'});
    fs::create_directory(path("shared"));
    fs::create_symlink(path("victim"), path("shared/song.wav"));
    // lchown changes the owner of the link, not of the file it points to. It needs privileges;
    // without them the link stays the test user's own and its case is not added below.
    const bool asRoot = ::lchown(path("shared/song.wav").c_str(), 4321, 4321) == 0;
    // Writable for everyone with the sticky bit set, the way /tmp is.
    ASSERT_EQ(::chmod(path("shared").c_str(), 01777), 0);
    writeFile(path("locked.wav"), {'o', 'l', 'd'});
    // Root may open a file for writing despite mode 0444, so when the test runs as root the
    // refusal has to come from the program's own check of the mode.
    ASSERT_EQ(::chmod(path("locked.wav").c_str(), 0444), 0);
    struct Case {
        std::string out, message;
    };
    std::vector<Case> cases = {
        {path("locked.wav"), "kopa-cli: cannot write " + path("locked.wav") + ": is read-only"}};
    if (asRoot)
        cases.push_back({path("shared/song.wav"),
                         "kopa-cli: cannot write " + path("shared/song.wav") +
                             ": is a symbolic link of another user in the shared folder " +
                             path("shared") + "; it is not followed"});
    for (const Case& c : cases) {
        const CliRun r = run({"render", demo, c.out});
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << r.err;
    }
    // The exit status alone would not show a write that happened before the refusal, so the old
    // contents are compared as well.
    EXPECT_EQ(readFile(path("victim")), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(readFile(path("locked.wav")), (Bytes{'o', 'l', 'd'}));
}

TEST_F(Cli, RenderOfEachExampleIsTheWavExportOfTheLoadedSong) {
    for (const char* name : EXAMPLES) {
        // Each example goes to the same out.wav, so from the second one on the render also has to
        // replace an existing file.
        const CliRun r = run({"render", example(name), path("out.wav")});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.out, "");
        const Bytes wav = readFile(path("out.wav"));
        expectWavHeader(wav, name);

        Song song;
        std::string reason;
        ::testing::internal::CaptureStderr();
        // Loading with stderr as the stream gives the line the command should have printed, so its
        // standard error can be compared whole rather than searched.
        ASSERT_TRUE(loadSong(song, example(name), reason, stderr)) << reason;
        EXPECT_EQ(r.err, ::testing::internal::GetCapturedStderr()) << name;
        // The reference is made from the song as loaded, with default options, which is what
        // render without flags must amount to.
        ASSERT_TRUE(writeSongWav(path("direct.wav"), song, reason)) << reason;
        EXPECT_TRUE(readFile(path("direct.wav")) == wav) << name;
        fs::remove(path("direct.wav"));
    }
}

TEST_F(Cli, SoxReadsTheRenderAsEightBitUnsignedMono) {
    // An outside reader is a check on the header that does not depend on this project's own idea
    // of it, but the test must also pass on machines without sox.
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    ASSERT_EQ(run({"render", example("demo.ptf"), path("demo.wav")}).status, 0);
    const std::string command = "sox --i '" + path("demo.wav") + "' >'" + path("info.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string info = readText(path("info.txt"));
    // The spacing before the colons is part of the text searched for and follows the columns of
    // sox --i.
    for (const std::string& line :
         {std::string("Channels       : 1"), "Sample Rate    : " + std::to_string(SAMPLE_RATE),
          std::string("Precision      : 8-bit"),
          std::string("Sample Encoding: 8-bit Unsigned Integer PCM")}) {
        EXPECT_NE(info.find(line), std::string::npos) << line << " in\n" << info;
    }
}

TEST_F(Cli, InfoOfTheDefaultSong) {
    Song song;
    newSong(song);
    std::string reason;
    ASSERT_TRUE(saveSong(path("default.ptf"), song, reason)) << reason;
    const CliRun r = run({"info", path("default.ptf")});
    EXPECT_EQ(r.status, 0) << r.err;
    // One empty measure is 16 steps of 2234 samples, 35744 in all; at 22050 samples a second that
    // is 1.621 seconds.
    EXPECT_EQ(r.out, "name: TheSong\n"
                     "measures: 1\n"
                     "length: 35744 samples, 1.621 seconds\n");
    EXPECT_EQ(r.err, "TheSong : 1 measure loaded ...\n");
}

// The standard output carries only what a command is for (fields, data); the load line goes to
// stderr, with its count in agreement, whatever the command and wherever its data goes.
TEST_F(Cli, TheLoadLineStaysOffTheStandardOutputAndItsCountAgrees) {
    Song song;
    newSong(song);
    std::string reason;
    ASSERT_TRUE(saveSong(path("one.ptf"), song, reason)) << reason;
    // A second measure changes nothing but the count, which is what turns "measure" into
    // "measures".
    song.measures.push_back(song.measures[0]);
    ASSERT_TRUE(saveSong(path("two.ptf"), song, reason)) << reason;
    // A file that stores no measure at all: the editor still gets one to stand on.
    writeFile(path("none.ptf"), {2, 0, 0, 0, 'Z', 0, 0, 0, 0, 0});
    // A script with only a comment, so that replay loads its song and then has nothing to do.
    std::ofstream(path("empty.replay")) << "# nothing\n";
    const struct {
        const char* song;
        const char* line;
    } songs[] = {
        {"one.ptf", "TheSong : 1 measure loaded ...\n"},
        {"two.ptf", "TheSong : 2 measures loaded ...\n"},
        {"none.ptf", "Z : 0 measures loaded ...\n"},
    };
    for (const auto& s : songs) {
        const std::string song = path(s.song);
        // Commands that write data appear with a file and, where they can, with "-". In the second
        // form the standard output holds the data itself, where a stray load line would spoil it.
        const std::vector<std::string> commands[] = {
            {"info", song},
            {"render", song, path("out.wav")},
            {"render", song, "-"},
            {"frame", path("out.png"), song},
            {"frame", "-", song},
            {"replay", path("empty.replay"), "--load", song},
            {"midi", song, path("out.mid")},
            {"midi", song, "-"},
            {"digest", song},
        };
        for (const auto& args : commands) {
            SCOPED_TRACE(args[0] + " " + args.back() + " " + s.song);
            const CliRun r = run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out.find("loaded"), std::string::npos);
            // The load line must come first, but a command may add lines of its own after it.
            EXPECT_EQ(r.err.rfind(s.line, 0), 0u) << r.err;
        }
    }
}

// A name that would reorder or hide what the terminal shows comes out with '?' in its place.
TEST_F(Cli, InfoShowsNamesWithoutOverridesOrControls) {
    Song song;
    newSong(song);
    // Holds a right-to-left override, an escape sequence that would set a window title, a
    // directional isolate and a zero-width space.
    song.name = "evil\u202efdp.wav\x1b]0;title\x07\u2066x\u200b";
    std::string reason;
    ASSERT_TRUE(saveSong(path("bidi.ptf"), song, reason)) << reason;
    const CliRun r = run({"info", path("bidi.ptf")});
    EXPECT_EQ(r.status, 0) << r.err;
    // One '?' stands for each character, not for each byte: U+202E takes three bytes in UTF-8 and
    // yields a single mark. The printable rest of the escape sequence, "]0;title", stays.
    EXPECT_NE(r.out.find("name: evil?fdp.wav?]0;title??x?\n"), std::string::npos) << r.out;
    for (const char* hidden : {"\u202e", "\u2066", "\u200b", "\x1b", "\x07"})
        EXPECT_EQ(r.out.find(hidden), std::string::npos) << r.out;
}

TEST_F(Cli, InfoLengthIsTheRenderedLength) {
    for (const char* name : EXAMPLES) {
        const CliRun info = run({"info", example(name)});
        ASSERT_EQ(info.status, 0) << info.err;
        ASSERT_EQ(run({"render", example(name), path("out.wav")}).status, 0);
        // The default format has one channel of one byte a sample, so the bytes after the 44-byte
        // header are the sample count.
        const size_t samples = readFile(path("out.wav")).size() - 44;
        EXPECT_NE(info.out.find("length: " + std::to_string(samples) + " samples, "),
                  std::string::npos)
            << info.out;
    }
}

TEST_F(Cli, ExportDrumsWritesTheStoredSamples) {
    const CliRun r = run({"export-drums", path("drums")});
    ASSERT_EQ(r.status, 0) << r.err;
    // In the order of DRUM_SAMPLES: the index picks both the file name and the samples it is
    // compared with.
    const char* const names[] = {"BD.wav", "SD.wav", "HH.wav", "CP.wav"};
    for (int i = 0; i < 4; ++i) {
        const Bytes wav = readFile(dir / "drums" / names[i]);
        expectWavHeader(wav, names[i]);
        ASSERT_EQ(wav.size(), 44u + DRUM_SAMPLE_LENGTH) << names[i];
        // The bytes must be the stored ones unaltered, unlike a song's render, which halves the
        // gain.
        EXPECT_TRUE(std::equal(wav.begin() + 44, wav.end(), DRUM_SAMPLES[i].samples)) << names[i];
    }
    // Exactly four, so a file under any other name fails here although the loop does not look for
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "drums"), {}), 4);
}

// The committed examples are the generator's output; a change to one shows here.
TEST_F(Cli, MakeExamplesReproducesTheCommittedSongs) {
    const CliRun r = run({"make-examples", path("ex")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Catches a song the generator writes but EXAMPLES does not name; the loop below catches one
    // that is named but missing or different. ssize gives a signed count to match distance.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "ex"), {}), std::ssize(EXAMPLES));
    for (const char* name : EXAMPLES) {
        EXPECT_TRUE(readFile(dir / "ex" / name) == readFile(example(name))) << name;
    }
}

// Each demo plays something in every voice and changes tempo or swing along the way.
TEST_F(Cli, ExamplesHaveMelodyBassDrumsAndATempoOrSwingChange) {
    for (const char* name : EXAMPLES) {
        Song song;
        std::string reason;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(loadSong(song, example(name), reason)) << name << ": " << reason;
        ::testing::internal::GetCapturedStdout();
        // Notes are counted for each voice, drums and timing commands over the whole song. The
        // checks below then ask for more than 8 notes in voice 0 and in voice 2.
        int notes[VOICE_COUNT] = {}, drums = 0, timing = 0;
        for (const Measure& m : song.measures) {
            for (int v = 0; v < VOICE_COUNT; ++v) {
                for (int s = 0; s < STEP_COUNT; ++s) {
                    const uint8_t type = m.at(v, s).type;
                    // Each comparison adds 0 or 1; a delayed note counts as a note like any other.
                    notes[v] += type == CMD_NOTE || type == CMD_NOTE_DELAYED;
                    drums += type == CMD_DRUM;
                    timing += type == CMD_TEMPO || type == CMD_SWING;
                }
            }
        }
        EXPECT_GT(notes[0], 8) << name << ": melody";
        EXPECT_GT(notes[2], 8) << name << ": bass";
        EXPECT_GT(drums, 16) << name;
        EXPECT_GT(timing, 0) << name;
        // Twelve measures at most, so that tests which render each example stay quick.
        EXPECT_LE(measureCount(song), 12) << name << ": short";
    }
}

} // namespace

namespace {

TEST_F(Cli, VersionAndCommandHelp) {
    const CliRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "kopa-cli 1.0\n");
    for (const char* command : {"render", "info", "frame", "replay", "play", "export-drums"}) {
        const CliRun help = run({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        // Asked for, the usage goes to the standard output with status 0; after a mistake it goes
        // to standard error with status 2. The space after the name keeps a longer command name
        // from matching.
        EXPECT_EQ(help.out.rfind(std::string("usage: kopa-cli ") + command + " ", 0), 0u)
            << help.out;
        EXPECT_EQ(help.err, "") << command;
    }
}

// "-" is the standard output, which then holds the data alone.
TEST_F(Cli, DashWritesToStandardOutput) {
    ASSERT_EQ(run({"render", example("demo.ptf"), path("file.wav")}).status, 0);
    const CliRun wav = run({"render", example("demo.ptf"), "-"});
    EXPECT_EQ(wav.status, 0) << wav.err;
    // The file written just before is the reference, so this compares two ways out of the same
    // command.
    EXPECT_TRUE(Bytes(wav.out.begin(), wav.out.end()) == readFile(path("file.wav")));
    // The whole of standard error, so nothing besides the load line may appear there.
    EXPECT_EQ(wav.err, "KOPA Demo : 9 measures loaded ...\n");

    ASSERT_EQ(run({"frame", path("file.png"), example("demo.ptf")}).status, 0);
    const CliRun png = run({"frame", "-", example("demo.ptf")});
    EXPECT_EQ(png.status, 0) << png.err;
    EXPECT_TRUE(Bytes(png.out.begin(), png.out.end()) == readFile(path("file.png")));
    // Also shows that "-" was not taken as a file name: no such file turns up in the folder.
    EXPECT_EQ(entries(), (std::vector<std::string>{"file.png", "file.wav"}));
}

TEST_F(Cli, DevicesAndLinksAsOutputs) {
    const CliRun null = run({"render", example("demo.ptf"), "/dev/null"});
    EXPECT_EQ(null.status, 0) << null.err;
    // The device must still be one afterwards. A command that wrote a temporary file and renamed
    // it over the target would have put an ordinary file in its place.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    writeFile(path("real.wav"), {1, 2, 3});
    // The target is relative, so it is looked up from the link's folder and not from the folder
    // the program runs in.
    fs::create_symlink("real.wav", path("link.wav"));
    EXPECT_EQ(run({"render", example("demo.ptf"), path("link.wav")}).status, 0);
    // Writing through the link must leave it a link, with the new contents in the file behind it
    // and no temporary file beside them.
    EXPECT_TRUE(fs::is_symlink(path("link.wav")));
    expectWavHeader(readFile(path("real.wav")), "through the link");
    EXPECT_EQ(entries(), (std::vector<std::string>{"link.wav", "real.wav"}));
}

// Every error line starts with the program's name and is one line, whatever the names hold.
TEST_F(Cli, ErrorLinesNameTheProgramAndStayOneLine) {
    // Each link points to the other, so following them comes to no file. They exist before the
    // first case and must be the only entries after the last.
    fs::create_symlink("loop-b.wav", path("loop-a.wav"));
    fs::create_symlink("loop-a.wav", path("loop-b.wav"));
    const std::string demo = example("demo.ptf");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // The cases reach the error line by different ways: empty names, names with a newline or an
    // escape character, files of the wrong kind, bad option values and an unknown command. In the
    // name with a newline, both control characters come out as '?', which keeps the message on one
    // line.
    const Case cases[] = {
        {{"render", demo, ""}, "kopa-cli: cannot write '': the file name is empty\n"},
        {{"frame", ""}, "kopa-cli: cannot write '': the file name is empty\n"},
        {{"export-drums", ""}, "kopa-cli: cannot create '': the folder name is empty\n"},
        {{"render", path("two\nlines\x1b[2J.ptf"), path("out.wav")},
         "kopa-cli: cannot load " + path("two?lines?[2J.ptf") + ": No such file or directory\n"},
        {{"render", demo, path("loop-a.wav")},
         "kopa-cli: cannot write " + path("loop-a.wav") + ": is a loop of symbolic links\n"},
        {{"render", "/dev/null", path("out.wav")},
         "kopa-cli: cannot load /dev/null: is not a regular file\n"},
        {{"play", demo, "--from", "x"},
         "kopa-cli: play: --from wants a measure number from 1, not 'x'\n"},
        {{"play", demo, "--from", "10"},
         "kopa-cli: play: " + demo + " has 9 measures, there is no measure 10\n"},
        {{"replay", path("no-script.txt")},
         "kopa-cli: cannot read " + path("no-script.txt") + ": No such file or directory\n"},
        {{"frobnicate"}, "kopa-cli: unknown command 'frobnicate'\n"},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args);
        // Only non-zero, because the cases mix both kinds of failure; the exact codes are checked
        // in other tests.
        EXPECT_NE(r.status, 0) << c.line;
        // Compared as a list, so a second error line fails as much as a wrong one.
        EXPECT_EQ(errorLines(r.err), std::vector<std::string>{c.line}) << r.err;
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"loop-a.wav", "loop-b.wav"}));
}

} // namespace

namespace {

// The export options on the command line write what the same options write in the program.
TEST_F(Cli, RenderOptionsWriteWhatTheExportOptionsWrite) {
    const std::string demo = example("demo.ptf");
    // Starts from the default options and lets the case change what it needs, so each row shows
    // only its difference from a plain render.
    const auto with = [](auto change) {
        ExportOptions options;
        change(options);
        return options;
    };
    // The flags count from 1, the options from 0: "--from 3 --to 5" is firstMeasure 2 and
    // lastMeasure 4, the last one included. Voices are bits, voice 1 the lowest, so "1,3" is
    // 0b0101. Rows with empty options spell out the defaults on the command line.
    const struct {
        std::vector<std::string> flags;
        ExportOptions options;
    } cases[] = {
        {{"--format", "u8", "--rate", "22050"}, {}},
        {{"--format", "s16"}, with([](ExportOptions& o) { o.format = SampleFormat::S16; })},
        {{"--rate", "44100", "--format", "s16"}, with([](ExportOptions& o) {
             o.format = SampleFormat::S16;
             o.rate = 44100;
         })},
        {{"--from", "3", "--to", "5"}, with([](ExportOptions& o) {
             o.firstMeasure = 2;
             o.lastMeasure = 4;
         })},
        {{"--from", "9"}, with([](ExportOptions& o) { o.firstMeasure = 8; })},
        {{"--voices", "1,3"}, with([](ExportOptions& o) { o.voices = 0b0101; })},
        {{"--voices", "all"}, {}},
    };
    Song song;
    std::string reason;
    ASSERT_TRUE(loadSong(song, demo, reason)) << reason;
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", demo, path("cli.wav")};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const CliRun r = run(args);
        ASSERT_EQ(r.status, 0) << c.flags[0] << ": " << r.err;
        // The export works on the song itself and leaves its parameters as they are at the song's
        // end, so each case gets a fresh copy of the loaded one.
        Song copy = song;
        ASSERT_TRUE(writeSongWav(path("direct.wav"), copy, reason, nullptr, c.options)) << reason;
        EXPECT_TRUE(readFile(path("cli.wav")) == readFile(path("direct.wav"))) << c.flags[0];
    }

    // --stems: OUT-1.wav to OUT-4.wav, or the chosen voices' files.
    ASSERT_EQ(run({"render", demo, path("tune.wav"), "--stems", "--rate", "44100"}).status, 0);
    ASSERT_EQ(run({"render", demo, path("part.wav"), "--stems", "--voices", "2"}).status, 0);
    ExportOptions stems;
    stems.stems = true;
    // The command above names no format along with --stems, so equal files show that it chose 16
    // bits by itself.
    stems.format = SampleFormat::S16;
    stems.rate = 44100;
    Song copy = song;
    ASSERT_TRUE(writeSongWav(path("direct.wav"), copy, reason, nullptr, stems)) << reason;
    for (int v = 1; v <= 4; ++v) {
        const std::string name = "-" + std::to_string(v) + ".wav";
        // The direct call gets the same kind of name as the command, and both put the voice number
        // before the extension: tune.wav becomes tune-1.wav to tune-4.wav.
        EXPECT_TRUE(readFile(path(("tune" + name).c_str())) ==
                    readFile(path(("direct" + name).c_str())))
            << v;
    }
    EXPECT_TRUE(fs::exists(path("part-2.wav")));
    // With --voices 2 only that voice's file is written, and it keeps the voice's own number
    // instead of counting from 1.
    EXPECT_FALSE(fs::exists(path("part-1.wav")));
}

TEST_F(Cli, RenderOptionsThatMakeNoExportAreRefused) {
    const std::string demo = example("demo.ptf");
    // Values that are wrong for any song give status 2. Ranges that can be judged only against the
    // loaded song give 1: measure 10 of 9, or an end before the start.
    const struct {
        std::vector<std::string> flags;
        int status;
        std::string message;
    } cases[] = {
        {{"--format", "s24"}, 2, "kopa-cli: render: --format wants u8 or s16, not 's24'\n"},
        {{"--rate", "48000"}, 2, "kopa-cli: render: --rate wants 22050 or 44100, not '48000'\n"},
        {{"--from", "0"}, 2, "kopa-cli: render: --from wants a measure number from 1, not '0'\n"},
        {{"--to", "x"}, 2, "kopa-cli: render: --to wants a measure number from 1, not 'x'\n"},
        {{"--voices", "1,5"},
         2,
         "kopa-cli: render: --voices wants voices 1 to 4 with commas (1,3) or all, not '1,5'\n"},
        {{"--voices", ""},
         2,
         "kopa-cli: render: --voices wants voices 1 to 4 with commas (1,3) or all, not ''\n"},
        {{"--stems", "--format", "u8"},
         2,
         "kopa-cli: render: stems are written in 16 bits (--format s16)\n"},
        {{"--loud"}, 2, "usage: kopa-cli render"},
        {{"--from"}, 2, "usage: kopa-cli render"},
        {{"--from", "10"},
         1,
         "kopa-cli: render: " + demo + ": the song has 9 measures, there is no measure 10\n"},
        {{"--from", "5", "--to", "4"},
         1,
         "kopa-cli: render: " + demo + ": the range ends at measure 4, before its first, 5\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"render", demo, path("out.wav")};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const CliRun r = run(args);
        EXPECT_EQ(r.status, c.status) << c.flags[0];
        // Searched for anywhere in the text, since the load line comes first in the cases that get
        // as far as loading.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // No case may leave a file, not even an empty out.wav, so the folder stays empty from the
        // first case to the last.
        EXPECT_TRUE(fs::is_empty(dir)) << c.flags[0];
    }
    const CliRun piped = run({"render", demo, "-", "--stems"});
    EXPECT_EQ(piped.status, 2);
    // This is all of standard error, without a load line, so the combination is refused before the
    // song is loaded.
    EXPECT_EQ(piped.err, "kopa-cli: render: stems are separate files; give a file name, not -\n");
}

} // namespace

namespace {

// kopa-cli midi writes what the program's MIDI export writes, and refuses what makes none.
TEST_F(Cli, MidiWritesTheMidiExportAndRefusesWhatMakesNone) {
    const std::string demo = example("demo.ptf");
    ASSERT_EQ(run({"midi", demo, path("demo.mid"), "--from", "2", "--voices", "1,4"}).status, 0);
    Song song;
    std::string reason;
    ASSERT_TRUE(loadSong(song, demo, reason)) << reason;
    ExportOptions options;
    // "--from 2" counts from 1 and becomes index 1; voices 1 and 4 are bits 0 and 3, hence 0b1001.
    options.firstMeasure = 1;
    options.voices = 0b1001;
    ASSERT_TRUE(writeSongMidi(path("direct.mid"), song, reason, options)) << reason;
    EXPECT_TRUE(readFile(path("demo.mid")) == readFile(path("direct.mid")));
    // Both files have to go, because each case below expects an empty folder.
    fs::remove(path("demo.mid"));
    fs::remove(path("direct.mid"));

    // --stems belongs to render, so midi answers it with its usage. A measure past the end needs
    // the song's length and fails with status 1 after loading.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"midi", demo}, 2, "usage: kopa-cli midi"},
        {{"midi", demo, path("x.mid"), "--stems"}, 2, "usage: kopa-cli midi"},
        {{"midi", demo, path("x.mid"), "--to", "12"},
         1,
         "kopa-cli: midi: " + demo + ": the song has 9 measures, there is no measure 12\n"},
        {{"midi", path("missing.ptf"), path("x.mid")}, 1, "kopa-cli: cannot load "},
        {{"midi", demo, path("no-folder/x.mid")}, 1, "kopa-cli: cannot write "},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(dir)) << c.args.back();
    }
}

} // namespace

namespace {

// A kopa-cli without its video module (a copy on its own) still renders; video says what is
// missing and writes nothing.
TEST_F(Cli, WithoutTheVideoModuleOnlyVideoFails) {
    // Only the program is copied, so the search for the module beside it and one folder up finds
    // nothing in this test's folder.
    const fs::path alone = dir / "alone";
    fs::create_directory(alone);
    fs::copy_file(KOPA_BINARY_DIR "/tools/kopa-cli", alone / "kopa-cli");
    const std::string demo = example("demo.ptf");
    // run() is tied to the program in the build folder, so the copy needs its own runner. It takes
    // arguments already quoted and throws the standard output away, which is why out is empty in
    // the result.
    const auto runAlone = [&](const std::string& args) {
        const std::string err = (dir / ".err").string();
        const int raw = std::system(("'" + (alone / "kopa-cli").string() + "' " + args + " 2>'" +
                                     err + "' >/dev/null </dev/null")
                                        .c_str());
        const std::string text = readText(err);
        fs::remove(err);
        return CliRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", text};
    };
    // Render must work without the module, so the module may be looked for only when a video is
    // asked for.
    EXPECT_EQ(runAlone("render '" + demo + "' '" + path("demo.wav") + "'").status, 0);
    EXPECT_TRUE(fs::exists(path("demo.wav")));
    const CliRun r = runAlone("video '" + demo + "' '" + path("demo.mp4") + "'");
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = errorLines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    // Only the start of the line is fixed; what the program adds after the places it searched is
    // left open.
    EXPECT_EQ(lines[0].rfind("kopa-cli: cannot write " + path("demo.mp4") +
                                 ": no video module kopa-video.so next to kopa-cli or in ../",
                             0),
              0u)
        << lines[0];
    EXPECT_FALSE(fs::exists(path("demo.mp4")));
}

TEST_F(Cli, VideoAndFrameAtASampleRefuseWhatMakesNone) {
    const std::string demo = example("demo.ptf");
    // "--fps 0" lies just below the range of 1 to 120, and "--sample -1" just below 0. "--sample
    // 5" is a good value but comes without a song to take the sample from, so it counts as wrong
    // usage.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"video", demo}, 2, "usage: kopa-cli video"},
        {{"video", demo, path("x.mp4"), "--fps", "0"},
         2,
         "kopa-cli: video: --fps wants frames a second from 1 to 120, not '0'\n"},
        {{"video", demo, path("x.mp4"), "--slow"}, 2, "usage: kopa-cli video"},
        {{"video", path("missing.ptf"), path("x.mp4")}, 1, "kopa-cli: cannot load "},
        {{"video", demo, path("no-folder/x.mp4")}, 1, "kopa-cli: cannot write "},
        {{"frame", path("x.png"), "--sample", "5"}, 2, "usage: kopa-cli frame"},
        {{"frame", path("x.png"), demo, "--sample", "-1"},
         2,
         "kopa-cli: frame: --sample wants a sample number from 0, not '-1'\n"},
    };
    for (const auto& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Holds for both commands: neither x.mp4 nor x.png may appear, whether the call was
        // refused for its options or failed on a file.
        EXPECT_TRUE(fs::is_empty(dir)) << c.args.back();
    }
}

} // namespace
