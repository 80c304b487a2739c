/*
 * Feeds each rendered measure's export bytes straight into the hash, so the whole data is never
 * held at once.
 */
#include "audio/sound_digest.h"

#include "io/sha256.h"

bool soundDigest(Song& song, const ExportOptions& options, SoundDigest& digest,
                 std::string& reason) {
    // checkExportOptions accepts 16-bit stems, and the sink below ignores the file number, so
    // their bytes would mix.
    if (options.stems) {
        reason = "stems are several files; the fingerprint is of one";
        return false;
    }
    if (!checkExportOptions(song, options, reason)) return false;
    Sha256 sha;
    int64_t bytes = 0;
    renderExportData(song, options, [&](int, const uint8_t* data, size_t size) {
        sha.update(data, size);
        bytes += static_cast<int64_t>(size);
        // Never stops the rendering, so renderExportData cannot return false here.
        return true;
    });
    digest.sha256 = Sha256::hex(sha.finish());
    digest.bytes = bytes;
    return true;
}

std::string digestLine(const SoundDigest& digest) {
    return digest.sha256 + " " + std::to_string(digest.bytes);
}
