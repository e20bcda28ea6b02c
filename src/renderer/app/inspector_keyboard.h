// Whether the inspector takes the keyboard (one of its text fields has the focus). The inspector's frame
// writes it, closing the inspector clears it, and the input mapping's host reads it on the game thread,
// so the game plays no key typed into the inspector. Events the inspector takes never reach the menus:
// the application's window filter drops them.
#pragma once

#include <atomic>

namespace RO64 {

std::atomic<bool>& inspectorTakesKeyboard();

} // namespace RO64
