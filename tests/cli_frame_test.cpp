// kopa-cli frame: the start screen and the screen after a load, as PNG files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "app/screen_layout.h"
#include "support/png_frame.h"
#include "support/screen_grid.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Runs the frame command of the built kopa-cli through the shell and reads back the PNG it writes.
// The start screen is compared pixel by pixel with one drawn in the test process, then both
// screens are checked as text on a character grid. The failure cases look at the exit status, the
// message on standard error and the folder, which must stay empty.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct CliFrame : testing::Test {
    TempFolder temp{"kopa-frame"};
    const fs::path dir = temp.path();
    std::string err;

    // Returns the exit status, or -1 when the program did not end by itself, and leaves the error
    // text in err. The capture file is removed again so that the check for an empty folder sees
    // only what the program wrote.
    int run(const std::vector<std::string>& args) {
        std::string command = "'" KOPA_BINARY_DIR "/tools/kopa-cli' frame";
        for (const std::string& a : args)
            command += " '" + a + "'";
        command += " >/dev/null 2>'" + (dir / ".err").string() + "' </dev/null";
        const int raw = std::system(command.c_str());
        err = readText(dir / ".err");
        fs::remove(dir / ".err");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::unique_ptr<FrameBuffer> load(const fs::path& png) {
        std::string reason;
        auto frame = readPngFrame(png.string(), reason);
        EXPECT_TRUE(frame) << reason;
        return frame;
    }
};

TEST_F(CliFrame, StartScreenIsTheScreenTheProgramDraws) {
    const fs::path out = dir / "start.png";
    ASSERT_EQ(run({out.string()}), 0) << err;
    const auto frame = load(out);
    ASSERT_TRUE(frame);

    TestScreen expected;
    Song song;
    newSong(song);
    // The view is filled by hand with what the program should start with, volume 25 and tempo 37
    // among them; a changed default in the program shows up as a differing pixel.
    ScreenView view;
    view.songName = "TheSong";
    view.measure = &song.measures[0];
    view.currentVolume = 25;
    view.currentTempo = 37;
    drawScreen(expected.canvas, view);
    for (int i = 0; i < FRAME_WIDTH * VISIBLE_HEIGHT; ++i)
        ASSERT_EQ(frame->pixels[i], expected.frame->pixels[i]) << "pixel " << i;

    const ScreenGrid g(*frame, expected.palette);
    EXPECT_TRUE(showsText(g, 1, 1, "TheSong", 11, 1));
    EXPECT_TRUE(showsText(g, 1, 47, "0001 / 0001", 14, 6));
    EXPECT_TRUE(showsText(g, 23, 35, " 3 ", 11, 8));
    EXPECT_TRUE(showsText(g, 23, 50, " v25 m37 ", 12, 0));
}

TEST_F(CliFrame, SongLoadedShowsItsFirstMeasure) {
    const fs::path out = dir / "demo.png";
    ASSERT_EQ(run({out.string(), KOPA_SOURCE_DIR "/examples/demo.ptf"}), 0) << err;
    const auto frame = load(out);
    ASSERT_TRUE(frame);
    const ScreenGrid g(*frame, makePalette());
    EXPECT_TRUE(showsText(g, 1, 1, "KOPA Demo ", 11, 1)) << g.dump();
    EXPECT_TRUE(showsText(g, 1, 47, "0001 / 0009", 14, 6));
    EXPECT_EQ(g.cellAt(6, 10).bg, 8) << "cursor on voice 0, step 0";
    EXPECT_TRUE(showsText(g, 23, 35, " 3 ", 11, 8));
}

TEST_F(CliFrame, FailuresNameTheFileAndWriteNothing) {
    const fs::path out = dir / "x.png";
    EXPECT_EQ(run({out.string(), (dir / "missing.ptf").string()}), 1);
    EXPECT_NE(err.find("missing.ptf"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(out));

    const fs::path unwritable = dir / "no" / "such" / "x.png";
    EXPECT_EQ(run({unwritable.string()}), 1);
    EXPECT_NE(err.find(unwritable.string()), std::string::npos) << err;

    // Too few or too many arguments give status 2, while a file that cannot be read or written
    // gives 1.
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({out.string(), "a.ptf", "b"}), 2);
    EXPECT_TRUE(fs::is_empty(dir));
}

} // namespace
