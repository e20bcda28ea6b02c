/*
 * Combines a per-thread peripheral mask with the caller's status word to decide on delivery.
 */
#include "guestos/interrupts.h"

namespace guestos {
namespace {
thread_local uint32_t tl_thread_mask = kThreadMaskAll;
}

uint32_t default_status_register() {
    return 0xFF01;
}

uint32_t thread_interrupt_mask() {
    return tl_thread_mask;
}

uint32_t set_interrupt_mask(uint32_t* status, uint32_t mask) {
    // With thread mask 0x3F and status 0xFF01, a mask of 0x00010401 returns 0x003FFF01 and leaves
    // thread mask 0x01 and status 0x0401.
    uint32_t previous = tl_thread_mask << 16;
    tl_thread_mask = (mask >> 16) & kThreadMaskAll;
    if (status != nullptr) {
        previous |= *status & 0xFF01;
        *status = (*status & ~0xFF00u) | (mask & 0xFF00u);
    }
    return previous;
}

uint32_t disable_interrupts(uint32_t* status) {
    if (status == nullptr) {
        return 0;
    }
    uint32_t previous = *status & kStatusIe;
    *status &= ~kStatusIe;
    return previous;
}

bool is_interrupt_enabled(const uint32_t* status, uint8_t kind) {
    // Kinds outside 1 to 7 are not gated, even with a null status.
    if (kind == 0 || kind > 7) {
        return true;
    }
    if (status == nullptr) {
        return false;
    }
    if ((*status & 7) != 1) {
        return false; // IE clear, or EXL/ERL set
    }
    if (kind == static_cast<uint8_t>(InterruptKind::Timer)) {
        return (*status & kStatusIm7) != 0;
    }
    // Kind n tests mask bit n - 1: kind 6 tests 0x20.
    return (*status & kStatusIm2) != 0 && (tl_thread_mask & (1u << (kind - 1))) != 0;
}

} // namespace guestos
