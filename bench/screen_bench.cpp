// Composing the whole screen as every pass of the main loop does: left area and menu column,
// with and without a prompt box, over a busy measure. Target: at most 0.3 ms per frame.
#include <benchmark/benchmark.h>

#include "app/screen_layout.h"
#include "app/status_line.h"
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

// The status line is laid out again every pass: a message that fits, one whose path is shortened
// and wrapped into two rows, and the worst a name can make of it, a path of the longest name the
// dialog takes (2047 bytes) in one-letter folders with a long reason.
void BM_StatusLine(benchmark::State& state) {
    Screen s;
    StatusMessage status;
    std::string folders;
    while (folders.size() < 1900)
        folders += "/f";
    const std::string reason = ": measure count 2147483647 needs at least 6442450941 bytes, the "
                               "file has 12 left";
    switch (state.range(0)) {
    case 0:
        postStatusAbout(status, STATUS_INFO, "saved ", "/home/someone/songs/tune.ptf", "");
        break;
    case 1:
        postStatusAbout(status, STATUS_ERROR, "cannot load ",
                        "/home/someone/music/projects/2024/a-long-folder-name/song.ptf", reason);
        break;
    default:
        postStatusAbout(status, STATUS_ERROR, "cannot load ",
                        folders + "/" + std::string(2046 - folders.size(), 'n'), reason);
        break;
    }
    for (auto _ : state) {
        drawStatusLine(s.canvas, status);
        benchmark::DoNotOptimize(s.frame->pixels[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StatusLine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
