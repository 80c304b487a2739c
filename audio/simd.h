// Eight-lane vectors for the sample loops, in the compiler's vector extensions: the same source
// becomes AVX2 or SSE2 code. Functions marked SIMD_CLONES are built for both and the better one
// is chosen at load time (on x86; other targets build one version); everything they call is
// inlined into them. A build with KOPA_NO_SIMD_CLONES also builds one version, for the baseline
// processor, so that tests run the code a machine without AVX2 executes. Only IEEE
// single-precision arithmetic and exact integer operations are used, lane by lane, so a lane
// computes what the same expression computes on one value. Conversions to int are plain
// truncations: callers convert only values they have proved to be in range.
#pragma once

#include <cstdint>
#include <cstring>

// Vectors are never passed between functions that are not inlined into one another.
#pragma GCC diagnostic ignored "-Wpsabi"

#define SIMD_INLINE inline __attribute__((always_inline))
// The loader runs the clones' resolver before ThreadSanitizer's runtime is set up, and the
// instrumented resolver crashes there; a thread-sanitizer build takes the default code alone.
// Elsewhere than on x86 (WebAssembly, ARM) there is one version, for what the build's target
// offers.
#if defined(__SANITIZE_THREAD__) || defined(KOPA_NO_SIMD_CLONES) ||                                \
    !(defined(__x86_64__) || defined(__i386__))
#define SIMD_CLONES
#else
#define SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace simd {

using I32 = int32_t __attribute__((vector_size(32)));
using F32 = float __attribute__((vector_size(32)));
using U8 = uint8_t __attribute__((vector_size(8)));

SIMD_INLINE I32 splat(int32_t x) {
    return I32{x, x, x, x, x, x, x, x};
}
SIMD_INLINE F32 splat(float x) {
    return F32{x, x, x, x, x, x, x, x};
}
SIMD_INLINE F32 iota() {
    return F32{0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
}
SIMD_INLINE F32 toFloat(I32 v) {
    return __builtin_convertvector(v, F32);
}
SIMD_INLINE I32 truncate(F32 v) {
    return __builtin_convertvector(v, I32);
}
// Lanes of `a` where `mask` is all ones, of `b` where it is zero.
SIMD_INLINE I32 select(I32 mask, I32 a, I32 b) {
    return (mask & a) | (~mask & b);
}
SIMD_INLINE F32 select(I32 mask, F32 a, F32 b) {
    return reinterpret_cast<F32>(select(mask, reinterpret_cast<I32>(a), reinterpret_cast<I32>(b)));
}
SIMD_INLINE I32 load(const int32_t* p) {
    I32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// The low 8 bits of each lane (on little-endian targets byte 0 of a lane is its low byte).
SIMD_INLINE void storeLowBytes(uint8_t* p, I32 v) {
    using Bytes = uint8_t __attribute__((vector_size(32)));
    const Bytes all = reinterpret_cast<Bytes>(v);
    const U8 b = __builtin_shufflevector(all, all, 0, 4, 8, 12, 16, 20, 24, 28);
    std::memcpy(p, &b, sizeof b);
}

// The low 8 bits of each lane of four vectors, in order.
SIMD_INLINE void storeLowBytes32(uint8_t* p, const I32 (&v)[4]) {
    using Bytes = uint8_t __attribute__((vector_size(32)));
    using Bytes16 = uint8_t __attribute__((vector_size(16)));
    const auto pair = [&](int k) {
        return __builtin_shufflevector(reinterpret_cast<Bytes>(v[k]),
                                       reinterpret_cast<Bytes>(v[k + 1]), 0, 4, 8, 12, 16, 20, 24,
                                       28, 32, 36, 40, 44, 48, 52, 56, 60);
    };
    const Bytes16 low = pair(0);
    const Bytes16 high = pair(2);
    std::memcpy(p, &low, sizeof low);
    std::memcpy(p + 16, &high, sizeof high);
}

} // namespace simd
