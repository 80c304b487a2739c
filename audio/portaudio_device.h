// The real output stream through PortAudio (built only where PortAudio exists; see the
// kopa_portaudio library). No PortAudio type appears here: the calls the device makes go through
// a table that tests replace to make them fail.
#pragma once

#include <memory>

#include "audio/audio_device.h"

// The PortAudio calls the device makes, with PortAudio's error codes (0 is success) and its
// stream handle as an opaque pointer. openDefaultStream always registers audioCallback without
// user data; its other parameters are passed through.
struct PortAudioCalls {
    int (*initialize)();
    int (*openDefaultStream)(void** stream, int inputChannels, int outputChannels,
                             unsigned long sampleFormat, double sampleRate,
                             unsigned long framesPerBuffer);
    int (*startStream)(void* stream);
    int (*stopStream)(void* stream);
    int (*closeStream)(void* stream);
    int (*terminate)();
    const char* (*errorText)(int error);
    double (*outputLatency)(void* stream); // seconds, of an open stream
};

// PortAudio itself. Its initialize first routes the ALSA and JACK libraries' own diagnostics to
// handlers that drop them, so they do not bury the program's console lines.
const PortAudioCalls& realPortAudioCalls();

// Console lines, on stdout and flushed: "--== Starting PortAudio ==--\n\n", then either
// "--== SUCCESS ==--\n\n" or "PortAudio error: %s\n" with the library's text; close prints the
// error line for each failing stop, close or terminate and carries on. With `toolName` (a
// command-line tool playing a song) there are no start lines, and each error line goes to
// stderr as "TOOL: PortAudio error: %s\n".
std::unique_ptr<AudioDevice>
createPortAudioDevice(const PortAudioCalls& calls = realPortAudioCalls(),
                      const char* toolName = nullptr);

// The values openDefaultStream receives.
constexpr unsigned long PORTAUDIO_UINT8 = 0x00000020; // paUInt8
constexpr unsigned long PORTAUDIO_FRAMES_UNSPECIFIED = 0;
