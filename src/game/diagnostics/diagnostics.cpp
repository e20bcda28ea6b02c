#include "game/diagnostics/diagnostics.h"

#include <atomic>
#include <bit>
#include <cstdio>

#include "game/diagnostics/trace_writers.h"
#include "platform/clock.h"

namespace velto_diag {

namespace {

std::atomic<uint64_t> g_host_stick{0}; // x and y as float bits, one store

// The process's writers. The input poll's thread writes the host-input record, the game's thread the
// others; each record has one writer, so none needs a lock. Never destroyed: probes may run while the
// process exits.
TraceWriters& writers() {
    static TraceWriters* process = new TraceWriters(read_trace_switches(), stderr);
    return *process;
}

int64_t now_ns() {
    return static_cast<int64_t>(platform::monotonic_ns());
}

} // namespace

void diag_log_host_input(int controller, float x, float y, uint16_t buttons) {
    if (controller == 0) {
        g_host_stick.store(uint64_t{std::bit_cast<uint32_t>(x)} |
                               (uint64_t{std::bit_cast<uint32_t>(y)} << 32),
                           std::memory_order_relaxed);
        process_board().count_input_poll();
    }
    writers().host_input(controller, x, y, buttons, now_ns());
}

void diag_log_input_remap(int8_t pad_x, int8_t pad_y, uint16_t buttons, uint32_t scale, float remap_x,
                          float remap_y) {
    float host_x = 0.0f, host_y = 0.0f;
    diag_get_last_host_stick(&host_x, &host_y);
    writers().input_remap(pad_x, pad_y, buttons, scale, remap_x, remap_y, now_ns(), host_x, host_y);
}

void diag_get_last_host_stick(float* x, float* y) {
    const uint64_t both = g_host_stick.load(std::memory_order_relaxed);
    if (x != nullptr) {
        *x = std::bit_cast<float>(static_cast<uint32_t>(both));
    }
    if (y != nullptr) {
        *y = std::bit_cast<float>(static_cast<uint32_t>(both >> 32));
    }
}

void diag_trace_move_math(const char* name, float input, float output) {
    writers().move_math(name, input, output, diag_gfx_tick());
}

void diag_trace_demo_path(uint32_t return_address, float y, float x, float magnitude, float angle) {
    writers().demo_path_angle(return_address, x, y, magnitude, angle, diag_gfx_tick());
}

} // namespace velto_diag
