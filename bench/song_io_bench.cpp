// Reading and writing a 10,000-measure song, in memory and through files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "song/ptf.h"

namespace {

constexpr int MEASURES = 10000;

// A busy song: a melody on every other step, an arpeggio on every step, a bass line, drums and a
// few parameter changes, so that most cells carry a value (about 170 bytes per measure).
Song bigSong() {
    Song song;
    song.name = "Ten thousand measures";
    song.measures.resize(MEASURES);
    for (int m = 0; m < MEASURES; ++m) {
        Measure& measure = song.measures[m];
        for (int s = 0; s < STEP_COUNT; ++s) {
            if (s % 2 == 0)
                measure.at(0, s) = {CMD_NOTE, 0, static_cast<int16_t>(36 + (m + s) % 24)};
            measure.at(1, s) = {CMD_NOTE, 0, static_cast<int16_t>(48 + (s * 7) % 12)};
            measure.at(2, s) = s % 4 == 3 ? Cell{CMD_NOTE_OFF, 0, 0}
                                          : Cell{CMD_NOTE, 0, static_cast<int16_t>(12 + m % 12)};
            measure.at(3, s) = {CMD_DRUM, 0, static_cast<int16_t>(1 + s % 4)};
        }
        measure.at(0, 1) = {CMD_VOLUME, 0, 30};
        if (m % 8 == 0) measure.at(1, 0) = {CMD_TEMPO, 0, 37};
    }
    return song;
}

std::string scratchPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

// loadSong prints one line per call; keep it off the benchmark's report.
class QuietStdout {
  public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

  private:
    int saved_;
};

void BM_EncodeSong(benchmark::State& state) {
    const Song song = bigSong();
    for (auto _ : state)
        benchmark::DoNotOptimize(encodeSong(song));
}
BENCHMARK(BM_EncodeSong)->Unit(benchmark::kMillisecond);

void BM_DecodeSong(benchmark::State& state) {
    const std::vector<uint8_t> bytes = encodeSong(bigSong());
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    for (auto _ : state) {
        Song song;
        std::string reason;
        benchmark::DoNotOptimize(decodeSong(bytes.data(), bytes.size(), song, reason));
    }
}
BENCHMARK(BM_DecodeSong)->Unit(benchmark::kMillisecond);

void BM_LoadSong(benchmark::State& state) {
    const std::string path = scratchPath("kopa-bench-load.ptf");
    std::string reason;
    if (!saveSong(path, bigSong(), reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    {
        QuietStdout quiet;
        for (auto _ : state) {
            Song song;
            if (!loadSong(song, path, reason)) state.SkipWithError(reason.c_str());
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadSong)->Unit(benchmark::kMillisecond);

// Includes the flush to disk that a safe save makes before its rename.
void BM_SaveSong(benchmark::State& state) {
    const std::string path = scratchPath("kopa-bench-save.ptf");
    const Song song = bigSong();
    for (auto _ : state) {
        std::string reason;
        if (!saveSong(path, song, reason)) state.SkipWithError(reason.c_str());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveSong)->Unit(benchmark::kMillisecond);

// The save's own work without the flush to disk: encoding, writing a temporary next to the
// target and renaming it over the target (saveSong adds only the fsync).
void BM_SaveSongWithoutSync(benchmark::State& state) {
    const std::string path = scratchPath("kopa-bench-save-nosync.ptf");
    const std::string temp = path + ".tmp";
    const Song song = bigSong();
    for (auto _ : state) {
        const std::vector<uint8_t> bytes = encodeSong(song);
        std::FILE* file = std::fopen(temp.c_str(), "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
            state.SkipWithError("cannot write the scratch file");
            break;
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveSongWithoutSync)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
