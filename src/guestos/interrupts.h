// The console's interrupt state as the system-library replacements and message delivery see it.
//
// Two pieces decide whether an interrupt may be delivered: the status register of the running guest
// thread's register record (IE/EXL/ERL and the IM bits) and a 6-bit mask of peripheral interrupts kept
// per host thread (bit 0 signal processor .. bit 5 display processor).
#pragma once

#include <cstdint>

namespace guestos {

// Interrupt kinds carried by external messages.
enum class InterruptKind : uint8_t {
    None = 0,
    SignalProcessor = 1,
    SerialInterface = 2,
    AudioInterface = 3,
    VideoInterface = 4,
    PeripheralInterface = 5,
    DisplayProcessor = 6,
    Timer = 7,
};

inline constexpr uint32_t kStatusIe = 0x1;
inline constexpr uint32_t kStatusIm2 = 0x400;  // signal processor and peripheral line
inline constexpr uint32_t kStatusIm7 = 0x8000; // timer
inline constexpr uint32_t kThreadMaskAll = 0x3F;

// 0xFF01: interrupts enabled, every IM bit set.
uint32_t default_status_register();

// Sets the calling thread's mask to bits 16..21 of `mask`; with a status pointer also replaces status
// bits 8..15. Returns (previous thread mask << 16) | (previous status & 0xFF01); without a status
// pointer only the thread-mask part.
uint32_t set_interrupt_mask(uint32_t* status, uint32_t mask);

// Clears IE and returns its previous value; a null status pointer returns 0 and changes nothing.
uint32_t disable_interrupts(uint32_t* status);

// Whether an interrupt of `kind` may be delivered now on the calling thread.
bool is_interrupt_enabled(const uint32_t* status, uint8_t kind);

// The calling host thread's peripheral mask (0x3F on a fresh thread).
uint32_t thread_interrupt_mask();

} // namespace guestos
