// Composing while the song plays: what a key costs on the largest song while a loop of it plays
// (the edit, its undo step and the snapshot published to the player), what a play key costs on
// a song the feed already holds, and the whole-song copy that a private job copy would be.
#include <benchmark/benchmark.h>

#include "audio/playback.h"
#include "audio/song_feed.h"
#include "edit/editor.h"
#include "edit/keys.h"

namespace {

// The largest song less one measure, so that Insert has room.
constexpr int MEASURES = MAX_MEASURES - 1;

void loopMiddleMeasure(Editor& editor) {
    editor.resetEditor();
    editor.song().measures.assign(MEASURES, Measure{});
    for (int m = 0; m < MEASURES; ++m)
        editor.song().measures[static_cast<size_t>(m)].at(0, 0) = makeCell(CMD_NOTE, 36);
    editor.beginHistory();
    editor.setCursorMeasure(MEASURES / 2);
    editor.keyDown(KEY_SHIFT);
    editor.handleKey(KEY_F1);
    editor.keyUp(KEY_SHIFT);
}

// A note-off and a waveform typed in turn into one cell of the looped measure, two keys per
// iteration. (Not back to the song as saved: that case reads the whole song to tell whether it
// is unmodified, whatever plays.)
void BM_CellKeysWhileTheLargestSongLoops(benchmark::State& state) {
    Editor editor;
    loopMiddleMeasure(editor);
    uint8_t out[512];
    for (auto _ : state) {
        editor.cursorStep = 5;
        editor.handleKey('X');
        editor.cursorStep = 5;
        editor.handleKey('J');
        playerCallback(editor.player, out, 512); // the callback takes the snapshot in
        reclaimJobs(editor.player);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_CellKeysWhileTheLargestSongLoops)->Unit(benchmark::kMicrosecond);

// Insert after the looped measure and its undo: a chunk split or grown, and the index edits.
void BM_InsertAndUndoWhileTheLargestSongLoops(benchmark::State& state) {
    Editor editor;
    loopMiddleMeasure(editor);
    uint8_t out[512];
    for (auto _ : state) {
        editor.handleKey(KEY_INSERT);
        editor.keyDown(KEY_CONTROL);
        editor.handleKey(KEY_Z);
        editor.keyUp(KEY_CONTROL);
        playerCallback(editor.player, out, 512);
        reclaimJobs(editor.player);
    }
}
BENCHMARK(BM_InsertAndUndoWhileTheLargestSongLoops)->Unit(benchmark::kMicrosecond);

// Shift+F1 again on the song the feed holds: compared chunk by chunk, nothing copied.
void BM_PlayKeyOnTheLargestSong(benchmark::State& state) {
    Editor editor;
    loopMiddleMeasure(editor);
    for (auto _ : state) {
        editor.keyDown(KEY_SHIFT);
        editor.handleKey(KEY_F1);
        editor.keyUp(KEY_SHIFT);
        reclaimJobs(editor.player);
    }
}
BENCHMARK(BM_PlayKeyOnTheLargestSong)->Unit(benchmark::kMillisecond);

// The feed's own share of an Insert and its undo on the largest song: the two snapshots
// published (a chunk grown or split, the table, the index edits), without the song's own
// insert and erase, which the timing leaves out.
void BM_FeedInsertAndDelete(benchmark::State& state) {
    Song song;
    song.measures.assign(MEASURES, Measure{});
    SongFeed feed;
    feed.sync(song);
    feed.setListener(1);
    const int32_t at = MEASURES / 2;
    for (auto _ : state) {
        state.PauseTiming();
        song.measures.insert(song.measures.begin() + at, Measure{});
        state.ResumeTiming();
        feed.measureInserted(song, at);
        state.PauseTiming();
        song.measures.erase(song.measures.begin() + at);
        state.ResumeTiming();
        feed.measureDeleted(song, at);
        feed.acknowledge(1, feed.version());
    }
}
BENCHMARK(BM_FeedInsertAndDelete)->Unit(benchmark::kMicrosecond);

// For comparison: the same loop started as a private job copy (song copied, then resolved).
void BM_PlayKeyAsAPrivateCopy(benchmark::State& state) {
    Editor editor;
    loopMiddleMeasure(editor);
    const int32_t shown = MEASURES / 2;
    for (auto _ : state) {
        editor.editJob.measureIndex = shown - 1;
        startJob(editor.player, editor.editJob, JobLoop{shown, shown});
        reclaimJobs(editor.player);
    }
}
BENCHMARK(BM_PlayKeyAsAPrivateCopy)->Unit(benchmark::kMillisecond);

// For comparison: a private copy of the whole song, what a job copy made per key would cost.
void BM_CopyOfTheLargestSong(benchmark::State& state) {
    Song song;
    song.measures.assign(MEASURES, Measure{});
    for (auto _ : state) {
        Song copy;
        copySong(song, copy);
        benchmark::DoNotOptimize(copy.measures.identity());
    }
}
BENCHMARK(BM_CopyOfTheLargestSong)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
