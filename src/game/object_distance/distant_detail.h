// Distant detail: while the option is on, the distance that the game's model detail choices (three
// lod routines) and the player's detail choice ask for is answered as near, so models keep their full
// detail. An outer hook offers a context at the distance routine's expected frame; the inner hook on
// the distance routine takes it. An optional report (VELTO_DIAG_DISTANT_DETAIL) counts the overrides.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/guest_context.h"

namespace velto_distant_detail {

void set_enabled(bool enabled);
bool enabled();

void push_lod_context_800DD214(uint8_t* rdram, GuestCpuContext* ctx);
void push_lod_context_800DD2E8(uint8_t* rdram, GuestCpuContext* ctx);
void push_lod_context_800DD37C(uint8_t* rdram, GuestCpuContext* ctx);
void push_player_context(uint8_t* rdram, GuestCpuContext* ctx); // 0x80094070
void force_full_detail(uint8_t* rdram, GuestCpuContext* ctx);   // 0x800EEB40
void force_player_detail(uint8_t* rdram, GuestCpuContext* ctx); // 0x800EEAD4

struct ReportCounters {
    std::atomic<uint32_t> total{0};
    std::atomic<uint32_t> forced{0};
};
// Counts one override decision and prints the counts at most every five whole seconds.
void report(ReportCounters& counters, bool forced);
// The clock of the report (whole seconds); tests replace it (null: the steady clock).
void set_report_clock(uint64_t (*seconds)());

void register_hooks();

} // namespace velto_distant_detail
