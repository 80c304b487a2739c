// The sound fingerprint of a song: the SHA-256 of the sample bytes its WAV export holds (the
// data after the header, in the written format), with their count. The synthesizer is defined to
// the bit, so equal fingerprints mean the same sound, on any machine and build.
#pragma once

#include <cstdint>
#include <string>

#include "audio/wav_export.h"
#include "song/song.h"

struct SoundDigest {
    std::string sha256; // 64 lower-case hexadecimal digits
    int64_t bytes = 0;
};

// Renders `song` as writeSongWav would with `options` (stems excepted: they are several files)
// and digests the data. False, with `reason`, for options that make no export.
bool soundDigest(Song& song, const ExportOptions& options, SoundDigest& digest,
                 std::string& reason);

// "SHA256 BYTES", the line kopa-cli digest prints and the digest table holds.
std::string digestLine(const SoundDigest& digest);
