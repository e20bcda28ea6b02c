// The video interface: the game's display settings, double-buffered, and the "VI Thread" that turns
// them into retraces 60 times a second.
//
// Setters (guest threads, under the events mutex) change the next state entry only; at each retrace the
// VI thread computes the register block from the next entry, swaps the entries, hands the previous block
// to the graphics thread and posts the game's retrace and audio messages. Before the game starts it
// alternates two placeholder frame buffers so the menus are presented. Pacing uses absolute targets from
// the start instant; missed retraces are skipped, not replayed.
#pragma once

#include <cstdint>

#include "guestos/events.h"

namespace guestos {

// Offsets in the guest video mode record.
inline constexpr uint32_t kViModeControl = 0x04;
inline constexpr uint32_t kViModeWidth = 0x08;
inline constexpr uint32_t kViModeBurst = 0x0C;
inline constexpr uint32_t kViModeVSync = 0x10;
inline constexpr uint32_t kViModeHSync = 0x14;
inline constexpr uint32_t kViModeLeap = 0x18;
inline constexpr uint32_t kViModeHStart = 0x1C;
inline constexpr uint32_t kViModeXScale = 0x20;
inline constexpr uint32_t kViModeField0 = 0x28; // origin, y scale, v start, v burst, interrupt line
inline constexpr size_t kViModeSize = 80;

inline constexpr uint32_t kPlaceholderFramebuffer0 = 0x80700000;
inline constexpr uint32_t kPlaceholderFramebuffer1 = 0x80725800;
inline constexpr uint32_t kViStateBlack = 0x20;

// Register order in `ViRegisters`.
enum ViRegister : size_t {
    kViControl,
    kViOrigin,
    kViWidth,
    kViIntr,
    kViCurrent,
    kViBurst,
    kViVSync,
    kViHSync,
    kViLeap,
    kViHStart,
    kViVStart,
    kViVBurst,
    kViXScale,
    kViYScale,
};

struct ViStateEntry {
    const uint8_t* mode = nullptr; // host pointer to a mode record laid out like console memory
    uint32_t framebuffer = 0;
    uint32_t retrace_queue = 0;
    uint32_t retrace_message = 0;
    uint32_t state_flags = 0;
    uint32_t control = 0;
    int32_t retrace_count = 1;
};

void vi_set_event(uint32_t queue, uint32_t message, int32_t retrace_count);
void vi_set_mode(uint8_t* rdram, uint32_t mode_address);
void vi_swap_buffer(uint32_t framebuffer);
void vi_black(uint32_t flag);
void vi_set_special_features(uint32_t flags);
uint32_t vi_next_framebuffer();
uint32_t vi_current_framebuffer();
// The game's calls of `vi_swap_buffer` since the process started (also those to the buffer already
// shown): a game makes its writes into a frame before it swaps the frame in.
uint64_t vi_swap_count();

// Retraces since start, as the VI thread last computed them.
uint64_t retrace_total();

// One retrace's work after the pacing wait: placeholder, screen update, register block, swap, messages.
// The VI thread runs it 60 times a second; tests call it directly.
void vi_retrace(uint64_t total);
void vi_thread();

// The register block computed from an entry (field 0 of its mode).
ViRegisters compute_vi_registers(const ViStateEntry& entry);
// The built-in 320x240 NTSC placeholder mode, laid out like console memory.
const uint8_t* placeholder_vi_mode();

void reset_video_interface();

} // namespace guestos
