// An MP4 file of the screen and the song's sound, through FFmpeg's libraries: the frames as
// lossless H.264 in RGB (libx264rgb at quantizer 0, so a decoded frame is the screen pixel for
// pixel), the sound as Apple Lossless, 16 bits, 22050 Hz, mono. The file is a fragmented MP4
// streamed through the safe writer: it appears only when complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/safe_writer.h"

class VideoWriter {
  public:
    // Null, with `reason`, when the encoders or the file cannot be set up.
    static std::unique_ptr<VideoWriter> create(const OutputTarget& target, int fps,
                                               std::string& reason);
    virtual ~VideoWriter() = default;

    // The next frame: the 640 x 400 visible pixels, 0x00RRGGBB.
    virtual bool addFrame(const std::vector<uint32_t>& pixels, std::string& reason) = 0;
    // Signed 16-bit samples at 22050 Hz, any number at a time.
    virtual bool addSamples(const int16_t* samples, size_t count, std::string& reason) = 0;
    // Flushes both encoders and ends the file.
    virtual bool finish(std::string& reason) = 0;
};
