#include "platform/desktop/portaudio_device.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/latency_trace.h"
#include "audio/playback.h"

static_assert(PORTAUDIO_UINT8 == paUInt8);
static_assert(PORTAUDIO_FRAMES_UNSPECIFIED == paFramesPerBufferUnspecified);
static_assert(STREAM_CONTINUE == paContinue && STREAM_ABORT == paAbort);

// PortAudio's JACK host API opens a client of its own on any JACK server it finds when PortAudio
// is initialized, and keeps it in the server's graph, woken every period, until PortAudio is
// terminated: idle, it costs more than the rest of the program. Our stream never uses it: it is
// opened on the default host API, ALSA, whose default device reaches JACK (where the system
// routes it there) through ALSA's own JACK plugin. So the clients PortAudio's library asks for
// are refused here, as if no server ran; every other caller (ALSA's plugin above all) gets the
// JACK library's own function. Hiding the server from PortAudio by its environment instead
// would hide it from ALSA's plugin too, and with it the default device.
namespace {

// KOPA_AUDIO=jack: the stream is a client of the JACK server of PortAudio's own JACK host API,
// its callback run inside the server's cycle, instead of going through ALSA's plugin (whose
// buffer holds two periods). PortAudio's client then stays in the server's graph from start to
// end, woken every period even while the stream is closed for idleness.
bool nativeJack() {
    static const bool chosen = [] {
        const char* value = std::getenv("KOPA_AUDIO");
        return value && std::strcmp(value, "jack") == 0;
    }();
    return chosen;
}

bool calledFromPortAudio(const void* returnAddress) {
    Dl_info caller{};
    if (dladdr(returnAddress, &caller) == 0 || !caller.dli_fname) return false;
    const char* slash = std::strrchr(caller.dli_fname, '/');
    return std::strncmp(slash ? slash + 1 : caller.dli_fname, "libportaudio", 12) == 0;
}

using JackClientOpen = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);

} // namespace

extern "C" jack_client_t* jack_client_open(const char* name, jack_options_t options,
                                           jack_status_t* status, ...) {
    if (!nativeJack() && calledFromPortAudio(__builtin_return_address(0))) {
        if (status) *status = static_cast<jack_status_t>(JackFailure | JackServerFailed);
        return nullptr;
    }
    static const auto next = reinterpret_cast<JackClientOpen>(dlsym(RTLD_NEXT, "jack_client_open"));
    if (!next) {
        if (status) *status = static_cast<jack_status_t>(JackFailure);
        return nullptr;
    }
    if (options & JackServerName) {
        va_list rest;
        va_start(rest, status);
        const char* server = va_arg(rest, const char*);
        va_end(rest);
        return next(name, options, status, server);
    }
    return next(name, options, status);
}

namespace {

using Clock = std::chrono::steady_clock;

// Who owns what between the device (main thread and its helper threads) and the callbacks of
// every stream it ever opened, a given-up one included:
// - liveStream: the id of the stream whose callbacks play the player, 0 for none. Written by
//   the device, read by every callback.
// - givenUpBelow: streams with a lower id have been given up; their callbacks end them.
//   Written by the device, read by every callback. Ids only grow, so a stream being opened
//   (higher than both) plays silence until it is made live.
// - insideCallback: the id of the callback now using the player, 0 for none. A callback takes
//   it with a compare-exchange and gives it back, so that at most one callback at a time, of
//   whichever stream, touches the player, each seeing what the one before it wrote. The device
//   waits for it to be 0 after shutting a stream out, before the player may go.
// - beats: raised by every call of the live stream's callback; the device reads it to see that
//   the stream is alive. Only its change matters (relaxed).
// The id and inside handshake is a Dekker pair (store one, load the other on each side), so
// those operations are sequentially consistent. Namespace-scope and trivially destructible,
// so a late callback of a stream left behind at exit still finds them.
constinit std::atomic<uintptr_t> liveStream{0};
constinit std::atomic<uintptr_t> givenUpBelow{0};
constinit std::atomic<uintptr_t> insideCallback{0};
constinit std::atomic<uint64_t> beats{0};
constinit std::atomic<uintptr_t> lastStreamId{0};
// The delay from the buffer being filled to its sound, as the stream reports it, for the
// latency trace: written by the callback before it fills the buffer, read by it after.
constinit std::atomic<double> bufferDacDelay{0.0};

int streamCallback(const void*, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags, void* userData) {
    if (latencyTraceOn() && time)
        bufferDacDelay.store(time->outputBufferDacTime - time->currentTime,
                             std::memory_order_relaxed);
    return runStreamCallback(output, frames, userData);
}

// The ALSA library writes its diagnostics ("ALSA lib ... cannot find card") to stderr while
// PortAudio probes the devices. PortAudio's own error codes still reach us and are printed.
// The JACK client library does the same ("jack server is not running ...") when PortAudio looks
// for a JACK server and none runs.
void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void dropJackMessage(const char*) {}

int initialize() {
    snd_lib_error_set_handler(dropAlsaMessage);
    jack_set_error_function(dropJackMessage);
    jack_set_info_function(dropJackMessage);
    return Pa_Initialize();
}

// The default output device at its low latency: the high default (several periods of the
// sound server, 70 ms under JACK at 256 frames) comes on top of every key's sound, and the
// callback's cost per buffer stays far below a period either way.
int openDefaultStream(void** stream, int inputChannels, int outputChannels,
                      unsigned long sampleFormat, double sampleRate, unsigned long framesPerBuffer,
                      void* userData) {
    PaStream* opened = nullptr;
    *stream = nullptr;
    if (inputChannels != 0) return paInvalidChannelCount;
    PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (nativeJack()) {
        const PaHostApiIndex jack = Pa_HostApiTypeIdToHostApiIndex(paJACK);
        const PaHostApiInfo* api = jack < 0 ? nullptr : Pa_GetHostApiInfo(jack);
        if (!api || api->defaultOutputDevice == paNoDevice) return paDeviceUnavailable;
        device = api->defaultOutputDevice;
    }
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (!info) return paDeviceUnavailable;
    PaStreamParameters output{};
    output.device = device;
    output.channelCount = outputChannels;
    output.sampleFormat = sampleFormat;
    output.suggestedLatency = info->defaultLowOutputLatency;
    const PaError error = Pa_OpenStream(&opened, nullptr, &output, sampleRate, framesPerBuffer,
                                        paNoFlag, streamCallback, userData);
    *stream = opened;
    return error;
}

int startStream(void* stream) {
    return Pa_StartStream(stream);
}
int stopStream(void* stream) {
    return Pa_StopStream(stream);
}
int abortStream(void* stream) {
    return Pa_AbortStream(stream);
}
int closeStream(void* stream) {
    return Pa_CloseStream(stream);
}

double outputLatency(void* stream) {
    const PaStreamInfo* info = Pa_GetStreamInfo(stream);
    return info ? info->outputLatency : 0.0;
}

// Only PortAudio's JACK client stays in the server's graph while initialized: on the default
// route it is refused (above), and ALSA's plugin ends its client with the stream.
const PortAudioCalls realCalls{initialize,    openDefaultStream, startStream,  stopStream,
                               abortStream,   closeStream,       Pa_Terminate, Pa_GetErrorText,
                               outputLatency, nativeJack};

// Library calls on a thread of their own, so that the caller can stop waiting for them (a stop
// on a stream whose server died never returns). The thread shares only this record and the
// copies it was given, so it can be left running when nobody waits any more.
struct Task {
    static constexpr int SLOTS = 3;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int errors[SLOTS] = {};
    void* stream = nullptr;   // what an opening task opened
    bool initialized = false; // the library is initialized after an opening task
    int64_t endNs = 0;        // when the work ended (steady clock), for the latency trace
};

// Opens and starts a stream into the task; a stream that does not start is closed again.
void openAndStart(const PortAudioCalls& calls, uintptr_t id, Task& t) {
    void* stream = nullptr;
    t.errors[0] =
        calls.openDefaultStream(&stream, 0, 1, PORTAUDIO_UINT8, SAMPLE_RATE,
                                PORTAUDIO_FRAMES_UNSPECIFIED, reinterpret_cast<void*>(id));
    if (t.errors[0] != 0) return;
    t.errors[1] = calls.startStream(stream);
    if (t.errors[1] != 0) {
        t.errors[2] = calls.closeStream(stream);
        return;
    }
    t.stream = stream;
}

std::shared_ptr<Task> launch(std::function<void(Task&)> work) {
    auto task = std::make_shared<Task>();
    std::thread([task, work = std::move(work)] {
        Task scratch;
        work(scratch);
        scratch.endNs = traceNowNs();
        {
            std::lock_guard<std::mutex> lock(task->mutex);
            std::copy(std::begin(scratch.errors), std::end(scratch.errors), task->errors);
            task->stream = scratch.stream;
            task->initialized = scratch.initialized;
            task->endNs = scratch.endNs;
            task->done = true;
        }
        task->finished.notify_all();
    }).detach();
    return task;
}

// Waits until the task is done or `until` has passed; answers whether it is done.
bool waitUntil(Task& task, Clock::time_point until) {
    std::unique_lock<std::mutex> lock(task.mutex);
    return task.finished.wait_until(lock, until, [&] { return task.done; });
}

class PortAudioDevice : public AudioDevice {
  public:
    PortAudioDevice(const PortAudioCalls& calls, const StreamTimings& timings, const char* toolName)
        : calls_(calls), timings_(timings), toolName_(toolName) {}
    ~PortAudioDevice() override { shutOut(UINTPTR_MAX); }

    // The start line at once; library initialization (which probes every device, some
    // 100 ms and more) and the stream's opening and start on a helper thread.
    bool beginOpen(Player& player) override {
        player_ = &player;
        if (!toolName_) {
            std::printf("--== Starting PortAudio ==--\n\n");
            std::fflush(stdout);
        }
        const uintptr_t id = newId();
        // Live before it starts, so that its very first buffers play.
        givenUpBelow.store(id, std::memory_order_seq_cst);
        liveStream.store(id, std::memory_order_seq_cst);
        const PortAudioCalls calls = calls_;
        opening_ = launch([calls, id](Task& t) {
            t.errors[0] = calls.initialize();
            if (t.errors[0] != 0) return;
            t.initialized = true;
            t.errors[1] = calls.openDefaultStream(&t.stream, 0, 1, PORTAUDIO_UINT8, SAMPLE_RATE,
                                                  PORTAUDIO_FRAMES_UNSPECIFIED, idPointer(id));
            if (t.errors[1] != 0) return;
            t.errors[2] = calls.startStream(t.stream);
        });
        return true;
    }

    bool open(Player& player) override {
        if (!opening_) beginOpen(player);
        const std::shared_ptr<Task> task = std::move(opening_);
        {
            std::unique_lock<std::mutex> lock(task->mutex);
            task->finished.wait(lock, [&] { return task->done; });
        }
        initialized_ = task->initialized;
        // The first failure is told, as if the calls had been made here one after another.
        for (int error : task->errors) {
            if (check(error)) continue;
            if (!toolName_) keepTrying(error);
            return false;
        }
        stream_ = task->stream;
        running(Clock::now());
        if (!toolName_) {
            std::printf("--== SUCCESS ==--\n\n");
            std::fflush(stdout);
        }
        return true;
    }

    void close() override;
    void cancelOpen() override;
    bool keepsTrying() const override { return state_ == LOST && neverOpened_; }
    bool leftBehind() const override { return leftBehind_; }
    void demand() override;
    void prepare() override;
    AudioNews watch() override;
    bool working() const override { return state_ != LOST; }
    double outputLatency() const override {
        return state_ == RUNNING ? calls_.outputLatency(stream_) : 0.0;
    }

  private:
    // REOPENING: a stream closed while idle is being opened again on a helper (reopening_).
    enum State { CLOSED, RUNNING, IDLE, REOPENING, LOST };

    static void* idPointer(uintptr_t id) { return reinterpret_cast<void*>(id); }
    // Ids count on across devices, so that no stream of an earlier device is taken for live.
    uintptr_t newId() { return lastId_ = lastStreamId.fetch_add(1, std::memory_order_relaxed) + 1; }

    void running(Clock::time_point now) {
        state_ = RUNNING;
        lastBeats_ = beats.load(std::memory_order_relaxed);
        lastBeatAt_ = now;
        idleSince_ = now;
    }

    AudioNews lose(Clock::time_point now, const std::string& reason, bool stuckInStop);
    AudioNews finishReopening(Clock::time_point now);
    void keepTrying(int error);
    void startRetry();
    AudioNews finishRetry(Clock::time_point now);

    // Keeps every callback away from the player from now on and waits (briefly: a callback
    // never blocks) for one that is inside to leave.
    void shutOut(uintptr_t below) {
        givenUpBelow.store(below, std::memory_order_seq_cst);
        liveStream.store(0, std::memory_order_seq_cst);
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(200);
        while (insideCallback.load(std::memory_order_seq_cst) != 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // After a loss the library may hold clients of a dead server, which it cannot end (see
    // close): it is then kept initialized.
    bool releasesWhileIdle() const { return calls_.holdsServerClient() && !everLost_; }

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

    PortAudioCalls calls_;
    StreamTimings timings_;
    const char* toolName_;
    Player* player_ = nullptr;
    State state_ = CLOSED;
    void* stream_ = nullptr;
    uintptr_t lastId_ = 0;
    uint64_t lastBeats_ = 0;
    Clock::time_point lastBeatAt_{};
    Clock::time_point idleSince_{};
    Clock::time_point nextRetry_{};
    // A helper still at work on the library: the clean-up of a lost stream or a reopening.
    // The next library call waits for it, so that calls never overlap.
    std::shared_ptr<Task> pending_;
    // The opening begun by beginOpen, until open takes it.
    std::shared_ptr<Task> opening_;
    // The library's termination after an idle stop, which the reopening waits for.
    std::shared_ptr<Task> releasing_;
    // The reopening of a stream closed while idle, and when it began.
    std::shared_ptr<Task> reopening_;
    Clock::time_point reopeningSince_{};
    int64_t reopeningBeginNs_ = 0;
    bool pendingIsRetry_ = false;
    uintptr_t retryId_ = 0;
    Clock::time_point pendingSince_{};
    bool leftBehind_ = false;
    bool everLost_ = false;    // a stream was lost while the library was initialized
    bool initialized_ = false; // the library, as far as the device knows
    bool neverOpened_ = false; // the first open failed, and no stream has run since
    // A loss found by demand, told by the next watch.
    bool pendingNews_ = false;
    std::string lostText_;
};

// Closing is what makes the stream stopped while idle cost nothing: an open stream keeps a
// client of the sound server waking every period. Opening and starting it again take tens of
// milliseconds through a sound server, on a helper, so that neither the key that asks for it
// nor the window waits: a job started meanwhile plays from its first sample once the new
// stream calls back, since that stream is live from the start.
void PortAudioDevice::demand() {
    if (state_ == RUNNING) {
        idleSince_ = Clock::now();
        return;
    }
    prepare();
}

void PortAudioDevice::prepare() {
    if (state_ != IDLE) return;
    reopeningBeginNs_ = latencyTraceOn() ? traceNowNs() : 0;
    reopeningSince_ = Clock::now();
    const uintptr_t id = newId();
    givenUpBelow.store(id, std::memory_order_seq_cst);
    liveStream.store(id, std::memory_order_seq_cst);
    const PortAudioCalls calls = calls_;
    const bool initialized = initialized_;
    const std::shared_ptr<Task> releasing = std::move(releasing_);
    reopening_ = launch([calls, id, initialized, releasing](Task& t) {
        if (releasing) {
            std::unique_lock<std::mutex> lock(releasing->mutex);
            releasing->finished.wait(lock, [&] { return releasing->done; });
        }
        t.initialized = initialized;
        if (!initialized) {
            t.errors[0] = calls.initialize();
            if (t.errors[0] != 0) return;
            t.initialized = true;
        }
        openAndStart(calls, id, t);
        // Terminated again when no stream came of it, so that the retries initialize it anew.
        if (!t.stream && !initialized) {
            calls.terminate();
            t.initialized = false;
        }
    });
    state_ = REOPENING;
}

// A reopening that failed is told like any loss, and reopening goes on from there. One that
// does not end (a sound server that hangs) is left behind on its helper.
AudioNews PortAudioDevice::finishReopening(Clock::time_point now) {
    if (!waitUntil(*reopening_, now)) {
        if (now - reopeningSince_ < timings_.lostAfter + timings_.shutdownWait) return {};
        reopening_.reset();
        return lose(now, "the stream does not open (sound server gone?)", true);
    }
    const std::shared_ptr<Task> task = std::move(reopening_);
    initialized_ = task->initialized;
    if (!task->stream) {
        const int* error = std::find_if(std::begin(task->errors), std::end(task->errors),
                                        [](int e) { return e != 0; });
        return lose(now, calls_.errorText(error == std::end(task->errors) ? 0 : *error), false);
    }
    stream_ = task->stream;
    if (latencyTraceOn()) traceRestart(reopeningBeginNs_, task->endNs);
    running(now);
    return {};
}

AudioNews PortAudioDevice::watch() {
    const Clock::time_point now = Clock::now();
    if (pendingNews_) {
        pendingNews_ = false;
        return {AudioNews::LOST, lostText_};
    }
    if (state_ == REOPENING) return finishReopening(now);
    if (state_ == RUNNING) {
        const uint64_t seen = beats.load(std::memory_order_relaxed);
        if (seen != lastBeats_) {
            lastBeats_ = seen;
            lastBeatAt_ = now;
        } else if (now - lastBeatAt_ > timings_.lostAfter) {
            return lose(now, "the stream stopped (sound server gone?)", false);
        }
        if (isPlaying(*player_)) {
            idleSince_ = now;
        } else if (now - idleSince_ >= timings_.idleAfter) {
            // A stop and close normally take milliseconds; a stop that hangs means the stream
            // just died.
            void* stream = stream_;
            const PortAudioCalls calls = calls_;
            auto stop = launch([calls, stream](Task& t) {
                t.errors[0] = calls.stopStream(stream);
                t.errors[1] = calls.closeStream(stream);
            });
            if (!waitUntil(*stop, now + timings_.shutdownWait))
                return lose(Clock::now(), "the stream does not stop (sound server gone?)", true);
            check(stop->errors[0]);
            check(stop->errors[1]);
            stream_ = nullptr;
            state_ = IDLE;
            // Terminating waits on several of the server's cycles: the window does not wait
            // for it; the next opening and close do.
            if (releasesWhileIdle()) {
                releasing_ = launch([calls](Task& t) { t.errors[0] = calls.terminate(); });
                initialized_ = false;
            }
        }
        return {};
    }
    if (state_ != LOST) return {};
    if (pending_) {
        if (!waitUntil(*pending_, now)) {
            // A helper that hangs is left behind; the device goes on without it.
            if (now - pendingSince_ < timings_.retryEvery + timings_.shutdownWait) return {};
            pending_.reset();
            leftBehind_ = true;
        } else if (pendingIsRetry_) {
            return finishRetry(now);
        } else {
            pending_.reset();
        }
    }
    if (!pending_ && now >= nextRetry_) startRetry();
    return {};
}

// The stream is given up: its callbacks no longer reach the player, the job it played is
// dropped (it must not go on where it was when the sound comes back), and the stream is
// aborted and closed on a helper thread, unless a stop of it already hangs there.
AudioNews PortAudioDevice::lose(Clock::time_point now, const std::string& reason,
                                bool stuckInStop) {
    shutOut(lastId_ + 1);
    requestStop(*player_);
    state_ = LOST;
    // A library terminated for idleness whose re-initialization failed holds nothing of a dead
    // server; one still at work on a helper may.
    if (initialized_ || stuckInStop) everLost_ = true;
    nextRetry_ = now + timings_.retryEvery;
    void* stream = stream_;
    stream_ = nullptr;
    if (stuckInStop) {
        leftBehind_ = true;
    } else if (stream) {
        const PortAudioCalls calls = calls_;
        pending_ = launch([calls, stream](Task& t) {
            t.errors[0] = calls.abortStream(stream);
            t.errors[1] = calls.closeStream(stream);
        });
        pendingIsRetry_ = false;
        pendingSince_ = now;
    }
    lostText_ = "audio lost: " + reason;
    return {AudioNews::LOST, lostText_};
}

// The program starts without a sound device: the editor opens all the same, and the device goes
// on trying as after a loss. The library is initialized anew for every try, since it only finds
// the devices that were there when it was initialized.
void PortAudioDevice::keepTrying(int error) {
    state_ = LOST;
    neverOpened_ = true;
    nextRetry_ = Clock::now() + timings_.retryEvery;
    lostText_ = std::string("no sound device: ") + calls_.errorText(error);
    pendingNews_ = true;
}

// After beginOpen, when the window could not be opened: nothing more is said about sound. The
// opening may still be at work on its helper; it is left there, and the process ends without
// the library's clean-up.
void PortAudioDevice::cancelOpen() {
    opening_.reset();
    shutOut(UINTPTR_MAX);
    leftBehind_ = true;
}

// Opens and starts a new stream on a helper thread. Its callbacks play silence until
// finishRetry makes it the live stream.
void PortAudioDevice::startRetry() {
    retryId_ = newId();
    const uintptr_t id = retryId_;
    const PortAudioCalls calls = calls_;
    // A library terminated for idleness (its re-initialization failed) is initialized anew too.
    const bool reinitialize = neverOpened_ || !initialized_, initialized = initialized_;
    const bool release = releasesWhileIdle();
    pending_ = launch([calls, id, reinitialize, initialized, release](Task& t) {
        t.initialized = initialized;
        if (reinitialize) {
            if (initialized) calls.terminate();
            t.initialized = false;
            if (calls.initialize() != 0) return;
            t.initialized = true;
        }
        openAndStart(calls, id, t);
        // A fresh library that found no stream is terminated again, so that the next try
        // initializes it anew (it only finds what was there when it was initialized).
        if (!t.stream && reinitialize && release) {
            calls.terminate();
            t.initialized = false;
        }
    });
    pendingIsRetry_ = true;
    pendingSince_ = Clock::now();
}

AudioNews PortAudioDevice::finishRetry(Clock::time_point now) {
    std::shared_ptr<Task> task = std::move(pending_);
    initialized_ = task->initialized;
    if (!task->stream) {
        nextRetry_ = now + timings_.retryEvery;
        return {};
    }
    stream_ = task->stream;
    givenUpBelow.store(retryId_, std::memory_order_seq_cst);
    liveStream.store(retryId_, std::memory_order_seq_cst);
    running(now);
    const bool first = neverOpened_;
    neverOpened_ = false;
    return {AudioNews::BACK, first ? "sound device found" : "audio back"};
}

// One helper does the whole shut-down, with one deadline: a healthy stream is stopped (it
// plays out), a stream that stopped calling back is aborted; then close and terminate.
void PortAudioDevice::close() {
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = now + timings_.shutdownWait;
    if (reopening_) {
        const std::shared_ptr<Task> task = std::move(reopening_);
        if (!waitUntil(*task, until)) {
            // No further call may join an opening that hangs.
            leftBehind_ = true;
            shutOut(UINTPTR_MAX);
            state_ = CLOSED;
            return;
        }
        state_ = task->stream ? RUNNING : IDLE;
        stream_ = task->stream;
        initialized_ = task->initialized;
        if (task->stream) running(Clock::now());
    }
    if (releasing_) {
        const std::shared_ptr<Task> task = std::move(releasing_);
        if (!waitUntil(*task, until)) {
            leftBehind_ = true;
            shutOut(UINTPTR_MAX);
            state_ = CLOSED;
            return;
        }
        check(task->errors[0]);
    }
    if (pending_ && !waitUntil(*pending_, until)) {
        // A clean-up or reopening hangs: no further call may join it.
        pending_.reset();
        leftBehind_ = true;
        shutOut(UINTPTR_MAX);
        state_ = CLOSED;
        return;
    }
    if (pending_ && pendingIsRetry_) initialized_ = pending_->initialized;
    if (pending_ && pendingIsRetry_ && pending_->stream) stream_ = pending_->stream;
    if (pending_ && pendingIsRetry_ && state_ == LOST && stream_) state_ = RUNNING;
    pending_.reset();

    // Silent for as long as watch takes for a loss: a stop would hang. One that died more
    // recently is stopped, and left behind if the stop hangs.
    const bool stale = state_ == RUNNING && beats.load(std::memory_order_relaxed) == lastBeats_ &&
                       now - lastBeatAt_ > timings_.lostAfter;
    enum Stop { NONE, STOP, ABORT };
    const Stop stop = state_ == RUNNING ? (stale ? ABORT : STOP) : NONE;
    void* stream = stream_;
    const PortAudioCalls calls = calls_;
    // After a loss the library's own clients of the dead server cannot be ended (PortAudio's
    // JACK part even asserts on it): the library is left as it is, and the process ends
    // without its clean-up.
    const bool terminate = !everLost_ && initialized_;
    if (everLost_) leftBehind_ = true;
    auto task = launch([calls, stream, stop, terminate](Task& t) {
        if (stop == STOP) t.errors[0] = calls.stopStream(stream);
        if (stop == ABORT) t.errors[0] = calls.abortStream(stream);
        if (stream) t.errors[1] = calls.closeStream(stream);
        if (terminate) t.errors[2] = calls.terminate();
    });
    const bool done = waitUntil(*task, until);
    shutOut(UINTPTR_MAX);
    state_ = CLOSED;
    stream_ = nullptr;
    if (!done) {
        leftBehind_ = true;
        return;
    }
    for (int error : task->errors)
        check(error);
}

} // namespace

int runStreamCallback(void* output, unsigned long frames, void* userData) {
    auto* out = static_cast<uint8_t*>(output);
    const auto id = reinterpret_cast<uintptr_t>(userData);
    if (id != liveStream.load(std::memory_order_seq_cst)) {
        std::memset(out, CENTRE_LEVEL, frames);
        return id < givenUpBelow.load(std::memory_order_seq_cst) ? STREAM_ABORT : STREAM_CONTINUE;
    }
    uintptr_t nobody = 0;
    if (!insideCallback.compare_exchange_strong(nobody, id, std::memory_order_seq_cst)) {
        std::memset(out, CENTRE_LEVEL, frames);
        return STREAM_CONTINUE;
    }
    // Looked at again inside: the device may have shut this stream out in between.
    if (liveStream.load(std::memory_order_seq_cst) == id) {
        audioCallback(out, frames);
        beats.fetch_add(1, std::memory_order_relaxed);
        if (latencyTraceOn())
            if (Player* player = globalPlayer())
                traceBuffer(player->activeSerial, bufferDacDelay.load(std::memory_order_relaxed));
    } else {
        std::memset(out, CENTRE_LEVEL, frames);
    }
    insideCallback.store(0, std::memory_order_seq_cst);
    return STREAM_CONTINUE;
}

const PortAudioCalls& realPortAudioCalls() {
    return realCalls;
}

std::unique_ptr<AudioDevice> createPortAudioDevice(const PortAudioCalls& calls,
                                                   const StreamTimings& timings,
                                                   const char* toolName) {
    return std::make_unique<PortAudioDevice>(calls, timings, toolName);
}
