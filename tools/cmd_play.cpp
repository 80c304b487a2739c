// kopa-cli play SONG.ptf [--from M] [--loop]: plays the song on the default output device with
// the program's own engine, showing the playing measure on one line.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/playback.h"
#include "audio/player.h"
#include "audio/portaudio_device.h"
#include "song/ptf.h"
#include "tools/cli.h"

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
std::atomic<bool> interrupted{false};

void onInterrupt(int) {
    interrupted.store(true, std::memory_order_relaxed);
}

// The measure option, counted from 1; false when it is not a whole number of at least 1.
bool parseMeasure(const std::string& text, int& measure) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 1000000) return false;
    measure = static_cast<int>(value);
    return true;
}

int runPlay(const std::vector<std::string>& args) {
    std::string path;
    int from = 1;
    bool loop = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--loop") {
            loop = true;
        } else if (args[i] == "--from" && i + 1 < args.size()) {
            if (!parseMeasure(args[++i], from)) {
                std::fprintf(stderr,
                             "kopa-cli play: --from wants a measure number from 1, not "
                             "'%s'\n",
                             args[i].c_str());
                return 2;
            }
        } else if (path.empty() && args[i].rfind("--", 0) != 0) {
            path = args[i];
        } else {
            return cliUsageError("play");
        }
    }
    if (path.empty()) return cliUsageError("play");

    PlaybackJob job;
    std::string reason;
    if (!loadSong(job.song, path, reason)) {
        std::fprintf(stderr, "kopa-cli: cannot load %s: %s\n", path.c_str(), reason.c_str());
        return 1;
    }
    const int count = measureCount(job.song);
    if (from > count) {
        std::fprintf(stderr, "kopa-cli play: %s has %i measures, there is no measure %i\n",
                     path.c_str(), count, from);
        return 1;
    }

    Player player;
    auto device = createPortAudioDevice();
    if (!device->open(player)) return 1;

    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    sigaction(SIGINT, &action, &previous);

    // Position before the first measure to play, as a playback key leaves it.
    job.measureIndex = from - 2;
    job.loopMeasure = loop ? from - 1 : -1;
    job.mode = JOB_CONTINUE;
    startJob(player, job);

    int shown = NO_PLAYBACK;
    while (!interrupted.load(std::memory_order_relaxed) && isPlaying(player)) {
        const int measure = playingMeasure(player);
        if (measure != shown && measure >= 0 && measure < count) {
            std::printf("\rPlaying %s: measure %i of %i ", job.song.name.c_str(), measure + 1,
                        count);
            std::fflush(stdout);
            shown = measure;
        }
        reclaimJobs(player);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (shown != NO_PLAYBACK) std::printf("\n");
    std::fflush(stdout);
    device->close();
    sigaction(SIGINT, &previous, nullptr);
    return 0;
}

const CliRegistrar registered{{"play", "play SONG.ptf [--from M] [--loop]",
                               "play the song on the default output device from measure M "
                               "(from 1); --loop wraps to measure M at the end",
                               runPlay}};

} // namespace
