// The console controller state in single-player mode with two controllers and every binding slot bound,
// against a bare lookup of the same bindings in a plain array and plain loops of the same SDL queries:
// one query per bound slot and controller, and the strictest form, each distinct button and axis the
// bindings name asked once per controller. Each reports heap allocations per call.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "allocation_counter.h"
#include "input/input.h"
#include "support/virtual_controller.h"

namespace {

using recompinput::InputField;

// The console controller state reads the stick directions, the buttons, the C buttons and the D-pad:
// the first 18 game inputs. The baselines read the same ones.
constexpr size_t kReadInputs = 18;

struct Fixture {
    std::vector<SDL_Joystick*> pads;
    std::vector<SDL_GameController*> controllers;
    InputField table[2][recompinput::kGameInputCount][2]{}; // controller, keyboard
    std::vector<SDL_GameControllerButton> distinct_buttons;
    std::vector<SDL_GameControllerAxis> distinct_axes;

    Fixture() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
        recompinput::load_controls("");
        for (uint16_t product : {1, 2}) {
            const SDL_VirtualJoystickDesc desc =
                velto_test::virtual_game_controller(0x1234, product, "Bench pad");
            pads.push_back(SDL_JoystickOpen(SDL_JoystickAttachVirtualEx(&desc)));
        }
        recompinput::poll_events();
        recompinput::poll_input();
        for (const auto& connected : recompinput::get_connected_controllers()) {
            controllers.push_back(connected.controller);
        }
        // Every slot of both single-player profiles bound: keys, buttons and axis halves.
        const int profiles[2] = {recompinput::get_sp_controller_profile(),
                                 recompinput::get_sp_keyboard_profile()};
        for (size_t i = 0; i < recompinput::kGameInputCount; i++) {
            for (size_t slot = 0; slot < 2; slot++) {
                const int n = static_cast<int>(i * 2 + slot);
                const InputField pad = n % 3 == 0 ? InputField{4, (n % 6) + 1} : InputField{3, n % 21};
                const InputField key{1, 4 + n};
                const auto input = static_cast<recompinput::GameInput>(i);
                recompinput::set_input_binding(profiles[0], input, slot, pad);
                recompinput::set_input_binding(profiles[1], input, slot, key);
                table[0][i][slot] = pad;
                table[1][i][slot] = key;
            }
        }
        bool button_seen[SDL_CONTROLLER_BUTTON_MAX]{};
        bool axis_seen[SDL_CONTROLLER_AXIS_MAX]{};
        for (size_t i = 0; i < kReadInputs; i++) {
            for (const InputField& field : table[0][i]) {
                if (field.input_type == 3 && !button_seen[field.input_id]) {
                    button_seen[field.input_id] = true;
                    distinct_buttons.push_back(static_cast<SDL_GameControllerButton>(field.input_id));
                } else if (field.input_type == 4) {
                    const int axis = (field.input_id < 0 ? -field.input_id : field.input_id) - 1;
                    if (!axis_seen[axis]) {
                        axis_seen[axis] = true;
                        distinct_axes.push_back(static_cast<SDL_GameControllerAxis>(axis));
                    }
                }
            }
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Five repetitions, reported as their aggregates; the minimum too, which a loaded machine disturbs least.
void repeated(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// Runs `call` once per iteration and reports the heap allocations per call.
template <typename Call> void per_call(benchmark::State& state, Call call) {
    const long before = bench::allocations();
    for (auto _ : state) {
        auto result = call();
        benchmark::DoNotOptimize(result);
    }
    state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(bench::allocations() - before) /
                                                       static_cast<double>(state.iterations()));
}

void BM_GetN64Input(benchmark::State& state) {
    fixture();
    per_call(state, [] {
        uint16_t buttons = 0;
        float x = 0, y = 0;
        recompinput::get_n64_input(0, &buttons, &x, &y, false);
        return buttons + x + y;
    });
}
BENCHMARK(BM_GetN64Input)->Apply(repeated);

// The same bindings looked up in a plain array, with no device behind them.
void BM_BareTableLookup(benchmark::State& state) {
    Fixture& f = fixture();
    per_call(state, [&] {
        uint32_t sum = 0;
        for (const auto& table : f.table) {
            for (size_t i = 0; i < kReadInputs; i++) {
                for (const InputField& field : table[i]) {
                    sum += field.input_type ^ static_cast<uint32_t>(field.input_id);
                }
            }
        }
        return sum;
    });
}
BENCHMARK(BM_BareTableLookup)->Apply(repeated);

// The SDL queries those bindings need, in a plain loop over both controllers.
void BM_SdlQueryLoop(benchmark::State& state) {
    Fixture& f = fixture();
    int length = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&length);
    per_call(state, [&] {
        uint32_t sum = 0;
        for (const auto& table : f.table) {
            for (size_t i = 0; i < kReadInputs; i++) {
                for (const InputField& field : table[i]) {
                    if (field.input_type == 1) {
                        sum += field.input_id < length ? keys[field.input_id] : 0;
                    } else if (field.input_type == 3) {
                        for (SDL_GameController* c : f.controllers) {
                            sum += SDL_GameControllerGetButton(
                                c, static_cast<SDL_GameControllerButton>(field.input_id));
                        }
                    } else if (field.input_type == 4) {
                        const int axis = (field.input_id < 0 ? -field.input_id : field.input_id) - 1;
                        for (SDL_GameController* c : f.controllers) {
                            sum += static_cast<uint32_t>(
                                SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(axis)));
                        }
                    }
                }
            }
        }
        return sum;
    });
}
BENCHMARK(BM_SdlQueryLoop)->Apply(repeated);

// Each distinct button and axis of those bindings asked once per controller, and the keys read from
// the keyboard snapshot.
void BM_SdlDistinctQueryLoop(benchmark::State& state) {
    Fixture& f = fixture();
    int length = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&length);
    per_call(state, [&] {
        uint32_t sum = 0;
        for (size_t i = 0; i < kReadInputs; i++) {
            for (const InputField& field : f.table[1][i]) {
                sum += field.input_id < length ? keys[field.input_id] : 0;
            }
        }
        for (SDL_GameController* c : f.controllers) {
            for (const SDL_GameControllerButton button : f.distinct_buttons) {
                sum += SDL_GameControllerGetButton(c, button);
            }
            for (const SDL_GameControllerAxis axis : f.distinct_axes) {
                sum += static_cast<uint32_t>(SDL_GameControllerGetAxis(c, axis));
            }
        }
        return sum;
    });
}
BENCHMARK(BM_SdlDistinctQueryLoop)->Apply(repeated);

} // namespace

BENCHMARK_MAIN();
