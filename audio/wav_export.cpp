// WAV export: the options checked and the length counted first, then the song rendered measure
// by measure at half gain, each measure's data appended to the files as soon as it is rendered.
#include "audio/wav_export.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/render.h"
#include "io/little_endian.h"
#include "io/safe_writer.h"

namespace {

std::string measureText(int index) {
    return std::to_string(index + 1);
}

bool endsWithWav(const std::string& name) {
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == ".wav";
}

// The mix of the heard voices, as the renderer's mixer makes it for all four: at gain 0.5 no
// product leaves the range a plain conversion handles, and the low 8 bits are kept.
void mixHeard(const RenderState& state, int32_t length, uint8_t voices, uint8_t* out) {
    for (int32_t i = 0; i < length; ++i) {
        int32_t sum = 0;
        for (int v = 0; v < VOICE_COUNT; ++v)
            if (voices & (1u << v)) sum += state.voiceBuffers[v][i] - CENTRE_LEVEL;
        out[i] = static_cast<uint8_t>(static_cast<int32_t>(static_cast<float>(sum) * 0.5f) +
                                      CENTRE_LEVEL);
    }
}

int16_t wide(uint8_t sample) {
    return static_cast<int16_t>((sample - 128) * 256);
}

int16_t stemSample(uint8_t sample) {
    return static_cast<int16_t>((sample - CENTRE_LEVEL) * 128 - 64);
}

// `samples` 16-bit values in little-endian order, each `repeat` times.
template <typename Convert>
void putWide(const uint8_t* in, int32_t length, int repeat, Convert convert,
             std::vector<uint8_t>& out) {
    out.resize(static_cast<size_t>(length) * 2 * repeat);
    uint8_t* p = out.data();
    for (int32_t i = 0; i < length; ++i) {
        const auto value = static_cast<uint16_t>(convert(in[i]));
        for (int r = 0; r < repeat; ++r) {
            *p++ = static_cast<uint8_t>(value & 0xFF);
            *p++ = static_cast<uint8_t>(value >> 8);
        }
    }
}

void putNarrow(const uint8_t* in, int32_t length, int repeat, std::vector<uint8_t>& out) {
    out.resize(static_cast<size_t>(length) * repeat);
    uint8_t* p = out.data();
    for (int32_t i = 0; i < length; ++i)
        for (int r = 0; r < repeat; ++r)
            *p++ = in[i];
}

} // namespace

void makeWavHeader(uint8_t header[WAV_HEADER_BYTES], uint32_t dataBytes, SampleFormat format,
                   int32_t rate) {
    const uint16_t bytes = format == SampleFormat::S16 ? 2 : 1;
    LittleEndianWriter out(header, WAV_HEADER_BYTES);
    out.putBytes("RIFF", 4);
    out.putU32(dataBytes + 36); // RIFF size: the file's length - 8
    out.putBytes("WAVE", 4);
    out.putBytes("fmt ", 4);
    out.putU32(16); // format chunk length
    out.putU16(1);  // PCM
    out.putU16(1);  // one channel
    out.putU32(static_cast<uint32_t>(rate));
    out.putU32(static_cast<uint32_t>(rate) * bytes); // bytes per second
    out.putU16(bytes);                               // bytes per sample frame
    out.putU16(static_cast<uint16_t>(bytes * 8));    // bits per sample
    out.putBytes("data", 4);
    out.putU32(dataBytes);
}

int exportBytesPerSample(const ExportOptions& options) {
    const bool wideSamples = options.stems || options.format == SampleFormat::S16;
    return (wideSamples ? 2 : 1) * (options.rate == 2 * SAMPLE_RATE ? 2 : 1);
}

bool wavLengthFits(int64_t samples, std::string& reason, const ExportOptions& options) {
    const int perSample = exportBytesPerSample(options);
    if (samples <= static_cast<int64_t>(MAX_WAV_DATA_BYTES) / perSample) return true;
    const int64_t seconds = samples / SAMPLE_RATE;
    const std::string length =
        std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min, ";
    if (perSample == 1)
        reason = "the song is too long for a WAV file: " + length + std::to_string(samples) +
                 " samples where the format holds at most " + std::to_string(MAX_WAV_DATA_BYTES);
    else
        reason = "the song is too long for a WAV file in this format: " + length +
                 std::to_string(samples * perSample) + " bytes of samples where the format " +
                 "holds at most " + std::to_string(MAX_WAV_DATA_BYTES);
    return false;
}

bool checkExportOptions(const Song& song, const ExportOptions& options, std::string& reason) {
    const int count = measureCount(song);
    if (options.format != SampleFormat::U8 && options.format != SampleFormat::S16) {
        reason = "unknown sample format";
        return false;
    }
    if (options.rate != SAMPLE_RATE && options.rate != 2 * SAMPLE_RATE) {
        reason = "the rate is " + std::to_string(options.rate) + " Hz; 22050 or 44100 Hz are made";
        return false;
    }
    if (options.stems && options.format != SampleFormat::S16) {
        reason = "stems are written in 16 bits";
        return false;
    }
    if ((options.voices & ALL_VOICES) == 0) {
        reason = "no voice is chosen";
        return false;
    }
    const int last = options.lastMeasure < 0 ? count - 1 : options.lastMeasure;
    // The whole of a song without measures is an empty file.
    if (count == 0 && options.firstMeasure == 0 && options.lastMeasure < 0) return true;
    if (options.firstMeasure < 0 || options.firstMeasure >= count || last >= count) {
        const int asked =
            options.firstMeasure < 0 || options.firstMeasure >= count ? options.firstMeasure : last;
        reason = "the song has " + std::to_string(count) + " measures, there is no measure " +
                 measureText(asked);
        return false;
    }
    if (last < options.firstMeasure) {
        reason = "the range ends at measure " + measureText(last) + ", before its first, " +
                 measureText(options.firstMeasure);
        return false;
    }
    return true;
}

MeasureRange exportRange(const Song& song, const ExportOptions& options) {
    return {options.firstMeasure,
            options.lastMeasure < 0 ? measureCount(song) - 1 : options.lastMeasure};
}

std::string stemPath(const std::string& target, int voice) {
    const std::string base = endsWithWav(target) ? target.substr(0, target.size() - 4) : target;
    return base + "-" + std::to_string(voice + 1) + ".wav";
}

namespace {

// One measure of the range rendered, its bytes handed to `sink` once per file (see
// renderExportData); `heard` holds a measure's mix of a voice set, or is null for all voices.
bool renderExportMeasure(RenderState& state, Song& song, int measure, const ExportOptions& options,
                         uint8_t* heard, std::vector<uint8_t>& converted, const ExportSink& sink) {
    const int repeat = options.rate == 2 * SAMPLE_RATE ? 2 : 1;
    renderMeasure(state, song, &song.measures[static_cast<size_t>(measure)]);
    const int32_t length = state.samplesLeft;
    if (options.stems) {
        for (int v = 0; v < VOICE_COUNT; ++v) {
            if (!(options.voices & (1u << v))) continue;
            putWide(state.voiceBuffers[v].get(), length, repeat, stemSample, converted);
            if (!sink(v, converted.data(), converted.size())) return false;
        }
        return true;
    }
    const uint8_t* mix = state.mixBuffer.get();
    if (heard) {
        mixHeard(state, length, options.voices, heard);
        mix = heard;
    }
    if (options.format == SampleFormat::U8 && repeat == 1)
        return sink(0, mix, static_cast<size_t>(length));
    if (options.format == SampleFormat::U8)
        putNarrow(mix, length, repeat, converted);
    else
        putWide(mix, length, repeat, wide, converted);
    return sink(0, converted.data(), converted.size());
}

bool needsHeardMix(const ExportOptions& options) {
    return (options.voices & ALL_VOICES) != ALL_VOICES && !options.stems;
}

} // namespace

bool renderExportData(Song& song, const ExportOptions& options, const ExportSink& sink) {
    const MeasureRange range = exportRange(song, options);
    // Rendered from a fresh state, so that the result never depends on what was rendered
    // before.
    RenderState state;
    state.masterGain = 0.5f;
    std::unique_ptr<uint8_t[]> heard;
    if (needsHeardMix(options)) heard = std::make_unique<uint8_t[]>(BUFFER_SAMPLES);
    std::vector<uint8_t> converted;
    resolveState(song, range.first - 1);
    for (int m = range.first; m <= range.last; ++m)
        if (!renderExportMeasure(state, song, m, options, heard.get(), converted, sink))
            return false;
    return true;
}

bool writeSongWav(const OutputTarget& target, Song& song, std::string& reason,
                  WavExportProgress* progress, const ExportOptions& options) {
    WavExport job;
    if (!job.start(target, song, reason, progress, options)) return false;
    while (job.advance(INT64_MAX)) {
    }
    return job.finish(reason);
}

bool WavExport::cancelled() const {
    return progress_ && progress_->cancel.load(std::memory_order_relaxed);
}

bool WavExport::start(const OutputTarget& target, Song& song, std::string& reason,
                      WavExportProgress* progress, const ExportOptions& options) {
    song_ = &song;
    progress_ = progress;
    options_ = options;
    if (!checkExportOptions(song, options, reason)) return false;
    if (options.stems && target.isStandardOutput) {
        reason = "stems are separate files and cannot go to the standard output";
        return false;
    }
    // The length first, counted without rendering, so that a song too long for the format
    // leaves no file behind, not even a temporary one; and so that the header can be written
    // once, at the start, which a pipe or device needs.
    range_ = exportRange(song, options);
    total_ = songSampleCount(song, range_);
    if (!wavLengthFits(total_, reason, options)) return false;
    if (progress) progress->samples.store(total_, std::memory_order_relaxed);
    dataBytes_ = total_ * exportBytesPerSample(options);

    const SampleFormat format = options.stems ? SampleFormat::S16 : options.format;
    uint8_t header[WAV_HEADER_BYTES];
    makeWavHeader(header, static_cast<uint32_t>(dataBytes_), format, options.rate);
    for (int f = 0; f < VOICE_COUNT; ++f) {
        if (options.stems ? !(options.voices & (1u << f)) : f > 0) continue;
        OutputTarget file = options.stems ? OutputTarget(stemPath(target.path, f)) : target;
        names_[f] = file.name();
        files_[f] = std::make_unique<SafeFileWriter>();
        if (!files_[f]->open(file, reason)) {
            if (options.stems) reason = names_[f] + ": " + reason;
            return false;
        }
        files_[f]->write(header, sizeof header);
    }
    // The sink sees the files of one measure in order; the count moves on with the last.
    lastFile_ = options.stems ? 31 - __builtin_clz(options.voices & ALL_VOICES) : 0;
    // Rendered from a fresh state, so that the result never depends on what was rendered
    // before.
    state_.masterGain = 0.5f;
    if (needsHeardMix(options)) heard_ = std::make_unique<uint8_t[]>(BUFFER_SAMPLES);
    resolveState(song, range_.first - 1);
    next_ = range_.first;
    return true;
}

bool WavExport::advance(int64_t measures) {
    const ExportSink sink = [this](int f, const uint8_t* data, size_t size) {
        if (f == lastFile_) written_ += static_cast<int64_t>(size);
        if (written_ > dataBytes_) return false;
        files_[f]->write(data, size);
        if (f != lastFile_) return true;
        if (progress_) progress_->measuresDone.store(++measuresDone_, std::memory_order_relaxed);
        return !cancelled();
    };
    for (int64_t i = 0; i < measures && !stopped_ && next_ <= range_.last; ++i) {
        if (!renderExportMeasure(state_, *song_, next_, options_, heard_.get(), converted_, sink))
            stopped_ = true;
        ++next_;
    }
    return !stopped_ && next_ <= range_.last;
}

bool WavExport::finish(std::string& reason) {
    if (cancelled()) {
        // The writers remove their temporaries when they go out of scope uncommitted.
        reason = "cancelled";
        return false;
    }
    // A header that does not match the data would make a broken file.
    if (written_ != dataBytes_) {
        reason = "the rendered length (" +
                 std::to_string(written_ / exportBytesPerSample(options_)) +
                 " samples) differs from the counted one (" + std::to_string(total_) + ")";
        return false;
    }
    for (int f = 0; f < VOICE_COUNT; ++f) {
        if (!files_[f]) continue;
        if (!files_[f]->commit(reason)) {
            if (options_.stems) reason = names_[f] + ": " + reason;
            return false;
        }
    }
    return true;
}

int64_t songSampleCount(Song& song, const MeasureRange& range) {
    resolveState(song, range.first - 1);
    int64_t samples = 0;
    for (int m = range.first; m <= range.last; ++m)
        samples += measureSampleCount(song, &song.measures[static_cast<size_t>(m)]);
    return samples;
}

int64_t songSampleCount(Song& song) {
    return songSampleCount(song, MeasureRange{0, measureCount(song) - 1});
}
