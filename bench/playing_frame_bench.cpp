// One frame of the window while a song plays and nothing but the playhead and the clock move:
// the whole screen drawn, then presented to the real SDL window (SDL's dummy video driver, the
// window-surface path a machine without a GPU takes). "Straight" draws into the buffer and lets
// the display compare the frame with the last (the editor before cells were kept); "Kept" draws
// through the frame's cells and tells the display the changed areas (the editor now).
// The display paces frames to 60 a second, so the figure to read is CPU time, not wall time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "app/display.h"
#include "app/screen_layout.h"
#include "app/status_line.h"
#include "gfx/frame_cells.h"
#include "platform/desktop/sdl_display.h"

namespace {

struct PlayingScreen {
    std::unique_ptr<FrameBuffer> frame = makeFrameBuffer();
    std::unique_ptr<FrameCells> cells = makeFrameCells();
    Palette palette = makePalette();
    GlyphMap glyphs = makeGlyphMap();
    Measure measure{};
    ScreenView view;
    StatusMessage status;
    Display display{createSdlDisplay()};
    std::vector<FrameRect> areas;
    int64_t tick = 0;

    PlayingScreen() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        display.open("KOPA", FRAME_WIDTH, VISIBLE_HEIGHT);
        const Cell kinds[] = {{CMD_NOTE, 0, 36},
                              {CMD_EMPTY, 0, 0},
                              {CMD_DRUM, 0, 1},
                              {CMD_EMPTY, 0, 0},
                              {CMD_VOLUME, 0, 40}};
        for (int v = 0; v < VOICE_COUNT; ++v)
            for (int s = 0; s < STEP_COUNT; ++s)
                measure.at(v, s) = kinds[(v + s) % 5];
        view.songName = "A song that plays";
        view.measureNumber = 3;
        view.measureCount = 40;
        view.measure = &measure;
        view.playingMeasureNumber = 3;
    }
    ~PlayingScreen() { display.close(); }

    // The next frame: the playhead one step on in every voice, the clock a tenth on.
    void advance() {
        ++tick;
        for (int v = 0; v < VOICE_COUNT; ++v)
            view.playheadSteps[v] = static_cast<int32_t>(tick % STEP_COUNT);
        view.playingTenths = tick;
    }
    void draw(Canvas& canvas) {
        drawScreen(canvas, view);
        drawStatusLine(canvas, status);
    }

    // One frame drawn through the cells, leaving the areas that changed in `areas`.
    void drawKept(Canvas& canvas) {
        advance();
        draw(canvas);
        finishCells(*cells, *frame);
        takeChangedAreas(*cells, areas);
    }
};

void BM_PlayingFrameStraight(benchmark::State& state) {
    PlayingScreen s;
    Canvas canvas{*s.frame, s.palette, s.glyphs};
    for (auto _ : state) {
        s.advance();
        s.draw(canvas);
        s.display.wake(); // as the audio callback does when the playhead moves
        s.display.present(s.frame->pixels);
    }
}
BENCHMARK(BM_PlayingFrameStraight)->Iterations(240)->Unit(benchmark::kMicrosecond);

void BM_PlayingFrameKept(benchmark::State& state) {
    PlayingScreen s;
    Canvas canvas{*s.frame, s.palette, s.glyphs, nullptr, s.cells.get()};
    for (auto _ : state) {
        s.drawKept(canvas);
        s.display.wake();
        s.display.presentChanged(s.frame->pixels, s.areas);
    }
}
BENCHMARK(BM_PlayingFrameKept)->Iterations(240)->Unit(benchmark::kMicrosecond);

// The drawing alone, without a window: the whole screen through the cells, nothing presented.
void BM_PlayingScreenKeptNoWindow(benchmark::State& state) {
    PlayingScreen s;
    Canvas canvas{*s.frame, s.palette, s.glyphs, nullptr, s.cells.get()};
    for (auto _ : state) {
        s.drawKept(canvas);
        benchmark::DoNotOptimize(s.areas.data());
    }
}
BENCHMARK(BM_PlayingScreenKeptNoWindow)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
