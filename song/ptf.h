// The .ptf song file: little-endian, no signature. Name length L (int32, characters + 1), the L
// name bytes ending in NUL, measure count N (int32), then N records of 64 cells in voice-major
// order; a cell is its type byte, followed by its int16 value unless the type is 0 or 5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "song/song.h"

// The file's bytes for `song`.
std::vector<uint8_t> encodeSong(const Song& song);

// Parses a whole file. On success fills `name` and `measures` of `out` (a file with no measures
// gives one empty measure) and returns true; a malformed file returns false with `reason`, and
// `out` is untouched. `measureCountInFile` receives N as stored.
bool decodeSong(const uint8_t* data, size_t size, Song& out, std::string& reason,
                int32_t* measureCountInFile = nullptr);

// Writes the song to `path` through a temporary file and a rename; a failure leaves any
// existing file as it was.
bool saveSong(const std::string& path, const Song& song, std::string& reason);

// Replaces the name and measures of `song` with the file's (tempo, swing and voices are not
// touched) and prints "NAME : N measures loaded ...". A file that cannot be read or parsed
// leaves `song` exactly as it was.
bool loadSong(Song& song, const std::string& path, std::string& reason);
