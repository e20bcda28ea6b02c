/*
 * Stands in for the console's system-library functions. Each wrapper takes its arguments from the
 * guest's registers and stack, calls the host-side service and puts the result into the guest's
 * return registers. The small helpers at the top hold the calling convention, so the wrappers
 * mostly just map argument positions. The table near the end ties each wrapper to a name and a
 * guest address, and `find_replacement` searches it by name. The only state kept here is the DMA
 * handler and the special-features word.
 */
#include "guestos/replacements.h"

#include <atomic>
#include <limits>
#include <thread>

#include "guestos/clock.h"
#include "guestos/interrupts.h"
#include "guestos/message_queue.h"
#include "guestos/peripherals.h"
#include "guestos/report.h"
#include "guestos/saves.h"
#include "guestos/threads.h"
#include "guestos/timers.h"
#include "guestos/video_interface.h"
#include "guestos/yield.h"

namespace guestos {
namespace {

std::atomic<DmaHandler> g_dma{nullptr};
// Kept apart from what `vi_set_special_features` receives. Tracking changes only bits 0 to 2, so
// the starting bit 0x80 stays set.
std::atomic<uint32_t> g_feature_word{0x80};

// The first four argument words sit in registers 4 to 7, so `i` must be 0 to 3; later arguments
// come from `stack_word`. The upper half of the 64-bit register is dropped.
uint32_t a(const GuestCpuContext* ctx, int i) {
    return static_cast<uint32_t>(ctx->gpr[4 + i]);
}
// Register 29 is the stack pointer. The first 16 bytes above it are reserved for the four register
// arguments, so the fifth argument is at 0x10, the sixth at 0x14 and so on.
uint32_t stack_word(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t offset) {
    return recomp::load_u32(rdram, ctx->gpr[29] + offset);
}
// 64-bit arguments arrive as two words with the high one first, in the lower-numbered register or
// at the lower stack offset.
uint64_t pair(uint32_t high, uint32_t low) {
    return (uint64_t{high} << 32) | low;
}
// MIPS keeps 32-bit values sign-extended in 64-bit registers: 0x80000000 is stored as
// 0xFFFFFFFF80000000, and a result of -1 becomes all ones.
void set_v0(GuestCpuContext* ctx, uint32_t value) {
    ctx->gpr[2] = recomp::sign_extend32(value);
}
// Leaves the upper half zero, so 0x80000000 stays 0x0000000080000000, unlike `set_v0`.
void set_v0_zero_extended(GuestCpuContext* ctx, uint32_t value) {
    ctx->gpr[2] = value;
}
// The high word goes to register 2 and the low word to register 3, each sign-extended by itself:
// 0x0000000180000000 gives 1 and 0xFFFFFFFF80000000.
void set_v0_v1(GuestCpuContext* ctx, uint64_t value) {
    ctx->gpr[2] = recomp::sign_extend32(static_cast<uint32_t>(value >> 32));
    ctx->gpr[3] = recomp::sign_extend32(static_cast<uint32_t>(value));
}

} // namespace

uint64_t div_u64(uint64_t x, uint64_t y) {
    // Division by zero is undefined in C++ and can kill the host process, so a zero divisor gets a
    // fixed result of all ones.
    return y == 0 ? std::numeric_limits<uint64_t>::max() : x / y;
}

int64_t div_s64(int64_t x, int64_t y) {
    if (y == 0) {
        return -1;
    }
    // The true quotient, 2^63, does not fit in a signed 64-bit value and the host division would
    // overflow, so the dividend is returned, which is the wrapped result.
    if (x == std::numeric_limits<int64_t>::min() && y == -1) {
        return x;
    }
    return x / y;
}

uint64_t rem_u64(uint64_t x, uint64_t y) {
    // A zero divisor returns the dividend unchanged.
    return y == 0 ? x : x % y;
}

void set_dma_handler(DmaHandler handler) {
    g_dma.store(handler);
}
bool has_dma_handler() {
    return g_dma.load() != nullptr;
}
uint32_t get_vi_special_features_word() {
    return g_feature_word.load();
}
// The DMA handler survives this; only `set_dma_handler` replaces it.
void reset_replacement_state() {
    g_feature_word.store(0x80);
}

void guest_div_u64(uint8_t*, GuestCpuContext* ctx) {
    set_v0_v1(ctx, div_u64(pair(a(ctx, 0), a(ctx, 1)), pair(a(ctx, 2), a(ctx, 3))));
}
void guest_div_s64(uint8_t*, GuestCpuContext* ctx) {
    auto x = static_cast<int64_t>(pair(a(ctx, 0), a(ctx, 1)));
    auto y = static_cast<int64_t>(pair(a(ctx, 2), a(ctx, 3)));
    set_v0_v1(ctx, static_cast<uint64_t>(div_s64(x, y)));
}
void guest_mul_64(uint8_t*, GuestCpuContext* ctx) {
    // Unsigned multiplication wraps modulo 2^64, and the low 64 bits are the same for signed
    // operands, so one wrapper serves both.
    set_v0_v1(ctx, pair(a(ctx, 0), a(ctx, 1)) * pair(a(ctx, 2), a(ctx, 3)));
}
void guest_rem_u64(uint8_t*, GuestCpuContext* ctx) {
    set_v0_v1(ctx, rem_u64(pair(a(ctx, 0), a(ctx, 1)), pair(a(ctx, 2), a(ctx, 3))));
}

void guest_create_thread(uint8_t* rdram, GuestCpuContext* ctx) {
    // The fifth and sixth arguments no longer fit in registers and come from the stack.
    create_thread(rdram, a(ctx, 0), static_cast<int32_t>(a(ctx, 1)), a(ctx, 2), a(ctx, 3),
                  stack_word(rdram, ctx, 0x10), static_cast<int32_t>(stack_word(rdram, ctx, 0x14)));
}
void guest_start_thread(uint8_t* rdram, GuestCpuContext* ctx) {
    start_thread(rdram, a(ctx, 0));
}
void guest_stop_thread(uint8_t* rdram, GuestCpuContext* ctx) {
    stop_thread(rdram, a(ctx, 0));
}
void guest_destroy_thread(uint8_t* rdram, GuestCpuContext* ctx) {
    destroy_thread(rdram, a(ctx, 0));
}
void guest_set_thread_priority(uint8_t* rdram, GuestCpuContext* ctx) {
    set_thread_priority(rdram, a(ctx, 0), static_cast<int32_t>(a(ctx, 1)));
}
void guest_get_thread_priority(uint8_t* rdram, GuestCpuContext* ctx) {
    set_v0(ctx, static_cast<uint32_t>(get_thread_priority(rdram, a(ctx, 0))));
}
void guest_get_thread_id(uint8_t* rdram, GuestCpuContext* ctx) {
    set_v0(ctx, static_cast<uint32_t>(get_thread_id(rdram, a(ctx, 0))));
}

void guest_create_message_queue(uint8_t* rdram, GuestCpuContext* ctx) {
    uint32_t q = a(ctx, 0);
    // Clearing the count and first index makes the ring empty, and clearing both list heads means
    // no thread is waiting. The slot array itself is not touched. Calling this on a queue with
    // waiting threads would drop them from its lists.
    for (uint32_t offset : {kQueueReceivers, kQueueSenders, kQueueCount, kQueueFirst}) {
        recomp::store_u32(rdram, recomp::sign_extend32(q + offset), 0);
    }
    recomp::store_u32(rdram, recomp::sign_extend32(q + kQueueCapacity), a(ctx, 2));
    recomp::store_u32(rdram, recomp::sign_extend32(q + kQueueSlots), a(ctx, 1));
}
void guest_receive_message(uint8_t* rdram, GuestCpuContext* ctx) {
    set_v0(ctx, static_cast<uint32_t>(recv_msg(rdram, a(ctx, 0), a(ctx, 1), a(ctx, 2))));
}
void guest_send_message(uint8_t* rdram, GuestCpuContext* ctx) {
    set_v0(ctx, static_cast<uint32_t>(send_msg(rdram, a(ctx, 0), a(ctx, 1), a(ctx, 2))));
}
void guest_jam_message(uint8_t* rdram, GuestCpuContext* ctx) {
    set_v0(ctx, static_cast<uint32_t>(jam_msg(rdram, a(ctx, 0), a(ctx, 1), a(ctx, 2))));
}
void guest_set_event_message(uint8_t*, GuestCpuContext* ctx) {
    set_event_message(a(ctx, 0), a(ctx, 1), a(ctx, 2));
}
void guest_vi_set_event(uint8_t*, GuestCpuContext* ctx) {
    vi_set_event(a(ctx, 0), a(ctx, 1), static_cast<int32_t>(a(ctx, 2)));
}

void guest_get_count(uint8_t*, GuestCpuContext* ctx) {
    // Only the low 32 bits are returned, so the guest sees the counter wrap; `guest_get_time`
    // returns all 64.
    set_v0_zero_extended(ctx, static_cast<uint32_t>(get_count()));
}
void guest_get_time(uint8_t*, GuestCpuContext* ctx) {
    set_v0_v1(ctx, get_time());
}
void guest_set_timer(uint8_t* rdram, GuestCpuContext* ctx) {
    // A 64-bit argument must start at an even register, so after the timer in a0, a1 is skipped
    // and the countdown takes a2 and a3. The interval follows at 0x10 and 0x14, then the last two
    // words at 0x18 and 0x1C.
    uint64_t countdown = pair(a(ctx, 2), a(ctx, 3));
    uint64_t interval = pair(stack_word(rdram, ctx, 0x10), stack_word(rdram, ctx, 0x14));
    set_v0(ctx, set_timer(rdram, a(ctx, 0), countdown, interval, stack_word(rdram, ctx, 0x18),
                          stack_word(rdram, ctx, 0x1C)));
}
void guest_stop_timer(uint8_t*, GuestCpuContext* ctx) {
    set_v0(ctx, stop_timer(a(ctx, 0)));
}
void guest_virtual_to_physical(uint8_t*, GuestCpuContext* ctx) {
    set_v0_zero_extended(ctx, to_physical(a(ctx, 0)));
}

void guest_set_interrupt_mask(uint8_t* rdram, GuestCpuContext* ctx) {
    set_v0_zero_extended(ctx, set_interrupt_mask(&ctx->status, a(ctx, 0)));
    // Runs after the status has changed, so the check sees the new mask.
    check_yield(rdram, &ctx->status);
}
void guest_disable_interrupts(uint8_t*, GuestCpuContext* ctx) {
    set_v0_zero_extended(ctx, disable_interrupts(&ctx->status));
}
void guest_restore_interrupts(uint8_t* rdram, GuestCpuContext* ctx) {
    // Only the enable bit is taken from the argument, and it is only ever set: restoring a saved
    // value with that bit clear leaves interrupts as they are. This keeps nested disable and
    // restore pairs from enabling too early.
    ctx->status |= a(ctx, 0) & kStatusIe;
    check_yield(rdram, &ctx->status);
}

void osContInit_recomp(uint8_t* rdram, GuestCpuContext* ctx) {
    uint8_t pattern = 0;
    set_v0(ctx, query_controllers(rdram, &pattern, a(ctx, 2)));
    // The pattern has one bit per connected port, so pads in ports 0 and 2 give 5.
    recomp::store_u8(rdram, recomp::sign_extend32(a(ctx, 1)), pattern);
}
void guest_cont_start_read(uint8_t*, GuestCpuContext* ctx) {
    set_v0(ctx, start_controller_read());
}
void osContGetReadData_recomp(uint8_t* rdram, GuestCpuContext* ctx) {
    PadRecord records[kMaxPorts];
    read_controllers(records);
    uint32_t base = a(ctx, 0);
    int32_t ports = std::min(controller_count(), kMaxPorts);
    for (int i = 0; i < ports; ++i) {
        // Guest pad records are 6 bytes apart, so port 2 starts at base + 12. Buttons take bytes 0
        // and 1, high byte first, the stick bytes 2 and 3, and the error byte 4; byte 5 is not
        // written.
        uint32_t pad = base + 6u * static_cast<uint32_t>(i);
        recomp::store_u8(rdram, recomp::sign_extend32(pad + 4), records[i].error);
        // On an error the guest's previous buttons and stick values stay in place.
        if (records[i].error == 0) {
            recomp::store_u8(rdram, recomp::sign_extend32(pad + 0),
                             static_cast<uint8_t>(records[i].buttons >> 8));
            recomp::store_u8(rdram, recomp::sign_extend32(pad + 1), static_cast<uint8_t>(records[i].buttons));
            recomp::store_u8(rdram, recomp::sign_extend32(pad + 2), static_cast<uint8_t>(records[i].stick_x));
            recomp::store_u8(rdram, recomp::sign_extend32(pad + 3), static_cast<uint8_t>(records[i].stick_y));
        }
    }
}
void osContSetCh_recomp(uint8_t*, GuestCpuContext* ctx) {
    set_v0(ctx, set_controller_count(a(ctx, 0) & 0xFF));
}
void guest_motor_switch(uint8_t* rdram, GuestCpuContext* ctx) {
    set_v0(ctx, rumble_set(rdram, a(ctx, 0), a(ctx, 1)));
}
void guest_motor_init(uint8_t* rdram, GuestCpuContext* ctx) {
    // The handle is the second argument; the first is not used.
    set_v0(ctx, rumble_init(rdram, a(ctx, 1), a(ctx, 2)));
}
void guest_controller_pak_init(uint8_t*, GuestCpuContext* ctx) {
    set_v0(ctx, 11);
}

void guest_sp_task_start(uint8_t* rdram, GuestCpuContext* ctx) {
    submit_rsp_task(rdram, a(ctx, 0));
}
void guest_ai_set_frequency(uint8_t*, GuestCpuContext* ctx) {
    set_audio_frequency(a(ctx, 0));
    set_v0_zero_extended(ctx, a(ctx, 0));
}
void guest_ai_set_next_buffer(uint8_t* rdram, GuestCpuContext* ctx) {
    queue_audio_buffer(rdram, a(ctx, 0), a(ctx, 1));
    // The result is 0 even when `queue_audio_buffer` submits nothing.
    set_v0(ctx, 0);
}
void guest_ai_get_length(uint8_t*, GuestCpuContext* ctx) {
    set_v0_zero_extended(ctx, audio_remaining_bytes());
}

void guest_vi_black(uint8_t*, GuestCpuContext* ctx) {
    vi_black(a(ctx, 0) & 0xFF);
}
void guest_vi_set_special_features(uint8_t*, GuestCpuContext* ctx) {
    vi_set_special_features(a(ctx, 0));
}
void guest_vi_get_current_framebuffer(uint8_t*, GuestCpuContext* ctx) {
    set_v0(ctx, vi_current_framebuffer());
}
void guest_vi_get_next_framebuffer(uint8_t*, GuestCpuContext* ctx) {
    set_v0(ctx, vi_next_framebuffer());
}
void guest_vi_swap_buffer(uint8_t*, GuestCpuContext* ctx) {
    vi_swap_buffer(a(ctx, 0));
}
void guest_vi_set_mode(uint8_t* rdram, GuestCpuContext* ctx) {
    vi_set_mode(rdram, a(ctx, 0));
}

void guest_wait_next_retrace(uint8_t*, GuestCpuContext*) {
    // The caller keeps the turn while it waits; only the VI thread's next retrace ends the wait.
    uint64_t total = retrace_total();
    // Any change of the total ends the wait. The shutdown check has to be inside the loop, since
    // without it a thread waiting here could spin forever once retraces stop.
    while (retrace_total() == total) {
        throw_if_shutting_down();
        std::this_thread::yield();
    }
}

void guest_vi_track_special_features(uint8_t*, GuestCpuContext* ctx) {
    uint32_t flags = a(ctx, 0);
    uint32_t word = g_feature_word.load();
    for (uint32_t bit = 0; bit < 3; ++bit) {
        bool on = (flags >> (2 * bit)) & 1;
        bool off = (flags >> (2 * bit + 1)) & 1;
        // Each feature has two request bits, "on" at 2 * bit and "off" at 2 * bit + 1; if both or
        // neither are set, it keeps its state. The word stores the inverse, with a set bit meaning
        // off. Flags 0x06 ask for feature 0 off and feature 1 on, which turns 0x82 into 0x81.
        if (on != off) {
            word = off ? (word | (1u << bit)) : (word & ~(1u << bit));
        }
    }
    g_feature_word.store(word);
}
void get_vi_special_features(uint8_t*, GuestCpuContext* ctx) {
    set_v0_zero_extended(ctx, g_feature_word.load());
}

void guest_pi_start_dma(uint8_t* rdram, GuestCpuContext* ctx) {
    // Replaces the top four address bits with 1, so 0x00001000 and 0xB0001000 both become
    // 0x10001000.
    uint32_t device = (a(ctx, 3) & 0x0FFFFFFF) | 0x10000000;
    // Loaded once, so the null check and the call use the same pointer even if the handler is
    // changed in between.
    DmaHandler dma = g_dma.load();
    if (dma == nullptr) {
        detail::report("Cartridge DMA requested but no DMA handler is registered");
    } else {
        // The handler's order differs from the guest's: the stack words are passed as 0x18, 0x10,
        // then 0x14 after the device address, and a2 comes last.
        dma(rdram, stack_word(rdram, ctx, 0x18), stack_word(rdram, ctx, 0x10), device,
            stack_word(rdram, ctx, 0x14), a(ctx, 2));
    }
    set_v0(ctx, 0);
}

void guest_get_memory_size(uint8_t*, GuestCpuContext* ctx) {
    // 0x800000 bytes is 8 MiB.
    set_v0(ctx, 0x800000);
}
void guest_return_zero(uint8_t*, GuestCpuContext* ctx) {
    set_v0(ctx, 0);
}
void guest_no_operation(uint8_t*, GuestCpuContext*) {}

namespace {
// A name may appear in several rows with different addresses, as the shared stubs do. Rows with
// the same name must keep the same function, because `find_replacement` stops at the first match.
constexpr Replacement kTable[] = {
    {"guest_div_u64", 0x8002F4A8, guest_div_u64},
    {"guest_div_s64", 0x8002F54C, guest_div_s64},
    {"guest_mul_64", 0x8002F5A8, guest_mul_64},
    {"guest_rem_u64", 0x8002F46C, guest_rem_u64},
    {"guest_create_thread", 0x80031810, guest_create_thread},
    {"guest_start_thread", 0x8002E510, guest_start_thread},
    {"guest_stop_thread", 0x8002E900, guest_stop_thread},
    {"guest_destroy_thread", 0x8002E9C0, guest_destroy_thread},
    {"guest_set_thread_priority", 0x8002EC20, guest_set_thread_priority},
    {"guest_get_thread_priority", 0x8002FF70, guest_get_thread_priority},
    {"guest_get_thread_id", 0x80031BD0, guest_get_thread_id},
    {"guest_create_message_queue", 0x8002E070, guest_create_message_queue},
    {"guest_receive_message", 0x8002E1F0, guest_receive_message},
    {"guest_send_message", 0x8002EAD0, guest_send_message},
    {"guest_jam_message", 0x80033220, guest_jam_message},
    {"guest_set_event_message", 0x8002F7E0, guest_set_event_message},
    {"guest_vi_set_event", 0x8002FD80, guest_vi_set_event},
    {"guest_get_count", 0x800343B0, guest_get_count},
    {"guest_get_time", 0x800305B0, guest_get_time},
    {"guest_set_timer", 0x8002F360, guest_set_timer},
    {"guest_stop_timer", 0x8002F290, guest_stop_timer},
    {"guest_virtual_to_physical", 0x8002E330, guest_virtual_to_physical},
    {"guest_set_interrupt_mask", 0x8002FEC0, guest_set_interrupt_mask},
    {"guest_disable_interrupts", 0x800304C0, guest_disable_interrupts},
    {"guest_restore_interrupts", 0x80030530, guest_restore_interrupts},
    {"osContInit_recomp", 0x800301E0, osContInit_recomp},
    {"guest_cont_start_read", 0x8002FF90, guest_cont_start_read},
    {"osContGetReadData_recomp", 0x80030014, osContGetReadData_recomp},
    {"osContSetCh_recomp", 0x80030550, osContSetCh_recomp},
    {"guest_motor_switch", 0x80030640, guest_motor_switch},
    {"guest_motor_init", 0x800308B4, guest_motor_init},
    {"guest_controller_pak_init", 0x80030A10, guest_controller_pak_init},
    {"guest_sp_task_start", 0x8002F1F4, guest_sp_task_start},
    {"guest_ai_set_frequency", 0x8002E0A0, guest_ai_set_frequency},
    {"guest_ai_set_next_buffer", 0x8002E3C0, guest_ai_set_next_buffer},
    {"guest_ai_get_length", 0x8002E3B0, guest_ai_get_length},
    {"guest_vi_black", 0x8002FBB0, guest_vi_black},
    {"guest_vi_set_special_features", 0x8002FC20, guest_vi_set_special_features},
    {"guest_vi_get_current_framebuffer", 0x8002F250, guest_vi_get_current_framebuffer},
    {"guest_vi_get_next_framebuffer", 0x8002FE30, guest_vi_get_next_framebuffer},
    {"guest_vi_swap_buffer", 0x8002FDE0, guest_vi_swap_buffer},
    {"guest_vi_set_mode", 0x8002F780, guest_vi_set_mode},
    {"guest_wait_next_retrace", 0x80015778, guest_wait_next_retrace},
    {"guest_vi_track_special_features", 0x8002EF70, guest_vi_track_special_features},
    {"get_vi_special_features", 0, get_vi_special_features},
    {"guest_pi_start_dma", 0x8002E450, guest_pi_start_dma},
    {"guest_eeprom_probe", 0x80030170, guest_eeprom_probe},
    {"osEepromWrite_recomp", 0x80032D60, osEepromWrite_recomp},
    {"osEepromLongWrite_recomp", 0x8002DF00, osEepromLongWrite_recomp},
    {"osEepromRead_recomp", 0x80032B10, osEepromRead_recomp},
    {"osEepromLongRead_recomp", 0x8002DE70, osEepromLongRead_recomp},
    {"guest_get_memory_size", 0x8002DB00, guest_get_memory_size},
    {"guest_return_zero", 0x80031F20, guest_return_zero},
    {"guest_return_zero", 0x8002F700, guest_return_zero},
    {"guest_no_operation", 0x8002D7B0, guest_no_operation},
    {"guest_no_operation", 0x8002D780, guest_no_operation},
    {"guest_no_operation", 0x8002E660, guest_no_operation},
    {"guest_no_operation", 0x8002E6E0, guest_no_operation},
    {"guest_no_operation", 0x8002E790, guest_no_operation},
    {"guest_no_operation", 0x8002F08C, guest_no_operation},
    {"guest_no_operation", 0x8002F760, guest_no_operation},
    {"guest_no_operation", 0x8002F8A0, guest_no_operation},
    {"guest_no_operation", 0x80030AB0, guest_no_operation},
    {"guest_no_operation", 0x80033A70, guest_no_operation},
    {"guest_no_operation", 0x80031B60, guest_no_operation},
    {"guest_no_operation", 0x80031BA4, guest_no_operation},
};
} // namespace

// The span refers to static storage, so it stays valid for the life of the program.
std::span<const Replacement> replacement_table() {
    return kTable;
}

// Scans linearly for an exact, case-sensitive match. An unknown name gives null, so callers must
// check before calling the result.
GuestFunction* find_replacement(std::string_view name) {
    for (const Replacement& r : kTable) {
        if (r.name == name) {
            return r.function;
        }
    }
    return nullptr;
}

} // namespace guestos
