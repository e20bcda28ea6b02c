#include "game/diagnostics/host_functions.h"

#include <atomic>
#include <bit>
#include <cstdio>

#include "game/diagnostics/frame_hooks.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/section_wrappers.h"

namespace velto_diag {

namespace {

constexpr int kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kT6 = 14;
constexpr uint32_t kEnablePointer = 0xA4;
constexpr uint32_t kEnableBits = 4;

std::atomic<GuestFunction*> g_held_test{nullptr};
std::atomic<GuestFunction*> g_enable_test{nullptr};

uint32_t low(const GuestCpuContext* ctx, int index) {
    return static_cast<uint32_t>(ctx->gpr[index]);
}

void set_pointer(GuestCpuContext* ctx, int index, uint32_t value) {
    ctx->gpr[index] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

void set_index(GuestCpuContext* ctx, int index, uint32_t value) {
    ctx->gpr[index] = value;
}

// The address of the enable bit set (E+4) of an input object, 0 when self or E fails the check.
uint32_t enable_bits_address(const uint8_t* rdram, uint32_t self) {
    if (!is_guest_word(self + kEnablePointer) || !is_guest_word(self)) {
        return 0;
    }
    const uint32_t record = checked_guest_word(rdram, self + kEnablePointer);
    return is_guest_word(record) && is_guest_word(record + kEnableBits) ? record + kEnableBits : 0;
}

void write_enable_bit(uint8_t* rdram, uint32_t self, uint32_t id, bool on) {
    const uint32_t at = enable_bits_address(rdram, self);
    if (at == 0) {
        return;
    }
    const uint32_t bit = 1u << (id % 32);
    const uint32_t word = checked_guest_word(rdram, at);
    checked_guest_word_write(rdram, at, on ? word | bit : word & ~bit);
}

uint64_t read_enable_bit(const uint8_t* rdram, uint32_t self, uint32_t id) {
    const uint32_t at = enable_bits_address(rdram, self);
    if (at == 0) {
        return 0;
    }
    const uint32_t masked = checked_guest_word(rdram, at) & (1u << (id % 32));
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(masked)));
}

// A slot the game has no function for: said once, and the call answers 0.
void call_slot(const std::atomic<GuestFunction*>& slot, uint32_t address, uint8_t* rdram,
               GuestCpuContext* ctx) {
    if (GuestFunction* function = slot.load(std::memory_order_relaxed)) {
        function(rdram, ctx);
        return;
    }
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        std::fprintf(stderr, "[velto] the game has no function at 0x%08X; its answer is taken as 0\n",
                     address);
        std::fflush(stderr);
    }
    ctx->gpr[kV0] = 0;
}

} // namespace

void bind_game_slots(const GameSlots& slots) {
    g_held_test.store(slots.held_test, std::memory_order_relaxed);
    g_enable_test.store(slots.enable_test, std::memory_order_relaxed);
}

void host_func_80097978(uint8_t* rdram, GuestCpuContext* ctx) {
    ctx->gpr[kV0] = read_enable_bit(rdram, low(ctx, kA0), low(ctx, kA1));
}

void host_func_80097990(uint8_t* rdram, GuestCpuContext* ctx) {
    write_enable_bit(rdram, low(ctx, kA0), low(ctx, kA1), low(ctx, kA2) != 0);
}

void host_func_800979D8(uint8_t* rdram, GuestCpuContext* ctx) {
    const uint32_t self = low(ctx, kA0), button = low(ctx, kA1), id = low(ctx, kA2);
    set_pointer(ctx, kA0, self);
    set_index(ctx, kA1, button);
    call_slot(g_held_test, kHeldTestAddress, rdram, ctx);
    if (ctx->gpr[kV0] == 0) {
        write_enable_bit(rdram, self, id, true);
        ctx->gpr[kV0] = 0;
        return;
    }
    set_pointer(ctx, kA0, self);
    set_index(ctx, kA1, id);
    call_slot(g_enable_test, kEnableTestAddress, rdram, ctx);
    if (ctx->gpr[kV0] == 0) {
        write_enable_bit(rdram, self, id, false);
    }
    ctx->gpr[kV0] = read_enable_bit(rdram, self, id);
}

void host_func_8010FDEC(uint8_t* rdram, GuestCpuContext* ctx) {
    const uint32_t self = low(ctx, kA0), value = low(ctx, kA1);
    ctx->fpr[12] = (ctx->fpr[12] & 0xFFFFFFFF00000000ull) | value;
    ctx->gpr[kT6] = 41;
    if (is_guest_word((self + 0x20) & ~3u)) {
        const uint32_t word_at = (self + 0x20) & ~3u;
        const uint32_t shift = 8 * (3 - ((self + 0x20) & 3));
        const uint32_t word = checked_guest_word(rdram, word_at);
        checked_guest_word_write(rdram, word_at, (word & ~(0xFFu << shift)) | (41u << shift));
    }
    if (is_guest_word(self + 0x3C)) {
        checked_guest_word_write(rdram, self + 0x3C, value);
    }
}

void register_host_functions(HookSetter set_hook, TranslatedLookup translated_at) {
    bind_game_slots({translated_at(kHeldTestAddress), translated_at(kEnableTestAddress)});
    set_hook("wrap_func_80097978", host_func_80097978);
    set_hook("wrap_func_80097990", host_func_80097990);
    set_hook("wrap_func_800979D8", host_func_800979D8);
    set_hook("wrap_func_8010FDEC", host_func_8010FDEC);
    register_section_wrappers(set_hook);
    register_frame_hooks(set_hook, translated_at);
}

} // namespace velto_diag
