// kopa-cli video SONG.ptf OUT.mp4 [--fps N]: the screen while the song plays from its start, at N
// frames a second (30 by default), with the song's sound, as an MP4 file. Frame k shows the
// screen at sample k x 22050 / N (rounded down) of the playback; the sound is the WAV export's,
// in 16 bits, losslessly.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/wav_export.h"
#include "song/ptf.h"
#include "tools/cli.h"
#include "tools/song_playing.h"
#include "tools/video_writer.h"

namespace {

int runVideo(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    int fps = 30;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--fps" && i + 1 < args.size()) {
            char* end = nullptr;
            const long value = std::strtol(args[++i].c_str(), &end, 10);
            if (args[i].empty() || *end != '\0' || value < 1 || value > 120) {
                cliError("video: --fps wants frames a second from 1 to 120, not '" + args[i] + "'");
                return 2;
            }
            fps = static_cast<int>(value);
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return cliUsageError("video");
        } else {
            words.push_back(args[i]);
        }
    }
    if (words.size() != 2) return cliUsageError("video");
    const std::string& songPath = words[0];
    const OutputTarget out = cliOutput(words[1]);
    if (!cliOutputUsable(out, "MP4 data")) return 1;

    Song song;
    std::string reason;
    if (!loadSong(song, songPath, reason, stderr)) {
        cliFileError("load", songPath, reason);
        return 1;
    }
    std::unique_ptr<VideoWriter> video = VideoWriter::create(out, fps, reason);
    if (!video) {
        cliFileError("write", out.name(), reason);
        return 1;
    }
    // The sound first: the export's samples, widened as the 16-bit export widens them.
    ExportOptions wide;
    wide.format = SampleFormat::S16;
    int64_t samples = 0;
    bool soundOk = true;
    renderExportData(song, wide, [&](int, const uint8_t* data, size_t size) {
        std::vector<int16_t> values(size / 2);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
        samples += static_cast<int64_t>(values.size());
        soundOk = video->addSamples(values.data(), values.size(), reason);
        return soundOk;
    });
    if (!soundOk) {
        cliError("video: " + reason);
        return 1;
    }
    const auto at = [fps](int64_t k) { return k * 22050 / fps; };
    const int64_t frames = (samples * fps + 22049) / 22050;
    int shownPercent = -1;
    const bool showProgress = ::isatty(STDERR_FILENO) != 0;
    bool framesOk = true;
    const bool played =
        playSongScreens(songPath, samples, at, [&](int64_t k, const std::vector<uint32_t>& px) {
            framesOk = video->addFrame(px, reason);
            const int percent = frames > 0 ? static_cast<int>((k + 1) * 100 / frames) : 100;
            if (showProgress && percent != shownPercent) {
                std::fprintf(stderr, "\rvideo: %d%%", percent);
                shownPercent = percent;
            }
            return framesOk;
        });
    if (showProgress) std::fprintf(stderr, "\n");
    if (!framesOk) {
        cliError("video: " + reason);
        return 1;
    }
    if (!played) return 1;
    if (!video->finish(reason)) {
        cliFileError("write", out.name(), reason);
        return 1;
    }
    return 0;
}

const CliRegistrar registered{
    {"video", "video SONG.ptf OUT.mp4 [--fps N]",
     "the screen while the song plays from its start (N frames a second, 30 by default) with "
     "its sound, as an MP4 file",
     runVideo}};

} // namespace
