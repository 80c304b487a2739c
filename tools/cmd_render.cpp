// kopa-cli render SONG.ptf OUT.wav [options]: the WAV file that F10 writes for the song ("-":
// the standard output), or with the options another format, a range of measures, a set of
// voices or one file per voice.
#include <string>
#include <vector>

#include "audio/wav_export.h"
#include "song/ptf.h"
#include "tools/cli.h"
#include "tools/export_args.h"

namespace {

int runRender(const std::vector<std::string>& args) {
    ExportOptions options;
    std::vector<std::string> words;
    if (const int status = parseExportArgs("render", args, true, options, words)) return status;
    if (words.size() != 2) return cliUsageError("render");
    const std::string& songPath = words[0];
    const OutputTarget wav = cliOutput(words[1]);
    if (options.stems && wav.isStandardOutput) {
        cliError("render: stems are separate files; give a file name, not -");
        return 2;
    }
    if (!cliOutputUsable(wav, "WAV data")) return 1;
    Song song;
    std::string reason;
    if (!loadSong(song, songPath, reason, stderr)) {
        cliFileError("load", songPath, reason);
        return 1;
    }
    if (!checkExportOptions(song, options, reason)) {
        cliError("render: " + songPath + ": " + reason);
        return 1;
    }
    if (!writeSongWav(wav, song, reason, nullptr, options)) {
        cliFileError("write", wav.name(), reason);
        return 1;
    }
    return 0;
}

const CliRegistrar registered{
    {"render", "render SONG.ptf OUT.wav " KOPA_EXPORT_ARGS_USAGE " [--stems]",
     "export the song as a WAV file, by default 8-bit mono 22050 Hz, as F10 does (- for "
     "standard output); --stems writes OUT-1.wav to OUT-4.wav, one 16-bit file per voice",
     runRender}};

} // namespace
