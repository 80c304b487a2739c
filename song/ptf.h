// The .ptf song file: little-endian, no signature. Name length L (int32, characters + 1), the L
// name bytes ending in NUL, measure count N (int32), then N records of 64 cells in voice-major
// order; a cell is its type byte, followed by its int16 value unless the type is 0 or 5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "song/song.h"

// The file's bytes for `song`.
std::vector<uint8_t> encodeSong(const Song& song);

// The name field a file may hold (the name and its NUL). Together with MAX_MEASURES it bounds
// the size of any song file; a larger file is refused before it is read.
constexpr int32_t MAX_NAME_FIELD = 1 << 20;
constexpr size_t MAX_SONG_FILE_BYTES =
    8 + size_t{MAX_NAME_FIELD} + size_t{MAX_MEASURES} * CELLS_PER_MEASURE * 3;

// Parses a whole file. On success fills `name` and `measures` of `out` (a file with no measures
// gives one empty measure) and returns true; a malformed file, or one above the size rule (a
// name field over MAX_NAME_FIELD, more than MAX_MEASURES measures), returns false with `reason`,
// and `out` is untouched. `measureCountInFile` receives N as stored.
bool decodeSong(const uint8_t* data, size_t size, Song& out, std::string& reason,
                int32_t* measureCountInFile = nullptr);

// Writes the song to `path` through the safe writer; a failure leaves any existing file as it
// was. A song above the size rule is refused before anything is written, so every saved file
// can be loaded again.
bool saveSong(const std::string& path, const Song& song, std::string& reason);

// Replaces the name and measures of `song` with the file's (tempo, swing and voices are not
// touched) and prints "NAME : N measures loaded ..." on `console` (the name with control
// characters replaced). Only a regular file is read, and opening never waits (a FIFO is refused
// at once). A file that cannot be read or parsed leaves `song` exactly as it was.
bool loadSong(Song& song, const std::string& path, std::string& reason,
              std::FILE* console = stdout);
// The same without the console line; `measureCountInFile` as decodeSong gives it.
bool readSongFile(Song& song, const std::string& path, std::string& reason,
                  int32_t* measureCountInFile = nullptr);
