// The MP4 encoder behind VideoWriter. It lives in a module of its own, kopa-video.so, that links
// FFmpeg's libraries (well over a hundred shared objects, about 50 ms of loading and relocation),
// so that only kopa-cli video loads them and every other command starts without them. The
// module's one entry point is kopaCreateVideoEncoder; the two sides share only this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Where the encoder's bytes go, in order.
class ByteSink {
  public:
    virtual void write(const uint8_t* data, size_t size) = 0;

  protected:
    ~ByteSink() = default;
};

class VideoEncoder {
  public:
    virtual ~VideoEncoder() = default;
    // Writes the file's header into `sink`, which must outlive the encoder.
    virtual bool start(ByteSink& sink, std::string& reason) = 0;
    // As VideoWriter's.
    virtual bool addFrame(const std::vector<uint32_t>& pixels, std::string& reason) = 0;
    virtual bool addSamples(const int16_t* samples, size_t count, std::string& reason) = 0;
    // Flushes both encoders and writes the end of the file.
    virtual bool finish(std::string& reason) = 0;
};

// The encoders for `fps` frames a second, or null with `reason`. The caller owns the result.
extern "C" VideoEncoder* kopaCreateVideoEncoder(int fps, std::string& reason);
using CreateVideoEncoder = VideoEncoder* (*)(int fps, std::string& reason);
