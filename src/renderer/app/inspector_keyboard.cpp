/*
 * Each accessor returns a reference to its own function-local atomic, which starts false.
 */
#include "renderer/app/inspector_keyboard.h"

namespace RO64 {

std::atomic<bool>& inspectorTakesKeyboard() {
    static std::atomic<bool> takes{false};
    return takes;
}

std::atomic<bool>& inspectorShowsPointer() {
    static std::atomic<bool> shows{false};
    return shows;
}

} // namespace RO64
