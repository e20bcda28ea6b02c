// The nested calls inside the traced sweep of attract demo 1: while the sweep at 0x800CD820 runs over a
// tracked egg (demo1_state.h's sweep depth above zero), each hooked routine below it gets an enter and a
// leave projectile row with its kind's snapshot (demo1_snapshots.h), up to 300 nested rows and while the
// projectile rows are below 600. The end of the candidate list (kind 8) also lists up to 12 candidates
// ("s_cand" rows) between the list's first entry, which the last traced call of kind 7 answered, and its
// end. Outside that, and always, the routine itself runs exactly once with its registers untouched.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/guest_context.h"

namespace velto_diag {

void diag_demo1_traced_call(uint8_t* rdram, GuestCpuContext* ctx, int kind, GuestFunction* translated);

// The translation of kind `kind`'s routine, bound at registration (null before).
GuestFunction* demo1_kind_translation(int kind);

// Binds the nine routines' translations and enters their hooks under their names in the hook plan (the
// object lookup's, which also finds the target, is demo1_target.h's).
void register_demo1_nested_hooks(void (*set_hook)(std::string_view name, GuestFunction* function),
                                 GuestFunction* (*translated_at)(uint32_t address));

} // namespace velto_diag
