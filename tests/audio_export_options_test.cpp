// Export options: the 16-bit and 44100 Hz forms of the 8-bit stream, ranges of measures, voice
// sets, stems and the rule that ties the stems to the mix, and the checks that refuse what makes
// no export.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/wav_export.h"
#include "song/ptf.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

uint32_t le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t le16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
int16_t s16(const Bytes& b, size_t at) {
    return static_cast<int16_t>(le16(b, at));
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Song example(const char* name) {
    Song song;
    std::string reason;
    EXPECT_TRUE(loadSong(song, std::string(KOPA_SOURCE_DIR) + "/examples/" + name, reason))
        << reason;
    return song;
}

// Four voices at volume 99 sounding together: their sum passes what the 8-bit mix holds and
// wraps around, next to quieter steps where it does not.
Song loudSong() {
    Song song;
    newSong(song);
    song.measures.resize(2);
    for (int v = 0; v < VOICE_COUNT; ++v) {
        song.measures[0].at(v, 0) = makeCell(CMD_VOLUME, 99);
        song.measures[0].at(v, 1) = makeCell(CMD_WAVEFORM, v % 3);
        song.measures[0].at(v, 2) = makeCell(CMD_NOTE, static_cast<int16_t>(20 + 7 * v));
        song.measures[1].at(v, 0) = makeCell(CMD_DRUM, static_cast<int16_t>(v + 1));
        song.measures[1].at(v, 8) = makeCell(CMD_NOTE_DELAYED, static_cast<int16_t>(40 + v));
    }
    return song;
}

class ExportOptionsTest : public ::testing::Test {
  protected:
    ExportOptionsTest() {
        dir = fs::path(KOPA_BINARY_DIR) / "export_options_test" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~ExportOptionsTest() override { fs::remove_all(dir); }

    Bytes exportBytes(Song song, const ExportOptions& options, const std::string& name = "o.wav") {
        std::string reason;
        EXPECT_TRUE(writeSongWav((dir / name).string(), song, reason, nullptr, options)) << reason;
        return readFile(dir / name);
    }

    fs::path dir;
};

// The wider forms hold the 8-bit stream exactly: (s - 128) * 256, each sample twice at 44100 Hz,
// with headers that say so.
TEST_F(ExportOptionsTest, WiderFormsAreTheEightBitStreamExactly) {
    const Song song = example("demo.ptf");
    const Bytes narrow = exportBytes(song, {});
    const size_t n = narrow.size() - 44;
    ASSERT_GT(n, 100000u);
    const struct {
        SampleFormat format;
        int32_t rate;
        int bytes;
        int repeat;
    } cases[] = {
        {SampleFormat::S16, SAMPLE_RATE, 2, 1},
        {SampleFormat::S16, 44100, 2, 2},
        {SampleFormat::U8, 44100, 1, 2},
    };
    for (const auto& c : cases) {
        ExportOptions options;
        options.format = c.format;
        options.rate = c.rate;
        const Bytes wide = exportBytes(song, options);
        SCOPED_TRACE(std::to_string(c.bytes * 8) + " bits " + std::to_string(c.rate));
        ASSERT_EQ(wide.size(), 44 + n * c.bytes * c.repeat);
        EXPECT_EQ(le32(wide, 4), wide.size() - 8);
        EXPECT_EQ(le16(wide, 22), 1);
        EXPECT_EQ(le32(wide, 24), static_cast<uint32_t>(c.rate));
        EXPECT_EQ(le32(wide, 28), static_cast<uint32_t>(c.rate * c.bytes));
        EXPECT_EQ(le16(wide, 32), c.bytes);
        EXPECT_EQ(le16(wide, 34), c.bytes * 8);
        EXPECT_EQ(le32(wide, 40), n * c.bytes * c.repeat);
        size_t mismatches = 0;
        for (size_t i = 0; i < n; ++i)
            for (int r = 0; r < c.repeat; ++r) {
                const size_t at = 44 + (i * c.repeat + r) * c.bytes;
                const int expected = c.bytes == 1 ? narrow[44 + i] : (narrow[44 + i] - 128) * 256;
                const int got = c.bytes == 1 ? wide[at] : s16(wide, at);
                mismatches += got != expected;
            }
        EXPECT_EQ(mismatches, 0u);
    }
    // Silence, 127, is one step below the 16-bit centre.
    ExportOptions options;
    options.format = SampleFormat::S16;
    Song quiet;
    newSong(quiet);
    const Bytes silent = exportBytes(quiet, options);
    EXPECT_EQ(s16(silent, 44), -256);
}

// A range starts with the parameters in force at its first measure, as playback from there
// does: here measure 1 sets tempo 60 and voice 0's volume, so measures 3 to 4 of the range are
// the same bytes as in the whole export.
TEST_F(ExportOptionsTest, ARangeSoundsAsTheSameMeasuresOfTheWholeSong) {
    Song song;
    newSong(song);
    song.measures.resize(5);
    song.measures[1].at(2, 4) = makeCell(CMD_TEMPO, 60);
    song.measures[1].at(0, 0) = makeCell(CMD_VOLUME, 80);
    for (int m = 0; m < 5; ++m)
        song.measures[static_cast<size_t>(m)].at(0, 2) = makeCell(CMD_NOTE, 30 + m);
    const Bytes whole = exportBytes(song, {});
    Song counting = song;
    const int64_t before = songSampleCount(counting, {0, 1});
    const int64_t inRange = songSampleCount(counting, {2, 3});
    ExportOptions options;
    options.firstMeasure = 2;
    options.lastMeasure = 3;
    const Bytes part = exportBytes(song, options);
    ASSERT_EQ(part.size(), 44 + static_cast<size_t>(inRange));
    EXPECT_TRUE(std::equal(part.begin() + 44, part.end(), whole.begin() + 44 + before));
    EXPECT_EQ(inRange, 2 * 16 * 1378) << "the range plays at the tempo set before it";
}

// A voice left out is silent in the mix but its tempo commands still act; all four chosen is the
// plain export.
TEST_F(ExportOptionsTest, VoicesLeftOutAreSilentButKeepTheirTempo) {
    Song song;
    newSong(song);
    song.measures.resize(2);
    song.measures[0].at(1, 0) = makeCell(CMD_TEMPO, 60);
    song.measures[0].at(1, 4) = makeCell(CMD_NOTE, 40);
    song.measures[1].at(0, 0) = makeCell(CMD_NOTE, 36);
    song.measures[1].at(2, 3) = makeCell(CMD_DRUM, 2);
    const Bytes all = exportBytes(song, {});

    ExportOptions chosen;
    chosen.voices = 0b0001;
    const Bytes onlyFirst = exportBytes(song, chosen);
    ASSERT_EQ(onlyFirst.size(), all.size()) << "voice 2's tempo still sets the length";
    Song firstAlone = song;
    firstAlone.measures[0].at(1, 4) = makeCell(CMD_EMPTY);
    firstAlone.measures[1].at(2, 3) = makeCell(CMD_EMPTY);
    EXPECT_EQ(onlyFirst, exportBytes(firstAlone, {}));
    EXPECT_NE(onlyFirst, all);

    chosen.voices = ALL_VOICES;
    EXPECT_EQ(exportBytes(song, chosen), all);
    chosen.voices = 0b1000; // a silent voice alone: silence of the same length
    const Bytes silent = exportBytes(song, chosen);
    ASSERT_EQ(silent.size(), all.size());
    EXPECT_TRUE(std::all_of(silent.begin() + 44, silent.end(), [](uint8_t s) { return s == 127; }));
}

// The stems rule: each voice's sample b gives (b - 127) * 128 - 64; the four added equal the
// 16-bit mix where the sum S of the deviations is even and are 128 off, on the side of S's sign,
// where it is odd; this holds wherever the 8-bit mix does not wrap. The songs hold both parities
// and the loud one also wraps, where nothing is promised.
TEST_F(ExportOptionsTest, StemsAddUpToTheMixByTheirRule) {
    const struct {
        const char* name;
        Song song;
    } songs[] = {
        {"demo", example("demo.ptf")}, {"arcade", example("arcade.ptf")}, {"loud", loudSong()}};
    for (const auto& c : songs) {
        SCOPED_TRACE(c.name);
        ExportOptions mixOptions;
        mixOptions.format = SampleFormat::S16;
        mixOptions.rate = 44100;
        const Bytes mix = exportBytes(c.song, mixOptions, "mix.wav");
        ExportOptions stemOptions = mixOptions;
        stemOptions.stems = true;
        exportBytes(c.song, stemOptions, "song.wav");
        Bytes stems[VOICE_COUNT];
        for (int v = 0; v < VOICE_COUNT; ++v) {
            stems[v] = readFile(dir / ("song-" + std::to_string(v + 1) + ".wav"));
            ASSERT_EQ(stems[v].size(), mix.size());
            EXPECT_EQ(std::equal(stems[v].begin(), stems[v].begin() + 44, mix.begin()), true);
        }
        int even = 0, odd = 0, wrapped = 0, broken = 0;
        for (size_t at = 44; at < mix.size(); at += 2) {
            int sum = 0, deviations = 0;
            for (const Bytes& stem : stems) {
                const int value = s16(stem, at);
                EXPECT_EQ((value + 64) % 128, 0);
                sum += value;
                deviations += (value + 64) / 128;
            }
            const int half = deviations / 2; // truncated, as the mix does
            if (half + 127 < 0 || half + 127 > 255) {
                ++wrapped;
                continue;
            }
            const int remainder = deviations - 2 * half;
            (remainder == 0 ? even : odd) += 1;
            broken += sum - s16(mix, at) != 128 * remainder;
        }
        EXPECT_EQ(broken, 0);
        EXPECT_GT(even, 0);
        EXPECT_GT(odd, 0);
        if (std::string(c.name) == "loud") {
            EXPECT_GT(wrapped, 0);
        }
    }
}

// Stems of a chosen set: only those files, named after the target.
TEST_F(ExportOptionsTest, StemsOfAChosenSetAreTheirFilesOnly) {
    ExportOptions options;
    options.stems = true;
    options.format = SampleFormat::S16;
    options.voices = 0b0101;
    exportBytes(loudSong(), options, "tune.WAV");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"tune-1.wav", "tune-3.wav"}));

    const struct {
        const char* target;
        int voice;
        const char* stem;
    } paths[] = {{"out.wav", 0, "out-1.wav"},
                 {"/a/b.c/OUT.Wav", 3, "/a/b.c/OUT-4.wav"},
                 {"noext", 1, "noext-2.wav"},
                 {"x.wav.wav", 2, "x.wav-3.wav"}};
    for (const auto& p : paths)
        EXPECT_EQ(stemPath(p.target, p.voice), p.stem);
}

// A cancelled stems export leaves no file at all.
TEST_F(ExportOptionsTest, ACancelledStemsExportLeavesNothing) {
    WavExportProgress progress;
    progress.cancel.store(true);
    ExportOptions options;
    options.stems = true;
    options.format = SampleFormat::S16;
    Song song = loudSong();
    std::string reason;
    EXPECT_FALSE(writeSongWav((dir / "s.wav").string(), song, reason, &progress, options));
    EXPECT_EQ(reason, "cancelled");
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(ExportOptionsCheck, RefusesWhatMakesNoExport) {
    Song song;
    newSong(song);
    song.measures.resize(3);
    const auto with = [](auto change) {
        ExportOptions options;
        change(options);
        return options;
    };
    const struct {
        ExportOptions options;
        const char* reason; // empty: accepted
    } cases[] = {
        {{}, ""},
        {with([](ExportOptions& o) { o.firstMeasure = o.lastMeasure = 2; }), ""},
        {with([](ExportOptions& o) { o.firstMeasure = 3; }),
         "the song has 3 measures, there is no measure 4"},
        {with([](ExportOptions& o) { o.lastMeasure = 5; }),
         "the song has 3 measures, there is no measure 6"},
        {with([](ExportOptions& o) {
             o.firstMeasure = 2;
             o.lastMeasure = 1;
         }),
         "the range ends at measure 2, before its first, 3"},
        {with([](ExportOptions& o) { o.voices = 0; }), "no voice is chosen"},
        {with([](ExportOptions& o) { o.rate = 48000; }),
         "the rate is 48000 Hz; 22050 or 44100 Hz are made"},
        {with([](ExportOptions& o) { o.stems = true; }), "stems are written in 16 bits"},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(checkExportOptions(song, c.options, reason), c.reason[0] == '\0') << c.reason;
        EXPECT_EQ(reason, c.reason);
    }
}

// The size check counts the bytes the chosen form writes: a length that fits 8 bits at 22050 Hz
// can be too long at 16 bits and 44100 Hz.
TEST(ExportOptionsCheck, TheSizeLimitCountsTheWrittenBytes) {
    ExportOptions wide;
    wide.format = SampleFormat::S16;
    wide.rate = 44100;
    const int64_t quarter = static_cast<int64_t>(MAX_WAV_DATA_BYTES / 4);
    const struct {
        int64_t samples;
        ExportOptions options;
        bool fits;
    } cases[] = {
        {quarter, {}, true},
        {quarter, wide, true},
        {quarter + 1, wide, false},
        {quarter * 3, {}, true},
        {static_cast<int64_t>(MAX_WAV_DATA_BYTES / 2) + 1,
         [] {
             ExportOptions o;
             o.format = SampleFormat::S16;
             return o;
         }(),
         false},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_EQ(wavLengthFits(c.samples, reason, c.options), c.fits) << c.samples;
        EXPECT_EQ(reason.empty(), c.fits) << reason;
    }
    std::string reason;
    wavLengthFits(quarter + 1, reason, wide);
    EXPECT_EQ(reason, "the song is too long for a WAV file in this format: 13 h 31 min, "
                      "4294967260 bytes of samples where the format holds at most 4294967259");
}

} // namespace
