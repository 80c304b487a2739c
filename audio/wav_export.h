// Rendering a whole song into an 8-bit mono 22050 Hz RIFF WAVE file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "io/safe_writer.h"
#include "song/song.h"

// What an export running on another thread shares with the thread that watches it. The
// watcher sets `cancel`; the exporter alone writes the counts (relaxed: they are only shown).
struct WavExportProgress {
    std::atomic<bool> cancel{false};
    std::atomic<int64_t> measuresDone{0}; // of the measures written to the file so far
    std::atomic<int64_t> samples{0};      // the file's samples, known before writing starts
};

// Renders `song` from measure 0 at gain 0.5 after resolveState(song, -1), into a fresh render
// state, streaming measure by measure, through the safe writer (a file appears only when
// complete; a FIFO or device is written straight into). On failure `reason` says why and any
// existing file is untouched. The song's playing parameters are left as at the end of the song.
//
// A song whose samples would not fit a WAV file is refused before anything is opened. With
// `progress`, a cancel stops the export (at the next measure) with nothing written and the
// reason "cancelled".
bool writeSongWav(const OutputTarget& target, Song& song, std::string& reason,
                  WavExportProgress* progress = nullptr);

// The most sample bytes a WAV file holds: its RIFF size field (data size + 36) is 32 bits wide.
constexpr uint64_t MAX_WAV_DATA_BYTES = 0xFFFFFFFFull - 36;

// Whether a song of `samples` samples fits a WAV file; if not, `reason` says so with its length.
bool wavLengthFits(int64_t samples, std::string& reason);

// The 44-byte RIFF WAVE header of an 8-bit unsigned mono 22050 Hz PCM file of `dataBytes`
// samples.
constexpr int WAV_HEADER_BYTES = 44;
void makeWavHeader(uint8_t header[WAV_HEADER_BYTES], uint32_t dataBytes);

// Number of samples writeSongWav would write for `song`, counted along the renderer's steps
// without synthesizing them (same side effects on the song's playing parameters).
int64_t songSampleCount(Song& song);
