// The numbers every part of the sound engine shares: the output rate, the capacity of a measure's
// buffers, the level of silence, and the one conversion of a float to a sample count or value.
#pragma once

#include <cstdint>

constexpr int SAMPLE_RATE = 22050;
// Ten seconds: the capacity of every voice and mix buffer.
constexpr int BUFFER_SAMPLES = 10 * SAMPLE_RATE;
constexpr uint8_t CENTRE_LEVEL = 127; // silence

// Conversion of a duration or a sample value to an integer: truncation toward zero. A value no
// int32 can hold (NaN, an infinity, beyond 2^31) gives 0. Such values come only from songs that
// the keyboard cannot write (pitches far above the keyboard's, huge gains), and this keeps every
// conversion defined.
inline int32_t truncToInt(float x) {
    return x >= -2147483648.0f && x < 2147483648.0f ? static_cast<int32_t>(x) : 0;
}
