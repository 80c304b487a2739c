// The audio callback's cost: the call that crosses into a measure rendered at full capacity
// (every voice writing 220500 samples) is the one that must fit inside one stream period; an
// ordinary call only copies samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "audio/audio_constants.h"
#include "audio/playback.h"
#include "audio/player.h"
#include "song/song.h"

namespace {

constexpr unsigned long FRAMES = 512;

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
    double slowest = 0;
    for (auto _ : state) {
        startJob(player, job);
        const auto start = std::chrono::steady_clock::now();
        playerCallback(player, out, FRAMES);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out);
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        slowest = std::max(slowest, seconds);
        if (player.render.readPos != static_cast<int32_t>(FRAMES) ||
            player.render.samplesLeft != BUFFER_SAMPLES - static_cast<int32_t>(FRAMES)) {
            state.SkipWithError("the measure did not reach the 220500-sample cap");
            break;
        }
    }
    state.counters["slowest_ms"] = 1000.0 * slowest;
    state.counters["period_ms"] = 1000.0 * FRAMES / SAMPLE_RATE;
}
BENCHMARK(BM_CallbackRenderingWorstMeasure)
    ->ArgName("waveform")
    ->DenseRange(0, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
