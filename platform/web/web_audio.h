// Sound in the browser: an AudioContext at 22050 Hz. The player's callback runs in an audio
// worklet, on the browser's audio thread, so the sound never waits for the page's thread: a long
// export or a storage write there leaves it playing.
//
// The worklet cannot share the page's memory without threads and SharedArrayBuffer (and so
// cross-origin isolation headers on every host that serves the page). Instead it runs a module
// of its own, kopa_worklet.wasm (platform/web/web_worklet.cpp: the core's player and
// synthesizer, no runtime), instantiated there from bytes the page fetched, and the two players
// talk in the records of audio/player_messages.h over the node's message port: the page's device
// sends what the editor posted (on demand, on every pass and after each pass's keys), the
// worklet sends back the playing measure and the heard position, and its output samples for the
// page's recording.
//
// Where the browser has no AudioWorklet, or the worklet does not start, the page says so and a
// ScriptProcessorNode pulls the callback on the page's thread in blocks of 1024 samples, as
// before there was a worklet.
//
// Browsers start sound only after a user gesture: the context is made at open and resumed by the
// page on the first key or click (kopa_glue.js).
#pragma once

#include <memory>

#include "audio/audio_device.h"

std::unique_ptr<AudioDevice> createWebAudioDevice();

// Sends the worklet what the editor posted during the pass; the page calls it after each pass.
void flushWebAudio();
