// WAV export: header and sizes, half gain, parameters flowing between measures, the same bytes
// for the same song, and failures that leave existing files alone.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/wav_export.h"
#include "support/fifo_reader.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

class WavExport : public ::testing::Test {
  protected:
    WavExport() { newSong(song); }

    std::vector<uint8_t> exportBytes(Song& s, const std::string& name = "out.wav") {
        const std::string path = (dir / name).string();
        std::string reason;
        EXPECT_TRUE(writeSongWav(path, s, reason)) << reason;
        return readFile(path);
    }
    static std::vector<uint8_t> readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename());
        return names;
    }

    TempFolder temp{"kopa-wav-export"};
    const fs::path dir = temp.path();
    Song song;
};

TEST_F(WavExport, OneEmptyMeasureHeaderAndSizes) {
    const std::vector<uint8_t> b = exportBytes(song);
    ASSERT_EQ(b.size(), 44u + 35744u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 35780u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1u); // PCM
    EXPECT_EQ(le16(b, 22), 1u); // mono
    EXPECT_EQ(le32(b, 24), uint32_t{SAMPLE_RATE});
    EXPECT_EQ(le32(b, 28), uint32_t{SAMPLE_RATE}); // one byte a frame
    EXPECT_EQ(le16(b, 32), 1u);
    EXPECT_EQ(le16(b, 34), 8u);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(le32(b, 40), 35744u);
    for (size_t i = 44; i < b.size(); ++i)
        ASSERT_EQ(b[i], 127) << i;
    EXPECT_EQ(songSampleCount(song), 35744);
}

// Measure 0's tempo 60 carries into measure 1, which holds no tempo command.
TEST_F(WavExport, ParametersFlowFromMeasureToMeasure) {
    song.measures.resize(2);
    song.measures[0].at(2, 0) = makeCell(CMD_TEMPO, 60);
    const std::vector<uint8_t> b = exportBytes(song);
    EXPECT_EQ(le32(b, 40), 2u * 16 * 1378);
    EXPECT_EQ(b.size(), 44u + 2 * 16 * 1378);
    EXPECT_EQ(songSampleCount(song), 2 * 16 * 1378);
    EXPECT_EQ(song.tempo, 60); // left as at the end of the song
}

// A mix deviation of 40 at full gain is 20 in the file.
TEST_F(WavExport, RendersAtHalfGain) {
    // Squares at 441 Hz: amplitude 23 at volume 25 (the default), 17 at volume 19.
    song.measures[0].at(0, 1) = makeCell(CMD_NOTE, 45);
    song.measures[0].at(1, 0) = makeCell(CMD_VOLUME, 19);
    song.measures[0].at(1, 1) = makeCell(CMD_NOTE, 45);
    const std::vector<uint8_t> b = exportBytes(song);
    EXPECT_EQ(b[44 + 2234], 127 + 20);
    EXPECT_EQ(b[44 + 2234 + 30], 127 - 20);
}

// Voice 3 outlasts voice 0 in measure 0, so the voice buffers' earlier contents would be heard if
// an export did not start from fresh buffers.
TEST_F(WavExport, SameSongExportsTheSameBytes) {
    song.measures.resize(2);
    song.measures[0].at(3, 0) = makeCell(CMD_NOTE, 40);
    song.measures[1].at(2, 3) = makeCell(CMD_DRUM, 2);
    song.tempo = 99;
    song.voices[0].volume = 7;
    const std::vector<uint8_t> first = exportBytes(song, "a.wav");

    Song other;
    newSong(other);
    for (int v = 0; v < VOICE_COUNT; ++v)
        other.measures[0].at(v, 0) = makeCell(CMD_NOTE, 70 - v);
    exportBytes(other, "b.wav");

    const std::vector<uint8_t> again = exportBytes(song, "a.wav");
    EXPECT_EQ(first, again);
    EXPECT_EQ(first.size(), 44u + 35756 + 35744);
}

TEST_F(WavExport, UnwritableTargetFailsWithReasonAndLeavesNothing) {
    std::string reason;
    EXPECT_FALSE(writeSongWav((dir / "missing" / "out.wav").string(), song, reason));
    EXPECT_FALSE(reason.empty());

    fs::create_directory(dir / "folder");
    reason.clear();
    EXPECT_FALSE(writeSongWav((dir / "folder").string(), song, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(entries().size(), 1u);
}

// 40,000 measures at tempo 10 are about 5.3e9 samples, past what the format's 32-bit sizes
// hold: refused from the count alone, before any file is opened, and an old file stays.
TEST_F(WavExport, SongTooLongForTheFormatIsRefusedBeforeWriting) {
    const fs::path target = dir / "long.wav";
    { std::ofstream(target, std::ios::binary) << "previous export"; }
    Measure slow{};
    for (int v = 0; v < VOICE_COUNT; ++v)
        slow.at(v, 0) = makeCell(CMD_TEMPO, 10);
    song.measures.assign(40000, slow);
    ASSERT_GT(songSampleCount(song), int64_t{1} << 32);

    std::string reason;
    EXPECT_FALSE(writeSongWav(target.string(), song, reason));
    EXPECT_NE(reason.find("too long"), std::string::npos) << reason;
    EXPECT_EQ(readFile(target), (std::vector<uint8_t>{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ',
                                                      'e', 'x', 'p', 'o', 'r', 't'}));
    EXPECT_EQ(entries().size(), 1u);
}

// A write that fails half-way (here: the file-size limit) keeps the old file as it was and
// leaves no temporary behind.
TEST_F(WavExport, FailedWriteKeepsTheExistingFile) {
    const fs::path target = dir / "song.wav";
    { std::ofstream(target, std::ios::binary) << "previous export"; }
    song.measures.resize(3);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 50000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string reason;
    const bool written = writeSongWav(target.string(), song, reason);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_FALSE(reason.empty());
    const std::vector<uint8_t> kept = readFile(target);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "previous export");
    EXPECT_EQ(entries(), std::vector<std::string>{"song.wav"});
}

} // namespace

namespace {

// The header is written once, at the start, so a FIFO's reader gets the same bytes as a file.
TEST_F(WavExport, AFifoGetsTheSameBytesAsAFile) {
    song.measures.resize(2);
    song.measures[1].at(0, 0) = makeCell(CMD_NOTE, 40);
    const std::vector<uint8_t> file = exportBytes(song);
    const fs::path fifo = dir / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FifoReader reader(fifo.string());
    ASSERT_TRUE(reader.isOpen());
    std::string reason;
    EXPECT_TRUE(writeSongWav(fifo.string(), song, reason)) << reason;
    EXPECT_EQ(reader.finish(), file);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// The RIFF size field is 32 bits wide: data + 36 must fit.
TEST(WavLength, TheLimitIsTheRiffSizeField) {
    const struct {
        int64_t samples;
        bool fits;
    } cases[] = {
        {0, true},
        {35744, true},
        {0xFFFFFFFFll - 36, true},
        {0xFFFFFFFFll - 35, false},
        {int64_t{1} << 40, false},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(wavLengthFits(c.samples, reason), c.fits) << c.samples;
        EXPECT_EQ(reason.empty(), c.fits) << reason;
    }
    std::string reason;
    wavLengthFits(0xFFFFFFFFll, reason);
    EXPECT_EQ(reason, "the song is too long for a WAV file: 54 h 6 min, 4294967295 samples where "
                      "the format holds at most 4294967259");
}

} // namespace
