// A 99,999-measure song in the window: a key through the editor and the main-loop pass (scripted
// display) for moving, typing, inserting and deleting measures, block operations, pastes, undo
// and redo, a new track, the help page and the play keys; opening the song's file as the command
// line does, and the undo of that load.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/tracker_app.h"
#include "audio/offline_device.h"
#include "bench/busy_song.h"
#include "edit/keys.h"
#include "platform/scripted_display.h"
#include "song/ptf.h"

namespace {

constexpr int MEASURES = 99999;

Song bigSong() {
    return busySong(MEASURES, "Big", 100);
}

const std::string& bigSongFile() {
    static const std::string path = [] {
        const std::string file =
            (std::filesystem::temp_directory_path() / "kopa_big_song_bench.ptf").string();
        std::string reason;
        if (!saveSong(file, bigSong(), reason)) std::fprintf(stderr, "%s\n", reason.c_str());
        return file;
    }();
    return path;
}

struct Window {
    Window() {
        auto owned = std::make_unique<ScriptedDisplay>();
        display = owned.get();
        app = std::make_unique<TrackerApp>(std::move(owned), std::make_unique<OfflineDevice>());
        console = std::fopen("/dev/null", "w");
        app->console = console;
        app->setStartValues();
        display->open("KOPA", 640, 400, 0, 0, 0);
        display->setListener(app.get());
    }
    ~Window() {
        app.reset();
        std::fclose(console);
    }
    void pass() {
        display->queueStep([] { return false; });
        app->pass();
        display->clearQueue();
    }
    ScriptedDisplay* display;
    std::unique_ptr<TrackerApp> app;
    std::FILE* console = nullptr;
};

// One key and the pass that shows it, per iteration, in the last measure: range(0) 0 moves the
// cursor (right, down, left, up), 1 types (a note, a volume of three keys, back over both).
void BM_BigSongKey(benchmark::State& state) {
    Window window;
    window.app->openAtStart(bigSongFile());
    window.app->setCursorMeasure(MEASURES - 1);
    window.app->cursorStep = 4;
    const std::vector<int> moves{KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_UP};
    const std::vector<int> typing{'E', 'V', '3', '0', KEY_LEFT, KEY_LEFT};
    const std::vector<int>& keys = state.range(0) == 0 ? moves : typing;
    size_t next = 0;
    for (auto _ : state) {
        window.app->handleKey(keys[next]);
        window.pass();
        next = (next + 1) % keys.size();
    }
    benchmark::DoNotOptimize(window.app->currentTempo);
}
BENCHMARK(BM_BigSongKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The first measure deleted (Delete, then the timed y and its pass) or inserted again (the timed
// Insert and its pass); range(0) 0 times the delete, 1 the insert, and the other key is untimed.
void BM_BigSongMeasureKey(benchmark::State& state) {
    Window window;
    window.app->openAtStart(bigSongFile());
    window.app->setCursorMeasure(0);
    const bool timeDelete = state.range(0) == 0;
    auto deleteMeasure = [&] {
        window.app->handleKey(KEY_DELETE);
        window.pass();
        window.app->handleKey('Y');
        window.pass();
    };
    auto insertMeasure = [&] {
        window.app->handleKey(KEY_INSERT);
        window.pass();
    };
    for (auto _ : state) {
        if (timeDelete) {
            state.PauseTiming();
            window.app->handleKey(KEY_DELETE);
            window.pass();
            state.ResumeTiming();
            window.app->handleKey('Y');
            window.pass();
            state.PauseTiming();
            insertMeasure();
            state.ResumeTiming();
        } else {
            insertMeasure();
            state.PauseTiming();
            deleteMeasure();
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(window.app->currentTempo);
}
BENCHMARK(BM_BigSongMeasureKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Other editing keys on the song's first measures, each with the pass that shows it: `setUp`
// and `restore` run untimed around the timed `keys` in every iteration.
struct EditCase {
    const char* what;
    std::vector<InputEvent> setUp;
    std::vector<InputEvent> keys;
    std::vector<InputEvent> restore;
};

const std::vector<EditCase>& editCases() {
    const InputEvent undo = keyEvent(KEY_Z, MOD_CONTROL);
    const InputEvent redo = keyEvent(KEY_Z, MOD_CONTROL | MOD_SHIFT);
    auto with = [](std::vector<InputEvent> keys, std::initializer_list<InputEvent> more) {
        keys.insert(keys.end(), more);
        return keys;
    };
    auto times = [](int n, InputEvent key) { return std::vector<InputEvent>(size_t(n), key); };
    auto join = [](std::vector<InputEvent> keys, const std::vector<InputEvent>& more) {
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    // The first step of the song in voice 1 (Ctrl+Home keeps the voice).
    const InputEvent home = keyEvent(KEY_HOME, MOD_CONTROL);
    const std::vector<InputEvent> top = join({home}, times(3, keyEvent(KEY_UP)));
    // A block over the first two measures, all voices.
    const std::vector<InputEvent> mark =
        join(join(top, times(2, keyEvent(KEY_PAGE_DOWN, MOD_SHIFT))),
             times(3, keyEvent(KEY_DOWN, MOD_SHIFT)));
    // Voice 2 from measure 1 to measure 9 cleared, a tempo typed at either end, and marked.
    const std::vector<InputEvent> markVoice2 =
        join(with(top, {keyEvent(KEY_DOWN)}), times(8, keyEvent(KEY_PAGE_DOWN, MOD_SHIFT)));
    const std::vector<InputEvent> interpolated =
        join(with(join(with(join(with(markVoice2, {keyEvent(KEY_BACKSPACE, MOD_ALT)}), top),
                            {keyEvent(KEY_DOWN), keyEvent('M'), keyEvent('5'), keyEvent('0'),
                             keyEvent(KEY_ENTER)}),
                       join(with(top, {keyEvent(KEY_DOWN)}), times(8, keyEvent(KEY_PAGE_DOWN)))),
                  {keyEvent('M'), keyEvent('9'), keyEvent('0'), keyEvent(KEY_ENTER)}),
             markVoice2);
    static const std::vector<EditCase> cases{
        {"paste measure",
         {home, keyEvent(KEY_F5), keyEvent(KEY_PAGE_DOWN)},
         {keyEvent(KEY_F7)},
         {undo}},
        {"undo of a paste",
         {home, keyEvent(KEY_F5), keyEvent(KEY_PAGE_DOWN), keyEvent(KEY_F7)},
         {undo},
         {}},
        {"redo of a delete", {home, keyEvent(KEY_DELETE), keyEvent('Y'), undo}, {redo}, {undo}},
        {"transpose block", mark, {keyEvent('Q', MOD_ALT)}, {undo}},
        {"undo of a transpose", with(mark, {keyEvent('Q', MOD_ALT)}), {undo}, {}},
        {"cut block", mark, {keyEvent('Z', MOD_ALT)}, {undo}},
        {"paste block",
         join(join(with(mark, {keyEvent('C', MOD_ALT)}), top), times(3, keyEvent(KEY_PAGE_DOWN))),
         {keyEvent('P', MOD_ALT)},
         {undo}},
        {"paste block past the end",
         with(
             join(with(mark, {keyEvent('C', MOD_ALT), keyEvent(KEY_END, MOD_CONTROL),
                              keyEvent(KEY_DELETE), keyEvent('Y'), keyEvent(KEY_END, MOD_CONTROL),
                              keyEvent(KEY_DELETE), keyEvent('Y'), keyEvent(KEY_END, MOD_CONTROL)}),
                  times(3, keyEvent(KEY_UP))),
             {keyEvent(KEY_HOME)}),
         {keyEvent('P', MOD_ALT)},
         {undo, undo, undo}},
        {"clear block", mark, {keyEvent(KEY_BACKSPACE, MOD_ALT)}, {undo}},
        // The tempo cells of voice 2 in measures 1 and 9, and the steps between them.
        {"interpolate", interpolated, {keyEvent('I', MOD_ALT)}, {undo, undo, undo, undo}},
        {"new track", {}, {keyEvent('N')}, {undo}},
        {"undo of a new track", {keyEvent('N')}, {undo}, {}},
        {"help page", {}, {keyEvent(KEY_SLASH, MOD_SHIFT)}, {keyEvent(KEY_ESCAPE)}},
    };
    return cases;
}

void BM_BigSongEditKey(benchmark::State& state) {
    const EditCase& c = editCases()[static_cast<size_t>(state.range(0))];
    Window window;
    window.app->openAtStart(bigSongFile());
    auto run = [&](const std::vector<InputEvent>& keys) {
        for (const InputEvent& key : keys) {
            window.app->handleInput(key);
            window.pass();
        }
    };
    std::string shown;
    for (auto _ : state) {
        state.PauseTiming();
        run(c.setUp);
        state.ResumeTiming();
        run(c.keys);
        state.PauseTiming();
        shown = window.app->status.text;
        run(c.restore);
        state.ResumeTiming();
    }
    state.SetLabel(std::string(c.what) + ": " + shown);
}
BENCHMARK(BM_BigSongEditKey)->DenseRange(0, 12)->Unit(benchmark::kMicrosecond);

// F2 from the last measure (the job posted; nothing pulls the sound), then the pass.
void BM_BigSongPlayKey(benchmark::State& state) {
    Window window;
    window.app->openAtStart(bigSongFile());
    for (auto _ : state) {
        window.app->setCursorMeasure(MEASURES - 1);
        window.app->handleKey(KEY_F2);
        window.pass();
    }
    benchmark::DoNotOptimize(window.app->currentTempo);
}
BENCHMARK(BM_BigSongPlayKey)->Unit(benchmark::kMicrosecond);

// The file read, decoded and made the edited song with a new history, as at start.
void BM_OpenBigSong(benchmark::State& state) {
    const std::string& path = bigSongFile();
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>();
        state.ResumeTiming();
        window->app->openAtStart(path);
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenBigSong)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ctrl+Z of the load (back to the start song) and Ctrl+Shift+Z, one each per iteration: each
// figure is two undo steps.
void BM_UndoBigLoad(benchmark::State& state) {
    Window window;
    window.app->loadFile(bigSongFile());
    for (auto _ : state) {
        window.app->undo();
        window.app->redo();
    }
    benchmark::DoNotOptimize(window.app->currentTempo);
}
BENCHMARK(BM_UndoBigLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
