#include "game/diagnostics/diagnostics.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>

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

void input_trace(int8_t, int8_t, uint16_t, uint32_t, float, float) {}

void move_math_trace(const char*, float, float) {}

namespace {
std::atomic<uint64_t> g_graphics_tasks{0};
std::atomic<uint64_t> g_host_stick{0}; // x and y as float bits, one store
} // namespace

void count_graphics_task() {
    g_graphics_tasks.fetch_add(1, std::memory_order_relaxed);
}

uint64_t graphics_task_count() {
    return g_graphics_tasks.load(std::memory_order_relaxed);
}

void record_host_stick(float x, float y) {
    g_host_stick.store(uint64_t{std::bit_cast<uint32_t>(x)} | (uint64_t{std::bit_cast<uint32_t>(y)} << 32),
                       std::memory_order_relaxed);
}

void last_host_stick(float& x, float& y) {
    const uint64_t both = g_host_stick.load(std::memory_order_relaxed);
    x = std::bit_cast<float>(static_cast<uint32_t>(both));
    y = std::bit_cast<float>(static_cast<uint32_t>(both >> 32));
}

} // namespace velto_diag
