// The undo history: undo and redo of one cell in a 10,000-measure song, and the memory that
// 10,000 cell entries keep.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <memory>

#include "bench/busy_song.h"
#include "edit/editor.h"
#include "edit/keys.h"

namespace {

constexpr int MEASURES = 10000;

Song bigSong() {
    return busySong(MEASURES, "Ten thousand measures");
}

void pressWithControl(Editor& editor, int key, bool shift) {
    editor.keyDown(KEY_CONTROL);
    if (shift) editor.keyDown(KEY_SHIFT);
    editor.handleKey(key);
    if (shift) editor.keyUp(KEY_SHIFT);
    editor.keyUp(KEY_CONTROL);
}

// One cell typed in measure `range(0)`, then Ctrl+Z and Ctrl+Shift+Z per iteration, through the
// key handler: the step itself, the modified check, the cursor and the "Current" values, whose
// scan runs from measure 0 to the cursor measure.
void BM_UndoRedoOneCell(benchmark::State& state) {
    Editor editor;
    editor.resetEditor();
    editor.songLoaded(bigSong());
    editor.beginHistory();
    editor.setCursorMeasure(static_cast<int32_t>(state.range(0)));
    editor.handleKey('E');
    for (auto _ : state) {
        pressWithControl(editor, KEY_Z, false);
        pressWithControl(editor, KEY_Z, true);
    }
    benchmark::DoNotOptimize(editor.song().measures[0]);
    state.SetLabel(editor.isModified() ? "modified" : "unmodified");
}
BENCHMARK(BM_UndoRedoOneCell)
    ->Arg(0)
    ->Arg(MEASURES / 2)
    ->Arg(MEASURES - 1)
    ->Unit(benchmark::kMicrosecond);

// Heap that 10,000 cell-entry steps keep: the bytes in use after typing them, less before.
void BM_TenThousandCellEntries(benchmark::State& state) {
    size_t heap = 0, history = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<Editor>();
        editor->resetEditor();
        Song song;
        song.measures.resize(1000);
        editor->songLoaded(std::move(song));
        editor->beginHistory();
        const size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        for (int i = 0; i < 10000; ++i) // each on an empty cell of voice 0
            editor->handleKey('E');
        state.PauseTiming();
        heap = mallinfo2().uordblks - before;
        history = editor->history().bytes();
        if (editor->history().size() != 10000) state.SkipWithError("not 10,000 steps");
        editor.reset();
        state.ResumeTiming();
    }
    state.counters["heap_bytes"] = static_cast<double>(heap);
    state.counters["history_bytes"] = static_cast<double>(history);
}
BENCHMARK(BM_TenThousandCellEntries)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
