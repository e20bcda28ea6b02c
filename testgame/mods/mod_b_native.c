/* Mod B's native library: a host function called from the mod's code like any import. Built a second
 * way too (MOD_B_NATIVE_SUM), leaving the addition to a library that lies beside it. */
#include <stdint.h>

#ifdef MOD_B_NATIVE_SUM
int32_t mod_b_native_sum(int32_t a, int32_t b);
#else
static int32_t mod_b_native_sum(int32_t a, int32_t b) {
    return a + b;
}
#endif

__attribute__((visibility("default"))) const int32_t recomp_api_version = 1;

/* The register record starts with the 32 general registers: a0 is 4, v0 is 2. */
__attribute__((visibility("default"))) void mod_b_native_add_one(uint8_t* rdram, uint64_t* gpr) {
    (void)rdram;
    gpr[2] = (uint64_t)(int64_t)mod_b_native_sum((int32_t)gpr[4], 1);
}
