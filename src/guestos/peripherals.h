// Controllers, rumble, audio and the signal-processor callbacks: the glue between the system-library
// replacements and the host's callback tables. Operations run on the guest thread that holds the turn,
// except `rsp_init` (graphics thread) and `run_rsp_task` (task thread).
#pragma once

#include <cstdint>

namespace guestos {

struct InputCallbacks {
    void (*poll)() = nullptr;
    bool (*read_pad)(int port, uint16_t* buttons, float* x, float* y) = nullptr;
    void (*rumble)(int port, bool on) = nullptr;
    // Low 32 bits: device kind (0 none, 1 standard controller); high 32 bits: accessory kind.
    uint64_t (*port_device_info)(int port) = nullptr;
};

struct AudioCallbacks {
    void (*submit_samples)(const int16_t* samples, uint32_t sample_count) = nullptr;
    uint32_t (*buffered_frames)() = nullptr;
    void (*set_sample_rate)(uint32_t rate) = nullptr;
};

struct RspCallbacks {
    void (*init)() = nullptr;
    bool (*run_task)(uint8_t* rdram, const uint8_t* task) = nullptr;
};

struct PadRecord {
    uint16_t buttons = 0;
    int8_t stick_x = 0;
    int8_t stick_y = 0;
    uint8_t error = 0;
};

inline constexpr uint8_t kNoController = 8;
inline constexpr int kMaxPorts = 4;

void set_input_callbacks(const InputCallbacks& callbacks);
void set_audio_callbacks(const AudioCallbacks& callbacks);
void set_rsp_callbacks(const RspCallbacks& callbacks);

uint32_t to_physical(uint32_t address);

uint32_t query_controllers(uint8_t* rdram, uint8_t* bit_pattern, uint32_t status_array);
uint32_t set_controller_count(uint32_t count);
int32_t controller_count();
uint32_t start_controller_read();
void read_controllers(PadRecord records[kMaxPorts]);
// The console's octagonal stick gate for a host stick position.
void map_stick(float x, float y, int8_t* out_x, int8_t* out_y);

uint32_t rumble_init(uint8_t* rdram, uint32_t handle, uint32_t port);
uint32_t rumble_set(uint8_t* rdram, uint32_t handle, uint32_t on);

void init_audio();
void set_audio_frequency(uint32_t rate);
void queue_audio_buffer(uint8_t* rdram, uint32_t buffer, uint32_t bytes);
uint32_t audio_remaining_bytes();

void rsp_init();
bool run_rsp_task(uint8_t* rdram, const uint8_t* task);

void reset_peripherals();

} // namespace guestos
