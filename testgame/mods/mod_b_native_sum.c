/* The addition mod B's native library leaves to a library of its own, which lies beside it. */
#include <stdint.h>

__attribute__((visibility("default"))) int32_t mod_b_native_sum(int32_t a, int32_t b) {
    return a + b;
}
