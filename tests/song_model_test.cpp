/*
 * Checks the song data: the size of its records, how the playing state is worked out from the
 * commands in the measures, and how songs are reset and copied. The tests fill cells of small
 * songs by hand and call resolveState, which searches up to a given measure and writes tempo,
 * swing and voice settings into the song. Each test builds its own songs, so none depends on
 * another.
 */
#include <gtest/gtest.h>

#include "song/song.h"

namespace {

// Fills the song with default measures, whose cells are empty. A count of 0 gives a song with no
// measure at all.
Song songWithMeasures(int count) {
    Song song;
    song.measures.assign(count, Measure{});
    return song;
}

// Replaces the whole cell. The measure must already exist, because the index is not checked.
void put(Song& song, int m, int v, int s, uint8_t type, int16_t value) {
    song.measures[m].at(v, s) = Cell{type, 0, value};
}

TEST(SongModel, RecordsHaveFixedLayouts) {
    // A measure is 4 voices of 16 steps, and 64 cells of 4 bytes make 256.
    EXPECT_EQ(sizeof(Cell), 4u);
    EXPECT_EQ(sizeof(Measure), 256u);
    Measure measure;
    for (const Cell& cell : measure.cells)
        EXPECT_EQ(cell.type, CMD_EMPTY);
    measure.at(2, 5).type = CMD_DRUM;
    EXPECT_EQ(measure.cells[2 * 16 + 5].type, CMD_DRUM);
    PlaybackJob job;
    EXPECT_EQ(job.mode, JOB_CONTINUE);
    EXPECT_EQ(job.song.name, "TheSong");
    EXPECT_TRUE(job.song.measures.empty());
}

TEST(SongModel, ResolveAtMinusOneGivesDefaultsWhateverTheMeasures) {
    for (int count : {0, 2}) {
        Song song = songWithMeasures(count);
        // The tempo of 80 must have no effect: at -1 not even measure 0 is read.
        if (count) put(song, 0, 1, 3, CMD_TEMPO, 80);
        resolveState(song, -1);
        EXPECT_EQ(song.tempo, 37);
        EXPECT_EQ(song.swing, 0);
        const int volumes[] = {25, 25, 25, 50}, waveforms[] = {1, 1, 0, 2};
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(song.voices[v].volume, volumes[v]);
            EXPECT_EQ(song.voices[v].waveform, waveforms[v]);
            EXPECT_EQ(song.voices[v].decay, 0);
        }
    }
}

struct TempoCase {
    const char* what;
    std::vector<std::tuple<int, int, int, int16_t>> tempos; // measure, voice, step, value
    int resolveAt;
    int expected;
};

TEST(SongModel, ResolveTempoScanOrderAndTieBreaks) {
    // In the first row voice 1 wins with 90, although voice 3 has a later step. In the -1 row the
    // search passes over measure 1 and goes back to the 44 of measure 0. A search that finds
    // nothing leaves the default of 37.
    const TempoCase cases[] = {
        {"lowest voice of a measure wins", {{0, 3, 12, 60}, {0, 1, 2, 90}}, 0, 90},
        {"latest step of one voice wins", {{0, 0, 3, 50}, {0, 0, 12, 70}}, 0, 70},
        {"earlier measure carries over", {{0, 2, 0, 80}}, 1, 80},
        {"same measure", {{0, 2, 0, 80}}, 0, 80},
        {"later measure wins", {{0, 0, 15, 80}, {1, 3, 0, 20}}, 1, 20},
        {"value -1 counts as not found", {{0, 0, 0, 44}, {1, 0, 0, -1}}, 1, 44},
        {"later measures are not read", {{1, 0, 0, 44}}, 0, 37},
    };
    for (const TempoCase& c : cases) {
        Song song = songWithMeasures(2);
        for (auto [m, v, s, value] : c.tempos)
            put(song, m, v, s, CMD_TEMPO, value);
        resolveState(song, c.resolveAt);
        EXPECT_EQ(song.tempo, c.expected) << c.what;
    }
}

TEST(SongModel, ResolveVoiceParametersStayInTheirVoice) {
    Song song = songWithMeasures(2);
    put(song, 0, 2, 4, CMD_VOLUME, 77);
    put(song, 0, 0, 1, CMD_WAVEFORM, 2);
    put(song, 1, 0, 9, CMD_DECAY, 12);
    put(song, 1, 1, 9, CMD_SWING, 15);
    put(song, 1, 3, 2, 12, 99); // meaningless code: skipped
    // Each setting is searched for by itself: voice 0 takes its waveform from measure 0 and its
    // decay from measure 1. Swing belongs to the whole song, whichever voice holds it.
    resolveState(song, 1);
    EXPECT_EQ(song.voices[2].volume, 77);
    EXPECT_EQ(song.voices[0].volume, 25);
    EXPECT_EQ(song.voices[3].volume, 50);
    EXPECT_EQ(song.voices[0].waveform, 2);
    EXPECT_EQ(song.voices[1].waveform, 1);
    EXPECT_EQ(song.voices[0].decay, 12);
    EXPECT_EQ(song.voices[1].decay, 0);
    EXPECT_EQ(song.swing, 15);
    EXPECT_EQ(song.tempo, 37);
}

TEST(SongModel, ResolvePastTheLastMeasureReadsUpToTheLastOne) {
    Song song = songWithMeasures(2);
    put(song, 1, 0, 4, CMD_TEMPO, 66);
    put(song, 1, 2, 4, CMD_VOLUME, 12);
    resolveState(song, 5);
    EXPECT_EQ(song.tempo, 66);
    EXPECT_EQ(song.voices[2].volume, 12);
}

TEST(SongModel, NewSongKeepsParametersAndLeavesOneEmptyMeasure) {
    Song song = songWithMeasures(5);
    song.name = "Other";
    put(song, 3, 0, 0, CMD_NOTE, 40);
    song.tempo = 61;
    song.voices[1].volume = 9;
    newSong(song);
    EXPECT_EQ(song.name, "TheSong");
    ASSERT_EQ(measureCount(song), 1);
    for (const Cell& cell : song.measures[0].cells)
        EXPECT_EQ(cell.type, CMD_EMPTY);
    EXPECT_EQ(song.tempo, 61);
    EXPECT_EQ(song.voices[1].volume, 9);
}

TEST(SongModel, CopyIsIndependent) {
    Song src = songWithMeasures(3);
    src.name = "Src";
    put(src, 1, 2, 3, CMD_NOTE, 38);
    resolveState(src, 2);
    Song dst = songWithMeasures(7);
    // The target starts with seven measures and must end with three, so old ones may not linger.
    copySong(src, dst);
    ASSERT_EQ(measureCount(dst), 3);
    EXPECT_EQ(dst.name, "Src");
    EXPECT_EQ(dst.measures[1].at(2, 3).value, 38);
    EXPECT_EQ(dst.tempo, src.tempo);
    EXPECT_EQ(dst.voices[3].waveform, 2);
    // Written after the copy: the source would change as well if the two songs shared their
    // measures.
    put(dst, 1, 2, 3, CMD_DRUM, 1);
    EXPECT_EQ(src.measures[1].at(2, 3).type, CMD_NOTE);
}

} // namespace
