// The real output stream through PortAudio (built only where PortAudio exists; see the
// kopa_portaudio library). No PortAudio type appears here: the calls the device makes go through
// a table that tests replace to make them fail, block or never call back.
//
// Besides opening and closing, the device looks after its stream from the main loop (watch):
// - a stream that stops calling back for lostAfter while it should run (sound server killed or
//   restarted, device gone) is given up: its callbacks are shut out of the player, it is
//   aborted and closed on a helper thread, and a new stream is tried every retryEvery until
//   one runs ("audio lost: ...", then "audio back");
// - a stream with no job for idleAfter is stopped and closed (an open stream keeps a client of
//   the sound server waking every period), and opened again by the next job (demand) or key
//   (prepare); a library that holds a client of its own is terminated with it and initialized
//   again before that opening, on the same helper;
// - no stop, close or terminate is waited on for more than shutdownWait; one that does not
//   return is left behind on its helper thread (leftBehind).
#pragma once

#include <chrono>
#include <memory>

#include "audio/audio_device.h"

// The PortAudio calls the device makes, with PortAudio's error codes (0 is success) and its
// stream handle as an opaque pointer. openDefaultStream opens the default output device at its
// low default latency, leaving the buffer size to PortAudio. The stream it opens calls
// runStreamCallback(output, frames, userData) for every buffer; its other parameters are passed
// through. The device makes one call at a time, but not always on the same thread.
struct PortAudioCalls {
    int (*initialize)();
    int (*openDefaultStream)(void** stream, int inputChannels, int outputChannels,
                             unsigned long sampleFormat, double sampleRate,
                             unsigned long framesPerBuffer, void* userData);
    int (*startStream)(void* stream);
    int (*stopStream)(void* stream);
    int (*abortStream)(void* stream);
    int (*closeStream)(void* stream);
    int (*terminate)();
    const char* (*errorText)(int error);
    double (*outputLatency)(void* stream); // seconds, of an open stream
    // Whether the initialized library keeps a client of the sound server of its own, woken every
    // period even with no stream open. The device then terminates the library whenever it closes
    // the stream for idleness and initializes it again before the next opening.
    bool (*holdsServerClient)();
};

// PortAudio itself. Its initialize first routes the ALSA and JACK libraries' own diagnostics to
// handlers that drop them, so they do not bury the program's console lines.
const PortAudioCalls& realPortAudioCalls();

// The body of every stream's callback: `frames` unsigned 8-bit samples of the process-wide
// player into `output` when userData names the device's live stream, silence otherwise.
// Returns STREAM_CONTINUE, or STREAM_ABORT for a stream the device has given up.
int runStreamCallback(void* output, unsigned long frames, void* userData);
constexpr int STREAM_CONTINUE = 0; // paContinue
constexpr int STREAM_ABORT = 2;    // paAbort

struct StreamTimings {
    std::chrono::milliseconds lostAfter{1000};
    std::chrono::milliseconds retryEvery{2000};
    // As long as the silence block that ends every job, so that silence plays out in full.
    std::chrono::milliseconds idleAfter{5000};
    std::chrono::milliseconds shutdownWait{1000};
};

// Console lines, on stdout and flushed: "--== Starting PortAudio ==--\n\n", then either
// "--== SUCCESS ==--\n\n" or "PortAudio error: %s\n" with the library's text; close prints the
// error line for each failing stop, close or terminate and carries on. One device at a time
// per process. With `toolName` (a command-line tool playing a song) there are no start lines,
// and each error line goes to stderr as "TOOL: PortAudio error: %s\n".
std::unique_ptr<AudioDevice>
createPortAudioDevice(const PortAudioCalls& calls = realPortAudioCalls(),
                      const StreamTimings& timings = {}, const char* toolName = nullptr);

// The values openDefaultStream receives.
constexpr unsigned long PORTAUDIO_UINT8 = 0x00000020; // paUInt8
constexpr unsigned long PORTAUDIO_FRAMES_UNSPECIFIED = 0;
