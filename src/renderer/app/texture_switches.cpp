/*
 * Reads the two test switches and holds the atomic counters that loading code raises and the LOD
 * report reads. Residency events are drained when taken, while allocation failures keep adding up.
 */
#include "renderer/app/texture_switches.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace RO64 {

namespace {

std::atomic<uint64_t> allocationChecks{0};
std::atomic<uint64_t> allocationFailures{0};
// Indexed by the values of TextureResidencyEvent, so a new enumerator needs a larger array.
std::atomic<uint64_t> residencyEvents[3];

long long readInteger(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') {
        return 0;
    }
    return std::strtoll(value, nullptr, 10);
}

} // namespace

uint32_t readTestTextureFirstMip() {
    // Clamped before narrowing, so a negative value becomes 0 instead of wrapping.
    return uint32_t(std::clamp<long long>(readInteger("VX64_TEST_TEXTURE_FIRST_MIP"), 0, 15));
}

uint32_t testTextureFirstMip() {
    static const uint32_t value = readTestTextureFirstMip();
    return value;
}

uint64_t readTestFailTextureAlloc() {
    long long value = readInteger("VX64_TEST_FAIL_TEXTURE_ALLOC");
    return value < 1 ? 0 : uint64_t(value);
}

bool shouldFailTextureAllocation() {
    static const uint64_t every = readTestFailTextureAlloc();
    if (every == 0) {
        return false;
    }
    // fetch_add returns the old count, so adding 1 numbers the checks from 1: with 3, checks 3, 6
    // and 9 fail, whichever threads make them.
    return (allocationChecks.fetch_add(1) + 1) % every == 0;
}

void countTextureAllocationFailure() {
    allocationFailures.fetch_add(1);
}

uint64_t textureAllocationFailures() {
    return allocationFailures.load();
}

void countTextureResidencyEvent(TextureResidencyEvent event) {
    residencyEvents[uint32_t(event)].fetch_add(1);
}

uint64_t takeTextureResidencyEvents(TextureResidencyEvent event) {
    // One exchange, so an event counted between a read and a reset cannot be lost.
    return residencyEvents[uint32_t(event)].exchange(0);
}

uint32_t clampFirstMip(uint32_t requested, uint32_t mipCount) {
    return mipCount >= 2 ? std::min(requested, mipCount - 1) : 0;
}

} // namespace RO64
