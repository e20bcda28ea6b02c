#include "runtime/rsp.h"

#include <atomic>
#include <cstdio>
#include <cstring>

uint8_t rsp_dmem[0x1000];
uint16_t rsp_reciprocals[512];
uint16_t rsp_inverse_square_roots[512];

namespace recomp {

namespace {

std::atomic<RspMicrocodeLookup> g_lookup{nullptr};

constexpr uint32_t kTaskRecordInDmem = 0xFC0;
constexpr uint32_t kTaskRecordSize = 64;
constexpr uint32_t kUcodeDataBytes = 0xF80;

uint32_t task_word(const uint8_t* task, uint32_t offset) {
    uint32_t word;
    std::memcpy(&word, task + offset, 4);
    return word;
}

uint64_t isqrt(uint64_t v) {
    uint64_t r = 0;
    for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
    }
    return r;
}

// The smallest B >= 2^17 with a * (B + 1)^2 >= 2^44, found through an integer square root instead
// of counting up from 2^17.
uint64_t inverse_square_root_root(uint64_t a) {
    constexpr uint64_t kTarget = uint64_t{1} << 44;
    uint64_t x = isqrt(kTarget / a); // close to the smallest x with a * x^2 >= 2^44
    while (a * x * x < kTarget) {
        ++x;
    }
    while (x > 0 && a * (x - 1) * (x - 1) >= kTarget) {
        --x;
    }
    const uint64_t b = x - 1;
    return b < (uint64_t{1} << 17) ? uint64_t{1} << 17 : b;
}

} // namespace

void set_rsp_microcode_lookup(RspMicrocodeLookup lookup) {
    g_lookup.store(lookup);
}

void rsp_init_tables() {
    rsp_reciprocals[0] = 0xFFFF;
    for (uint64_t n = 1; n < 512; ++n) {
        rsp_reciprocals[n] = static_cast<uint16_t>((((uint64_t{1} << 34) / (n + 512)) + 1) >> 8);
    }
    for (uint64_t n = 0; n < 512; ++n) {
        const uint64_t a = (n + 512) >> (n & 1);
        rsp_inverse_square_roots[n] = static_cast<uint16_t>(inverse_square_root_root(a) >> 1);
    }
}

bool rsp_run_task(uint8_t* rdram, const uint8_t* task) {
    const uint32_t type = task_word(task, 0x00);
    const RspMicrocodeLookup lookup = g_lookup.load();
    RspUcodeFunction* ucode = lookup != nullptr ? lookup(task) : nullptr;
    if (ucode == nullptr) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", type);
        return false;
    }
    std::memcpy(rsp_dmem + kTaskRecordInDmem, task, kTaskRecordSize);
    // Same lanes on both sides and an 8-byte aligned source: a straight copy. The source lies below
    // 16 MiB + 4 KiB, always inside committed console memory.
    const uint32_t data = task_word(task, 0x18) & 0x00FFFFF8u;
    std::memcpy(rsp_dmem, rdram + data, kUcodeDataBytes);
    const int32_t exit_reason = ucode(rdram, task_word(task, 0x10));
    if (exit_reason == 1) {
        return true;
    }
    std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", type, exit_reason);
    return false;
}

} // namespace recomp
