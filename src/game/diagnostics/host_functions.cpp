/*
 * Answers four game calls in host code: arguments come from the guest register record, guest
 * memory is changed through checked word accesses, and results go back in v0. Three of the
 * functions share one bit set reached through the input object; the longest asks two translated
 * game functions about the button and the id, then sets, clears or keeps the id's bit. Those two
 * are reached through atomic slots, so the slots must be bound before the step can get a real
 * answer. Registration therefore binds them first and then installs these hooks along with those
 * of the neighbouring diagnostics.
 */
#include "game/diagnostics/host_functions.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstdio>

#include "game/diagnostics/attract_gate.h"
#include "game/diagnostics/attract_traces.h"
#include "game/diagnostics/camera_traces.h"
#include "game/diagnostics/demo1_projectile.h"
#include "game/diagnostics/demo1_rows.h"
#include "game/diagnostics/demo1_target.h"
#include "game/diagnostics/demo1_traced_call.h"
#include "game/diagnostics/demo7_traces.h"
#include "game/diagnostics/frame_hooks.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/section_wrappers.h"

namespace velto_diag {

namespace {

// Indices into the register record, in the MIPS numbering: v0 carries a result, a0 to a2 the first
// arguments, ra the return address.
constexpr int kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kT6 = 14, kRa = 31;
constexpr uint32_t kKeyPointer = 0x40;
constexpr uint32_t kEnablePointer = 0xA4;
constexpr uint32_t kEnableBits = 4;

// Null until bind_game_slots stores a function; call_slot turns a null into the answer 0.
std::atomic<GuestFunction*> g_held_test{nullptr};
std::atomic<GuestFunction*> g_enable_test{nullptr};
// Calls of the button-enable step: the seq of its lines. Guest threads take turns on host threads.
std::atomic<uint32_t> g_host_step_seq{0};

// Drops the upper half of a 64-bit register, since guest addresses, ids and flags are 32-bit
// values here.
uint32_t low(const GuestCpuContext* ctx, int index) {
    return static_cast<uint32_t>(ctx->gpr[index]);
}

// Sign-extends, as a 64-bit MIPS register holds a 32-bit value: 0x80123456 becomes
// 0xFFFFFFFF80123456.
void set_pointer(GuestCpuContext* ctx, int index, uint32_t value) {
    ctx->gpr[index] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

// Zero-extends instead, which differs from set_pointer just for values with bit 31 set.
void set_index(GuestCpuContext* ctx, int index, uint32_t value) {
    ctx->gpr[index] = value;
}

// The address of the enable bit set (E+4) of an input object, 0 when self or E fails the check.
uint32_t enable_bits_address(const uint8_t* rdram, uint32_t self) {
    // The pointer's own address is checked before it is read, so a bad self ends here without a
    // memory access.
    if (!is_guest_word(self + kEnablePointer) || !is_guest_word(self)) {
        return 0;
    }
    const uint32_t record = checked_guest_word(rdram, self + kEnablePointer);
    // Both words must pass, because E could be the last valid word while E+4 already lies outside.
    // Callers take the 0 as "no record" and stop.
    return is_guest_word(record) && is_guest_word(record + kEnableBits) ? record + kEnableBits : 0;
}

void write_enable_bit(uint8_t* rdram, uint32_t self, uint32_t id, bool on) {
    const uint32_t at = enable_bits_address(rdram, self);
    if (at == 0) {
        return;
    }
    // The modulo keeps the shift within 0 to 31, as a shift by 32 or more is undefined for this
    // type. Id 37 gives bit 5, mask 0x20, and so shares its bit with id 5.
    const uint32_t bit = 1u << (id % 32);
    const uint32_t word = checked_guest_word(rdram, at);
    // Rewrites the whole word but changes one bit: with word 0x21 and id 5, off stores 0x01 and on
    // stores 0x21 again.
    checked_guest_word_write(rdram, at, on ? word | bit : word & ~bit);
}

uint64_t read_enable_bit(const uint8_t* rdram, uint32_t self, uint32_t id) {
    const uint32_t at = enable_bits_address(rdram, self);
    if (at == 0) {
        return 0;
    }
    const uint32_t masked = checked_guest_word(rdram, at) & (1u << (id % 32));
    // The answer is the masked word, not 0 or 1: a set bit 5 answers 0x20. Bit 31 sign-extends to
    // 0xFFFFFFFF80000000, so callers should test for non-zero.
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(masked)));
}

// A slot the game has no function for: said once, and the call answers 0.
void call_slot(const std::atomic<GuestFunction*>& slot, uint32_t address, uint8_t* rdram,
               GuestCpuContext* ctx) {
    // Relaxed order is enough because the pointer is the one thing passed through the slot; no
    // other data has to become visible with it.
    if (GuestFunction* function = slot.load(std::memory_order_relaxed)) {
        function(rdram, ctx);
        return;
    }
    // One flag serves both slots, so the first missing address is the one printed. The exchange
    // lets a single thread see false, even if two arrive together.
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        std::fprintf(stderr, "[velto] the game has no function at 0x%08X; its answer is taken as 0\n",
                     address);
        std::fflush(stderr);
    }
    // Without this, the caller would take whatever v0 held before as the answer. In the button
    // step a 0 means "not held" from the first test and "not enabled" from the second.
    ctx->gpr[kV0] = 0;
}

// What the step's enter line shows of an input object that passed the check; 0 behind a pointer that
// fails. `input` is the enable record E (0 when it fails), `word0` and `word4` its words.
struct EnableStepInput {
    uint32_t key = 0, state = 0, prev = 0, map = 0, button_word = 0, input = 0, word0 = 0, word4 = 0;
};

// Follows self+0x40 to the key record, the key's first word to the state record, and the button's
// byte there to an entry of 0x38 bytes. A pointer that fails the check ends the chain, and the
// fields behind it keep their 0.
EnableStepInput read_enable_step_input(const uint8_t* rdram, uint32_t self, uint32_t button) {
    EnableStepInput seen;
    seen.key = guest_word_or(rdram, self + kKeyPointer);
    if (is_guest_word(seen.key)) {
        seen.state = checked_guest_word(rdram, seen.key);
        seen.prev = guest_byte_or(rdram, seen.key + 0x18 + button);
    }
    if (is_guest_word(seen.state)) {
        seen.map = guest_byte_or(rdram, seen.state + button);
        // A map byte of 2 reads the word at state + 2 * 0x38 + 0x24, which is state + 0x94.
        seen.button_word = guest_word_or(rdram, seen.state + seen.map * 0x38 + 0x24);
    }
    // Read apart from the key chain, so the enable words still show when the key pointer is bad.
    const uint32_t record = guest_word_or(rdram, self + kEnablePointer);
    if (is_guest_word(record) && is_guest_word(record + kEnableBits)) {
        seen.input = record;
        seen.word0 = checked_guest_word(rdram, record);
        seen.word4 = checked_guest_word(rdram, record + kEnableBits);
    }
    return seen;
}

// A step line, formatted whole and written with one call so that lines of other threads never split it.
__attribute__((format(printf, 1, 2))) void step_line(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length > 0) {
        // vsnprintf returns the length the full text would need, which can exceed the buffer. For
        // 600 characters the clamp writes the 511 that were stored instead of reading past the
        // array; an error gives a negative length and writes nothing.
        std::fwrite(line, 1, std::min<size_t>(static_cast<size_t>(length), sizeof line - 1), stderr);
        std::fflush(stderr);
    }
}

} // namespace

void bind_game_slots(const GameSlots& slots) {
    g_held_test.store(slots.held_test, std::memory_order_relaxed);
    g_enable_test.store(slots.enable_test, std::memory_order_relaxed);
}

void host_func_80097978(uint8_t* rdram, GuestCpuContext* ctx) {
    ctx->gpr[kV0] = read_enable_bit(rdram, low(ctx, kA0), low(ctx, kA1));
}

// Any non-zero a2 sets the bit and zero clears it; v0 is left as it was.
void host_func_80097990(uint8_t* rdram, GuestCpuContext* ctx) {
    write_enable_bit(rdram, low(ctx, kA0), low(ctx, kA1), low(ctx, kA2) != 0);
}

void host_func_800979D8(uint8_t* rdram, GuestCpuContext* ctx) {
    // The arguments are copied out first because the translated tests work on this same register
    // record and may overwrite a0 to a2.
    const uint32_t self = low(ctx, kA0), button = low(ctx, kA1), id = low(ctx, kA2);
    const uint32_t ra = low(ctx, kRa); // the caller's: the translations called below change it
    // Kept in a local, so all lines of this call carry one number even when another guest thread
    // enters the step in between.
    const uint32_t seq = g_host_step_seq.fetch_add(1, std::memory_order_relaxed) + 1;
    int32_t glidx = -1;
    // The gate is asked once per call, so the later trace lines of a call are printed together or
    // not at all. The enter line also needs self to pass the check; otherwise the snapshot stays
    // all zero.
    const bool traced = diag_attract_gate(rdram, glidx);
    EnableStepInput seen;
    if (traced && is_guest_word(self)) {
        seen = read_enable_step_input(rdram, self, button);
        step_line("[ud5-poinput-979d8] enter runtime=RT seq=%u glidx=%d self=%08x btn=%u in_id=%u key=%08x "
                  "state=%08x prev=%u map=%u button_word=%08x input=%08x enabled_word0=%08x "
                  "enabled_word4=%08x ra=%08x\n",
                  seq, glidx, self, button, id, seen.key, seen.state, seen.prev, seen.map, seen.button_word,
                  seen.input, seen.word0, seen.word4, ra);
    }
    // The write helper's line: the words of the enable record step 2 read, before and now.
    const auto write_line = [&](unsigned arg, const char* pc) {
        const uint32_t now0 = seen.input != 0 ? checked_guest_word(rdram, seen.input) : 0;
        const uint32_t now4 = seen.input != 0 ? checked_guest_word(rdram, seen.input + kEnableBits) : 0;
        step_line("[ud5-enable-write-helper] runtime=RT seq=%u glidx=%d self=%08x input=%08x id=%u arg=%u "
                  "pc=%s ra=%08x old0=%08x new0=%08x old4=%08x new4=%08x\n",
                  seq, glidx, self, seen.input, id, arg, pc, ra, seen.word0, now0, seen.word4, now4);
    };
    set_pointer(ctx, kA0, self);
    set_index(ctx, kA1, button);
    call_slot(g_held_test, kHeldTestAddress, rdram, ctx);
    const bool held = ctx->gpr[kV0] != 0;
    if (traced) {
        step_line("[ud5-host-step] runtime=RT seq=%u glidx=%d step=held_evaluated held=%u ret_r2=%08x\n", seq,
                  glidx, held ? 1u : 0u, low(ctx, kV0));
    }
    // When the button is not held, the id's bit is set and the answer is 0; the enable test is not
    // called on this path.
    if (!held) {
        if (traced) {
            step_line("[ud5-host-step] runtime=RT seq=%u glidx=%d step=branch_held taken=0 (held==false) "
                      "path=UNHELD\n",
                      seq, glidx);
            step_line("[ud5-host-step] runtime=RT seq=%u glidx=%d step=calling_func_80097990_1\n", seq,
                      glidx);
        }
        write_enable_bit(rdram, self, id, true);
        ctx->gpr[kV0] = 0;
        if (traced) {
            write_line(1, "800979B0");
            step_line("[ud5-host-step] runtime=RT seq=%u glidx=%d step=final_return v0=0\n", seq, glidx);
            step_line("[ud5-poinput-979d8] leave runtime=RT seq=%u glidx=%d v0=0 (raw=00000000)\n", seq,
                      glidx);
        }
        return;
    }
    // Both arguments are loaded again, as the held test may have changed them, and a1 now carries
    // the id instead of the button.
    set_pointer(ctx, kA0, self);
    set_index(ctx, kA1, id);
    call_slot(g_enable_test, kEnableTestAddress, rdram, ctx);
    const uint32_t enabled = low(ctx, kV0);
    if (traced) {
        step_line("[ud5-poinput-979d8] state runtime=RT seq=%u glidx=%d held=1 enabled=%08x\n", seq, glidx,
                  enabled);
        step_line("[ud5-host-step] runtime=RT seq=%u glidx=%d step=isenabled_first_result enabled=%08x "
                  "bit0=%u\n",
                  seq, glidx, enabled, enabled & 1u);
    }
    // A non-zero enable test leaves the bit alone; a zero clears it. With word 0x21 and id 5, the
    // first case answers 0x20, while the second stores 0x01 and answers 0.
    if (enabled != 0) {
        if (traced) {
            step_line("[ud5-host-step] runtime=RT seq=%u glidx=%d step=skip_enable (enabled!=0) "
                      "path=HELD_ENABLED\n",
                      seq, glidx);
        }
    } else {
        if (traced) {
            step_line("[ud5-host-step] runtime=RT seq=%u glidx=%d step=calling_func_80097990_0 (enabled==0) "
                      "path=HELD_DISABLED\n",
                      seq, glidx);
        }
        write_enable_bit(rdram, self, id, false);
        if (traced) {
            write_line(0, "800979CC");
        }
    }
    // The answer is read from the record after any write, not taken from the enable test, whose
    // result may differ from the stored bit.
    ctx->gpr[kV0] = read_enable_bit(rdram, self, id);
    if (traced) {
        const uint32_t v0 = low(ctx, kV0);
        step_line("[ud5-host-step] runtime=RT seq=%u glidx=%d step=func_80097978_result v0=%u (raw=%08x)\n",
                  seq, glidx, v0, v0);
        step_line("[ud5-poinput-979d8] leave runtime=RT seq=%u glidx=%d v0=%u (raw=%08x)\n", seq, glidx, v0,
                  v0);
    }
}

void host_func_8010FDEC(uint8_t* rdram, GuestCpuContext* ctx) {
    const uint32_t self = low(ctx, kA0), value = low(ctx, kA1);
    // Puts the raw bits of a1 in the low half of f12 with no number conversion, and keeps the
    // upper half. The pattern 0x3F800000 would read there as the float 1.0.
    ctx->fpr[12] = (ctx->fpr[12] & 0xFFFFFFFF00000000ull) | value;
    ctx->gpr[kT6] = 41;
    if (is_guest_word((self + 0x20) & ~3u)) {
        const uint32_t word_at = (self + 0x20) & ~3u;
        // Guest memory is big-endian, so the byte at offset 0 is the top byte of its word. An
        // aligned self gives shift 24 and turns 0x11223344 into 0x29223344; a self ending in 1
        // gives shift 16.
        const uint32_t shift = 8 * (3 - ((self + 0x20) & 3));
        const uint32_t word = checked_guest_word(rdram, word_at);
        checked_guest_word_write(rdram, word_at, (word & ~(0xFFu << shift)) | (41u << shift));
    }
    // Checked apart from the byte above, so either store can happen without the other.
    if (is_guest_word(self + 0x3C)) {
        checked_guest_word_write(rdram, self + 0x3C, value);
    }
}

void register_host_functions(HookSetter set_hook, TranslatedLookup translated_at) {
    // Bound before the hooks go in, so the button step finds its slots filled from its first call.
    bind_game_slots({translated_at(kHeldTestAddress), translated_at(kEnableTestAddress)});
    set_hook("wrap_func_80097978", host_func_80097978);
    set_hook("wrap_func_80097990", host_func_80097990);
    set_hook("wrap_func_800979D8", host_func_800979D8);
    set_hook("wrap_func_8010FDEC", host_func_8010FDEC);
    register_section_wrappers(set_hook);
    register_frame_hooks(set_hook, translated_at);
    register_camera_traces(set_hook, translated_at);
    register_demo7_traces(set_hook, translated_at);
    register_demo1_hooks(set_hook, translated_at);
    register_demo1_projectile_hooks(set_hook, translated_at);
    register_demo1_nested_hooks(set_hook, translated_at);
    register_demo1_target_hooks(set_hook, translated_at);
    // The translation is looked up and handed over before the hook for the same address is
    // installed.
    bind_shot_input(translated_at(0x80097C3C));
    set_hook("wrap_func_80097C3C", trace_func_80097C3C);
}

} // namespace velto_diag
