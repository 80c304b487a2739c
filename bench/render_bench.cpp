// Rendering cost: a typical measure and the ten-second worst case (both run inside the audio
// callback), high notes of each waveform, and the WAV export of a long song.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "audio/oscillator.h"
#include "audio/pitch.h"
#include "audio/render.h"
#include "audio/wav_export.h"

namespace {

// Tempo 37: a melody in eighths, a bass line in quarters, delayed chord notes and a drum on
// every step.
Measure typicalMeasure() {
    Measure m;
    for (int s = 0; s < STEP_COUNT; ++s) {
        if (s % 2 == 0) m.at(0, s) = makeCell(CMD_NOTE, static_cast<int16_t>(48 + (s * 5) % 12));
        if (s % 4 == 0) m.at(1, s) = makeCell(CMD_NOTE, static_cast<int16_t>(24 + s % 7));
        if (s % 4 == 2) m.at(2, s) = makeCell(CMD_NOTE_DELAYED, static_cast<int16_t>(60 + s));
        m.at(3, s) = makeCell(CMD_DRUM, static_cast<int16_t>(1 + s % 4));
    }
    m.at(2, 0) = makeCell(CMD_DECAY, 3);
    return m;
}

void BM_RenderTypicalMeasure(benchmark::State& st) {
    RenderState render;
    Song song;
    newSong(song);
    song.measures[0] = typicalMeasure();
    for (auto _ : st) {
        resolveState(song, -1);
        renderMeasure(render, song, &song.measures[0]);
        benchmark::DoNotOptimize(render.mixBuffer[render.samplesLeft - 1]);
    }
    st.counters["samples"] = render.samplesLeft;
}
BENCHMARK(BM_RenderTypicalMeasure)->Unit(benchmark::kMillisecond);

// At tempo 1 a note per voice from step 0 runs into the 220500-sample cap, with a decay longer
// than the note; the voices cover all three waveforms.
void BM_RenderWorstCase(benchmark::State& st) {
    RenderState render;
    Song song;
    newSong(song);
    Measure& m = song.measures[0];
    for (int v = 0; v < VOICE_COUNT; ++v)
        m.at(v, 0) = makeCell(CMD_NOTE, static_cast<int16_t>(30 + 7 * v));
    for (auto _ : st) {
        song.tempo = 1;
        song.swing = 0;
        for (int v = 0; v < VOICE_COUNT; ++v)
            song.voices[v] = {99, 50, v % 3};
        renderMeasure(render, song, &m);
        benchmark::DoNotOptimize(render.mixBuffer[render.samplesLeft - 1]);
    }
    st.counters["samples"] = render.samplesLeft;
}
BENCHMARK(BM_RenderWorstCase)->Unit(benchmark::kMillisecond);

// The costliest measure the keyboard can write without swing: four triangle voices held from
// step 0 at tempo 10 (six seconds), decay and volume 99.
void BM_RenderFourTrianglesAtTempo10(benchmark::State& st) {
    RenderState render;
    Song song;
    newSong(song);
    Measure& m = song.measures[0];
    for (int v = 0; v < VOICE_COUNT; ++v)
        m.at(v, 0) = makeCell(CMD_NOTE, static_cast<int16_t>(20 + 9 * v));
    for (auto _ : st) {
        song.tempo = 10;
        song.swing = 0;
        for (int v = 0; v < VOICE_COUNT; ++v)
            song.voices[v] = {99, 99, 2};
        renderMeasure(render, song, &m);
        benchmark::DoNotOptimize(render.mixBuffer[render.samplesLeft - 1]);
    }
    st.counters["samples"] = render.samplesLeft;
}
BENCHMARK(BM_RenderFourTrianglesAtTempo10)->Unit(benchmark::kMillisecond);

// High notes, one waveform per argument (0 sawtooth, 1 square, 2 triangle): every keyboard note
// whose period is under 8 samples (the sawtooth and square, from note 77) or under 16 (the
// triangle, from note 65) up to 84, 100 ms each, held and with a decay over half the note.
// Items are samples, so the rate shows the time per sample.
void BM_RenderHighNotes(benchmark::State& st) {
    const auto waveform = static_cast<int8_t>(st.range(0));
    const int32_t lowest = waveform == 2 ? 65 : 77;
    constexpr int32_t LENGTH = SAMPLE_RATE / 10;
    static uint8_t buffer[BUFFER_SAMPLES];
    int64_t samples = 0;
    for (auto _ : st) {
        int32_t count = 0;
        for (int32_t note = lowest; note <= 84; ++note) {
            for (int32_t decay : {0, LENGTH / 2}) {
                renderTone(buffer, count, noteFrequency(note), LENGTH, decay, waveform, 99);
            }
        }
        benchmark::DoNotOptimize(buffer[count - 1]);
        samples += count;
    }
    st.SetItemsProcessed(samples);
}
BENCHMARK(BM_RenderHighNotes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// What `kopa-cli info` does after loading: the song's length without rendering it.
void BM_CountSong100000Measures(benchmark::State& st) {
    Song song;
    newSong(song);
    song.measures.assign(100000, typicalMeasure());
    int64_t samples = 0;
    for (auto _ : st)
        benchmark::DoNotOptimize(samples = songSampleCount(song));
    st.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_CountSong100000Measures)->Unit(benchmark::kMillisecond);

void BM_ExportSong1000Measures(benchmark::State& st) {
    Song song;
    newSong(song);
    song.measures.assign(1000, typicalMeasure());
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("kopa_render_bench_" + std::to_string(::getpid()) + ".wav"))
                                 .string();
    for (auto _ : st) {
        std::string reason;
        if (!writeSongWav(path, song, reason)) st.SkipWithError(reason.c_str());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_ExportSong1000Measures)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
