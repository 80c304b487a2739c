// Rendering a whole song into an 8-bit mono 22050 Hz RIFF WAVE file.
#pragma once

#include <cstdint>
#include <string>

#include "song/song.h"

// Renders `song` from measure 0 at gain 0.5 after resolveState(song, -1), into a fresh render
// state, streaming measure by measure. The file appears under `path` only when complete; on
// failure `reason` says why and any existing file is untouched. The song's playing parameters
// are left as at the end of the song.
bool writeSongWav(const std::string& path, Song& song, std::string& reason);

// The 44-byte RIFF WAVE header of an 8-bit unsigned mono 22050 Hz PCM file of `dataBytes`
// samples.
constexpr int WAV_HEADER_BYTES = 44;
void makeWavHeader(uint8_t header[WAV_HEADER_BYTES], uint32_t dataBytes);

// Number of samples writeSongWav would write for `song`, counted along the renderer's steps
// without synthesizing them (same side effects on the song's playing parameters).
int64_t songSampleCount(Song& song);
