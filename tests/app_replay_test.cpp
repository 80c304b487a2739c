// Whole sessions through `kopa-cli replay`: the real application on the scripted display and the
// offline audio device, judged by the files it saves, the samples it plays and the last frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/render.h"
#include "gfx/tracker_view.h"
#include "song/ptf.h"
#include "support/png_frame.h"
#include "support/screen_grid.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string CLI = KOPA_BINARY_DIR "/tools/kopa-cli";

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> readBytes(const fs::path& path) {
    const std::string text = readText(path);
    return {text.begin(), text.end()};
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Each test works in a folder of its own, which is also the replay's working directory, so the
// file dialogs open there.
class ReplayTest : public testing::Test {
  protected:
    Outcome replay(const std::string& script, const std::string& options = "") {
        std::ofstream(folder / "session.txt") << script;
        const std::string command = "cd '" + folder.string() + "' && '" + CLI +
                                    "' replay session.txt " + options + " >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        Outcome outcome;
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.out = readText(folder / "out.txt");
        outcome.err = readText(folder / "err.txt");
        return outcome;
    }

    void writeSong(const std::string& name, const Song& song) {
        const std::vector<uint8_t> bytes = encodeSong(song);
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    ScreenGrid frame(const std::string& name) {
        std::string reason;
        png = readPngFrame((folder / name).string(), reason);
        if (!png) {
            ADD_FAILURE() << "cannot read " << name << ": " << reason;
            png = makeFrameBuffer();
        }
        return ScreenGrid(*png, palette);
    }

    TempFolder temp{"kopa-replay-test"};
    const fs::path folder = temp.path();
    Palette palette = makePalette();
    std::unique_ptr<FrameBuffer> png;
};

// Types text into the name prompt or a file dialog: capitals with Shift held.
std::string typed(const std::string& text) {
    std::string script;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            script += "down 16\npress " + std::to_string(int(c)) + "\nup 16\n";
        else if (c >= 'a' && c <= 'z')
            script += "press " + std::to_string(c - 'a' + 'A') + "\n";
        else
            script += "press " + std::to_string(int(c)) + "\n";
    }
    return script;
}

std::string repeated(const std::string& line, int times) {
    std::string script;
    for (int i = 0; i < times; ++i)
        script += line;
    return script;
}

// What the tracker view shows for a voice: the sixteen cells from text column 10.
std::string voiceRowText(const Measure& measure, int voice) {
    std::string text;
    for (int s = 0; s < STEP_COUNT; ++s)
        text += cellLook(measure.at(voice, s), s).text;
    return text;
}

TEST_F(ReplayTest, AnEditingSessionSavesTheSongAndLoadsItBack) {
    const std::string script = "# a melody, a volume and a tempo\n"
                               "press E\npress R\npress T\npress Y\npress U\n"
                               "press V\npress 52\npress 48\n"
                               "press M\npress 54\npress 48\n"
                               "# two empty measures; a drum in the middle one, then delete it\n"
                               "press Insert\npress Insert\npress PageDown\npress 49\n"
                               "press Delete\npress Y\n"
                               "# voice 1 copied into voice 2\n"
                               "press PageUp\ndown Shift\npress F5\nup Shift\npress Down\n"
                               "press F7\n"
                               "# the name\n"
                               "press F3\n" +
                               repeated("press Backspace\n", 7) + typed("Tune") +
                               "press Enter\n"
                               "# save, start afresh, load it back\n"
                               "press S\n" +
                               typed("tune") + "press Enter\n" + "press N\npress Y\n" +
                               "press L\npress Enter\n"; // the load dialog proposes the saved file
    const Outcome run = replay(script, "--frame last.png --save again.ptf");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("cannot"), std::string::npos) << run.err;

    Song expected;
    expected.name = "Tune";
    expected.measures.assign(2, Measure{});
    Measure& m = expected.measures[0];
    const int16_t notes[] = {36, 38, 40, 41, 43};
    for (int v = 0; v < 2; ++v) {
        for (int s = 0; s < 5; ++s)
            m.at(v, s) = Cell{CMD_NOTE, 0, notes[s]};
        m.at(v, 5) = Cell{CMD_VOLUME, 0, 40};
        m.at(v, 6) = Cell{CMD_TEMPO, 0, 60};
    }
    EXPECT_EQ(readBytes(folder / "tune.ptf"), encodeSong(expected));
    EXPECT_EQ(readBytes(folder / "again.ptf"), encodeSong(expected));
    EXPECT_NE(run.err.find("Tune : 2 measures loaded ...\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "the standard output may carry data";

    const ScreenGrid screen = frame("last.png");
    EXPECT_TRUE(showsText(screen, 1, 1, "Tune    ", 11, 1)) << screen.dump();
    EXPECT_TRUE(showsText(screen, 1, 47, "0001", 14, 6));
    EXPECT_TRUE(showsText(screen, 1, 54, "0002", 14, 6));
    EXPECT_EQ(screen.text(6, 10, 48), voiceRowText(m, 0)) << screen.dump();
    EXPECT_EQ(screen.text(8, 10, 48), voiceRowText(m, 1));
    EXPECT_EQ(screen.text(10, 10, 48), voiceRowText(m, 2));
    EXPECT_EQ(screen.cellAt(6, 10).bg, 8) << "the load put the cursor on the first cell";
    EXPECT_TRUE(showsText(screen, 23, 50, " v40 ", 12, 0));
    EXPECT_TRUE(showsText(screen, 23, 54, " m60 ", 12, 0));
}

// The blocks playing the song from its first measure sends out: each measure rendered whole at
// gain 1.0 with the parameters carried on, then silence.
std::vector<uint8_t> playedSamples(Song song, int fromMeasure, size_t length) {
    RenderState state;
    resolveState(song, fromMeasure - 1);
    std::vector<uint8_t> samples;
    for (int m = fromMeasure; m < measureCount(song) && samples.size() < length; ++m) {
        renderMeasure(state, song, &song.measures[m]);
        samples.insert(samples.end(), state.mixBuffer.get(),
                       state.mixBuffer.get() + state.samplesLeft);
    }
    samples.resize(length, CENTRE_LEVEL);
    return samples;
}

TEST_F(ReplayTest, PlayingTheSongCapturesItsSamplesAndTheCursorFollows) {
    Song song;
    song.measures.assign(2, Measure{});
    song.measures[0].at(0, 0) = Cell{CMD_NOTE, 0, 36};
    song.measures[0].at(1, 4) = Cell{CMD_DRUM, 0, 1};
    song.measures[1].at(2, 0) = Cell{CMD_NOTE, 0, 43};
    song.measures[1].at(2, 2) = Cell{CMD_TEMPO, 0, 50};
    const std::string editing = "press E\npress Insert\npress Down\npress Right\npress Right\n"
                                "press Right\npress 49\npress PageDown\npress Down\npress Home\n"
                                "press U\npress Right\npress M\npress 53\npress 48\n"
                                "press Home\npress PageUp\n";
    const struct {
        const char* wait;
        size_t samples;
        const char* measureShown;
    } cases[] = {
        {"1", SAMPLE_RATE, "0001"},           // inside measure 0 (35744 samples at tempo 37)
        {"2.5", SAMPLE_RATE * 5 / 2, "0002"}, // inside measure 1
        {"0.02", SAMPLE_RATE / 50, "0001"},   // a fraction of a chunk
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        const Outcome run = replay(editing + "press F2\nwait " + c.wait + "\n",
                                   "--frame last.png --audio played.raw --save song.ptf");
        ASSERT_EQ(run.status, 0) << run.err;
        song.name = "TheSong";
        ASSERT_EQ(readBytes(folder / "song.ptf"), encodeSong(song)) << "the keys built the song";
        EXPECT_EQ(readBytes(folder / "played.raw"), playedSamples(song, 0, c.samples));
        const ScreenGrid screen = frame("last.png");
        EXPECT_TRUE(showsText(screen, 1, 47, c.measureShown, 14, 6)) << screen.dump();
    }
}

TEST_F(ReplayTest, AudioTimeAdvancesOnlyInWait) {
    const Outcome run = replay("press E\npress F2\npress R\npress T\n", "--audio played.raw");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readBytes(folder / "played.raw").empty());
}

TEST_F(ReplayTest, LiveKeysPlayButNeverMoveTheCursor) {
    const std::string script = "press Insert\npress Right\npress Right\npress Right\npress Down\n"
                               "press F4\npress E\nwait 0.5\npress 49\npress R\nwait 0.5\n";
    const Outcome run = replay(script, "--frame last.png --save song.ptf --audio played.raw");
    ASSERT_EQ(run.status, 0) << run.err;
    Song unchanged;
    unchanged.measures.assign(2, Measure{});
    EXPECT_EQ(readBytes(folder / "song.ptf"), encodeSong(unchanged));

    // The first key's sound: the scratch song's measure 1, with measure 0's settings.
    Song scratch;
    scratch.measures.assign(2, Measure{});
    const int32_t waveforms[] = {1, 1, 0, 2}, volumes[] = {25, 25, 25, 50};
    for (int v = 0; v < 4; ++v) {
        scratch.measures[0].at(v, 0) = Cell{CMD_TEMPO, 0, 37};
        scratch.measures[0].at(v, 1) = Cell{CMD_VOLUME, 0, int16_t(volumes[v])};
        scratch.measures[0].at(v, 2) = Cell{CMD_WAVEFORM, 0, int16_t(waveforms[v])};
        scratch.measures[0].at(v, 3) = Cell{CMD_DECAY, 0, 0};
        scratch.measures[0].at(v, 4) = Cell{CMD_SWING, 0, 0};
    }
    scratch.measures[1].at(1, 0) = Cell{CMD_NOTE, 0, 36};
    scratch.measures[1].at(1, 8) = Cell{CMD_NOTE_OFF, 0, 0};
    const std::vector<uint8_t> played = readBytes(folder / "played.raw");
    // Two waits of half a second.
    constexpr size_t HALF = SAMPLE_RATE / 2;
    ASSERT_EQ(played.size(), 2 * HALF);
    const std::vector<uint8_t> first = playedSamples(scratch, 1, HALF);
    EXPECT_EQ(std::vector<uint8_t>(played.begin(), played.begin() + HALF), first);
    EXPECT_NE(std::vector<uint8_t>(played.begin() + HALF, played.end()), first)
        << "the later keys cut the first one off";

    const ScreenGrid screen = frame("last.png");
    EXPECT_TRUE(showsText(screen, 1, 47, "0001", 14, 6)) << screen.dump();
    EXPECT_EQ(screen.cellAt(8, 10 + 3 * 3).bg, 8) << "cursor on voice 2, step 3";
    EXPECT_TRUE(showsText(screen, 10, 13, "Live JAMM mode", 15, 1));
}

// --- what playing shows and sounds ---

// A measure's block as the reference renderer makes it: its length and where each voice's
// steps start.
struct ReferenceBlock {
    int32_t length;
    int32_t starts[VOICE_COUNT][STEP_COUNT + 1];
};

std::vector<ReferenceBlock> referenceBlocks(Song song, const std::vector<int>& measures,
                                            int resolvedAt) {
    RenderState state;
    resolveState(song, resolvedAt);
    std::vector<ReferenceBlock> blocks;
    for (int m : measures) {
        renderMeasure(state, song, &song.measures[m]);
        ReferenceBlock block{state.samplesLeft, {}};
        std::copy(&state.stepStarts[0][0], &state.stepStarts[0][0] + sizeof block.starts / 4,
                  &block.starts[0][0]);
        blocks.push_back(block);
    }
    return blocks;
}

// Measure 0: voice 0 on tempo 80 and the others on 60 from step 3 (tempo cells in two voices);
// measure 1: swing 5 and a delayed note; measure 2: a note in every voice.
Song playheadSong() {
    Song song;
    song.measures.assign(3, Measure{});
    song.measures[0].at(0, 3) = Cell{CMD_TEMPO, 0, 80};
    song.measures[0].at(3, 3) = Cell{CMD_TEMPO, 0, 60};
    song.measures[0].at(1, 0) = Cell{CMD_NOTE, 0, 40};
    song.measures[1].at(0, 0) = Cell{CMD_TEMPO, 0, 37};
    song.measures[1].at(2, 1) = Cell{CMD_SWING, 0, 5};
    song.measures[1].at(1, 6) = Cell{CMD_NOTE_DELAYED, 0, 45};
    for (int v = 0; v < VOICE_COUNT; ++v)
        song.measures[2].at(v, 2 * v) = Cell{CMD_NOTE, 0, int16_t(36 + v)};
    return song;
}

// The marks under the voice rows and the playing time, checked against the step each voice is
// at in the block holding sample `samples` - 1 of playing `measures` (the latest one heard).
void expectPlayhead(const ScreenGrid& screen, const std::vector<ReferenceBlock>& blocks,
                    const std::vector<int>& measures, int64_t samples, int shownMeasure) {
    int64_t at = samples - 1;
    size_t b = 0;
    while (b < blocks.size() && at >= blocks[b].length)
        at -= blocks[b++].length;
    const bool heard = b < blocks.size();
    for (int v = 0; v < VOICE_COUNT; ++v) {
        int step = -1;
        if (heard && measures[b] == shownMeasure)
            for (int s = 0; s < STEP_COUNT; ++s)
                if (at >= blocks[b].starts[v][s] && at < blocks[b].starts[v][s + 1]) step = s;
        for (int column = 1; column < 59; ++column) {
            const int columnStep = column >= 10 && column < 58 ? (column - 10) / 3 : -1;
            EXPECT_EQ(screen.cellAt(7 + 2 * v, column).bg, columnStep == step && step >= 0 ? 15 : 2)
                << "voice " << v << " column " << column << " (step " << step << ")";
        }
    }
    if (heard) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d", measures[b] + 1);
        EXPECT_TRUE(showsText(screen, 24, 61, std::string("PLAY ") + number, 15, 1))
            << screen.dump();
        const int64_t tenths = samples / 2205;
        char time[16];
        std::snprintf(time, sizeof time, "%02d", int(tenths / 600));
        EXPECT_TRUE(showsText(screen, 24, 71, time, 15, 1)); // the ":" is not the font's
        std::snprintf(time, sizeof time, "%02d.%d", int(tenths / 10 % 60), int(tenths % 10));
        EXPECT_TRUE(showsText(screen, 24, 74, time, 15, 1));
    } else {
        EXPECT_EQ(screen.text(24, 60, 20), std::string(20, ' ')) << "nothing plays";
    }
}

TEST_F(ReplayTest, PlayheadMarksTheStepEachVoiceIsHeardAt) {
    const Song song = playheadSong();
    writeSong("song.ptf", song);
    const std::vector<int> measures = {0, 1, 2};
    const std::vector<ReferenceBlock> blocks = referenceBlocks(song, measures, -1);
    ASSERT_LT(blocks[0].starts[0][STEP_COUNT], blocks[0].length) << "voice 0's steps end early";
    const int64_t first = blocks[0].length, second = first + blocks[1].length;
    const int64_t total = second + blocks[2].length;
    const struct {
        const char* what;
        int64_t samples;
    } cases[] = {
        {"step 0", 1000},
        {"voices apart after the tempo cells", 3 * 2234 + 5 * 1033 + 17},
        {"voice 0 past its sixteen steps", blocks[0].starts[0][STEP_COUNT] + 300},
        {"the first swung step", first + 2000},
        {"the delayed note's step", first + blocks[1].starts[1][6] + 100},
        {"the last measure", second + 9000},
        {"the end of the song", total + 2205},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wait = std::to_string(double(c.samples) / SAMPLE_RATE);
        ASSERT_EQ(std::llround(std::stod(wait) * SAMPLE_RATE), c.samples) << "wait " << wait;
        const Outcome run =
            replay("press F2\nwait " + wait + "\n", "--load song.ptf --frame last.png");
        ASSERT_EQ(run.status, 0) << run.err;
        const ScreenGrid screen = frame("last.png");
        const int shown = c.samples < first ? 0 : c.samples < second ? 1 : 2;
        EXPECT_TRUE(showsText(screen, 1, 47, "000" + std::to_string(shown + 1), 14, 6));
        expectPlayhead(screen, blocks, measures, c.samples, shown);
    }
}

TEST_F(ReplayTest, WithFollowingOffTheCursorStaysAndMarksShowOnlyOnThePlayingMeasure) {
    const Song song = playheadSong();
    writeSong("song.ptf", song);
    const std::vector<int> measures = {0, 1, 2};
    const std::vector<ReferenceBlock> blocks = referenceBlocks(song, measures, -1);
    const int64_t first = blocks[0].length, second = first + blocks[1].length;
    const struct {
        int64_t samples;
        bool marked;
    } cases[] = {{5000, false}, {first + 4000, false}, {second + 4000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        const std::string wait = std::to_string(double(c.samples) / SAMPLE_RATE);
        const Outcome run = replay("press ScrollLock\npress F2\npress PageDown\npress PageDown\n"
                                   "press Down\nwait " +
                                       wait + "\n",
                                   "--load song.ptf --frame last.png");
        ASSERT_EQ(run.status, 0) << run.err;
        const ScreenGrid screen = frame("last.png");
        EXPECT_TRUE(showsText(screen, 1, 47, "0003", 14, 6)) << "the cursor stays on measure 3";
        EXPECT_EQ(screen.cellAt(8, 10).bg, 8) << "on voice 2, step 0";
        expectPlayhead(screen, blocks, measures, c.samples, 2);
        int marks = 0;
        for (int v = 0; v < VOICE_COUNT; ++v)
            for (int column = 10; column < 58; ++column)
                marks += screen.cellAt(7 + 2 * v, column).bg == 15;
        EXPECT_EQ(marks > 0, c.marked);
    }
}

// What live mode plays for a key at the start of the song: the scratch song's measure 1, with
// the default settings in its measure 0.
std::vector<uint8_t> liveSamples(int voice, CommandType type, int16_t value, size_t length,
                                 int16_t tempo = DEFAULT_TEMPO) {
    Song scratch;
    scratch.measures.assign(2, Measure{});
    for (int v = 0; v < VOICE_COUNT; ++v) {
        scratch.measures[0].at(v, 0) = Cell{CMD_TEMPO, 0, tempo};
        scratch.measures[0].at(v, 1) = Cell{CMD_VOLUME, 0, int16_t(DEFAULT_VOLUME[v])};
        scratch.measures[0].at(v, 2) = Cell{CMD_WAVEFORM, 0, int16_t(DEFAULT_WAVEFORM[v])};
        scratch.measures[0].at(v, 3) = Cell{CMD_DECAY, 0, 0};
        scratch.measures[0].at(v, 4) = Cell{CMD_SWING, 0, 0};
    }
    scratch.measures[1].at(voice, 0) = Cell{type, 0, value};
    scratch.measures[1].at(voice, 8) = Cell{CMD_NOTE_OFF, 0, 0};
    return playedSamples(scratch, 1, length);
}

TEST_F(ReplayTest, TypedNotesSoundAsLiveModeAndOverAPlayingSong) {
    // Each key with nothing playing: its live sound until the next key cuts it off.
    Outcome run = replay("press Down\npress E\nwait 0.3\ndown Shift\npress T\nup Shift\nwait 0.3\n"
                         "press 49\nwait 0.3\n",
                         "--audio typed.raw --save typed.ptf --frame typed.png");
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<uint8_t> expected = liveSamples(1, CMD_NOTE, 36, 6615);
    const std::vector<uint8_t> delayed = liveSamples(1, CMD_NOTE, 40, 6615);
    const std::vector<uint8_t> drum = liveSamples(1, CMD_DRUM, 1, 6615);
    expected.insert(expected.end(), delayed.begin(), delayed.end());
    expected.insert(expected.end(), drum.begin(), drum.end());
    EXPECT_EQ(readBytes(folder / "typed.raw"), expected);
    Song written;
    written.measures.assign(1, Measure{});
    written.measures[0].at(1, 0) = Cell{CMD_NOTE, 0, 36};
    written.measures[0].at(1, 1) = Cell{CMD_NOTE_DELAYED, 0, 40};
    written.measures[0].at(1, 2) = Cell{CMD_DRUM, 0, 1};
    EXPECT_EQ(readBytes(folder / "typed.ptf"), encodeSong(written));
    const ScreenGrid typed = frame("typed.png");
    EXPECT_EQ(typed.cellAt(8, 10 + 3 * 3).bg, 8) << "the cursor moved on as typing moves it";
    EXPECT_EQ(typed.text(24, 60, 20), std::string(20, ' ')) << "no playing time for notes";
    for (int column = 10; column < 58; ++column)
        EXPECT_EQ(typed.cellAt(9, column).bg, 2) << "no playhead for notes";

    // During the song: the song goes on, and the last of the three keys typed at once sounds
    // over it from that moment, added to it around 127 and held to 0..255. Its settings are
    // those at the end of the cursor measure (tempo 80); the cells land in the measure already
    // playing, so the song itself sounds as it was.
    const Song song = playheadSong();
    writeSong("song.ptf", song);
    run = replay("press F2\nwait 0.5\npress E\npress 49\npress R\nwait 1\n",
                 "--load song.ptf --audio during.raw");
    ASSERT_EQ(run.status, 0) << run.err;
    // A second and a half heard, the note keyed half a second in.
    constexpr size_t HEARD = SAMPLE_RATE * 3 / 2, KEYED = SAMPLE_RATE / 2;
    std::vector<uint8_t> over = playedSamples(song, 0, HEARD);
    const std::vector<uint8_t> note = liveSamples(0, CMD_NOTE, 38, HEARD - KEYED, 80);
    for (size_t i = 0; i < note.size(); ++i)
        over[KEYED + i] = uint8_t(std::clamp(over[KEYED + i] + note[i] - 127, 0, 255));
    EXPECT_EQ(readBytes(folder / "during.raw"), over);
}

// Laps of a loop as the engine plays them: each lap's measures in order from the state at the
// end of its `resolvedAt`, all rendered into the same buffers (a voice that ends a measure early
// mixes what its buffer kept from the measure before).
struct Lap {
    int resolvedAt;
    std::vector<int> measures;
};
std::vector<uint8_t> lapsOf(Song song, const std::vector<Lap>& laps) {
    RenderState state;
    std::vector<uint8_t> samples;
    for (const Lap& lap : laps) {
        resolveState(song, lap.resolvedAt);
        for (int m : lap.measures) {
            renderMeasure(state, song, &song.measures[m]);
            samples.insert(samples.end(), state.mixBuffer.get(),
                           state.mixBuffer.get() + state.samplesLeft);
        }
    }
    return samples;
}

TEST_F(ReplayTest, LoopKeysPlayTheMeasureOrTheSongAgain) {
    // The tempo and swing cells of the song would carry into a lap that did not start afresh.
    const Song song = playheadSong();
    writeSong("song.ptf", song);
    const struct {
        const char* key;
        std::vector<uint8_t> expected;
        const char* shown;
    } cases[] = {
        {"F1", lapsOf(song, {{0, {1}}, {0, {1}}}), "PLAY 0002"},
        {"F2", lapsOf(song, {{0, {1, 2}}, {-1, {0, 1, 2}}, {-1, {0, 1, 2}}}), "PLAY 0003"},
    };
    // The measure twice in a row, and the song twice after the rest of its first lap.
    const std::vector<uint8_t>& twice = cases[0].expected;
    EXPECT_TRUE(std::equal(twice.begin(), twice.begin() + twice.size() / 2,
                           twice.begin() + twice.size() / 2));
    const size_t lap = lapsOf(song, {{-1, {0, 1, 2}}}).size();
    const std::vector<uint8_t>& song2 = cases[1].expected;
    EXPECT_TRUE(std::equal(song2.end() - 2 * lap, song2.end() - lap, song2.end() - lap));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string wait = std::to_string(double(c.expected.size()) / SAMPLE_RATE);
        const Outcome run = replay("press PageDown\ndown Shift\npress " + std::string(c.key) +
                                       "\nup Shift\nwait " + wait + "\n",
                                   "--load song.ptf --audio played.raw --frame last.png");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> played = readBytes(folder / "played.raw");
        ASSERT_EQ(played.size(), c.expected.size());
        const auto differ = std::mismatch(played.begin(), played.end(), c.expected.begin());
        EXPECT_EQ(differ.first, played.end())
            << "first difference at sample " << differ.first - played.begin();
        EXPECT_TRUE(showsText(frame("last.png"), 24, 61, c.shown, 15, 1)) << "still playing";
    }
}

TEST_F(ReplayTest, LoadOptionStartsFromTheSong) {
    Song song;
    song.name = "Given";
    song.measures.assign(3, Measure{});
    song.measures[2].at(3, 15) = Cell{CMD_DRUM, 0, 2};
    {
        const std::vector<uint8_t> bytes = encodeSong(song);
        std::ofstream(folder / "given.ptf", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const Outcome run = replay("press Control\ndown Control\npress End\nup Control\npress 48\n",
                               "--load given.ptf --save out.ptf --frame last.png");
    ASSERT_EQ(run.status, 0) << run.err;
    // The drum at the song's last step goes on into a new measure.
    song.measures[2].at(0, 15) = Cell{CMD_DRUM, 0, 3};
    song.measures.emplace_back();
    EXPECT_EQ(readBytes(folder / "out.ptf"), encodeSong(song));
    EXPECT_NE(run.err.find("Given : 3 measures loaded ...\n"), std::string::npos) << run.err;
    EXPECT_TRUE(showsText(frame("last.png"), 1, 47, "0004 / 0004", 14, 6));
}

// Every message of the status line is also a console line, information as well as errors; in a
// replay they go to stderr after the program's name, as the standard output may carry data.
TEST_F(ReplayTest, EveryStatusMessageIsAConsoleLine) {
    const std::string script = "press Delete\n" +                                // refused
                               ("press S\n" + typed("tune") + "press Enter\n") + // saved
                               "down Control\npress Z\nup Control\n" +           // nothing to undo
                               "press E\npress L\npress Enter\n" +               // loaded
                               "down Control\npress Z\nup Control\n";            // undone
    const Outcome run = replay(script, "--save out.ptf");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string tune = (fs::canonical(folder) / "tune.ptf").string();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kopa-cli: the last measure cannot be deleted\n"
                       "kopa-cli: saved " +
                           tune +
                           "\n"
                           "kopa-cli: nothing to undo\n"
                           "TheSong : 1 measure loaded ...\n"
                           "kopa-cli: loaded " +
                           tune +
                           " (1 measure)\n"
                           "kopa-cli: undo: load\n"
                           "kopa-cli: saved out.ptf\n");
}

// The window program's start banners belong to it; a replay prints only what the session says.
TEST_F(ReplayTest, ConsoleShowsNoStartBanners) {
    const Outcome run = replay("");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST_F(ReplayTest, ABadLineNamesScriptAndLine) {
    const struct {
        const char* script;
        const char* line;
    } cases[] = {
        {"press 69\njump 3\n", "kopa-cli: session.txt:2: "},
        {"# only a comment\n\npress\n", "kopa-cli: session.txt:3: "},
        {"press 256\n", "kopa-cli: session.txt:1: "},
        // Codes that no key delivers, a digit key among them written as its old code.
        {"press E\npress 1\npress 01\n", "kopa-cli: session.txt:3: no key has the code 01\n"},
        {"press 200\n", "kopa-cli: session.txt:1: no key has the code 200\n"},
        {"\n\ndown 00\n", "kopa-cli: session.txt:3: no key has the code 00\n"},
        {"press 1x\n", "kopa-cli: session.txt:1: unknown key '1x'\n"},
        {"press -1\n", "kopa-cli: session.txt:1: "},
        {"press Fn\n", "kopa-cli: session.txt:1: "},
        {"down 16 17\n", "kopa-cli: session.txt:1: "},
        {"wait -1\n", "kopa-cli: session.txt:1: "},
        {"wait soon\n", "kopa-cli: session.txt:1: "},
        {"wait nan\n", "kopa-cli: session.txt:1: "},
        {"press E\nwait 1e9\n", "kopa-cli: session.txt:2: "},
        {"press E\ntext\n", "kopa-cli: session.txt:2: "},
        {"text \n", "kopa-cli: session.txt:1: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Outcome run = replay(c.script, "--save never.ptf");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind(c.line, 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "") << "nothing runs";
        EXPECT_FALSE(fs::exists(folder / "never.ptf"));
    }
}

// A digit is the key printed with it, as a letter is; a number of two or more digits is a key
// code. Each script types the volume 40 into the first cell.
TEST_F(ReplayTest, ADigitIsItsKeyAndALongerNumberACode) {
    const char* const scripts[] = {
        "press v\npress 4\npress 0\npress Enter\n",
        "press V\npress 52\npress 48\npress 10\n",
        "press 86\npress 052\npress 48\npress Enter\n",
    };
    Song expected;
    newSong(expected);
    expected.measures[0].at(0, 0) = Cell{CMD_VOLUME, 0, 40};
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        const Outcome run = replay(script, "--save out.ptf");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readBytes(folder / "out.ptf"), encodeSong(expected));
    }
}

TEST_F(ReplayTest, AFailedLoadEndsTheReplayWithoutOutputs) {
    std::ofstream(folder / "broken.ptf") << "not a song";
    const Outcome run = replay("press E\n", "--load broken.ptf --save out.ptf");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("kopa-cli: cannot load broken.ptf: ", 0), 0u) << run.err;
    EXPECT_FALSE(fs::exists(folder / "out.ptf"));
}

// "text" delivers UTF-8 text as a window does; the file dialog then takes its characters from
// text alone, so a letter pressed in that session types nothing there.
TEST_F(ReplayTest, TextItemsTypeNamesAsTheWindowDeliversThem) {
    const struct {
        std::string script;
        std::string file;
    } cases[] = {
        {"press S\ntext \xc3\xbcn\xc3\xaf \xe6\xad\x8c song\npress Enter\n",
         "\xc3\xbcn\xc3\xaf \xe6\xad\x8c song.ptf"},
        {"press S\ntext v1.2 final #2 (a,b)~\npress Enter\n", "v1.2 final #2 (a,b)~.ptf"},
        {"press S\ntext ab\npress C\ntext d\npress Backspace\npress Enter\n", "ab.ptf"},
        // The name prompt keeps to its keys: text there does nothing.
        {"press F3\ntext Q\npress Enter\npress S\ntext x\npress Enter\n", "x.ptf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".ptf") fs::remove(entry.path());
        const Outcome run = replay(c.script);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::exists(folder / c.file)) << run.err;
    }
    const Song saved = [&] {
        Song song;
        std::string reason;
        EXPECT_TRUE(loadSong(song, (folder / "x.ptf").string(), reason)) << reason;
        return song;
    }();
    EXPECT_EQ(saved.name, "TheSong");
}

} // namespace

namespace {

// A save or export that fails inside the session says so with its own verb, and the run fails.
TEST_F(ReplayTest, AFailedSaveOrExportInTheSessionFailsTheRun) {
    fs::create_symlink("taken.ptf", folder / "taken.ptf");
    fs::create_symlink("taken.wav", folder / "taken.wav");
    const struct {
        std::string keys;
        std::string line;
    } cases[] = {
        {"press S\n" + typed("taken") + "press Enter\n", "kopa-cli: cannot save " +
                                                             (folder / "taken.ptf").string() +
                                                             ": is a loop of symbolic links\n"},
        {"press F10\n" + typed("taken") + "press Enter\n", "kopa-cli: cannot export " +
                                                               (folder / "taken.wav").string() +
                                                               ": is a loop of symbolic links\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = replay(c.keys);
        EXPECT_EQ(run.status, 1) << c.keys;
        EXPECT_EQ(run.err, c.line);
    }
}

// What a save proposes is the file of the song on the screen: never the file of a load that was
// undone, that failed, or of a save that failed. Each session ends with s, Enter and y, which
// overwrite the proposed file if there is one.
TEST_F(ReplayTest, ASaveNeverProposesAFileTheSongDoesNotBelongTo) {
    const std::vector<uint8_t> demo = readBytes(KOPA_SOURCE_DIR "/examples/demo.ptf");
    Song edited;
    std::string reason;
    ASSERT_TRUE(decodeSong(demo.data(), demo.size(), edited, reason)) << reason;
    edited.measures[0].at(0, 0) = makeCell(CMD_NOTE, 36);
    const std::string undoControlZ = "down Control\npress Z\nup Control\n";
    const std::string saveProposed = "press S\npress Enter\npress Y\n";
    const struct {
        const char* what;
        std::string keys;
        std::vector<uint8_t> demoAfter;
        bool saveFails;
    } cases[] = {
        {"a load undone", "press E\npress L\n" + typed("demo") + "press Enter\n" + undoControlZ,
         demo, false},
        {"a load of a file that is no song",
         "press E\npress L\n" + typed("garbage") + "press Enter\n", demo, false},
        {"a save that failed, after a load",
         "press L\n" + typed("demo") + "press Enter\npress E\npress S\npress 111\n" +
             typed("proc") + "press 111\npress X\npress Enter\n",
         encodeSong(edited), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(folder / "demo.ptf", std::ios::binary)
            .write(reinterpret_cast<const char*>(demo.data()), std::streamsize(demo.size()));
        std::ofstream(folder / "garbage.ptf") << "\xde\xad\xbe\xef random bytes";
        const Outcome run = replay(c.keys + saveProposed);
        EXPECT_EQ(run.status, c.saveFails ? 1 : 0) << run.err;
        EXPECT_EQ(readBytes(folder / "demo.ptf"), c.demoAfter);
        EXPECT_EQ(readText(folder / "garbage.ptf"), "\xde\xad\xbe\xef random bytes");
    }
}

TEST_F(ReplayTest, ScriptsAreCappedAtAnHourOfAudio) {
    const Outcome run = replay("wait 1800\npress E\nwait 1800\nwait 0.001\n", "--save never.ptf");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kopa-cli: session.txt:4: the waits add up to more than 3600 seconds, the "
                       "most a script may run\n");
    EXPECT_FALSE(fs::exists(folder / "never.ptf"));
}

TEST_F(ReplayTest, AnEmptyOutputNameIsRefusedByName) {
    const Outcome run = replay("", "--save ''");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kopa-cli: cannot save : the file name is empty\n");
}

} // namespace
