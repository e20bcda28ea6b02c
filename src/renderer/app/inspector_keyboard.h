// Whether the inspector takes the keyboard (one of its text fields has the focus). The inspector's frame
// writes it, closing the inspector clears it, and the input mapping's host reads it on the game thread,
// so the game plays no key typed into the inspector. Events the inspector takes never reach the menus:
// the application's window filter drops them.
#pragma once

#include <atomic>

namespace RO64 {

std::atomic<bool>& inspectorTakesKeyboard();
// Whether the inspector is open: the mouse pointer is then shown and free (not held by the game's
// relative mouse mode), so the developer can reach its windows.
std::atomic<bool>& inspectorShowsPointer();

} // namespace RO64
