/*
 * Applies a guest write in a fixed order: FR side effects, refusal of unsupported bits, the store,
 * then the optional hook, which therefore sees the new value.
 */
#include "runtime/status_register.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kFrBit = 1u << 26;
// IE, EXL, ERL and the eight interrupt-mask bits may change freely.
constexpr uint32_t kFreeBits = 0xFF07;

std::atomic<recomp::StatusWriteHook> g_status_write_hook{nullptr};

} // namespace

void cop0_status_write(GuestCpuContext* ctx, uint32_t value) {
    // Only bits that differ are judged, so an unsupported bit that is already set may be written
    // back unchanged.
    uint32_t changed = value ^ ctx->status;
    if (changed & kFrBit) {
        const uint32_t fr = (value >> 26) & 1u;
        auto* base = reinterpret_cast<uint8_t*>(ctx);
        // FR 0 selects the word at kEvenFprHighWordOffset, FR 1 the word 4 bytes after it.
        ctx->odd_fpr_word = reinterpret_cast<GuestFprWord*>(base + recomp::kEvenFprHighWordOffset + 4 * fr);
        ctx->fr_mode = static_cast<uint8_t>(fr);
        changed &= ~kFrBit;
    }
    changed &= ~kFreeBits;
    if (changed != 0) {
        std::printf("Unhandled status register bits changed: 0x%08X\n", changed);
        std::fflush(stdout);
        std::_Exit(1);
    }
    ctx->status = value;
    if (recomp::StatusWriteHook hook = g_status_write_hook.load(std::memory_order_acquire)) {
        hook(&ctx->status);
    }
}

uint64_t cop0_status_read(GuestCpuContext* ctx) {
    return recomp::sign_extend32(ctx->status);
}

namespace recomp {

void set_status_write_hook(StatusWriteHook hook) {
    g_status_write_hook.store(hook, std::memory_order_release);
}

} // namespace recomp
