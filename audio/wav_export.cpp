// WAV export: the song rendered measure by measure at half gain, each mix block appended to the
// file as soon as it is rendered, the header's sizes filled in at the end.
#include "audio/wav_export.h"

#include <cstring>

#include "audio/audio_constants.h"
#include "audio/render.h"
#include "io/safe_writer.h"

namespace {

// The RIFF size field (data size + 36) is 32 bits wide.
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36;

void putLittleEndian(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Calls `block(data, size)` for the mix block of every measure, in song order, rendered from a
// fresh state so that the result never depends on what was rendered before. Stops early when
// `block` returns false.
template <typename Block> void renderSong(Song& song, Block block) {
    RenderState state;
    state.masterGain = 0.5f;
    resolveState(song, -1);
    for (const Measure& measure : song.measures) {
        renderMeasure(state, song, &measure);
        if (!block(state.mixBuffer.get(), state.samplesLeft)) return;
    }
}

} // namespace

void makeWavHeader(uint8_t header[WAV_HEADER_BYTES], uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    putLittleEndian(header + 4, dataBytes + 36, 4); // RIFF size: the file's length - 8
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    putLittleEndian(header + 16, 16, 4); // format chunk length
    putLittleEndian(header + 20, 1, 2);  // PCM
    putLittleEndian(header + 22, 1, 2);  // one channel
    putLittleEndian(header + 24, SAMPLE_RATE, 4);
    putLittleEndian(header + 28, SAMPLE_RATE, 4); // bytes per second
    putLittleEndian(header + 32, 1, 2);           // bytes per sample frame
    putLittleEndian(header + 34, 8, 2);           // bits per sample
    std::memcpy(header + 36, "data", 4);
    putLittleEndian(header + 40, dataBytes, 4);
}

bool writeSongWav(const std::string& path, Song& song, std::string& reason,
                  WavExportProgress* progress) {
    const auto cancelled = [progress] {
        return progress && progress->cancel.load(std::memory_order_relaxed);
    };
    // The length first, counted without rendering, so that a song too long for the format
    // leaves no file behind, not even a temporary one.
    const uint64_t total = static_cast<uint64_t>(songSampleCount(song));
    if (total > MAX_DATA_BYTES) {
        reason = "the song is too long for a WAV file (over 4 GiB of samples)";
        return false;
    }
    if (progress) progress->samples.store(static_cast<int64_t>(total), std::memory_order_relaxed);

    SafeFileWriter file;
    if (!file.open(path, reason)) return false;
    // The sizes are written again at the end, where the writer has them for sure.
    uint8_t header[WAV_HEADER_BYTES];
    makeWavHeader(header, 0);
    file.write(header, sizeof header);

    uint64_t dataBytes = 0;
    int64_t measures = 0;
    renderSong(song, [&](const uint8_t* data, int32_t size) {
        dataBytes += static_cast<uint64_t>(size);
        file.write(data, static_cast<size_t>(size));
        if (progress) progress->measuresDone.store(++measures, std::memory_order_relaxed);
        return !cancelled();
    });
    if (cancelled()) {
        // The writer removes its temporary when it goes out of scope uncommitted.
        reason = "cancelled";
        return false;
    }

    makeWavHeader(header, static_cast<uint32_t>(dataBytes));
    file.writeAt(0, header, sizeof header);
    return file.commit(reason);
}

int64_t songSampleCount(Song& song) {
    resolveState(song, -1);
    int64_t samples = 0;
    for (const Measure& measure : song.measures)
        samples += measureSampleCount(song, &measure);
    return samples;
}
