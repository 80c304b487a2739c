#include "platform/web/web_audio.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/playback.h"
#include "audio/player_messages.h"

namespace {

// The page thread's node pulls blocks of this many samples.
constexpr int BLOCK_SAMPLES = 1024;
// A context that has played nothing for this long stops, as the desktop closes an idle stream:
// a running one keeps the browser's audio thread and the worklet busy at every quantum.
constexpr double IDLE_AFTER_MS = 5000;

// The page thread's node: the callback writes here and the page reads it at once; both run on
// the one thread.
uint8_t block[BLOCK_SAMPLES];

// The context, and the worklet starting (kopaStartWorklet); answers 0 where the browser has no
// Web Audio, 1 while the worklet starts, 2 where there is no AudioWorklet.
EM_JS(int, openWebAudio, (int sampleRate), {
    const AudioContextClass = self.AudioContext || self.webkitAudioContext;
    if (!AudioContextClass) return 0;
    let context;
    try {
        context = new AudioContextClass({sampleRate : sampleRate});
    } catch (e) {
        console.error('cannot start the sound: ' + e.message);
        return 0;
    }
    Module.kopaAudio = {context : context, node : null};
    if (!self.AudioWorklet || !self.AudioWorkletNode || !context.audioWorklet) return 2;
    kopaStartWorklet(Module.kopaAudio);
    return 1;
});

// The node that pulls the callback on the page's thread.
EM_JS(void, openPageThreadNode, (int blockSamples), {
    const audio = Module.kopaAudio;
    const node = audio.context.createScriptProcessor(blockSamples, 0, 1);
    node.onaudioprocess = function(event) {
        const out = event.outputBuffer.getChannelData(0);
        const start = _kopa_web_audio_pull(out.length);
        const samples = HEAPU8.subarray(start, start + out.length);
        for (let i = 0; i < out.length; ++i)
            out[i] = (samples[i] - 127) / 128;
        // What the browser got, read back from its own buffer.
        kopaRecordOutput(event.outputBuffer.getChannelData(0));
    };
    node.connect(audio.context.destination);
    audio.node = node;
    kopa.soundRunsOn = 'page';
});

EM_JS(void, postToWorklet, (const uint8_t* bytes, int size), {
    const records = HEAPU8.slice(bytes, bytes + size).buffer;
    Module.kopaAudio.node.port.postMessage(records, [records]);
});

// Seconds from a sample handed over to its sound: the context's own processing and output
// delays as the browser reports them, and the block queued ahead on the page thread's node.
EM_JS(double, webAudioLatency, (int queuedSamples), {
    const audio = Module.kopaAudio;
    if (!audio) return 0;
    const context = audio.context;
    return queuedSamples / context.sampleRate + (context.baseLatency || 0) +
           (context.outputLatency || 0);
});

// The context stops (the browser's audio thread and output stream with it) or runs again.
EM_JS(void, suspendWebAudio, (int suspended), {
    const audio = Module.kopaAudio;
    if (!audio) return;
    const done = suspended ? audio.context.suspend() : audio.context.resume();
    done.catch(function(e) {
        console.error('cannot ' + (suspended ? 'stop' : 'restart') + ' the sound: ' + e.message);
    });
});

EM_JS(void, closeWebAudio, (), {
    const audio = Module.kopaAudio;
    if (!audio) return;
    if (audio.node) {
        if (audio.node.port) audio.node.port.onmessage = null;
        audio.node.onaudioprocess = null;
        audio.node.disconnect();
    }
    audio.context.close();
    Module.kopaAudio = null;
});

class WebAudioDevice;
// The one device, for the page's calls below.
WebAudioDevice* device = nullptr;

class WebAudioDevice : public AudioDevice {
  public:
    WebAudioDevice() { device = this; }
    ~WebAudioDevice() override {
        if (device == this) device = nullptr;
    }

    // Where the player's callback runs: in the worklet (after it started), or on the page's
    // thread where the browser has no worklet or it could not start.
    enum Path { CLOSED, STARTING, WORKLET, PAGE_THREAD };

    bool open(Player& player) override {
        player_ = &player;
        const int opened = openWebAudio(SAMPLE_RATE);
        if (opened == 0) return false;
        path_ = STARTING;
        if (opened == 2) onPageThread("this browser has no AudioWorklet");
        return true;
    }

    void close() override {
        closeWebAudio();
        path_ = CLOSED;
        suspended_ = false;
    }

    double outputLatency() const override {
        if (path_ == CLOSED) return 0.0;
        return webAudioLatency(path_ == PAGE_THREAD ? BLOCK_SAMPLES : 0);
    }

    void demand() override {
        runAgain();
        flush();
    }
    // A key may be followed by a note: a stopped context starts now, and a running one stays
    // for the idle time from this key on.
    void prepare() override { runAgain(); }

    AudioNews watch() override {
        flush();
        stopWhenIdle();
        if (notice_.empty()) return {};
        AudioNews news{AudioNews::NOTICE, notice_};
        notice_.clear();
        return news;
    }

    // The idle stop's time; while a job plays, its idle time starts again at every pass.
    std::optional<std::chrono::milliseconds> watchDueIn() const override {
        if (path_ == CLOSED || suspended_) return std::nullopt;
        if (isPlaying(*player_)) return std::chrono::milliseconds(int64_t(IDLE_AFTER_MS));
        if (idleSince_ == 0) return std::chrono::milliseconds(0);
        const double left = idleSince_ + IDLE_AFTER_MS - emscripten_get_now();
        return std::chrono::milliseconds(int64_t(std::ceil(std::max(0.0, left))));
    }

    // Sends the worklet what the editor posted since the last time.
    void flush() {
        if (path_ != WORKLET) return;
        records_.clear();
        if (collectPlayerMessages(*player_, outbox_, records_))
            postToWorklet(records_.data(), static_cast<int>(records_.size()));
    }

    void started() {
        if (path_ != STARTING) return;
        path_ = WORKLET;
        useLatency();
        flush();
    }

    void onPageThread(const std::string& why) {
        if (path_ != STARTING) return;
        path_ = PAGE_THREAD;
        openPageThreadNode(BLOCK_SAMPLES);
        useLatency();
        notice_ = "sound runs on the page's thread: " + why;
    }

    void takeNews(const uint8_t* bytes) {
        if (path_ == WORKLET) applyPlayerNews(*player_, decodePlayerNews(bytes));
    }

  private:
    void runAgain() {
        idleSince_ = emscripten_get_now();
        if (!suspended_) return;
        suspended_ = false;
        suspendWebAudio(0);
    }

    void stopWhenIdle() {
        if (path_ == CLOSED || suspended_) return;
        const double now = emscripten_get_now();
        if (isPlaying(*player_) || idleSince_ == 0) {
            idleSince_ = now;
        } else if (now - idleSince_ >= IDLE_AFTER_MS) {
            suspended_ = true;
            suspendWebAudio(1);
        }
    }

    // The playing position follows the path's latency; a figure that makes no sense is none.
    void useLatency() {
        const double latency = outputLatency();
        const bool usable = latency > 0.0 && latency < BUFFER_SAMPLES / double(SAMPLE_RATE);
        setOutputLatency(player_->playhead,
                         usable ? static_cast<int32_t>(std::lround(latency * SAMPLE_RATE)) : 0);
    }

    Player* player_ = nullptr;
    Path path_ = CLOSED;
    bool suspended_ = false; // by stopWhenIdle, until runAgain
    double idleSince_ = 0;   // page clock, ms: the last job playing or key
    PlayerOutbox outbox_;
    std::vector<uint8_t> records_;
    std::string notice_;
};

uint8_t newsBuffer[PLAYER_NEWS_BYTES];

} // namespace

extern "C" {

// Called by the page thread's node for one block (at most BLOCK_SAMPLES); returns where the
// samples are.
EMSCRIPTEN_KEEPALIVE const uint8_t* kopa_web_audio_pull(int frames) {
    const unsigned long n = frames < 0 ? 0 : frames > BLOCK_SAMPLES ? BLOCK_SAMPLES : frames;
    audioCallback(block, n);
    return block;
}

// The worklet runs (ok 1), or could not start, for `reason`: the page's thread plays instead.
EMSCRIPTEN_KEEPALIVE void kopa_web_audio_started(int ok, const char* reason) {
    if (!device) return;
    if (ok)
        device->started();
    else
        device->onPageThread(std::string("the audio worklet did not start (") + reason + ")");
}

// Where the page puts the worklet's news before kopa_web_audio_news.
EMSCRIPTEN_KEEPALIVE uint8_t* kopa_web_audio_news_buffer() {
    return newsBuffer;
}
EMSCRIPTEN_KEEPALIVE void kopa_web_audio_news() {
    if (device) device->takeNews(newsBuffer);
}

} // extern "C"

void flushWebAudio() {
    if (device) device->flush();
}

std::unique_ptr<AudioDevice> createWebAudioDevice() {
    return std::make_unique<WebAudioDevice>();
}
