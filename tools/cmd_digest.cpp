// kopa-cli digest SONG.ptf [options]: the sound fingerprint, one line "SHA256 BYTES": the SHA-256
// of the sample bytes that render writes for the same options, and their count.
#include <cstdio>
#include <string>
#include <vector>

#include "audio/sound_digest.h"
#include "song/ptf.h"
#include "tools/cli.h"
#include "tools/export_args.h"

namespace {

int runDigest(const std::vector<std::string>& args) {
    ExportOptions options;
    std::vector<std::string> words;
    if (const int status = parseExportArgs("digest", args, false, options, words)) return status;
    if (words.size() != 1) return cliUsageError("digest");
    Song song;
    std::string reason;
    if (!loadSong(song, words[0], reason, stderr)) {
        cliFileError("load", words[0], reason);
        return 1;
    }
    SoundDigest digest;
    if (!soundDigest(song, options, digest, reason)) {
        cliError("digest: " + words[0] + ": " + reason);
        return 1;
    }
    std::printf("%s\n", digestLine(digest).c_str());
    return 0;
}

const CliRegistrar registered{
    {"digest", "digest SONG.ptf " KOPA_EXPORT_ARGS_USAGE,
     "print the sound's fingerprint: the SHA-256 of the sample bytes render writes, and their "
     "count",
     runDigest}};

} // namespace
