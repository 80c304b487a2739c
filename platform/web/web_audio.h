// Sound in the browser: an AudioContext at 22050 Hz whose ScriptProcessorNode pulls
// audioCallback in blocks of 1024 samples on the page's one thread.
//
// Why a ScriptProcessorNode and not an AudioWorklet: a worklet runs on the audio thread and
// could not call the callback in this single-threaded build; it would need threads and a
// shared-memory ring (SharedArrayBuffer, hence cross-origin isolation headers on every host that
// serves the page) or a message queue with latency of its own. The processor node calls the
// callback directly, between frames, with nothing shared across threads, and 1024 samples
// (46 ms) is a block the main thread, idle but for a sub-millisecond pass per frame, always
// meets.
//
// Browsers start sound only after a user gesture: the context is made at open and resumed by the
// page on the first key or click (kopa_glue.js).
#pragma once

#include <memory>

#include "audio/audio_device.h"

std::unique_ptr<AudioDevice> createWebAudioDevice();
