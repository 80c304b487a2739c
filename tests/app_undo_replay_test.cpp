// Random editing sessions through `kopa-cli replay`, followed by Ctrl+Z held long enough: the
// saved song is the start song byte for byte, and Ctrl+Shift+Z held after that gives the end
// song again. Sessions mix cell keys, value prompts, names, Insert, Delete, copy and paste, new
// tracks and undos of their own; some start from a loaded song.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string CLI = KOPA_BINARY_DIR "/tools/kopa-cli";
const std::string DEMO = KOPA_SOURCE_DIR "/examples/demo.ptf";

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One session's script and the number of keys that may each have made an undo step.
struct Session {
    std::string script;
    int keys = 0;
};

Session randomSession(unsigned seed, int length) {
    std::mt19937 rng(seed);
    auto pick = [&](std::initializer_list<int> keys) {
        return keys.begin()[std::uniform_int_distribution<size_t>(0, keys.size() - 1)(rng)];
    };
    auto chance = [&](int percent) { return int(rng() % 100) < percent; };
    Session session;
    auto press = [&](int key) {
        session.script += "press " + std::to_string(key) + "\n";
        ++session.keys;
    };
    auto hold = [&](int modifier, int key) {
        session.script += "down " + std::to_string(modifier) + "\n";
        press(key);
        session.script += "up " + std::to_string(modifier) + "\n";
    };
    auto undo = [&] {
        session.script += "down 17\n";
        press(90);
        session.script += "up 17\n";
    };
    auto redo = [&] {
        session.script += "down 17\ndown 16\n";
        press(90);
        session.script += "up 16\nup 17\n";
    };
    while (session.keys < length) {
        const int roll = int(rng() % 100);
        if (roll < 40) {
            // Notes, drums, waveforms, note-offs, clearing.
            const int key = pick({'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '4', '5', '7', '8',
                                  '9', '0', '1', '2', '3', 'H', 'J', 'K', 'X', 46,  8});
            if (chance(15))
                hold(16, key);
            else
                press(key);
        } else if (roll < 62) {
            press(pick({37, 38, 39, 40, 33, 34, 35, 36, 61, 109})); // moves, octave
        } else if (roll < 70) {
            press(pick({'V', 'M'}));
            press('0' + int(rng() % 10));
            press('0' + int(rng() % 10));
        } else if (roll < 75) {
            press(155); // Insert
        } else if (roll < 79) {
            press(127); // Delete, answered
            press(chance(80) ? 'Y' : 'N');
        } else if (roll < 85) {
            if (chance(50))
                hold(16, 116); // copy one voice
            else
                press(116);
            press(pick({33, 34, 38, 40}));
            press(118); // paste
        } else if (roll < 89) {
            press(114); // F3: a name
            for (int i = int(rng() % 4); i > 0; --i)
                press(chance(30) ? 8 : 'A' + int(rng() % 26));
            press(10);
        } else if (roll < 91) {
            press('N');
            press('Y');
        } else if (roll < 96) {
            // Undos of the session's own, then either the same redos (back to where it was) or
            // a change that drops them.
            const int count = 1 + int(rng() % 3);
            for (int i = 0; i < count; ++i)
                undo();
            if (chance(50)) {
                for (int i = 0; i < count; ++i)
                    redo();
            } else {
                press(155);
            }
        } else {
            press(pick({'E', 'T', 'U'}));
        }
    }
    press(27);  // out of any prompt left open,
    press('E'); // and a note, so the end differs from the start even after a late new track
    return session;
}

class UndoReplayTest : public testing::Test {
  protected:
    // The song saved after the script, or empty when the replay failed.
    std::vector<uint8_t> saved(const std::string& script, const std::string& load) {
        std::ofstream(folder / "session.txt") << script;
        std::string command = "cd '" + folder.string() + "' && '" + CLI +
                              "' replay session.txt --save out.ptf >/dev/null 2>err.txt";
        if (!load.empty()) command += " --load '" + load + "'";
        fs::remove(folder / "out.ptf");
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "replay failed: " << readBytes(folder / "err.txt").data();
            return {};
        }
        return readBytes(folder / "out.ptf");
    }

    TempFolder temp{"kopa-undo-replay"};
    const fs::path folder = temp.path();
};

TEST_F(UndoReplayTest, HoldingCtrlZGivesBackTheStartAndCtrlShiftZTheEnd) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const std::string load = seed % 2 == 0 ? DEMO : "";
        SCOPED_TRACE(testing::Message() << "seed " << seed << (load.empty() ? "" : ", loaded"));
        const Session session = randomSession(seed, 250);
        const std::vector<uint8_t> start = saved("", load);
        const std::vector<uint8_t> end = saved(session.script, load);
        ASSERT_FALSE(start.empty());
        ASSERT_NE(start, end) << "the session changed nothing";

        // Each key made at most one step; a few more presses show there is nothing before the
        // start.
        // Escape first closes whatever prompt the session left open.
        std::string undoAll = "press 27\ndown 17\n";
        for (int i = 0; i < session.keys + 5; ++i)
            undoAll += "press 90\n";
        undoAll += "up 17\n";
        EXPECT_EQ(saved(session.script + undoAll, load), start);

        std::string redoAll = "down 17\ndown 16\n";
        for (int i = 0; i < session.keys + 5; ++i)
            redoAll += "press 90\n";
        redoAll += "up 16\nup 17\n";
        EXPECT_EQ(saved(session.script + undoAll + redoAll, load), end);
    }
}

} // namespace
