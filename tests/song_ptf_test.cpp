/*
 * Checks the song file format from both ends: the bytes that encodeSong produces, what decodeSong
 * accepts or refuses, and how saveSong and loadSong behave on real files. Expected files are put
 * together by hand from small byte helpers, so the encoder is compared with the layout itself and
 * not only with its own decoder. Refusal tests start from distinctiveSong and compare with a fresh
 * copy afterwards, which shows whether a failed decode or load touched the caller's song. The file
 * tests work in a temporary folder, and the two save failures that need lowered privileges or
 * limits run in a child process.
 */
#include "song/ptf.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// In the calls, braces list the bytes themselves while parentheses give a count and a value: {0}
// is one zero byte, Bytes(63, 0) is sixty-three of them.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Least significant byte first, as the format stores its two lengths: 5 gives 05 00 00 00 and -5
// gives FB FF FF FF. The shifts work on the unsigned copy, so a negative number is simply its
// two's complement bits.
Bytes int32Bytes(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}

// A song that no file in these tests holds, so that any change to it shows.
Song distinctiveSong() {
    Song song;
    song.name = "Keep me";
    song.tempo = 61;
    song.swing = 12;
    song.voices[2] = {3, 44, 2};
    song.measures.resize(3);
    song.measures[1].at(2, 7) = {CMD_NOTE, 0, 40};
    song.measures[2].at(3, 15) = {CMD_TEMPO, 0, 77};
    return song;
}

// The ASSERTs end only this helper, not the test that called it. The size check has to come first,
// because the loop indexes both songs by the measure count of `a`.
void expectSameContent(const Song& a, const Song& b) {
    EXPECT_EQ(a.name, b.name);
    ASSERT_EQ(a.measures.size(), b.measures.size());
    for (size_t m = 0; m < a.measures.size(); ++m) {
        for (int i = 0; i < CELLS_PER_MEASURE; ++i) {
            const Cell& x = a.measures[m].cells[i];
            const Cell& y = b.measures[m].cells[i];
            ASSERT_EQ(x.type, y.type) << "measure " << m << " cell " << i;
            // The file stores no value for these two types, and the decoder may leave an older one
            // in the cell, so a difference there is not an error.
            if (x.type != CMD_EMPTY && x.type != CMD_NOTE_OFF) {
                ASSERT_EQ(x.value, y.value) << "measure " << m << " cell " << i;
            }
        }
    }
}

// Adds the playing parameters, which are not in the file. Use it where a song must be untouched;
// after a successful decode only expectSameContent applies.
void expectSameEverything(const Song& a, const Song& b) {
    expectSameContent(a, b);
    EXPECT_EQ(a.tempo, b.tempo);
    EXPECT_EQ(a.swing, b.swing);
    for (int v = 0; v < VOICE_COUNT; ++v) {
        EXPECT_EQ(a.voices[v].decay, b.voices[v].decay);
        EXPECT_EQ(a.voices[v].volume, b.voices[v].volume);
        EXPECT_EQ(a.voices[v].waveform, b.voices[v].waveform);
    }
}

// Uses EXPECT and not ASSERT because a function that returns a value cannot hold a fatal
// assertion. After a failed decode the caller still gets a song, so tests check its measure count
// before they index it where that matters.
Song decoded(const Bytes& bytes, int32_t* count = nullptr) {
    Song song;
    std::string reason;
    EXPECT_TRUE(decodeSong(bytes.data(), bytes.size(), song, reason, count)) << reason;
    return song;
}

// Child-process bodies for the save-failure tests: each saves, prints the reason on stderr and
// exits 0 when the save failed as it should.
[[noreturn]] void exitWithSaveResult(const std::string& target, const Song& song) {
    std::string reason;
    const bool ok = saveSong(target, song, reason);
    std::fprintf(stderr, "%s\n", reason.c_str());
    // The exit code is turned round: 0 means that the save was refused, 1 that it went through.
    // stderr is unbuffered, so the reason is out before _Exit, which flushes nothing and runs no
    // exit handlers.
    std::_Exit(ok ? 1 : 0);
}

// Gives up root first, so that the folder's permissions hold.
[[noreturn]] void saveAsNobody(const std::string& target) {
    // The group goes first, since a process that has given up user 0 may no longer change its
    // group. Exit code 3 keeps a failed setup apart from both results of the save. Without root
    // nothing needs dropping.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
    Song song;
    newSong(song);
    exitWithSaveResult(target, song);
}

// The file-size limit makes a write fail halfway through the song.
[[noreturn]] void saveUnderSizeLimit(const std::string& target) {
    // By default this signal ends the process. Ignored, it lets the write return the error EFBIG,
    // whose text is the "File too large" the test looks for.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
    Song song;
    // 100 measures of 64 cells at 3 bytes are 19200 bytes, well past the limit of 1000, so the
    // write cannot finish.
    song.measures.resize(100);
    for (Measure& m : song.measures) {
        for (Cell& c : m.cells)
            c = {CMD_NOTE, 0, 30};
    }
    exitWithSaveResult(target, song);
}

} // namespace

TEST(PtfEncode, DefaultSongIsTheEightyBytes) {
    Song song;
    newSong(song);
    // 4 bytes of name length, 8 of name with its NUL, 4 of measure count and 64 one-byte empty
    // cells make 80. The length 8 counts the NUL.
    const Bytes expected = concat(
        {{0x08, 0, 0, 0}, {'T', 'h', 'e', 'S', 'o', 'n', 'g', 0}, {0x01, 0, 0, 0}, Bytes(64, 0)});
    EXPECT_EQ(encodeSong(song), expected);
    ASSERT_EQ(expected.size(), 80u);

    // Starts at a value no valid file can give, so the 1 below must come from the decoder.
    int32_t count = -1;
    const Song back = decoded(expected, &count);
    EXPECT_EQ(back.name, "TheSong");
    EXPECT_EQ(count, 1);
    expectSameContent(back, song);
}

TEST(PtfEncode, CellRecords) {
    struct Case {
        Cell cell;
        Bytes bytes;
    };
    // A record is the type byte, then the value in two bytes, low byte first: 38 is 26 00 and
    // -32768 is 00 80. Types 0 and 5 stand alone, so the 99 and 38 given to them must not reach
    // the file. 12 and 255 show that other type codes are stored like any type with a value.
    const Case cases[] = {
        {{CMD_NOTE, 0, 38}, {0x04, 0x26, 0x00}},
        {{CMD_NOTE_OFF, 0, 38}, {0x05}},
        {{CMD_EMPTY, 0, 99}, {0x00}},
        {{12, 0, 7}, {0x0C, 0x07, 0x00}},
        {{CMD_TEMPO, 0, -1}, {0x02, 0xFF, 0xFF}},
        {{CMD_VOLUME, 0, 0x1234}, {0x03, 0x34, 0x12}},
        {{CMD_DRUM, 0, -32768}, {0x01, 0x00, 0x80}},
        {{255, 0, 32767}, {0xFF, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        Song song;
        song.name = "";
        song.measures.resize(1);
        song.measures[0].cells[0] = c.cell;
        // An empty name keeps the header at 9 bytes: length 1, the NUL, and a count of 1. The
        // other 63 cells are empty and take one byte each.
        const Bytes header = concat({int32Bytes(1), {0}, int32Bytes(1)});
        const Bytes expected = concat({header, c.bytes, Bytes(63, 0)});
        EXPECT_EQ(encodeSong(song), expected) << "type " << int(c.cell.type);

        const Song back = decoded(expected);
        EXPECT_EQ(back.measures[0].cells[0].type, c.cell.type);
        // Three bytes mean that a value was stored; for the one-byte records only the type can
        // come back.
        if (c.bytes.size() == 3) {
            EXPECT_EQ(back.measures[0].cells[0].value, c.cell.value);
        }
    }
}

TEST(PtfEncode, MeasureRecordSizes) {
    Song notes;
    notes.name = "";
    notes.measures.resize(1);
    for (Cell& c : notes.measures[0].cells)
        c = {CMD_NOTE, 0, 40};
    EXPECT_EQ(encodeSong(notes).size(), 9u + 192u);

    // The copy keeps the value 40 in each cell, so 64 bytes instead of 192 shows that the type
    // alone decides whether a value is written.
    Song sparse = notes;
    for (int i = 0; i < CELLS_PER_MEASURE; ++i)
        sparse.measures[0].cells[i].type = i % 2 ? CMD_NOTE_OFF : CMD_EMPTY;
    EXPECT_EQ(encodeSong(sparse).size(), 9u + 64u);
}

// The file written cell by cell, as the format describes it, for comparison with the encoder.
Bytes plainEncoding(const Song& song) {
    Bytes out = int32Bytes(static_cast<int32_t>(song.name.size() + 1));
    out.insert(out.end(), song.name.begin(), song.name.end());
    out.push_back(0);
    const Bytes count = int32Bytes(static_cast<int32_t>(song.measures.size()));
    out.insert(out.end(), count.begin(), count.end());
    for (const Measure& m : song.measures) {
        for (const Cell& c : m.cells) {
            out.push_back(c.type);
            if (c.type != CMD_EMPTY && c.type != CMD_NOTE_OFF) {
                out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(c.value)));
                out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(c.value) >> 8));
            }
        }
    }
    return out;
}

// Random cells of every type, with values and reserved bytes set in cells that store no value,
// and songs whose last cell has a value or has none.
TEST(PtfEncode, RandomSongsMatchTheCellByCellEncoding) {
    // The standard fixes the sequence of mt19937 for a given seed, so a round that fails will fail
    // again in the next run.
    std::mt19937 random(12);
    for (int round = 0; round < 300; ++round) {
        Song song;
        // Name lengths run from 0 to 6 and measure counts from 1 to 5, so the cells start at
        // different offsets from round to round.
        song.name = std::string(round % 7, static_cast<char>('a' + round % 26));
        song.measures.resize(1 + round % 5);
        // Mostly empty and note-off cells in some songs, mostly values in others.
        const unsigned sparse = round % 3;
        for (Measure& m : song.measures) {
            for (Cell& c : m.cells) {
                const uint32_t r = static_cast<uint32_t>(random());
                const unsigned kind = r % 4;
                const auto any = static_cast<uint8_t>(r >> 8);
                // With sparse 2, kinds 0 and 1 give an empty cell, 2 a note-off and 3 a random
                // type. With sparse 0 no kind is below it, so a quarter are note-offs and the rest
                // random. A random type may itself turn out to be empty or note-off.
                c.type = kind < sparse    ? uint8_t{CMD_EMPTY}
                         : kind == sparse ? uint8_t{CMD_NOTE_OFF}
                                          : any;
                c.reserved = static_cast<uint8_t>(r >> 16);
                c.value = static_cast<int16_t>(random());
            }
        }
        // Odd rounds fix the type of the last cell: round 5 ends with an empty cell, round 7 with
        // a note. Even rounds keep the random one.
        if (round % 2) song.measures.back().cells[63].type = round % 4 == 1 ? CMD_EMPTY : CMD_NOTE;
        ASSERT_EQ(encodeSong(song), plainEncoding(song)) << "round " << round;
    }
}

// The song is not passed to newSong, so it has no measures. The encoder writes that as a count of
// 0 and the file ends after 9 bytes.
TEST(PtfEncode, EmptyNameIsOneNulByte) {
    Song song;
    song.name = "";
    const Bytes bytes = encodeSong(song);
    EXPECT_EQ(bytes, concat({int32Bytes(1), {0}, int32Bytes(0)}));
}

// The length 5 covers "AB", a NUL, "C" and another NUL. A reader that went on right after the
// first NUL would take 43 00 01 00 as the measure count, which is 65603, and not the 1 that
// follows the field.
TEST(PtfDecode, NameStopsAtFirstNulAndWholeFieldIsConsumed) {
    const Bytes bytes = concat({int32Bytes(5),
                                {0x41, 0x42, 0x00, 0x43, 0x00},
                                int32Bytes(1),
                                {0x04, 0x26, 0x00},
                                Bytes(63, 0)});
    const Song song = decoded(bytes);
    EXPECT_EQ(song.name, "AB");
    ASSERT_EQ(song.measures.size(), 1u);
    EXPECT_EQ(song.measures[0].cells[0].type, CMD_NOTE);
    EXPECT_EQ(song.measures[0].cells[0].value, 38);
}

TEST(PtfDecode, NameFieldWithoutNulIsTakenWhole) {
    const Bytes bytes = concat({int32Bytes(3), {'a', 'b', 'c'}, int32Bytes(0)});
    EXPECT_EQ(decoded(bytes).name, "abc");
}

// `count` reports what the file says, 0, while the song gets one measure to work on. The three
// measures it held before must be gone.
TEST(PtfDecode, ZeroMeasuresGivesOneEmptyMeasure) {
    Song song = distinctiveSong();
    const Bytes bytes = concat({int32Bytes(4), {'Z', 'i', 'p', 0}, int32Bytes(0)});
    std::string reason;
    int32_t count = -1;
    ASSERT_TRUE(decodeSong(bytes.data(), bytes.size(), song, reason, &count)) << reason;
    EXPECT_EQ(count, 0);
    EXPECT_EQ(song.name, "Zip");
    ASSERT_EQ(song.measures.size(), 1u);
    for (const Cell& c : song.measures[0].cells)
        EXPECT_EQ(c.type, CMD_EMPTY);
}

TEST(PtfDecode, ReplacesMeasuresButNotPlayingParameters) {
    Song song = distinctiveSong();
    // More measures than the file has, so the decode must shrink the list from 10 to 3 and not
    // just overwrite its start.
    song.measures.resize(10);
    Song three;
    three.name = "three";
    three.measures.resize(3);
    three.measures[2].at(1, 1) = {CMD_DRUM, 0, 2};

    const Bytes bytes = encodeSong(three);
    std::string reason;
    ASSERT_TRUE(decodeSong(bytes.data(), bytes.size(), song, reason));
    expectSameContent(song, three);
    EXPECT_EQ(song.tempo, 61);
    EXPECT_EQ(song.swing, 12);
    EXPECT_EQ(song.voices[2].volume, 44);
}

// An empty or note-off cell carries no value in the file; the reader keeps what the same cell of
// the previous measure held, as the editor always has.
TEST(PtfDecode, WorkingMeasureCarriesValuesIntoEmptyCells) {
    // Both measures are 64 cells: a note of 38 and 63 empty cells, then a note-off and 63 empty
    // cells. The note-off's 38 can only come from the first measure.
    const Bytes bytes = concat({int32Bytes(1),
                                {0},
                                int32Bytes(2),
                                {0x04, 0x26, 0x00},
                                Bytes(63, 0),
                                {0x05},
                                Bytes(63, 0)});
    const Song song = decoded(bytes);
    ASSERT_EQ(song.measures.size(), 2u);
    EXPECT_EQ(song.measures[1].cells[0].type, CMD_NOTE_OFF);
    EXPECT_EQ(song.measures[1].cells[0].value, 38);
}

TEST(PtfRoundTrip, EveryTypeCodeAndValueAndALongName) {
    Song song;
    song.name = std::string(40, 'x');
    song.name[0] = 'K';
    song.name[39] = '!';
    song.measures.resize(5);
    int code = 0;
    for (Measure& m : song.measures) {
        for (Cell& c : m.cells) {
            c.type = static_cast<uint8_t>(code % 256);
            // 5 measures hold 320 cells, so the codes 0 to 319 cover all 256 types and then repeat
            // 0 to 63. Multiplying by 257 changes both bytes of the value from cell to cell: code
            // 0 gives -32768, code 1 gives -32511 and code 255 gives 32767. From 256 on the cast
            // wraps round.
            c.value = static_cast<int16_t>(code * 257 - 32768);
            ++code;
        }
    }
    song.measures[4].cells[63].value = 32767;

    const Bytes bytes = encodeSong(song);
    // 40 characters and the NUL. The length fits in its lowest byte, which comes first in the
    // file.
    EXPECT_EQ(bytes[0], 41);
    Song back = decoded(bytes);
    expectSameContent(back, song);
    // Empty and note-off cells may have come back with other values, but as those are not written
    // the bytes must be identical.
    EXPECT_EQ(encodeSong(back), bytes);
}

TEST(PtfDecode, MalformedFilesAreRefusedAndLeaveTheSongAlone) {
    const Bytes name = concat({int32Bytes(2), {'A', 0}});
    // 64 records of 3 bytes, 192 in all. That is well above the 64 bytes a measure needs at least,
    // so a cut version gets past the check on the count and fails while its cells are read.
    const Bytes oneMeasureOfNotes = [] {
        Bytes m;
        for (int i = 0; i < CELLS_PER_MEASURE; ++i)
            m.insert(m.end(), {0x04, 0x20, 0x00});
        return m;
    }();
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reasonPart;
    };
    // The count is checked against one byte per cell: 2 measures need 128 bytes, and 127 are
    // refused before any cell is read. The huge count gets the same reason, so this check comes
    // before the one on the maximum. In the last case 292 bytes pass it, and the 100 left for the
    // second measure end after 33 whole cells and one byte.
    const Case cases[] = {
        {"empty file", {}, "name length"},
        {"three bytes", {1, 0, 0}, "name length"},
        {"zero name length", concat({int32Bytes(0), int32Bytes(0), Bytes(64, 0)}), "not positive"},
        {"negative name length", concat({int32Bytes(-5), Bytes(80, 0)}), "not positive"},
        {"huge name length", concat({int32Bytes(INT32_MAX), Bytes(80, 0)}), "longer than"},
        {"name one byte past the end", concat({int32Bytes(5), {'a', 'b', 'c', 0}}), "longer than"},
        {"no measure count", name, "measure count"},
        {"partial measure count", concat({name, {1, 0}}), "measure count"},
        {"negative measure count", concat({name, int32Bytes(-1), Bytes(64, 0)}), "negative"},
        {"count beyond the bytes", concat({name, int32Bytes(2), Bytes(127, 0)}), "needs at least"},
        {"huge count", concat({name, int32Bytes(INT32_MAX), Bytes(256, 0)}), "needs at least"},
        {"ends inside a measure of notes",
         concat(
             {name, int32Bytes(1), Bytes(oneMeasureOfNotes.begin(), oneMeasureOfNotes.end() - 3)}),
         "ends inside measure 1 of 1"},
        {"ends inside the last value",
         concat(
             {name, int32Bytes(1), Bytes(oneMeasureOfNotes.begin(), oneMeasureOfNotes.end() - 1)}),
         "ends inside measure 1 of 1"},
        {"ends inside the second measure",
         concat({name, int32Bytes(2), oneMeasureOfNotes,
                 Bytes(oneMeasureOfNotes.begin(), oneMeasureOfNotes.begin() + 100)}),
         "ends inside measure 2 of 2"},
    };
    for (const Case& c : cases) {
        Song song = distinctiveSong();
        std::string reason;
        // A refused file must leave the count as it was too, hence a start value that none of the
        // cases contains.
        int32_t count = 1234;
        EXPECT_FALSE(decodeSong(c.bytes.data(), c.bytes.size(), song, reason, &count)) << c.what;
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << c.what << ": " << reason;
        EXPECT_EQ(count, 1234) << c.what;
        expectSameEverything(song, distinctiveSong());
    }
}

TEST(PtfDecode, EveryTruncationOfAValidFileIsRefused) {
    Song source = distinctiveSong();
    // Makes the source differ from the song decoded into. Were they equal, a decoder that wrote
    // its measures into the song before failing would go unnoticed.
    source.measures[2].at(0, 0) = {CMD_NOTE, 0, 12};
    const Bytes bytes = encodeSong(source);
    for (size_t len = 0; len < bytes.size(); ++len) {
        Song song = distinctiveSong();
        std::string reason;
        EXPECT_FALSE(decodeSong(bytes.data(), len, song, reason)) << "length " << len;
        EXPECT_FALSE(reason.empty());
        expectSameEverything(song, distinctiveSong());
    }
}

TEST(PtfDecode, BytesAfterTheLastMeasureAreIgnored) {
    Song song;
    newSong(song);
    Bytes bytes = encodeSong(song);
    // 4 is a type that needs a value after it, so a reader that went on past the last measure
    // would run out of bytes.
    bytes.push_back(0x04);
    int32_t count = 0;
    EXPECT_EQ(decoded(bytes, &count).measures.size(), 1u);
    EXPECT_EQ(count, 1);
}

// Gives each test a temporary folder of its own, with helpers that read and write raw bytes
// without going through the code under test.
class PtfFiles : public ::testing::Test {
  protected:
    std::string path(const char* name) const { return (dir / name).string(); }

    // A file that cannot be opened reads as no bytes. The stream buffer iterator skips no white
    // space, which a formatted read would.
    static Bytes readFile(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static void writeFile(const std::string& p, const Bytes& b) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Lists the whole folder, so a test also sees a temporary file that a save left behind.
    // Sorted, because the directory iterator promises no order.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Must stay above `dir`, which is initialised from it: members are built in the order they are
    // declared.
    TempFolder temp{"kopa-ptf"};
    const fs::path dir = temp.path();
};

TEST_F(PtfFiles, SaveThenLoadPrintsTheConsoleLine) {
    Song song = distinctiveSong();
    std::string reason;
    ASSERT_TRUE(saveSong(path("a.ptf"), song, reason)) << reason;
    EXPECT_EQ(readFile(path("a.ptf")), encodeSong(song));
    EXPECT_EQ(entries(), std::vector<std::string>{"a.ptf"});

    Song back;
    ::testing::internal::CaptureStdout();
    // The result is kept and asserted after the capture has ended. An ASSERT that returned in
    // between would leave stdout captured.
    const bool ok = loadSong(back, path("a.ptf"), reason);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Keep me : 3 measures loaded ...\n");
    ASSERT_TRUE(ok) << reason;
    expectSameContent(back, song);
}

TEST_F(PtfFiles, ConsoleLineCountsTheMeasuresAsStored) {
    struct Case {
        Bytes bytes;
        const char* line;
    };
    Song one;
    newSong(one);
    // The line gives the count in the file, so 0 is printed although the loaded song has one
    // measure. Only a count of 1 takes the singular, and an empty name leaves the space at the
    // start.
    const Case cases[] = {
        {encodeSong(one), "TheSong : 1 measure loaded ...\n"},
        {concat({int32Bytes(1), {0}, int32Bytes(0)}), " : 0 measures loaded ...\n"},
    };
    for (const Case& c : cases) {
        writeFile(path("c.ptf"), c.bytes);
        Song song;
        std::string reason;
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(loadSong(song, path("c.ptf"), reason)) << reason;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    }
}

TEST_F(PtfFiles, LoadFailuresGiveAReasonAndChangeNothing) {
    // Claims a name of 8 bytes and has one.
    writeFile(path("short.ptf"), {8, 0, 0, 0, 'T'});
    fs::create_directory(path("folder.ptf"));
    // Sparse, so the test does not write 20 MB.
    writeFile(path("big.ptf"), {});
    // truncate also lengthens a file, here to one byte above the limit.
    ASSERT_EQ(::truncate(path("big.ptf").c_str(), MAX_SONG_FILE_BYTES + 1), 0);
    // Nobody writes to it: an open that waited would hang the test.
    ASSERT_EQ(::mkfifo(path("pipe.ptf").c_str(), 0600), 0);
    struct Case {
        std::string file;
        const char* reason;
    };
    const Case cases[] = {
        {path("missing.ptf"), "No such file or directory"},
        {path("folder.ptf"), "is a folder"},
        {path("short.ptf"), "longer than the rest of the file"},
        {path("big.ptf"), "too large"},
        {path("pipe.ptf"), "is not a regular file"},
        {"/dev/null", "is not a regular file"},
        // A read of /proc/kmsg waits for the next kernel message: the editor would freeze.
        {"/proc/kmsg", "is a file of the kernel's (/proc, /sys), not a song"},
        {"/proc/self/stat", "is a file of the kernel's (/proc, /sys), not a song"},
        {"/sys/kernel/uevent_seqnum", "is a file of the kernel's (/proc, /sys), not a song"},
    };
    for (const Case& c : cases) {
        // The kernel's files are there to be read where this runs as root in a full system.
        if (c.file.rfind("/proc/", 0) == 0 || c.file.rfind("/sys/", 0) == 0)
            if (::access(c.file.c_str(), R_OK) != 0) continue;
        Song song = distinctiveSong();
        std::string reason;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(loadSong(song, c.file, reason)) << c.file;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.file;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.file << ": " << reason;
        expectSameEverything(song, distinctiveSong());
    }
}

// The name goes to a terminal: it must not be able to drive it.
TEST_F(PtfFiles, ConsoleLineShowsControlCharactersAsQuestionMarks) {
    Song song;
    newSong(song);
    // The literal is split because a hex escape takes as many hex digits as follow: "\x07b" would
    // be the single character 0x7B. The escape, the bell and the newline must each show as one
    // question mark, while the printable "]0;" stays.
    song.name = "a\x1b]0;owned\x07"
                "b\ncd";
    std::string reason;
    ASSERT_TRUE(saveSong(path("c.ptf"), song, reason)) << reason;
    Song back;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(loadSong(back, path("c.ptf"), reason)) << reason;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "a?]0;owned?b?cd : 1 measure loaded ...\n");
    EXPECT_EQ(back.name, song.name) << "the song keeps its name as written";
}

// One size rule on both sides: what saveSong writes, loadSong reads, and a song or file above
// MAX_MEASURES is refused by both.
TEST_F(PtfFiles, AtMostMaxMeasuresInAFileOrASave) {
    Song song;
    newSong(song);
    song.measures.resize(MAX_MEASURES);
    std::string reason;
    ASSERT_TRUE(saveSong(path("max.ptf"), song, reason)) << reason;
    Song back;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(loadSong(back, path("max.ptf"), reason)) << reason;
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(measureCount(back), MAX_MEASURES);

    // One measure over the limit. The save must be refused before a file appears under the target
    // name.
    song.measures.emplace_back();
    EXPECT_FALSE(saveSong(path("over.ptf"), song, reason));
    EXPECT_EQ(reason, "the song has 100000 measures, more than the 99999 a song may have");
    EXPECT_FALSE(fs::exists(path("over.ptf")));

    // A file of 100000 empty measures: small enough, but it claims too many.
    writeFile(path("over.ptf"), concat({int32Bytes(1),
                                        {0},
                                        int32Bytes(MAX_MEASURES + 1),
                                        Bytes(size_t{MAX_MEASURES + 1} * CELLS_PER_MEASURE, 0)}));
    // At one byte per cell the file is about 6.4 MB, below the size cap, and holds all the cells
    // it claims. So neither of those checks can refuse it, only the limit on the count.
    Song kept = distinctiveSong();
    EXPECT_FALSE(loadSong(kept, path("over.ptf"), reason));
    EXPECT_EQ(reason, "measure count 100000 is more than the 99999 a song may have");
    expectSameEverything(kept, distinctiveSong());

    // The file-size cap follows from the rule, and the name has a bound of its own.
    EXPECT_EQ(MAX_SONG_FILE_BYTES, 8u + MAX_NAME_FIELD + 99999u * 64 * 3);
    Song name;
    newSong(name);
    // MAX_NAME_FIELD includes the NUL, so a name of that many characters is one too long, and
    // taking one off brings it exactly to the limit.
    name.name.assign(MAX_NAME_FIELD, 'n');
    EXPECT_FALSE(saveSong(path("long.ptf"), name, reason));
    EXPECT_EQ(reason, "the song's name is longer than 1048575 bytes");
    name.name.pop_back();
    EXPECT_TRUE(saveSong(path("long.ptf"), name, reason)) << reason;
}

TEST_F(PtfFiles, SaveReplacesAnExistingFile) {
    // Longer than the 80 bytes of the new song, so a save that wrote over the start would leave a
    // tail of 0xAB.
    writeFile(path("s.ptf"), Bytes(500, 0xAB));
    Song song;
    newSong(song);
    std::string reason;
    ASSERT_TRUE(saveSong(path("s.ptf"), song, reason)) << reason;
    EXPECT_EQ(readFile(path("s.ptf")), encodeSong(song));
    EXPECT_EQ(entries(), std::vector<std::string>{"s.ptf"});
}

TEST_F(PtfFiles, SaveOntoAFolderFails) {
    fs::create_directory(path("d.ptf"));
    Song song;
    newSong(song);
    std::string reason;
    EXPECT_FALSE(saveSong(path("d.ptf"), song, reason));
    EXPECT_EQ(reason, "is a folder");
    EXPECT_TRUE(fs::is_directory(path("d.ptf")));
}

TEST_F(PtfFiles, SaveInAnUnwritableFolderKeepsTheOldFile) {
    const Bytes old = {1, 2, 3, 4, 5};
    writeFile(path("old.ptf"), old);
    // Writable by anybody: it is the folder that stops the save.
    ASSERT_EQ(::chmod(path("old.ptf").c_str(), 0666), 0);
    // Without write permission on the folder no entry can be added or replaced there. The old file
    // could still be opened for writing, so this fails if saveSong writes straight into it.
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    const std::string target = path("old.ptf");
    EXPECT_EXIT(saveAsNobody(target), ::testing::ExitedWithCode(0), "Permission denied");
    EXPECT_EQ(readFile(target), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"old.ptf"});
}

TEST_F(PtfFiles, SaveThatFailsWhileWritingKeepsTheOldFile) {
    const Bytes old = {9, 8, 7};
    writeFile(path("old.ptf"), old);
    const std::string target = path("old.ptf");
    // The limit and the ignored signal belong to the child process and end with it. The parent
    // then checks that the old bytes are intact and that no half-written file is left.
    EXPECT_EXIT(saveUnderSizeLimit(target), ::testing::ExitedWithCode(0), "File too large");
    EXPECT_EQ(readFile(target), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"old.ptf"});
}
