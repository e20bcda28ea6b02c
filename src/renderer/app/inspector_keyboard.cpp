#include "renderer/app/inspector_keyboard.h"

namespace RO64 {

std::atomic<bool>& inspectorTakesKeyboard() {
    static std::atomic<bool> takes{false};
    return takes;
}

} // namespace RO64
