/*
 * Forwards the guest's controller, rumble, audio and signal-processor calls to host callbacks, and
 * falls back to a fixed result or does nothing where a callback is null. The callback tables are
 * plain globals without a lock, so they must be set before the threads that use them run. The port
 * count and the audio rate are atomics that link separate calls: controller setup decides how many
 * pads a read covers, and the last sample rate decides how much queued audio is reported.
 */
#include "guestos/peripherals.h"

#include <atomic>
#include <cmath>

#include "guestos/events.h"
#include "runtime/guest_context.h"

namespace guestos {
namespace {
InputCallbacks g_input;
AudioCallbacks g_audio;
RspCallbacks g_rsp;
std::atomic<int32_t> g_port_count{0};
std::atomic<uint32_t> g_audio_rate{48000};
constexpr float kBufferFactor = 0.5f;
} // namespace

void set_input_callbacks(const InputCallbacks& callbacks) {
    g_input = callbacks;
}
void set_audio_callbacks(const AudioCallbacks& callbacks) {
    g_audio = callbacks;
}
void set_rsp_callbacks(const RspCallbacks& callbacks) {
    g_rsp = callbacks;
}

uint32_t to_physical(uint32_t address) {
    // Both direct-mapped MIPS segments lose their top three bits, so 0x80001000 and 0xA0001000
    // each become 0x00001000. Addresses outside them come back unchanged.
    if (address >= 0x80000000u && address <= 0xBFFFFFFFu) {
        return address & 0x1FFFFFFFu;
    }
    return address;
}

uint32_t query_controllers(uint8_t* rdram, uint8_t* bit_pattern, uint32_t status_array) {
    // A query opens all four ports again, undoing an earlier `set_controller_count`.
    g_port_count.store(kMaxPorts);
    *bit_pattern = 0;
    auto status = [&](int port, uint32_t offset) {
        return recomp::sign_extend32(status_array + 4u * port + offset);
    };
    if (g_input.port_device_info == nullptr) {
        for (int i = 0; i < kMaxPorts; ++i) {
            recomp::store_u8(rdram, status(i, 3), kNoController);
        }
        return 0;
    }
    for (int i = 0; i < g_port_count.load(); ++i) {
        uint64_t info = g_input.port_device_info(i);
        uint32_t device = static_cast<uint32_t>(info);
        uint32_t accessory = static_cast<uint32_t>(info >> 32);
        if (device == 0) {
            // An absent pad gets only its error byte written; the guest's type and accessory bytes
            // keep their old contents and its pattern bit stays clear.
            recomp::store_u8(rdram, status(i, 3), kNoController);
            continue;
        }
        recomp::store_u16(rdram, status(i, 0), device == 1 ? 5 : 0);
        recomp::store_u8(rdram, status(i, 2), accessory != 0 ? 1 : 0);
        recomp::store_u8(rdram, status(i, 3), 0);
        *bit_pattern |= static_cast<uint8_t>(1u << i);
    }
    return 0;
}

uint32_t set_controller_count(uint32_t count) {
    // Only the low byte counts, and it is capped at the port limit: 0x102 gives 2, 200 gives 4.
    g_port_count.store(std::min<int32_t>(static_cast<int32_t>(count & 0xFF), kMaxPorts));
    return 0;
}

int32_t controller_count() {
    return g_port_count.load();
}

uint32_t start_controller_read() {
    if (g_input.poll != nullptr) {
        g_input.poll();
    }
    post_si_message();
    return 0;
}

void map_stick(float x, float y, int8_t* out_x, int8_t* out_y) {
    float angle = atan2f(y, x);
    // Adding a full turn makes the angle non-negative; folding it into 0 to 45 degrees lets one
    // formula serve all eight sides. Full deflection along an axis gives about 82. Input (1, 1)
    // has length 1.41, clamped to 1, and its radius of about 98.4 gives 69 on each axis.
    float f = fmodf(angle + 6.2831855f, 1.5707964f);
    float g = f > 0.7853982f ? 1.5707964f - f : f;
    float m = std::min(sqrtf(x * x + y * y), 1.0f);
    float radius = (80.7239f / sinf((3.1415927f - g) + (-1.3941457f))) * m;
    *out_x = static_cast<int8_t>(static_cast<int>(cosf(angle) * radius));
    *out_y = static_cast<int8_t>(static_cast<int>(sinf(angle) * radius));
}

void read_controllers(PadRecord records[kMaxPorts]) {
    int32_t ports = g_port_count.load();
    if (ports <= 0) {
        return;
    }
    for (int i = 0; i < ports; ++i) {
        if (g_input.read_pad == nullptr) {
            records[i].error = kNoController;
            continue;
        }
        uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        if (!g_input.read_pad(i, &buttons, &x, &y)) {
            // Buttons and stick are left as the caller had them, so `error` must be checked first.
            records[i].error = kNoController;
            continue;
        }
        records[i].buttons = buttons;
        map_stick(x, y, &records[i].stick_x, &records[i].stick_y);
        records[i].error = 0;
    }
}

uint32_t rumble_init(uint8_t* rdram, uint32_t handle, uint32_t port) {
    // `rumble_set` reads the port back from this word, so it needs a handle that went through
    // here.
    recomp::store_u32(rdram, recomp::sign_extend32(handle + 8), port);
    return 0;
}

uint32_t rumble_set(uint8_t* rdram, uint32_t handle, uint32_t on) {
    if (g_input.rumble != nullptr) {
        g_input.rumble(static_cast<int>(recomp::load_u32(rdram, recomp::sign_extend32(handle + 8))), on != 0);
    }
    return 0;
}

void init_audio() {
    set_audio_frequency(48000);
}

void set_audio_frequency(uint32_t rate) {
    if (g_audio.set_sample_rate != nullptr) {
        g_audio.set_sample_rate(rate);
    }
    g_audio_rate.store(rate);
}

void queue_audio_buffer(uint8_t* rdram, uint32_t buffer, uint32_t bytes) {
    if (bytes < 2 || g_audio.submit_samples == nullptr) {
        return;
    }
    // Samples as they lie in console memory (host-order words); the callback swaps each pair.
    auto* samples =
        reinterpret_cast<const int16_t*>(recomp::host_pointer(rdram, recomp::sign_extend32(buffer)));
    g_audio.submit_samples(samples, bytes / 2);
}

uint32_t audio_remaining_bytes() {
    uint32_t queued = g_audio.buffered_frames != nullptr ? g_audio.buffered_frames() * 4u : 100u;
    // At 48000 Hz this is 48000 / 60 * 1.0 = 800, so 1000 queued frames (4000 bytes) report 3200.
    // A smaller backlog reports 0 instead of wrapping.
    auto per_frame =
        static_cast<uint32_t>(static_cast<float>(g_audio_rate.load() / 60) * (2.0f * kBufferFactor));
    return queued >= per_frame ? queued - per_frame : 0;
}

void rsp_init() {
    if (g_rsp.init != nullptr) {
        g_rsp.init();
    }
}

bool run_rsp_task(uint8_t* rdram, const uint8_t* task) {
    return g_rsp.run_task != nullptr && g_rsp.run_task(rdram, task);
}

// The callbacks stay registered across a reset.
void reset_peripherals() {
    g_port_count.store(0);
    g_audio_rate.store(48000);
}

} // namespace guestos
