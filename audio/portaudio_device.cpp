/*
 * Plays the program's sound through PortAudio's default output stream. The device reaches the
 * library only through a table of function pointers, so the same open and close logic runs against
 * the real calls or replacements. Opening goes initialize, open stream, start; closing goes stop,
 * close, terminate. Once the stream runs, PortAudio calls streamCallback, which has audioCallback
 * fill each buffer.
 */
#include "audio/portaudio_device.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <cstdio>

#include "audio/audio_constants.h"
#include "audio/playback.h"

// The header repeats these two values to stay free of PortAudio types; a mismatch with the
// library's own stops the build here.
static_assert(PORTAUDIO_UINT8 == paUInt8);
static_assert(PORTAUDIO_FRAMES_UNSPECIFIED == paFramesPerBufferUnspecified);

namespace {

int streamCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void*) {
    // The stream has one channel of 8-bit samples, so a frame is one byte: 512 frames ask for 512
    // bytes.
    audioCallback(static_cast<uint8_t*>(output), frames);
    return paContinue;
}

// The ALSA library writes its diagnostics ("ALSA lib ... cannot find card") to stderr while
// PortAudio probes the devices. PortAudio's own error codes still reach us and are printed.
// The JACK client library does the same ("jack server is not running ...") when PortAudio looks
// for a JACK server and none runs.
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void dropJackMessage(const char*) {}

int initialize() {
    // The handlers must be in place before Pa_Initialize, which does the probing that prints.
    snd_lib_error_set_handler(dropAlsaMessage);
    jack_set_error_function(dropJackMessage);
    jack_set_info_function(dropJackMessage);
    return Pa_Initialize();
}

int openDefaultStream(void** stream, int inputChannels, int outputChannels,
                      unsigned long sampleFormat, double sampleRate,
                      unsigned long framesPerBuffer) {
    PaStream* opened = nullptr;
    const PaError error =
        Pa_OpenDefaultStream(&opened, inputChannels, outputChannels, sampleFormat, sampleRate,
                             framesPerBuffer, streamCallback, nullptr);
    *stream = opened;
    return error;
}

int startStream(void* stream) {
    return Pa_StartStream(stream);
}
int stopStream(void* stream) {
    return Pa_StopStream(stream);
}
int closeStream(void* stream) {
    return Pa_CloseStream(stream);
}

double outputLatency(void* stream) {
    const PaStreamInfo* info = Pa_GetStreamInfo(stream);
    // Pa_GetStreamInfo gives null for an invalid stream, which counts as no latency.
    return info ? info->outputLatency : 0.0;
}

// Filled by position: the order must follow the fields of PortAudioCalls, as several share a
// signature and a swap would still compile.
const PortAudioCalls realCalls{initialize,  openDefaultStream, startStream,     stopStream,
                               closeStream, Pa_Terminate,      Pa_GetErrorText, outputLatency};

class PortAudioDevice : public AudioDevice {
  public:
    PortAudioDevice(const PortAudioCalls& calls, const char* toolName)
        : calls_(calls), toolName_(toolName) {}

    bool open(Player&) override {
        if (!toolName_) {
            std::printf("--== Starting PortAudio ==--\n\n");
            std::fflush(stdout);
        }
        if (!check(calls_.initialize())) return false;
        if (!check(calls_.openDefaultStream(&stream_, 0, 1, PORTAUDIO_UINT8, SAMPLE_RATE,
                                            PORTAUDIO_FRAMES_UNSPECIFIED)))
            return false;
        if (!check(calls_.startStream(stream_))) return false;
        // Set only after all three calls succeeded, so outputLatency answers 0 until then and
        // never queries a stream that failed to start.
        open_ = true;
        if (!toolName_) {
            std::printf("--== SUCCESS ==--\n\n");
            std::fflush(stdout);
        }
        return true;
    }

    void close() override {
        // The results are ignored on purpose: a failed stop is reported, yet close and terminate
        // still run.
        check(calls_.stopStream(stream_));
        check(calls_.closeStream(stream_));
        check(calls_.terminate());
        stream_ = nullptr;
        open_ = false;
    }

    double outputLatency() const override { return open_ ? calls_.outputLatency(stream_) : 0.0; }

  private:
    bool check(int error) {
        if (error == 0) return true;
        if (toolName_) {
            std::fprintf(stderr, "%s: PortAudio error: %s\n", toolName_, calls_.errorText(error));
        } else {
            std::printf("PortAudio error: %s\n", calls_.errorText(error));
            std::fflush(stdout);
        }
        return false;
    }

    // The table is copied, but toolName_ is only a pointer, so its string must outlive the device.
    PortAudioCalls calls_;
    const char* toolName_;
    void* stream_ = nullptr;
    bool open_ = false; // the stream runs
};

} // namespace

const PortAudioCalls& realPortAudioCalls() {
    return realCalls;
}

std::unique_ptr<AudioDevice> createPortAudioDevice(const PortAudioCalls& calls,
                                                   const char* toolName) {
    return std::make_unique<PortAudioDevice>(calls, toolName);
}
