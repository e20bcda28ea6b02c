/*
 * Swaps the start of a game function for an absolute jump and later puts the saved bytes back.
 * Call read_code_start before write_redirect, because afterwards it would save the jump itself.
 */
#include "mods/code_redirect.h"

#include <cstring>

#include "platform/code_patch.h"

namespace recomp::mods {

std::array<uint8_t, kRedirectSize> redirect_bytes(const void* target) {
    // 48 B8, the 8-byte target at offset 2, then FF E0 at 10: 2 + 8 + 2 = 12 bytes.
    std::array<uint8_t, kRedirectSize> bytes{0x48, 0xB8};
    const auto address = reinterpret_cast<uint64_t>(target);
    std::memcpy(bytes.data() + 2, &address, sizeof(address)); // little-endian host
    bytes[10] = 0xFF;
    bytes[11] = 0xE0;
    return bytes;
}

SavedCode read_code_start(GuestFunction* function) {
    SavedCode saved;
    std::memcpy(saved.data(), reinterpret_cast<const void*>(function), saved.size());
    return saved;
}

bool write_redirect(GuestFunction* function, GuestFunction* target) {
    const auto bytes = redirect_bytes(reinterpret_cast<const void*>(target));
    return platform::patch_code(reinterpret_cast<void*>(function), bytes.data(), bytes.size());
}

bool restore_code_start(GuestFunction* function, const SavedCode& saved) {
    return platform::patch_code(reinterpret_cast<void*>(function), saved.data(), saved.size());
}

} // namespace recomp::mods
