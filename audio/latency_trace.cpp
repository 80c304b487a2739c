#include "audio/latency_trace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Who owns what: `armedAfter` is written by the main thread (release) when a key arrives and
// read by the callback; a job with a higher serial belongs to the key. `bufferNs` and
// `bufferDacNs` are written once by the callback (bufferNs last, release) and read and cleared
// by the main thread. The rest is the main thread's.
constinit std::atomic<uint32_t> armedAfter{UINT32_MAX};
constinit std::atomic<int64_t> bufferNs{0};
constinit std::atomic<int64_t> bufferDacNs{0};
int64_t keyNs = 0;
int64_t restartBeginNs = 0;
int64_t restartEndNs = 0;

bool readSwitch() {
    const char* value = std::getenv("KOPA_TRACE_LATENCY");
    return value && std::strcmp(value, "1") == 0;
}

// Read before any stream starts (the first key comes after the window opens), then only read.
const bool traceOn = readSwitch();

double ms(int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

} // namespace

bool latencyTraceOn() {
    return traceOn;
}

int64_t traceNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void traceKey(uint32_t startSerial) {
    if (!traceOn) return;
    keyNs = traceNowNs();
    restartBeginNs = restartEndNs = 0;
    bufferNs.store(0, std::memory_order_relaxed);
    armedAfter.store(startSerial, std::memory_order_release);
}

void traceRestart(int64_t beginNs, int64_t endNs) {
    if (!traceOn) return;
    restartBeginNs = beginNs;
    restartEndNs = endNs;
}

void traceBuffer(uint32_t serial, double dacDelaySeconds) {
    if (!traceOn) return;
    const uint32_t after = armedAfter.load(std::memory_order_acquire);
    if (after == UINT32_MAX || serial <= after) return;
    if (bufferNs.load(std::memory_order_relaxed) != 0) return;
    bufferDacNs.store(static_cast<int64_t>(dacDelaySeconds * 1e9), std::memory_order_relaxed);
    bufferNs.store(traceNowNs(), std::memory_order_release);
}

void reportLatencyTrace(double outputLatencySeconds) {
    if (!traceOn) return;
    const int64_t buffer = bufferNs.load(std::memory_order_acquire);
    if (buffer == 0) return;
    armedAfter.store(UINT32_MAX, std::memory_order_relaxed);
    bufferNs.store(0, std::memory_order_relaxed);
    const double dac = ms(bufferDacNs.load(std::memory_order_relaxed));
    const double toBuffer = ms(buffer - keyNs);
    char restart[64] = "stream running";
    if (restartEndNs != 0)
        std::snprintf(restart, sizeof restart, "stream restarted in %.1f ms (at %+.1f)",
                      ms(restartEndNs - restartBeginNs), ms(restartBeginNs - keyNs));
    std::fprintf(stderr,
                 "latency: %s, key to first buffer with the job %.1f ms, that buffer's delay to "
                 "its sound %.1f ms (stream output latency %.1f ms), key to sound %.1f ms\n",
                 restart, toBuffer, dac, 1000 * outputLatencySeconds, toBuffer + dac);
}
