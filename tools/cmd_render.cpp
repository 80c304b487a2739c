// kopa-cli render SONG.ptf OUT.wav: the WAV file that F10 writes for the song ("-": the standard
// output).
#include <string>
#include <vector>

#include "audio/wav_export.h"
#include "song/ptf.h"
#include "tools/cli.h"

namespace {

int runRender(const std::vector<std::string>& args) {
    if (args.size() != 2) return cliUsageError("render");
    const std::string& songPath = args[0];
    const OutputTarget wav = cliOutput(args[1]);
    if (!cliOutputUsable(wav, "WAV data")) return 1;
    Song song;
    std::string reason;
    if (!loadSong(song, songPath, reason, stderr)) {
        cliFileError("load", songPath, reason);
        return 1;
    }
    if (!writeSongWav(wav, song, reason)) {
        cliFileError("write", wav.name(), reason);
        return 1;
    }
    return 0;
}

const CliRegistrar registered{{"render", "render SONG.ptf OUT.wav",
                               "export the song as an 8-bit mono 22050 Hz WAV file (- for "
                               "standard output)",
                               runRender}};

} // namespace
