// kopa-cli render SONG.ptf OUT.wav: the WAV file that F10 writes for the song.
#include <cstdio>
#include <string>
#include <vector>

#include "audio/wav_export.h"
#include "song/ptf.h"
#include "tools/cli.h"

namespace {

int runRender(const std::vector<std::string>& args) {
    if (args.size() != 2) return cliUsageError("render");
    const std::string& songPath = args[0];
    const std::string& wavPath = args[1];
    Song song;
    std::string reason;
    if (!loadSong(song, songPath, reason)) {
        std::fprintf(stderr, "kopa-cli: cannot load %s: %s\n", songPath.c_str(), reason.c_str());
        return 1;
    }
    if (!writeSongWav(wavPath, song, reason)) {
        std::fprintf(stderr, "kopa-cli: cannot write %s: %s\n", wavPath.c_str(), reason.c_str());
        return 1;
    }
    return 0;
}

const CliRegistrar registered{{"render", "render SONG.ptf OUT.wav",
                               "export the song as an 8-bit mono 22050 Hz WAV file", runRender}};

} // namespace
