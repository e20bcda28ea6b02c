/* Mod B's native library: a host function called from the mod's code like any import. */
#include <stdint.h>

__attribute__((visibility("default"))) const int32_t recomp_api_version = 1;

/* The register record starts with the 32 general registers: a0 is 4, v0 is 2. */
__attribute__((visibility("default"))) void mod_b_native_add_one(uint8_t *rdram, uint64_t *gpr) {
    (void)rdram;
    gpr[2] = (uint64_t)(int64_t)((int32_t)gpr[4] + 1);
}
