// Functions and events the program offers to mods by name.
//
// The mod system resolves a mod's imports from the dependency "*" here: the base table first, then
// the indexed table (whose functions also receive the importing mod's index). Registration happens
// on the main thread during start-up, before the game start thread can load mods; lookups come
// later. No locks.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/guest_context.h"

namespace recomp {

using IndexedGuestFunction = void(uint8_t* rdram, GuestCpuContext* ctx, uint64_t mod_index);

// Adds name -> function; a name already present keeps its first registration.
void register_base_export(const std::string& name, GuestFunction* func);
void register_indexed_base_export(const std::string& name, IndexedGuestFunction* func);

GuestFunction* find_base_export(const std::string& name);
IndexedGuestFunction* find_indexed_base_export(const std::string& name);

// The program registers no base events: every name answers -1 and the count is 0.
int64_t find_base_event(const std::string& name);
size_t num_base_events();

} // namespace recomp
