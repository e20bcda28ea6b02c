// How a hook reaches game code. The routine a hook replaces is run through its translation, found once
// in the section table (the function map leads to the hook itself); other game routines are called
// through the function map, so their own hooks apply, on a copy of the register record whose stack
// pointer is lowered, so nothing the callee spills lands in the caller's frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "game/integration/function_overrides.h"
#include "runtime/guest_context.h"

namespace velto_hooks {

// Says once per address, on standard error, that a hook found no game function to run there.
void report_missing_game_function(uint32_t address);

// The translation of one game routine (the one under a host wrapper where the section table lists a
// wrapper), looked up on first use and kept until the section table changes. A hook that the plan may
// place over another host function at its address takes `Translation::beneath`: that function where the
// installer put one there first, else the translation.
class Translation {
public:
    explicit constexpr Translation(uint32_t address) : address_(address) {}
    static constexpr Translation beneath(uint32_t address) { return Translation(address, true); }
    uint32_t address() const { return address_; }
    // Hooks run this on every call of their routine: the kept answer is checked here, without a call.
    GuestFunction* function() const {
        const uint64_t epoch = velto::beneath_generation();
        if (epoch_.load(std::memory_order_acquire) == epoch) {
            return function_.load(std::memory_order_relaxed);
        }
        return look_up(epoch);
    }
    // The kept answer, null when it must be looked up (again): a hook whose last step is the routine
    // jumps to it without a frame of its own.
    GuestFunction* kept_function() const {
        return epoch_.load(std::memory_order_acquire) == velto::beneath_generation()
                   ? function_.load(std::memory_order_relaxed)
                   : nullptr;
    }
    // Runs the translation on the hook's own record; a routine without one runs nothing, which is said once.
    void run(uint8_t* rdram, GuestCpuContext* ctx) const {
        if (GuestFunction* f = function()) {
            f(rdram, ctx);
            return;
        }
        report_missing_game_function(address_);
    }

private:
    constexpr Translation(uint32_t address, bool beneath) : address_(address), beneath_(beneath) {}
    GuestFunction* look_up(uint64_t epoch) const;
    uint32_t address_;
    bool beneath_ = false;
    mutable std::atomic<GuestFunction*> function_{nullptr};
    mutable std::atomic<uint64_t> epoch_{0};
};

// Forgets every translation looked up so far (a new section table, or the installer ran again): the
// generation of the functions beneath grows, which every kept look-up is checked against.
void forget_translations();

// A copy of `ctx` with sp lowered by `lower` bytes, for calling other game routines.
inline GuestCpuContext lowered_copy(const GuestCpuContext* ctx, uint32_t lower) {
    GuestCpuContext copy = *ctx;
    recomp::reset_fpr_mode(copy);
    copy.fr_mode = ctx->fr_mode;
    if (ctx->fr_mode != 0) {
        copy.odd_fpr_word =
            reinterpret_cast<GuestFprWord*>(reinterpret_cast<uint8_t*>(&copy) + recomp::kOddFprLowWordOffset);
    }
    copy.gpr[29] = ctx->gpr[29] - lower;
    return copy;
}

// Calls the game routine at `address` through the function map on `ctx` (already prepared), or its
// translation where the map has nothing there; false when neither exists, which is said once per address.
bool call_game(uint32_t address, uint8_t* rdram, GuestCpuContext* ctx);

struct CallResult {
    uint32_t v0;
    float f0;
};
// Calls the game routine at `address` through the function map on a copy of `ctx` with sp lowered by
// `lower` and a0..a2 set (sign-extended); answers its v0 and f0 (0 when the map has nothing there).
CallResult call_lowered(uint32_t address, uint8_t* rdram, const GuestCpuContext* ctx, uint32_t lower,
                        uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0);

inline uint32_t reg32(const GuestCpuContext* ctx, int index) {
    return static_cast<uint32_t>(ctx->gpr[index]);
}
inline void set_reg(GuestCpuContext* ctx, int index, uint32_t value) {
    ctx->gpr[index] = recomp::sign_extend32(value);
}
inline float f0(const GuestCpuContext* ctx) {
    float value;
    const uint32_t bits = static_cast<uint32_t>(ctx->fpr[0]);
    std::memcpy(&value, &bits, 4);
    return value;
}
inline void set_f0(GuestCpuContext* ctx, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    ctx->fpr[0] = (ctx->fpr[0] & 0xFFFFFFFF00000000ull) | bits;
}
inline float reg_float(const GuestCpuContext* ctx, int index) {
    float value;
    const uint32_t bits = static_cast<uint32_t>(ctx->gpr[index]);
    std::memcpy(&value, &bits, 4);
    return value;
}
inline uint32_t float_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

inline constexpr int kV0 = 2;
inline constexpr int kA0 = 4;
inline constexpr int kA1 = 5;
inline constexpr int kA2 = 6;
inline constexpr int kA3 = 7;
inline constexpr int kSp = 29;
inline constexpr int kRa = 31;

} // namespace velto_hooks
