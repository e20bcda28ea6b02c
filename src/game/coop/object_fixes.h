// Two game routines that act as if only one player could touch the world, fixed for two-player play:
// the actor event query answers yes to event 62 on one kind of actor (and runs its follow-up calls),
// and the object-list update re-applies one routine to matching list objects that left the active
// list during a phase. Outside two-player play both run the game's routine unchanged.
//
// The pending objects are per guest thread and belong to the current map generation: a map setup on
// any thread voids every thread's list.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/guest_context.h"

namespace velto_coop {

struct ListObjectMatch {
    uint32_t id = 0;
    uint32_t object = 0;
    uint32_t info = 0;
    uint32_t kind = 0;
    bool operator==(const ListObjectMatch&) const = default;
};

bool match_list_object(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t id, ListObjectMatch& out);
void clear_pending_objects();
// The calling thread's pending objects (tests).
const std::vector<ListObjectMatch>& pending_objects();

void actor_event_hook(uint8_t* rdram, GuestCpuContext* ctx); // 0x8010108C
void object_list_hook(uint8_t* rdram, GuestCpuContext* ctx); // 0x800EB51C

} // namespace velto_coop
