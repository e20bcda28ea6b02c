// Host functions that stand in for the console's system-library routines.
//
// Each member has the translated-function signature: it reads its arguments from the register record
// (a0..a3 = registers 4..7, further 32-bit words at sp+0x10, sp+0x14, ...; a 64-bit argument in an
// aligned pair, high word first) and writes its result to v0 (register 2) sign-extended, or
// zero-extended where the table says "zero-extended"; 64-bit results come back as v0 = high word,
// v1 = low word, each sign-extended.
//
// `replacement_table()` lists every member with the guest address the game's section table gives it
// (0 when the game layer installs it itself) so a game or test can map its own routine names or
// addresses onto them:
//     for (const auto& r : guestos::replacement_table())
//         if (r.address != 0) recomp::override_function(r.address, r.function);
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/guest_context.h"

namespace guestos {

struct Replacement {
    std::string_view name;
    uint32_t address; // 0: installed by the game layer / no fixed address
    GuestFunction* function;
};

std::span<const Replacement> replacement_table();
// The member of that name, or null.
GuestFunction* find_replacement(std::string_view name);

// Cartridge DMA: (rdram, queue, guest address, device address, length, direction). The runtime core
// registers its transfer here; without one the DMA member reports and posts nothing.
using DmaHandler = void (*)(uint8_t* rdram, uint32_t queue, uint32_t guest_address, uint32_t device_address,
                            uint32_t length, uint32_t direction);
void set_dma_handler(DmaHandler handler);
bool has_dma_handler();

// The feature word the game layer reads (which of gamma, gamma dither and divot the game switched off).
uint32_t get_vi_special_features_word();
void reset_replacement_state();

// 64-bit arithmetic with defined results where the console's routine would trap: x / 0 gives all ones
// (unsigned) or -1 (signed), x % 0 gives x, INT64_MIN / -1 gives INT64_MIN.
uint64_t div_u64(uint64_t a, uint64_t b);
int64_t div_s64(int64_t a, int64_t b);
uint64_t rem_u64(uint64_t a, uint64_t b);

#define GUESTOS_REPLACEMENT(name) void name(uint8_t* rdram, GuestCpuContext* ctx)
GUESTOS_REPLACEMENT(guest_div_u64);
GUESTOS_REPLACEMENT(guest_div_s64);
GUESTOS_REPLACEMENT(guest_mul_64);
GUESTOS_REPLACEMENT(guest_rem_u64);
GUESTOS_REPLACEMENT(guest_create_thread);
GUESTOS_REPLACEMENT(guest_start_thread);
GUESTOS_REPLACEMENT(guest_stop_thread);
GUESTOS_REPLACEMENT(guest_destroy_thread);
GUESTOS_REPLACEMENT(guest_set_thread_priority);
GUESTOS_REPLACEMENT(guest_get_thread_priority);
GUESTOS_REPLACEMENT(guest_get_thread_id);
GUESTOS_REPLACEMENT(guest_create_message_queue);
GUESTOS_REPLACEMENT(guest_receive_message);
GUESTOS_REPLACEMENT(guest_send_message);
GUESTOS_REPLACEMENT(guest_jam_message);
GUESTOS_REPLACEMENT(guest_set_event_message);
GUESTOS_REPLACEMENT(guest_vi_set_event);
GUESTOS_REPLACEMENT(guest_get_count);
GUESTOS_REPLACEMENT(guest_get_time);
GUESTOS_REPLACEMENT(guest_set_timer);
GUESTOS_REPLACEMENT(guest_stop_timer);
GUESTOS_REPLACEMENT(guest_virtual_to_physical);
GUESTOS_REPLACEMENT(guest_set_interrupt_mask);
GUESTOS_REPLACEMENT(guest_disable_interrupts);
GUESTOS_REPLACEMENT(guest_restore_interrupts);
GUESTOS_REPLACEMENT(osContInit_recomp);
GUESTOS_REPLACEMENT(guest_cont_start_read);
GUESTOS_REPLACEMENT(osContGetReadData_recomp);
GUESTOS_REPLACEMENT(osContSetCh_recomp);
GUESTOS_REPLACEMENT(guest_motor_switch);
GUESTOS_REPLACEMENT(guest_motor_init);
GUESTOS_REPLACEMENT(guest_controller_pak_init);
GUESTOS_REPLACEMENT(guest_sp_task_start);
GUESTOS_REPLACEMENT(guest_ai_set_frequency);
GUESTOS_REPLACEMENT(guest_ai_set_next_buffer);
GUESTOS_REPLACEMENT(guest_ai_get_length);
GUESTOS_REPLACEMENT(guest_vi_black);
GUESTOS_REPLACEMENT(guest_vi_set_special_features);
GUESTOS_REPLACEMENT(guest_vi_get_current_framebuffer);
GUESTOS_REPLACEMENT(guest_vi_get_next_framebuffer);
GUESTOS_REPLACEMENT(guest_vi_swap_buffer);
GUESTOS_REPLACEMENT(guest_vi_set_mode);
GUESTOS_REPLACEMENT(guest_wait_next_retrace);
GUESTOS_REPLACEMENT(guest_vi_track_special_features);
GUESTOS_REPLACEMENT(get_vi_special_features);
GUESTOS_REPLACEMENT(guest_pi_start_dma);
GUESTOS_REPLACEMENT(guest_get_memory_size);
GUESTOS_REPLACEMENT(guest_return_zero);
GUESTOS_REPLACEMENT(guest_no_operation);
#undef GUESTOS_REPLACEMENT

} // namespace guestos
