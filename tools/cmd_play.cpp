// kopa-cli play SONG.ptf [--from M] [--loop]: plays the song on the default output device with
// the program's own engine, showing the playing measure on one line. Ctrl-C stops it: the stream
// is closed and the exit status is 130, as for any program ended by SIGINT.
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
#include "io/console_text.h"
#include "io/count_text.h"
#include "platform/desktop/portaudio_device.h"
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
                cliError("play: --from wants a measure number from 1, not '" + args[i] + "'");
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
    if (!loadSong(job.song, path, reason, stderr)) {
        cliFileError("load", path, reason);
        return 1;
    }
    const int count = measureCount(job.song);
    if (from > count) {
        cliError("play: " + path + " has " + countText(count, "measure") +
                 ", there is no measure " + std::to_string(from));
        return 1;
    }

    // Caught from before the device opens, so that a Ctrl-C at any moment closes the stream.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    sigaction(SIGINT, &action, &previous);

    Player player;
    auto device = createPortAudioDevice(realPortAudioCalls(), {}, "kopa-cli");
    if (!device->open(player)) {
        sigaction(SIGINT, &previous, nullptr);
        return 1;
    }

    // Position before the first measure to play, as a playback key leaves it.
    job.measureIndex = from - 2;
    job.loopMeasure = loop ? from - 1 : -1;
    job.mode = JOB_CONTINUE;
    startJob(player, job);

    const std::string name = consoleText(job.song.name);
    const auto show = [&](int measure) {
        std::printf("\rPlaying %s: measure %i of %i ", name.c_str(), measure + 1, count);
        std::fflush(stdout);
    };
    // The first measure is shown at once; until the callback takes the job up, the player
    // reports the position before it, which is never played.
    int shown = from - 1;
    show(shown);
    while (!interrupted.load(std::memory_order_relaxed) && isPlaying(player)) {
        const int measure = playingMeasure(player);
        if (measure != shown && measure >= from - 1 && measure < count) {
            show(measure);
            shown = measure;
        }
        reclaimJobs(player);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("\n");
    std::fflush(stdout);
    device->close();
    sigaction(SIGINT, &previous, nullptr);
    return interrupted.load(std::memory_order_relaxed) ? 130 : 0;
}

const CliRegistrar registered{{"play", "play SONG.ptf [--from M] [--loop]",
                               "play the song on the default output device from measure M "
                               "(from 1); --loop wraps to measure M at the end",
                               runPlay}};

} // namespace
