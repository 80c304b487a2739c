/* g++ 12 at -O2 with -fsanitize=signed-integer-overflow -fno-sanitize-recover=all returns -3
 * instead of 1 from f for x = 9 and limit = 4 in every lane, *flag = 0. -fno-gcse, -O1, -O3,
 * -mavx2, recoverable checks and clang++ 14 all give 1. The oscillator's phase steps have this
 * shape, so the sanitizer build compiles audio/oscillator.cpp with -fno-gcse.
 *
 *   gcc -O2 -fsanitize=signed-integer-overflow -fno-sanitize-recover=all \
 *       scripts/gcc12-gcse-reproducer.c -o /tmp/repro && /tmp/repro
 */
#include <stdio.h>

typedef int v8si __attribute__((vector_size(32)));

__attribute__((noinline)) v8si f(v8si x, v8si limit, v8si *flag) {
    for (int r = 0; r < 3; ++r) {
        v8si wraps = x >= limit;
        x = x - (wraps & limit);
        *flag ^= wraps;
    }
    return x;
}

int main(void) {
    v8si x = {9, 9, 9, 9, 9, 9, 9, 9};
    v8si limit = {4, 4, 4, 4, 4, 4, 4, 4};
    v8si flag = {0};
    v8si r = f(x, limit, &flag);
    printf("%d (1 expected)\n", r[0]);
    return r[0] == 1 ? 0 : 1;
}
