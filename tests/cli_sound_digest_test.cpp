// The sound fingerprint as kopa-cli digest prints it, and the table of songs whose sound is held
// fixed by it (tests/data/sound_digests.txt): any change that alters how an existing song sounds
// fails here, in every build the test script makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "io/sha256.h"

namespace fs = std::filesystem;

namespace {

struct CliResult {
    int status;
    std::string out;
};

// Runs kopa-cli from the source folder with `args` (words without quotes), standard error
// discarded: it holds the load line.
CliResult kopaCli(const std::string& args) {
    const std::string command = "cd '" KOPA_SOURCE_DIR "' && '" KOPA_BINARY_DIR
                                "/tools/kopa-cli' " +
                                args + " 2>/dev/null </dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string out;
    char chunk[4096];
    while (const size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
        out.append(chunk, got);
    const int raw = ::pclose(pipe);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

struct TableRow {
    std::string digest; // "SHA256 BYTES"
    std::string arguments;
};

std::vector<TableRow> digestTable() {
    std::ifstream in(KOPA_SOURCE_DIR "/tests/data/sound_digests.txt");
    std::vector<TableRow> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string sha, bytes, rest;
        words >> sha >> bytes;
        std::getline(words, rest);
        rows.push_back({sha + " " + bytes, rest});
    }
    return rows;
}

TEST(SoundDigest, EverySongOfTheTableSoundsAsItDid) {
    const std::vector<TableRow> rows = digestTable();
    ASSERT_GE(rows.size(), 8u);
    for (const TableRow& row : rows) {
        const CliResult r = kopaCli("digest" + row.arguments);
        EXPECT_EQ(r.status, 0) << row.arguments;
        EXPECT_EQ(r.out, row.digest + "\n") << "the sound of" << row.arguments << " has changed";
    }
    // Every song of the folders is in the table.
    for (const char* folder : {"examples", "tests/data/sound"})
        for (const auto& entry : fs::directory_iterator(fs::path(KOPA_SOURCE_DIR) / folder)) {
            if (entry.path().extension() != ".ptf") continue;
            const std::string song = std::string(folder) + "/" + entry.path().filename().string();
            bool listed = false;
            for (const TableRow& row : rows)
                listed = listed || row.arguments == " " + song;
            EXPECT_TRUE(listed) << song << " is not in the table";
        }
}

// The fingerprint is that of the bytes after the header of the file render writes.
TEST(SoundDigest, IsTheSha256OfTheRenderedSamples) {
    const fs::path wav = fs::path(KOPA_BINARY_DIR) / "sound_digest_test.wav";
    for (const std::string options : {"", " --format s16 --rate 44100 --from 2"}) {
        ASSERT_EQ(kopaCli("render examples/shuffle.ptf '" + wav.string() + "'" + options).status,
                  0);
        std::ifstream in(wav, std::ios::binary);
        const std::string file{std::istreambuf_iterator<char>(in), {}};
        ASSERT_GT(file.size(), 44u);
        Sha256 sha;
        sha.update(file.data() + 44, file.size() - 44);
        EXPECT_EQ(kopaCli("digest examples/shuffle.ptf" + options).out,
                  Sha256::hex(sha.finish()) + " " + std::to_string(file.size() - 44) + "\n")
            << options;
    }
    fs::remove(wav);
}

TEST(SoundDigest, RefusesWhatIsNoOneSound) {
    const struct {
        const char* args;
        int status;
    } cases[] = {
        {"digest", 2},
        {"digest examples/demo.ptf --stems", 2},
        {"digest examples/demo.ptf extra", 2},
        {"digest examples/missing.ptf", 1},
        {"digest examples/demo.ptf --from 10", 1},
    };
    for (const auto& c : cases) {
        const CliResult r = kopaCli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

} // namespace
