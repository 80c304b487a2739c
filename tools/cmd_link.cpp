// kopa-cli link SONG.ptf BASE_URL: the address that opens the song in the page at BASE_URL, with
// its sound fingerprint, so the opened page can tell whether it sounds the same there.
#include <cstdio>
#include <string>
#include <vector>

#include "audio/sound_digest.h"
#include "io/song_link.h"
#include "song/ptf.h"
#include "tools/cli.h"

namespace {

int runLink(const std::vector<std::string>& args) {
    if (args.size() != 2) return cliUsageError("link");
    Song song;
    std::string reason;
    if (!loadSong(song, args[0], reason, stderr)) {
        cliFileError("load", args[0], reason);
        return 1;
    }
    // The bytes the page gets back from the song once loaded, so both ends digest the same.
    const std::vector<uint8_t> bytes = encodeSong(song);
    SoundDigest digest;
    if (!soundDigest(song, ExportOptions{}, digest, reason)) {
        cliError("link: " + args[0] + ": " + reason);
        return 1;
    }
    std::printf("%s\n", songLink(args[1], bytes, digest.sha256, digest.bytes).c_str());
    return 0;
}

const CliRegistrar registered{
    {"link", "link SONG.ptf BASE_URL",
     "print the address that opens the song in the page at BASE_URL, with its sound fingerprint",
     runLink}};

} // namespace
