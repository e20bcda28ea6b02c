// Developer diagnostics of the game layer. Each switch is an environment variable read once per process;
// a switch is on when the variable exists, is not empty and does not begin with '0'. The trace writers
// are the places where the game layer hands its observations over; with their switches off they return
// at once (trace_writers.h says what each writes).
#pragma once

#include <cstdint>
#include <string>

namespace velto_diag {

enum class Switch : uint8_t {
    Diag,            // VELTO_DIAG
    Input,           // VELTO_DIAG_INPUT
    Movement,        // VELTO_DIAG_MOVEMENT
    ForcedFacing,    // VELTO_DIAG_FORCED_FACING
    DemoPath,        // VELTO_DIAG_DEMO_PATH
    Direction,       // VELTO_DIAG_DIRECTION
    Demo1Parity,     // VELTO_DIAG_DEMO1_PARITY
    Demo1Projectile, // VELTO_DIAG_DEMO1_PROJECTILE
    Demo1Target,     // VELTO_DIAG_DEMO1_TARGET
    Demo7Drift,      // VELTO_DIAG_DEMO7_DRIFT
    Count,
};

// The environment variable's name of a switch.
const char* switch_name(Switch which);
// Whether the switch is on; read from the environment on first use and kept for the process.
bool is_on(Switch which);
// The same rule on a given value (null: absent).
bool value_is_on(const char* value);
// The text of an environment variable, empty when absent (read every time).
std::string environment_text(const char* name);

// Input traces: one controller as the host read it (port 0's stick is also kept for the other traces),
// and what the controller wrapper saw on pad 0 with the game's stick mapping.
void host_input_trace(int port, float x, float y, uint16_t buttons);
void input_trace(int8_t stick_x, int8_t stick_y, uint16_t buttons, uint32_t scale_word, float remap_x,
                 float remap_y);

// Graphics tasks the renderer was handed since the start, for the traces' "gfx" field.
void count_graphics_task();
uint64_t graphics_task_count();
// The host stick of port 0 as the controller callbacks last read it (-1 to 1).
void last_host_stick(float& x, float& y);

// Movement math probe: a helper's name, its input and its result.
void move_math_trace(const char* name, float input, float result);
// Demo-path probe of the two-argument angle helper: its caller, arguments and result.
void demo_path_trace(uint32_t return_address, float x, float y, float magnitude, float angle);

} // namespace velto_diag
