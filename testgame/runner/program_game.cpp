// The program's game list as the test game's library provides it: the one game this repository can
// build, with its generated code, registered through the game layer as the real game's generated code is
// (identity, section tables, registration record, the game layer's host functions at the game's fixed
// addresses and the hook plan). The program links a game's library and never includes its sources.
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "game/entry/game_list.h"
#include "guestos/yield.h"
#include "input/input.h"
#include "runtime/function_map.h"
#include "runtime/guest_memory.h"
#include "testgame/model_road.h"
#include "testgame/results.h"
#include "testgame/runner/game_glue.h"
#include "testgame/runner/game_report.h"
#include "testgame/runner/model_road_run.h"
#include "testgame/runner/scene_microcode.h"
#include "testgame/runner/scripted_host.h"
#include "testgame/runner/virtual_pad.h"

namespace velto_entry {

namespace {

std::atomic<uint8_t*> game_memory{nullptr};
testgame::HostLog host_log;

GuestFunction* submit_task = nullptr;
std::atomic<GuestFunction*> frame_hook{nullptr};

// Each game frame ends in its graphics task: the host's frame hook runs there, on the game's thread,
// before the task goes out.
void submit_task_after_frame_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    constexpr uint32_t kGraphicsTask = 1;
    GuestFunction* hook = frame_hook.load();
    if (hook != nullptr && recomp::GuestMemory(rdram).read_u32(uint32_t(ctx->gpr[4])) == kGraphicsTask) {
        hook(rdram, ctx);
    }
    submit_task(rdram, ctx);
}

// After its scenes the game keeps drawing: its three still graphics scenes in turn, or with
// VELTO_TESTGAME_SCENE=N scene N (0, 1, 2, 3 the motion scene, 4 the effects scene, 5 the hinge scene, 6
// the shine scene, 7 the filter scene, 8 the fog scene, 9 the first scene showing its depth image or 10 the
// split frame) every frame.
uint32_t scene_frames_config() {
    const char* scene = std::getenv("VELTO_TESTGAME_SCENE");
    char* end = nullptr;
    const unsigned long value = scene != nullptr && std::isdigit(static_cast<unsigned char>(scene[0]))
                                    ? std::strtoul(scene, &end, 10)
                                    : TG_CONFIG_SCENE_LAST + 1ul;
    if (value > TG_CONFIG_SCENE_LAST || *end != '\0') {
        return TG_CONFIG_SCENE_FRAMES | TG_CONFIG_SCENE_LOOP << TG_CONFIG_SCENE_SHIFT;
    }
    return TG_CONFIG_SCENE_FRAMES | uint32_t(value) << TG_CONFIG_SCENE_SHIFT;
}

// VELTO_TESTGAME_MOTION_NODES=1: the motion scene draws its turning quad and the child as the player
// model's snout and feather nodes, their matrices converted by the game's node routine.
uint32_t motion_nodes_config() {
    const char* nodes = std::getenv("VELTO_TESTGAME_MOTION_NODES");
    return nodes != nullptr && nodes[0] == '1' && nodes[1] == '\0' ? TG_CONFIG_MOTION_NODES : 0;
}

// VELTO_TESTGAME_MUSIC=N: after its scenes the game plays sequence 103 for N music updates.
uint32_t music_updates() {
    const char* updates = std::getenv("VELTO_TESTGAME_MUSIC");
    return updates != nullptr ? static_cast<uint32_t>(std::strtoul(updates, nullptr, 10)) : 0;
}

// VELTO_TESTGAME_DEV=1: after its scenes the game also runs its developer fixture every frame.
uint32_t dev_fixture_config() {
    const char* dev = std::getenv("VELTO_TESTGAME_DEV");
    return dev != nullptr && dev[0] == '1' && dev[1] == '\0' ? TG_CONFIG_DEV : 0;
}

// VELTO_TESTGAME_SCENARIO=model:N: after its scenes the game also runs N frames of its model road, the
// routines the diagnostics wrap and hook (N from 1; "model" alone: 300); "backpack:N", "sway:N",
// "enable:N" and their sums such as "backpack+sway:N" the road's variants.
std::string_view road_scenario_name() {
    const char* scenario = std::getenv("VELTO_TESTGAME_SCENARIO");
    const std::string_view text = scenario != nullptr ? scenario : "";
    return text.substr(0, text.find(':'));
}

uint32_t road_variant() {
    uint32_t variant = 0;
    return testgame::road_scenario_variant(road_scenario_name(), variant) ? variant : 0;
}

uint32_t model_road_frames() {
    uint32_t variant = 0;
    const std::string_view name = road_scenario_name();
    if (name.empty() || !testgame::road_scenario_variant(name, variant)) {
        return 0;
    }
    const char* after = std::getenv("VELTO_TESTGAME_SCENARIO") + name.size();
    if (*after == '\0') {
        return 300;
    }
    return *after == ':' ? static_cast<uint32_t>(std::strtoul(after + 1, nullptr, 10)) : 0;
}

// VELTO_TESTGAME_GAME_RATE=N: the frame loop after the scenes draws N frames a second (60 divided by a
// whole number of retraces; 0 or unset: every retrace).
uint32_t retraces_per_frame() {
    const char* rate = std::getenv("VELTO_TESTGAME_GAME_RATE");
    const unsigned long frames = rate != nullptr ? std::strtoul(rate, nullptr, 10) : 0;
    return frames > 0 && frames < 60 ? uint32_t(60 / frames) : 1;
}

// VELTO_SCRIPTED_INPUT=controller: the pad script on a virtual controller, plugged in before the game
// starts and waited for until the input mapping has it (the main thread opens it from SDL's events).
// VELTO_SCRIPTED_INPUT=controllers: a second one too, which plays port 1's rows of the script; in
// multiplayer mode the first drives player 1 and the second player 2, as if assigned on the player cards.
int scripted_controllers() {
    const char* mode = std::getenv("VELTO_SCRIPTED_INPUT");
    if (mode == nullptr) {
        return 0;
    }
    return std::strcmp(mode, "controller") == 0 ? 1 : std::strcmp(mode, "controllers") == 0 ? 2 : 0;
}

// True when all `count` reached the input mapping.
bool plug_in_scripted_controllers(int count) {
    std::string error;
    if (!testgame::attach_virtual_pad(error) || (count > 1 && !testgame::attach_second_virtual_pad(error))) {
        std::fprintf(stderr, "[velto] the scripted controller could not be plugged in: %s\n", error.c_str());
        return false;
    }
    const size_t wanted = static_cast<size_t>(count);
    for (int wait = 0; wait < 500 && recompinput::get_connected_controllers().size() < wanted; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto controllers = recompinput::get_connected_controllers();
    if (controllers.size() < wanted) {
        std::fprintf(stderr, "[velto] the scripted controller did not reach the input mapping\n");
        return false;
    }
    if (count > 1 && !recompinput::is_single_player()) {
        for (int player = 0; player < count; player++) {
            recompinput::assign_controller_to_player(player,
                                                     controllers[static_cast<size_t>(player)].controller);
        }
    }
    return true;
}

std::atomic<uint32_t> scripted_rows{0};

void next_scripted_row() {
    testgame::play_pad_row(scripted_rows.fetch_add(1));
}

void on_boot(uint8_t* rdram, GuestCpuContext*) {
    const int count = scripted_controllers();
    const bool plugged_in = count > 0 && plug_in_scripted_controllers(count);
    // Two controllers given to players 1 and 2 answer on ports 0 and 1, as the game's controller scene is
    // told; in single-player mode every port answers.
    const bool two_pads = plugged_in && count > 1 && !recompinput::is_single_player();
    testgame::write_results_word(rdram, TG_RES_CONFIG,
                                 (guestos::is_preemption_enabled() ? TG_CONFIG_PREEMPTION : 0) |
                                     (two_pads ? TG_CONFIG_TWO_PADS : 0) | scene_frames_config() |
                                     dev_fixture_config() | motion_nodes_config() | TG_CONFIG_GAME_LAYER |
                                     (model_road_frames() > 0 ? TG_CONFIG_MODEL_ROAD : 0));
    testgame::write_results_word(rdram, TG_ROAD_ADDRESS - TG_RESULTS_ADDRESS + TG_ROAD_WANTED,
                                 model_road_frames());
    testgame::write_results_word(rdram, TG_ROAD_ADDRESS - TG_RESULTS_ADDRESS + TG_ROAD_VARIANT,
                                 road_variant());
    testgame::write_results_word(rdram, TG_RES_MUSIC_UPDATES, music_updates());
    testgame::write_results_word(rdram, TG_RES_RETRACES_PER_FRAME, retraces_per_frame());
    game_memory.store(rdram);
    const uint32_t task_start = testgame::stub_address("guest_sp_task_start");
    submit_task = recomp::find_function(task_start);
    recomp::override_function(task_start, submit_task_after_frame_hook);
}

void register_test_game() {
    testgame::set_host_log(&host_log);
    testgame::register_test_game(on_boot, false, testgame::Registration::GameLayer);
}

// The game compares its retrace messages with this count.
void count_retrace() {
    if (uint8_t* rdram = game_memory.load()) {
        testgame::write_results_word(rdram, TG_RES_HOST_RETRACES,
                                     testgame::read_results_word(rdram, TG_RES_HOST_RETRACES) + 1);
    }
}

std::string report() {
    const uint8_t* rdram = game_memory.load();
    return rdram != nullptr ? testgame::format_game_report(testgame::read_game_report(rdram)) : std::string();
}

bool finished() {
    const uint8_t* rdram = game_memory.load();
    // With the model road asked for, the game has reported once its road frames have run too.
    return rdram != nullptr && testgame::read_game_report(rdram).finished() &&
           testgame::read_results_word(rdram, TG_ROAD_ADDRESS - TG_RESULTS_ADDRESS + TG_ROAD_FINISHED) >=
               model_road_frames();
}

testgame::MicrocodeFunction* audio_microcode(const uint8_t* task) {
    return testgame::lookup_microcode(task);
}

} // namespace

const std::vector<ProgramGame>& program_games() {
    static const std::vector<ProgramGame> games = [] {
        ProgramGame game;
        game.game_id = testgame::kGameId;
        game.display_name = "Velto test game";
        game.register_game = register_test_game;
        game.audio_microcode = audio_microcode;
        game.on_retrace = count_retrace;
        game.input_stand_in.poll = testgame::scripted_poll;
        game.input_stand_in.read_pad = testgame::scripted_read_pad;
        game.input_stand_in.rumble = testgame::scripted_rumble;
        game.input_stand_in.port_device_info = testgame::scripted_port_device_info;
        game.next_scripted_row = next_scripted_row;
        game.report = report;
        game.finished = finished;
        game.register_microcode = testgame::register_scene_microcode;
        game.set_frame_hook = [](GuestFunction* hook) { frame_hook.store(hook); };
        return std::vector<ProgramGame>{game};
    }();
    return games;
}

} // namespace velto_entry
