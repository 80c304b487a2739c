// The audio callback's cost: the call that starts a measure rendered at full capacity (every
// voice writing 220500 samples), every call of such measures played through, and of a busy
// song. The slowest call is what must fit inside one stream period; its time on the thread's
// own CPU clock leaves out the moments other programs held the core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/playback.h"
#include "audio/player.h"
#include "busy_song.h"
#include "song/song.h"

namespace {

constexpr unsigned long FRAMES = 512;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The slowest call by the wall clock and by the thread's CPU clock.
struct Slowest {
    double wall = 0;
    double cpu = 0;

    // Times one call of `frames` and reports it as the iteration's time.
    void call(benchmark::State& state, Player& player, uint8_t* out, unsigned long frames) {
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        playerCallback(player, out, frames);
        const auto end = std::chrono::steady_clock::now();
        const double cpuEnd = threadCpuSeconds();
        benchmark::DoNotOptimize(out);
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        wall = std::max(wall, seconds);
        cpu = std::max(cpu, cpuEnd - cpuStart);
    }

    void report(benchmark::State& state, unsigned long frames) const {
        state.counters["slowest_ms"] = 1000.0 * wall;
        state.counters["slowest_cpu_ms"] = 1000.0 * cpu;
        state.counters["period_ms"] = 1000.0 * static_cast<double>(frames) / SAMPLE_RATE;
    }
};

// Tempo 10 with swing 9 gives even steps of rate 1 (3750 ms each): four notes held from step 0
// with the longest decay, all cut at the 220500-sample cap. Measure 0 sets the parameters, the
// job plays measure 1.
PlaybackJob worstCaseJob(int16_t waveform) {
    PlaybackJob job;
    newSong(job.song);
    job.song.measures.resize(2);
    Measure& settings = job.song.measures[0];
    settings.at(0, 1) = makeCell(CMD_TEMPO, 10);
    settings.at(1, 1) = makeCell(CMD_SWING, 9);
    for (int v = 0; v < VOICE_COUNT; ++v) {
        settings.at(v, 0) = makeCell(CMD_DECAY, 99);
        settings.at(v, 2) = makeCell(CMD_WAVEFORM, waveform);
        settings.at(v, 3) = makeCell(CMD_VOLUME, 99);
        job.song.measures[1].at(v, 0) = makeCell(CMD_NOTE, static_cast<int16_t>(20 + 9 * v));
    }
    job.measureIndex = 0;
    job.mode = JOB_SINGLE;
    return job;
}

void BM_CallbackRenderingWorstMeasure(benchmark::State& state) {
    Player player;
    const PlaybackJob job = worstCaseJob(static_cast<int16_t>(state.range(0)));
    uint8_t out[FRAMES];
    Slowest slowest;
    for (auto _ : state) {
        startJob(player, job);
        slowest.call(state, player, out, FRAMES);
        if (player.render.readPos != static_cast<int32_t>(FRAMES) ||
            player.render.samplesLeft != BUFFER_SAMPLES - static_cast<int32_t>(FRAMES)) {
            state.SkipWithError("the measure did not reach the 220500-sample cap");
            break;
        }
    }
    slowest.report(state, FRAMES);
}
BENCHMARK(BM_CallbackRenderingWorstMeasure)
    ->ArgName("waveform")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Every call of `job` looping from `loopMeasure`, `frames` at a time, timed one by one.
void playLooped(benchmark::State& state, PlaybackJob job, int32_t loopMeasure,
                unsigned long frames) {
    Player player;
    job.loopMeasure = loopMeasure;
    job.mode = JOB_CONTINUE;
    startJob(player, job);
    std::vector<uint8_t> out(frames);
    Slowest slowest;
    for (auto _ : state)
        slowest.call(state, player, out.data(), frames);
    slowest.report(state, frames);
}

// Every call of the full-capacity measure played again and again, at the stream's usual period
// lengths.
void BM_CallbackPlayingWorstMeasure(benchmark::State& state) {
    playLooped(state, worstCaseJob(static_cast<int16_t>(state.range(0))), 1,
               static_cast<unsigned long>(state.range(1)));
}
BENCHMARK(BM_CallbackPlayingWorstMeasure)
    ->ArgNames({"waveform", "frames"})
    ->ArgsProduct({{0, 1, 2}, {256, 1024}})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Every call of a busy song (notes on three voices and a drum on every step) played in a loop.
void BM_CallbackPlayingBusySong(benchmark::State& state) {
    PlaybackJob job;
    job.song = busySong(64, "busy");
    job.measureIndex = -1;
    playLooped(state, job, 0, static_cast<unsigned long>(state.range(0)));
}
BENCHMARK(BM_CallbackPlayingBusySong)
    ->ArgName("frames")
    ->Arg(256)
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_CallbackInsideABlock(benchmark::State& state) {
    Player player;
    PlaybackJob job = worstCaseJob(0);
    job.loopMeasure = 1;
    job.mode = JOB_CONTINUE;
    startJob(player, job);
    uint8_t out[FRAMES];
    playerCallback(player, out, FRAMES);
    for (auto _ : state) {
        // Rewinds the block instead of rendering the next one, which BM_CallbackRenderingWorst-
        // Measure covers (this thread plays the callback's part here).
        if (player.render.samplesLeft < static_cast<int32_t>(FRAMES)) {
            player.render.readPos = 0;
            player.render.samplesLeft = BUFFER_SAMPLES;
        }
        playerCallback(player, out, FRAMES);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_CallbackInsideABlock)->Unit(benchmark::kMicrosecond);

void BM_CallbackIdle(benchmark::State& state) {
    Player player;
    uint8_t out[FRAMES];
    for (auto _ : state) {
        playerCallback(player, out, FRAMES);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_CallbackIdle)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
