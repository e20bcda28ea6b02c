/*
 * Implements the guarded reads: the halfword forms go through the word form, and the forms without
 * `expanded` supply the process's current memory state.
 */
#include "game/diagnostics/guest_reads.h"

#include "game/options/port_features.h"

namespace velto_diag {

bool expanded_memory_in_force() {
    return velto_memory::expanded_memory_state.load(std::memory_order_relaxed) == 1;
}

uint32_t diag_read_guest_word(const uint8_t* rdram, uint32_t base, uint32_t offset, bool expanded) {
    // The mask drops the segment bits, so 0x80001000 and 0xA0001000 read the same word.
    const uint32_t physical = (base + offset) & 0x1FFFFFFFu;
    if (rdram == nullptr || !guarded_range(physical, expanded)) {
        return 0;
    }
    if ((physical & 3) == 0) {
        return checked_guest_word(rdram, physical);
    }
    // Unaligned: physical 2 takes guest bytes 2, 3, 4 and 5, which lie at host bytes 1, 0, 7 and
    // 6.
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; i++) {
        value = (value << 8) | checked_guest_byte(rdram, physical + i);
    }
    return value;
}

uint32_t diag_read_guest_word(const uint8_t* rdram, uint32_t base, uint32_t offset) {
    return diag_read_guest_word(rdram, base, offset, expanded_memory_in_force());
}

uint16_t diag_read_guest_halfword(const uint8_t* rdram, uint32_t base, uint32_t offset, bool expanded) {
    const uint32_t address = base + offset;
    // Only bit 1 is cleared, so odd addresses work too: address 3 reads the four bytes from 1 and
    // takes the low half, bytes 3 and 4.
    const uint32_t word = diag_read_guest_word(rdram, address & ~2u, 0, expanded);
    return static_cast<uint16_t>((address & 2) == 0 ? word >> 16 : word);
}

uint16_t diag_read_guest_halfword(const uint8_t* rdram, uint32_t base, uint32_t offset) {
    return diag_read_guest_halfword(rdram, base, offset, expanded_memory_in_force());
}

} // namespace velto_diag
