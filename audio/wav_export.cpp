// WAV export: the length counted first, then the song rendered measure by measure at half gain,
// each mix block appended to the file as soon as it is rendered.
#include "audio/wav_export.h"

#include <string>

#include "audio/audio_constants.h"
#include "audio/render.h"
#include "io/little_endian.h"
#include "io/safe_writer.h"

namespace {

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
    LittleEndianWriter out(header, WAV_HEADER_BYTES);
    out.putBytes("RIFF", 4);
    out.putU32(dataBytes + 36); // RIFF size: the file's length - 8
    out.putBytes("WAVE", 4);
    out.putBytes("fmt ", 4);
    out.putU32(16); // format chunk length
    out.putU16(1);  // PCM
    out.putU16(1);  // one channel
    out.putU32(SAMPLE_RATE);
    out.putU32(SAMPLE_RATE); // bytes per second
    out.putU16(1);           // bytes per sample frame
    out.putU16(8);           // bits per sample
    out.putBytes("data", 4);
    out.putU32(dataBytes);
}

bool wavLengthFits(int64_t samples, std::string& reason) {
    if (samples <= static_cast<int64_t>(MAX_WAV_DATA_BYTES)) return true;
    const int64_t seconds = samples / SAMPLE_RATE;
    reason = "the song is too long for a WAV file: " + std::to_string(seconds / 3600) + " h " +
             std::to_string(seconds / 60 % 60) + " min, " + std::to_string(samples) +
             " samples where the format holds at most " + std::to_string(MAX_WAV_DATA_BYTES);
    return false;
}

bool writeSongWav(const OutputTarget& target, Song& song, std::string& reason,
                  WavExportProgress* progress) {
    const auto cancelled = [progress] {
        return progress && progress->cancel.load(std::memory_order_relaxed);
    };
    // The length first, counted without rendering, so that a song too long for the format
    // leaves no file behind, not even a temporary one; and so that the header can be written
    // once, at the start, which a pipe or device needs.
    const int64_t total = songSampleCount(song);
    if (!wavLengthFits(total, reason)) return false;
    if (progress) progress->samples.store(total, std::memory_order_relaxed);

    SafeFileWriter file;
    if (!file.open(target, reason)) return false;
    uint8_t header[WAV_HEADER_BYTES];
    makeWavHeader(header, static_cast<uint32_t>(total));
    file.write(header, sizeof header);

    int64_t written = 0;
    int64_t measures = 0;
    renderSong(song, [&](const uint8_t* data, int32_t size) {
        written += size;
        if (written > total) return false;
        file.write(data, static_cast<size_t>(size));
        if (progress) progress->measuresDone.store(++measures, std::memory_order_relaxed);
        return !cancelled();
    });
    if (cancelled()) {
        // The writer removes its temporary when it goes out of scope uncommitted.
        reason = "cancelled";
        return false;
    }
    // A header that does not match the data would make a broken file.
    if (written != total) {
        reason = "the rendered length (" + std::to_string(written) +
                 " samples) differs from the counted one (" + std::to_string(total) + ")";
        return false;
    }
    return file.commit(reason);
}

int64_t songSampleCount(Song& song) {
    resolveState(song, -1);
    int64_t samples = 0;
    for (const Measure& measure : song.measures)
        samples += measureSampleCount(song, &measure);
    return samples;
}
