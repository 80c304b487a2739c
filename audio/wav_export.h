// Rendering a song into RIFF WAVE files: the 8-bit mono 22050 Hz stream the synthesizer makes,
// or 16-bit and 44100 Hz forms defined exactly from it, of the whole song or a range of
// measures, with all voices, a chosen set, or one file per voice.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/render.h"
#include "io/safe_writer.h"
#include "song/song.h"

enum class SampleFormat : uint8_t {
    U8,  // the synthesizer's own samples, unsigned, silence at 127
    S16, // signed 16-bit: (s - 128) * 256 of the 8-bit sample s
};

// What an export writes. The defaults give the file F10 has always written.
//
// The 44100 Hz form holds every 22050 Hz sample twice, with no filter, so it stays defined to the
// bit. A voice set leaves the other voices out of the mix as if they were silent; they are still
// rendered, because their tempo and swing commands act on every voice.
//
// Stems are one signed 16-bit file per voice in the set, NAME-1.wav to NAME-4.wav for a target
// NAME.wav. Voice v's sample is (b - 127) * 128 - 64 for its rendered 8-bit sample b, so that a
// silent voice sits at -64 and four of them at -256, the 16-bit form of the mix's silence (127).
// The four stems added sample by sample then equal the 16-bit mix exactly where the sum S of
// the voices' deviations from 127 is even, and exceed it by 128 (S odd and positive) or fall
// short by 128 (S odd and negative) where it is odd: the mix at half gain truncates S / 2,
// which drops that half step. This holds wherever the 8-bit mix does not wrap around, that is
// where trunc(S / 2) + 127 lies in 0 to 255.
struct ExportOptions {
    SampleFormat format = SampleFormat::U8;
    int32_t rate = SAMPLE_RATE;  // SAMPLE_RATE or twice it (22050 or 44100)
    int32_t firstMeasure = 0;    // counted from 0
    int32_t lastMeasure = -1;    // the last one written, counted from 0; -1: the song's last
    uint8_t voices = ALL_VOICES; // bit v: voice v heard (mix) or written (stems)
    bool stems = false;          // always signed 16-bit
    // A MIDI file instead (writeSongMidi): the range and the voices apply, nothing else.
    bool midi = false;
};

// What an export running on another thread shares with the thread that watches it. The
// watcher sets `cancel`; the exporter alone writes the counts (relaxed: they are only shown).
struct WavExportProgress {
    std::atomic<bool> cancel{false};
    std::atomic<int64_t> measuresDone{0}; // of the measures written to the file so far
    std::atomic<int64_t> samples{0};      // 22050 Hz samples of the file, known before writing
};

// Renders `song` from the range's first measure at gain 0.5, after resolveState(song, first - 1)
// as playback starting there would, into a fresh render state, streaming measure by measure,
// through the safe writer (a file appears only when complete; a FIFO or device is written
// straight into). On failure `reason` says why and any existing file is untouched. The song's
// playing parameters are left as at the end of the range.
//
// Options that make no export (see checkExportOptions), or a song whose data would not fit a
// WAV file, are refused before anything is opened. With `progress`, a cancel stops the export
// (at the next measure) with nothing written and the reason "cancelled". Stems are committed
// together at the end; the standard output takes no stems.
bool writeSongWav(const OutputTarget& target, Song& song, std::string& reason,
                  WavExportProgress* progress = nullptr, const ExportOptions& options = {});

// Whether `options` make an export of `song`: a known format and rate, a range inside the song
// with its first measure not after its last, at least one voice, stems in 16 bits. If not,
// `reason` says why in the user's terms (measures counted from 1).
bool checkExportOptions(const Song& song, const ExportOptions& options, std::string& reason);

// The measures an export writes, first and last counted from 0, once the options are checked.
struct MeasureRange {
    int first = 0;
    int last = -1;
    int count() const { return last - first + 1; }
};
MeasureRange exportRange(const Song& song, const ExportOptions& options);

// The stem of voice v (0 to 3) for a target: "OUT.wav" gives "OUT-1.wav" for voice 0; a name
// without the ".wav" ending gets "-1.wav" added.
std::string stemPath(const std::string& target, int voice);

// The most sample bytes a WAV file holds: its RIFF size field (data size + 36) is 32 bits wide.
constexpr uint64_t MAX_WAV_DATA_BYTES = 0xFFFFFFFFull - 36;

// Bytes per 22050 Hz sample of the written data: 1 for 8 bits at 22050 Hz, up to 4 for 16 bits
// at 44100 Hz.
int exportBytesPerSample(const ExportOptions& options);

// Whether `samples` 22050 Hz samples fit a WAV file in the written form; if not, `reason` says
// so with the length.
bool wavLengthFits(int64_t samples, std::string& reason, const ExportOptions& options = {});

// The 44-byte RIFF WAVE header of a mono PCM file of `dataBytes` bytes of samples, 8-bit
// unsigned at 22050 Hz unless told otherwise.
constexpr int WAV_HEADER_BYTES = 44;
void makeWavHeader(uint8_t header[WAV_HEADER_BYTES], uint32_t dataBytes,
                   SampleFormat format = SampleFormat::U8, int32_t rate = SAMPLE_RATE);

// Number of 22050 Hz samples writeSongWav would render for `song`, counted along the renderer's
// steps without synthesizing them (same side effects on the song's playing parameters).
int64_t songSampleCount(Song& song);
int64_t songSampleCount(Song& song, const MeasureRange& range);

// The written data without a file: the range rendered measure by measure (state resolved as
// writeSongWav does), each measure's bytes handed to `sink` once per file: file 0 for the mix,
// or the voice (0 to 3) of each stem. A sink that returns false stops the rendering, and so does
// the function then. The options must have been checked.
using ExportSink = std::function<bool(int file, const uint8_t* data, size_t size)>;
bool renderExportData(Song& song, const ExportOptions& options, const ExportSink& sink);

// writeSongWav a piece at a time, for a host that must return between pieces (a browser page
// renders a slice of measures per frame): start(), then advance() until it answers false, then
// finish(). The song must outlive the export and stay untouched meanwhile.
class WavExport {
  public:
    // Checks the options, counts the length and opens the files; on failure `reason` says why
    // and nothing was created.
    bool start(const OutputTarget& target, Song& song, std::string& reason,
               WavExportProgress* progress = nullptr, const ExportOptions& options = {});
    // Renders and writes up to `measures` more measures; answers whether any are left (false
    // once all are written, or a cancel or a mismatch stopped it).
    bool advance(int64_t measures);
    // Once advance answered false: commits the files, or says why not ("cancelled" after a
    // cancel) and leaves none.
    bool finish(std::string& reason);

  private:
    bool cancelled() const;

    Song* song_ = nullptr;
    WavExportProgress* progress_ = nullptr;
    ExportOptions options_;
    MeasureRange range_;
    RenderState state_;
    std::unique_ptr<uint8_t[]> heard_; // the mix of a voice set
    std::vector<uint8_t> converted_;
    // One writer per file: the mix, or each chosen voice's stem.
    std::unique_ptr<SafeFileWriter> files_[VOICE_COUNT];
    std::string names_[VOICE_COUNT];
    int lastFile_ = 0; // the file that ends each measure
    int64_t total_ = 0;
    int64_t dataBytes_ = 0;
    int64_t written_ = 0;
    int64_t measuresDone_ = 0;
    int next_ = 0; // the next measure to render
    bool stopped_ = false;
};
