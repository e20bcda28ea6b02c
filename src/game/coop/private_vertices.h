// Two-player private vertices: the game lights a shared copy of a model's vertices unless it is asked
// for a private copy. With two players drawing the same hero model the second lighting would overwrite
// the first, so the players' models (and every model drawn while a two-player map is set up) ask for
// a private copy whenever they ask for lighting. An optional trace (VELTO_DIAG_2P_LIGHTING_LOG) writes
// one MAP line per map setup and one MODEL line per model instance.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/guest_context.h"

namespace velto_coop {

// VELTO_TEST_2P_PRIVATE_VERTICES: on unless its value begins with "0".
bool private_vertices_enabled();

void draw_model_primary_hook(uint8_t* rdram, GuestCpuContext* ctx);   // 0x80092EC8
void draw_model_lod_hook(uint8_t* rdram, GuestCpuContext* ctx);       // 0x800941C8
void draw_model_secondary_hook(uint8_t* rdram, GuestCpuContext* ctx); // 0x8009359C
void model_instance_hook(uint8_t* rdram, GuestCpuContext* ctx);       // 0x80100D24

std::FILE* open_lighting_log();
double lighting_log_time();
// The map setup's line: the player count asked for and whether two were.
void write_map_trace_line(uint8_t* rdram, uint32_t asked, bool two);

} // namespace velto_coop
