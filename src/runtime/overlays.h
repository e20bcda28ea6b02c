// Overlay loading and unloading: the game copies overlay code into console memory and later reuses
// that memory; here the translated functions follow it in and out of the function map.
//
// Runs on the guest thread that holds the turn (through the game layer's replacements of the game's
// loader), or on the game start thread before the game runs. No locks.
#pragma once

#include <cstdint>

namespace recomp {

// Enters every section whose code lies inside image bytes [rom, rom + size) at
// ram + (section rom - rom). A range inside one section (starting after its start) enters nothing.
void load_overlays(uint32_t rom, uint32_t ram, uint32_t size);

// Takes out every loaded section that lies wholly inside [ram, ram + size): its functions leave the
// map (whatever they hold now) and its slot returns to the link address. A section covered only in
// part is kept and reported on standard error and in "overlay-unload.log" in the working folder.
void unload_overlays(uint32_t ram, uint32_t size);

} // namespace recomp
