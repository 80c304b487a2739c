// Key-to-sound timing, for measurements only: with KOPA_TRACE_LATENCY=1 in the environment the
// program writes one line to stderr for every job started by a key, telling where the time from
// the key to its sound went. Off (the default), every call below is a load and a branch.
#pragma once

#include <cstdint>

// Main thread, as a key reaches the editor: the next job started is traced back to this key.
void traceKey(uint32_t startSerial);

// Main thread: a stream stopped while idle was opened and started again, from `begin` to `end`
// (steady-clock nanoseconds).
void traceRestart(int64_t beginNs, int64_t endNs);

// Callback thread, after each buffer is filled: `serial` is the job the buffer was rendered for
// (0 for none), `dacDelaySeconds` the time the stream says it takes from this buffer to its
// sound. Records two atomics the first time a traced job's samples are in a buffer.
void traceBuffer(uint32_t serial, double dacDelaySeconds);

// Main thread, once per pass: prints the line of a traced key whose sound has been handed out.
// `outputLatencySeconds` is the open stream's own figure.
void reportLatencyTrace(double outputLatencySeconds);

// Whether tracing is on (read once from the environment).
bool latencyTraceOn();

int64_t traceNowNs();
