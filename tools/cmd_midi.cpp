// kopa-cli midi SONG.ptf OUT.mid [--from M] [--to N] [--voices LIST]: the song as a Standard
// MIDI File ("-": the standard output).
#include <string>
#include <vector>

#include "audio/midi_export.h"
#include "song/ptf.h"
#include "tools/cli.h"
#include "tools/export_args.h"

namespace {

// Checks run from cheap to costly: arguments, then the output, then the song. A wrong call or a
// terminal as output is thus refused before the song is loaded.
int runMidi(const std::vector<std::string>& args) {
    ExportOptions options;
    std::vector<std::string> words;
    if (const int status = parseExportArgs("midi", args, false, options, words)) return status;
    if (words.size() != 2) return cliUsageError("midi");
    const OutputTarget out = cliOutput(words[1]);
    if (!cliOutputUsable(out, "MIDI data")) return 1;
    Song song;
    std::string reason;
    if (!loadSong(song, words[0], reason, stderr)) {
        cliFileError("load", words[0], reason);
        return 1;
    }
    // This needs the loaded song, since whether a range of measures fits depends on the song. It
    // also comes before writeSongMidi, so refused options end the command with status 1 before the
    // export is started.
    if (!checkExportOptions(song, options, reason)) {
        cliError("midi: " + words[0] + ": " + reason);
        return 1;
    }
    if (!writeSongMidi(out, song, reason, options)) {
        cliFileError("write", out.name(), reason);
        return 1;
    }
    return 0;
}

const CliRegistrar registered{
    {"midi", "midi SONG.ptf OUT.mid [--from M] [--to N] [--voices LIST]",
     "export the song as a Standard MIDI File: a tempo track and one track per voice (- for "
     "standard output)",
     runMidi}};

} // namespace
