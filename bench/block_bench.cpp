// The key table and the blocks: finding the action of a key event (a plain note key, a key whose
// Shift falls away, a key bound nowhere), and transposing a block of all four voices over many
// measures of a 10,000-measure song, with its undo.
#include <benchmark/benchmark.h>

#include "edit/editor.h"
#include "edit/keys.h"

namespace {

constexpr int MEASURES = 10000;

void BM_FindAction(benchmark::State& state) {
    const KeyLayout& layout = *builtInLayout(state.range(0) == 0 ? "written" : "piano");
    const InputEvent events[] = {keyEvent('E'), keyEvent(KEY_INSERT, MOD_SHIFT),
                                 keyEvent(KEY_F12, MOD_CONTROL)};
    for (auto _ : state)
        for (const InputEvent& event : events)
            benchmark::DoNotOptimize(findAction(layout, KEYS_EDIT, event));
    state.SetLabel(layout.name + ", 3 events");
}
BENCHMARK(BM_FindAction)->Arg(0)->Arg(1);

// A note on every step of every voice; the block covers range(0) measures from the middle.
void BM_TransposeBlockAndUndo(benchmark::State& state) {
    Editor editor;
    editor.resetEditor();
    Song song;
    song.name = "Ten thousand measures";
    song.measures.resize(MEASURES);
    for (Measure& measure : song.measures)
        for (Cell& cell : measure.cells)
            cell = makeCell(CMD_NOTE, 40);
    editor.songLoaded(std::move(song));
    editor.beginHistory();
    const int first = MEASURES / 2;
    editor.setCursorMeasure(first);
    editor.blockMarked = true;
    editor.blockAnchor = {first + int32_t(state.range(0)) - 1, VOICE_COUNT - 1, STEP_COUNT - 1};
    for (auto _ : state) {
        editor.handleInput(keyEvent('Q', MOD_ALT));
        editor.undo();
    }
    state.SetLabel(editor.status.text);
}
BENCHMARK(BM_TransposeBlockAndUndo)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
