// One pass of the main loop on the scripted display: follow step, pending action, the whole
// screen and the present (a frame copy), as the editor runs it between two keys.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <memory>

#include "app/tracker_app.h"
#include "audio/offline_device.h"
#include "edit/keys.h"
#include "platform/scripted_display.h"

namespace {

void BM_MainLoopPass(benchmark::State& state) {
    auto displayOwned = std::make_unique<ScriptedDisplay>();
    ScriptedDisplay& display = *displayOwned;
    TrackerApp app(std::move(displayOwned), std::make_unique<OfflineDevice>());
    app.setStartValues();
    display.open("KOPA", 640, 400, 0, 0, 0);
    display.setListener(&app);
    for (int key : std::initializer_list<int>{'E', 'R', 'T', KEY_INSERT, 'V'})
        app.handleKey(key);
    for (auto _ : state) {
        display.queueStep([] { return false; });
        app.pass();
        display.clearQueue();
    }
}
BENCHMARK(BM_MainLoopPass)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
