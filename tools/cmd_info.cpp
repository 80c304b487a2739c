// kopa-cli info SONG.ptf: name, measure count and the length of the song's WAV export.
#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/wav_export.h"
#include "io/console_text.h"
#include "io/count_text.h"
#include "song/ptf.h"
#include "tools/cli.h"

namespace {

// Loads the song first and prints afterwards, so a failed load leaves standard output empty and
// returns 1. The length is counted from the song itself; no WAV file is written.
int runInfo(const std::vector<std::string>& args) {
    if (args.size() != 1) return cliUsageError("info");
    const std::string& path = args[0];
    Song song;
    std::string reason;
    if (!loadSong(song, path, reason, stderr)) {
        cliFileError("load", path, reason);
        return 1;
    }
    const int64_t samples = songSampleCount(song);
    std::printf("name: %s\n", consoleText(song.name).c_str());
    std::printf("measures: %i\n", measureCount(song));
    // The cast keeps the fraction of a second in the division: at 22050 samples a second, 33075
    // samples show as 1.500 seconds.
    std::printf("length: %s, %.3f seconds\n", countText(samples, "sample").c_str(),
                static_cast<double>(samples) / SAMPLE_RATE);
    return 0;
}

const CliRegistrar registered{
    {"info", "info SONG.ptf", "print the song's name, measure count and export length", runInfo}};

} // namespace
