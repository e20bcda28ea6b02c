// The game layer's host functions at the test game's fixed addresses.
#pragma once

namespace testgame {

// Enters, at each of the test game's fixed addresses, the host function the game layer's section table
// names there. The real game's generated tables hold these functions in place of the game's; the test
// game's tables hold its own routines, so its boot enters them over those, before the hook plan.
void enter_section_replacements();

// From the boot on, the segment loader's replacement reports what a load and a second run of the
// installer leave of the function map at the hook plan's addresses ("map check: ...").
void check_map_at_segment_loads();

// Enters, at each of the test game's fixed addresses, the game's own translation (those past the boot
// image have no other way into the function map than the hook plan), and the program's button-enable
// functions, the only code there is at their addresses: the image without the diagnostics' host
// functions over the game's.
void enter_unwrapped_routines();

} // namespace testgame
