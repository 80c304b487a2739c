#include "platform/web/web_audio.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <cstdint>

#include "audio/playback.h"

namespace {

constexpr int BLOCK_SAMPLES = 1024;

// The callback writes here and the page reads it at once; both run on the one thread.
uint8_t block[BLOCK_SAMPLES];

// Makes the context and the node; answers false where the browser has no Web Audio.
EM_JS(int, openWebAudio, (int sampleRate, int blockSamples), {
    const AudioContextClass = self.AudioContext || self.webkitAudioContext;
    if (!AudioContextClass) return 0;
    let context;
    try {
        context = new AudioContextClass({sampleRate : sampleRate});
    } catch (e) {
        console.error('cannot start the sound: ' + e.message);
        return 0;
    }
    const node = context.createScriptProcessor(blockSamples, 0, 1);
    node.onaudioprocess = function(event) {
        const out = event.outputBuffer.getChannelData(0);
        const start = _kopa_web_audio_pull(out.length);
        const samples = HEAPU8.subarray(start, start + out.length);
        for (let i = 0; i < out.length; ++i)
            out[i] = (samples[i] - 127) / 128;
        // What the browser got, read back from its own buffer.
        kopaRecordOutput(event.outputBuffer.getChannelData(0));
    };
    node.connect(context.destination);
    Module.kopaAudio = {context : context, node : node};
    return 1;
});

// Seconds from a block handed over to its sound: the block queued ahead of the one playing,
// then the context's own processing and output delays as the browser reports them.
EM_JS(double, webAudioLatency, (int blockSamples), {
    const audio = Module.kopaAudio;
    if (!audio) return 0;
    const context = audio.context;
    return blockSamples / context.sampleRate + (context.baseLatency || 0) +
           (context.outputLatency || 0);
});

EM_JS(void, closeWebAudio, (), {
    const audio = Module.kopaAudio;
    if (!audio) return;
    audio.node.onaudioprocess = null;
    audio.node.disconnect();
    audio.context.close();
    Module.kopaAudio = null;
});

class WebAudioDevice : public AudioDevice {
  public:
    bool open(Player&) override {
        open_ = openWebAudio(SAMPLE_RATE, BLOCK_SAMPLES) != 0;
        return open_;
    }
    void close() override {
        closeWebAudio();
        open_ = false;
    }
    double outputLatency() const override { return open_ ? webAudioLatency(BLOCK_SAMPLES) : 0.0; }

  private:
    bool open_ = false;
};

} // namespace

// Called by the processor node for one block (at most BLOCK_SAMPLES); returns where the samples
// are.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* kopa_web_audio_pull(int frames) {
    const unsigned long n = frames < 0 ? 0 : frames > BLOCK_SAMPLES ? BLOCK_SAMPLES : frames;
    audioCallback(block, n);
    return block;
}

std::unique_ptr<AudioDevice> createWebAudioDevice() {
    return std::make_unique<WebAudioDevice>();
}
