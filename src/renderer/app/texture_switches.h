// Test switches of the texture loaders and the process-wide counters that the texture LOD report prints.
//
// "VX64_TEST_TEXTURE_FIRST_MIP" makes loaders without a streaming decision skip leading mip levels;
// "VX64_TEST_FAIL_TEXTURE_ALLOC" = N fails every N-th allocation check across the process, so tests can
// watch loaders give a texture up. Both are read once, on first use. The counters are lock-free atomics
// changed from any loading thread.
#pragma once

#include <cstdint>

namespace RO64 {

enum class TextureResidencyEvent : uint32_t { Loads = 0, Requests = 1, Swaps = 2 };

// The value of "VX64_TEST_TEXTURE_FIRST_MIP" clamped to 0..15 (unset, empty or no number: 0).
uint32_t readTestTextureFirstMip();
uint32_t testTextureFirstMip();
// The value of "VX64_TEST_FAIL_TEXTURE_ALLOC" (below 1, unset or empty: 0, off).
uint64_t readTestFailTextureAlloc();
// Counts one allocation check while the switch is on; true for every N-th check.
bool shouldFailTextureAllocation();

void countTextureAllocationFailure();
uint64_t textureAllocationFailures();
void countTextureResidencyEvent(TextureResidencyEvent event);
// Reads the event's count and sets it back to 0 in one step.
uint64_t takeTextureResidencyEvents(TextureResidencyEvent event);

// min(requested, mipCount - 1) for two levels or more, else 0.
uint32_t clampFirstMip(uint32_t requested, uint32_t mipCount);

} // namespace RO64
