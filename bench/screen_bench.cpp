// Composing the whole screen as every pass of the main loop does: left area and menu column,
// with and without a prompt box, over a busy measure. Target: at most 0.3 ms per frame.
#include <benchmark/benchmark.h>

#include "app/screen_layout.h"
#include "gfx/tracker_view.h"

namespace {

struct Screen {
    std::unique_ptr<FrameBuffer> frame = makeFrameBuffer();
    Palette palette = makePalette();
    GlyphMap glyphs = makeGlyphMap();
    Canvas canvas{*frame, palette, glyphs};
    Measure measure{};
    ScreenView view;

    Screen() {
        // Every kind of cell, so each branch of the tracker view is taken.
        const Cell kinds[] = {{CMD_NOTE, 0, 36},    {CMD_NOTE_DELAYED, 0, 51}, {CMD_DRUM, 0, 1},
                              {CMD_VOLUME, 0, 40},  {CMD_TEMPO, 0, 37},        {CMD_NOTE_OFF, 0, 0},
                              {CMD_WAVEFORM, 0, 2}, {CMD_EMPTY, 0, 0}};
        for (int v = 0; v < VOICE_COUNT; ++v)
            for (int s = 0; s < STEP_COUNT; ++s)
                measure.at(v, s) = kinds[(v + s) % 8];
        view.songName = "A song with a fairly long name";
        view.measureNumber = 12;
        view.measureCount = 40;
        view.measure = &measure;
        view.cursorVoice = 1;
        view.cursorStep = 7;
        view.currentVolume = 40;
        view.currentTempo = 37;
    }
};

void BM_LeftAreaAndMenuColumn(benchmark::State& state) {
    Screen s;
    for (auto _ : state) {
        drawLeftArea(s.canvas, s.view);
        drawMenuColumn(s.canvas);
        benchmark::DoNotOptimize(s.frame->pixels[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LeftAreaAndMenuColumn)->Unit(benchmark::kMicrosecond);

void BM_WholeScreenWithNamePrompt(benchmark::State& state) {
    Screen s;
    s.view.editMode = MODE_TEXT;
    s.view.pendingAction = ACT_NAME_TRACK;
    s.view.entryText = "A song with a fairly long name          ";
    for (auto _ : state) {
        drawScreen(s.canvas, s.view);
        benchmark::DoNotOptimize(s.frame->pixels[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WholeScreenWithNamePrompt)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
