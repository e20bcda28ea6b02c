#include "game/diagnostics/diagnostics.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "game/diagnostics/trace_writers.h"
#include "platform/clock.h"

namespace velto_diag {

namespace {

constexpr std::array<const char*, static_cast<size_t>(Switch::Count)> kNames = {"VELTO_DIAG",
                                                                                "VELTO_DIAG_INPUT",
                                                                                "VELTO_DIAG_MOVEMENT",
                                                                                "VELTO_DIAG_FORCED_FACING",
                                                                                "VELTO_DIAG_DEMO_PATH",
                                                                                "VELTO_DIAG_DIRECTION",
                                                                                "VELTO_DIAG_DEMO1_PARITY",
                                                                                "VELTO_DIAG_DEMO1_PROJECTILE",
                                                                                "VELTO_DIAG_DEMO1_TARGET",
                                                                                "VELTO_DIAG_DEMO7_DRIFT"};

} // namespace

const char* switch_name(Switch which) {
    return kNames[static_cast<size_t>(which)];
}

bool value_is_on(const char* value) {
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

bool is_on(Switch which) {
    static const std::array<bool, kNames.size()> values = [] {
        std::array<bool, kNames.size()> read{};
        for (size_t i = 0; i < kNames.size(); i++) {
            read[i] = value_is_on(std::getenv(kNames[i]));
        }
        return read;
    }();
    return values[static_cast<size_t>(which)];
}

std::string environment_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

namespace {

std::atomic<uint64_t> g_graphics_tasks{0};
std::atomic<uint64_t> g_host_stick{0}; // x and y as float bits, one store

// The process's writers. The input poll's thread writes the host-input record, the game's thread the
// others; each record has one writer, so none needs a lock.
TraceWriters& writers() {
    static TraceWriters process(read_trace_switches(), stderr);
    return process;
}

int64_t now_ns() {
    return static_cast<int64_t>(platform::monotonic_ns());
}

} // namespace

void host_input_trace(int port, float x, float y, uint16_t buttons) {
    if (port == 0) {
        g_host_stick.store(uint64_t{std::bit_cast<uint32_t>(x)} |
                               (uint64_t{std::bit_cast<uint32_t>(y)} << 32),
                           std::memory_order_relaxed);
    }
    writers().host_input(port, x, y, buttons, now_ns());
}

void input_trace(int8_t stick_x, int8_t stick_y, uint16_t buttons, uint32_t scale_word, float remap_x,
                 float remap_y) {
    float host_x = 0.0f, host_y = 0.0f;
    last_host_stick(host_x, host_y);
    writers().input_remap(stick_x, stick_y, buttons, scale_word, remap_x, remap_y, now_ns(), host_x, host_y);
}

void move_math_trace(const char* name, float input, float result) {
    writers().move_math(name, input, result, graphics_task_count());
}

void demo_path_trace(uint32_t return_address, float x, float y, float magnitude, float angle) {
    writers().demo_path_angle(return_address, x, y, magnitude, angle, graphics_task_count());
}

void count_graphics_task() {
    g_graphics_tasks.fetch_add(1, std::memory_order_relaxed);
}

uint64_t graphics_task_count() {
    return g_graphics_tasks.load(std::memory_order_relaxed);
}

void last_host_stick(float& x, float& y) {
    const uint64_t both = g_host_stick.load(std::memory_order_relaxed);
    x = std::bit_cast<float>(static_cast<uint32_t>(both));
    y = std::bit_cast<float>(static_cast<uint32_t>(both >> 32));
}

} // namespace velto_diag
