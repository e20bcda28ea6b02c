// velto-testgame: runs the test game headless and prints the game's own report.
//
// The runner plays the player's part: it selects the image (any byte order) the way the launcher does,
// starts the runtime with no window, a recording renderer and a scripted host, presses start from the
// host's update callback, and waits there until the game has reported every scene. It can then keep
// the game running to measure the frame loop, or let it idle to measure the runtime's own threads.
//
// With --window the renderer draws into a window of its own at the top left of the display, and after
// its scenes the game draws one of its graphics scenes (--scene N) every frame into the image the screen
// shows. Once the screen has shown it for a while the runner prints "showing graphics scene N" and, with
// --hold FILE, keeps it on screen until FILE exists (a test takes its screenshot meanwhile); meanwhile,
// with --frame-query FILE, each time FILE appears the runner prints "game frames N" (the frames the game's
// loop has counted) and removes it. --game-rate N
// has that loop draw N frames a second (a whole number of retraces each), and --refresh-rate N has the
// renderer aim at N frames a second, drawing the frames between the game's; --msaa N draws its targets
// with N samples a pixel (2, 4 or 8), as the antialiasing setting does. --developer turns the
// renderer's developer mode on (F1 opens the inspector); --inspector opens it from the start on its
// "Debugger" tab. With --draw
// the same renderer draws headless (no window, the frame presented to an image of its own) and the
// graphics scene follows the scenes likewise, so that --measure-frames measures the whole frame road;
// --keep-presents DIR then writes every picture presented while it measures into DIR (a test checks each);
// the measuring starts once the scene is on screen and lasts until at least 60 pictures are kept. The
// stretch's start and end are said on standard error, where the renderer's state lines go, so a test can
// tell what the renderer did while the pictures were kept.
// With --game-layer the game is registered through the game layer as the program registers it: its
// host functions at the game's fixed addresses and the hook plan stand over the game's routines, and
// the game expects their answers. With --dev (and --input real) the game runs its developer fixture
// after the scenes, developer mode unlocked with its hooks over it, and the runner plays a script of
// cheats, a character-menu choice and teleports against it, then prints the calls the game recorded.
// --dev with --measure-frames measures the fixture's frames instead (--dev-hooks off: without the hooks).
// --two-players (with --game-layer --input real) unlocks developer mode with two players and the fly
// shortcut on, and plays port 1's rows on a second virtual controller assigned to player 2, for the
// two-player scene (testgame/two_players.h).
// --frontend runs the front-end scene alone (testgame/frontend.h), its screens overlays the game layer's
// dispatcher runs with its diagnostics, and writes the controller reads it saw to --ledger FILE once it ends.
// --scenario garbage --seed SEED runs the diagnostics that follow game pointers over a console memory of
// random words, without the game, and checks that they write none of it.
// --scenario model runs the model road after the scenes through the game layer (the diagnostics' wrappers
// stand over its routines) for --frames N model frames and writes its ledger to --ledger FILE;
// --scenario backpack runs it with the backpack's draw in every frame, --scenario sway with the model drawn
// in the player's scope, --scenario enable with the button-enable step at the end of each frame,
// --scenario demo with the attract demos around the frame entry and the camera input chain at the end of
// each frame, --scenario tree adding the model-tree draw, and their sums with "+" (backpack+sway,
// sway+enable, ...). --memory FILE writes the console memory (its first 8 MiB, in the console's byte order)
// beside the ledger.
// With --measure-frames a scenario runs its model frames (--road-repeats N of them a retrace) for as long
// as the measurement lasts, and writes no ledger. --unwrapped registers the game on its own with the
// translations in the section table where the generated table names the diagnostics' wrappers.
//
// Exit codes: 0 every scene passed, 1 a scene failed or the game did not finish in time, 2 the image
// was refused (the selection result is printed), 3 bad arguments.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/analog_camera/analog_camera.h"
#include "game/dev_mode/cheat_settings.h"
#include "game/diagnostics/host_functions.h"
#include "game/integration/function_overrides.h"
#include "game/object_distance/distant_detail.h"
#include "game/object_distance/object_distance.h"
#include "game/widescreen/aspect.h"
#include "guestos/run_state.h"
#include "guestos/start.h"
#include "guestos/yield.h"
#include "testgame/frontend.h"
#include "testgame/model_road.h"
#include "testgame/results.h"
#include "testgame/runner/cpu_usage.h"
#include "testgame/runner/dev_run.h"
#include "testgame/runner/game_glue.h"
#include "testgame/runner/game_layer.h"
#include "testgame/runner/game_report.h"
#include "testgame/runner/garbage_run.h"
#include "testgame/runner/host_log.h"
#include "testgame/runner/live_code.h"
#include "testgame/runner/model_road_run.h"
#include "testgame/runner/real_input.h"
#include "testgame/runner/recording_renderer.h"
#include "testgame/runner/scripted_host.h"
#include "testgame/runner/window_renderer.h"
#include "tree_paths.h"

namespace {

struct Options {
    std::string image;
    int preemption = -1; // -1: from the environment, as the program does
    double timeout_s = 60;
    double measure_frames_s = 0;
    double measure_idle_s = 0;
    bool live = false;           // the game's functions from the live generator
    bool game_layer = false;     // the game layer's host functions and hook plan over the game's routines
    bool dev = false;            // the developer fixture after the scenes, developer mode's hooks over it
    bool dev_hooks = true;       // with --dev-hooks off the fixture runs without developer mode's hooks
    bool real_input = false;     // the program's controller callbacks, the pad script on a virtual controller
    bool two_players = false;    // developer mode unlocked with two players and the fly shortcut on, two pads
    int analog_camera = 0;       // the analog camera on at this sensitivity (the player's option), 0 off
    bool map_check = false;      // report the function map at the hook plan's addresses around a segment load
    bool layer_frames = false;   // each frame after the scenes runs the game-layer scene's routines
    bool layer_settings = false; // a player's settings for them: Expand on 1920x1080, Quadruple, detail on
    std::string app_folder;      // mods from its "mods" folder when set
    bool window = false;         // the renderer in a window, a graphics scene shown after the scenes
    bool draw = false;           // the same renderer headless
    uint32_t scene = 0;          // 0 the first, 1 lit, 2 2D, 3 motion, 4 effects, 5 hinge, 6 shine, 7 filter
    uint32_t game_rate = 0; // frames a second of the loop after the scenes (60 / retraces); 0: every retrace
    uint32_t refresh_rate = 0; // the renderer's Manual target; 0: the game's rate
    int32_t msaa_option = 0;   // the renderer's antialiasing setting: 0 none, 1 to 3 for 2, 4, 8 samples
    std::string keep_folder;   // with --draw: every picture presented while measuring goes there
    bool developer = false;    // the renderer's developer mode: F1 opens the inspector
    bool inspector = false;    // with developer mode: the inspector open from the start on its debugger
    std::string hold_file;     // with a window: the scenes stay on screen until this file exists
    std::string frame_query;   // while held: this file appearing asks for the game's frame count
    std::string scenario; // "model" and its variants: the model road after the scenes; "garbage": the probes
                          // on random memory
    uint64_t seed = 1;    // of the garbage scenario
    uint32_t scenario_frames = 4;
    std::string ledger_file;
    std::string memory_file;   // of a scenario: the console memory when the ledger is written
    bool frontend = false;     // the front-end scene alone, its screens under the dispatcher's diagnostics
    uint32_t road_repeats = 1; // model frames a retrace (measuring a scenario)
    bool unwrapped = false;    // translations in the section table where it names the diagnostics' wrappers
};

using Clock = std::chrono::steady_clock;

struct RunnerState {
    Options options;
    testgame::HostLog log;
    testgame::RendererCounters renderer;
    std::atomic<uint8_t*> rdram{nullptr};
    Clock::time_point started;
    bool start_pressed = false;
    bool finished = false;
    bool timed_out = false;
    bool measuring = false;
    std::atomic<bool> keeping{false}; // pictures presented now are kept (the measured stretch)
    std::atomic<uint32_t> kept_pictures{0};
    Clock::time_point measure_began;
    Clock::time_point measure_until;
    testgame::CpuSnapshot measure_start;
    uint32_t frames_at_start = 0;
    uint32_t refreshes_at_start = 0;
    testgame::GameReport report;
    std::string figures;
    guestos::WindowHandle window;
    uint32_t frames_when_finished = 0;
    bool showing = false;
    std::string dev_report; // taken before the runtime ends (it frees the console memory)
};

RunnerState runner;

std::unique_ptr<guestos::renderer::RendererContext> create_renderer(uint8_t* rdram, guestos::WindowHandle,
                                                                    bool developer_mode) {
    if (runner.options.window || runner.options.draw) {
        auto context = testgame::create_window_renderer(
            rdram, runner.window, developer_mode || runner.options.developer, runner.options.refresh_rate,
            runner.options.inspector, runner.options.msaa_option);
        constexpr uint32_t kKeptPictures = 400;
        if (context != nullptr && !runner.options.keep_folder.empty() &&
            !testgame::keep_presented_images(
                *context, runner.options.keep_folder, [] { return runner.keeping.load(); }, kKeptPictures,
                runner.kept_pictures)) {
            std::printf("the renderer presents to no image of its own: no picture is kept\n");
        }
        return context;
    }
    return std::make_unique<testgame::RecordingRenderer>(rdram, runner.log, runner.renderer);
}

// The front-end scene's reads, one line each ("BBBB XX YY": buttons, stick x and y as the game got them),
// after a line "reads N".
std::string frontend_ledger(const uint8_t* rdram) {
    const uint32_t base = TG_FE_ADDRESS - TG_RESULTS_ADDRESS;
    const uint32_t reads = std::min(testgame::read_results_word(rdram, base + TG_FE_READS), TG_FE_MAX_READS);
    std::string text = "reads " + std::to_string(reads) + "\n";
    for (uint32_t n = 0; n < reads; ++n) {
        const uint32_t w = testgame::read_results_word(rdram, base + TG_FE_LEDGER + 4 * n);
        char line[32];
        std::snprintf(line, sizeof line, "%04x %d %d\n", w >> 16, static_cast<int8_t>(w >> 8),
                      static_cast<int8_t>(w));
        text += line;
    }
    return text;
}

void on_game_boot(uint8_t* rdram, GuestCpuContext*) {
    uint32_t config = 0;
    config |= guestos::is_preemption_enabled() ? TG_CONFIG_PREEMPTION : 0;
    config |= runner.options.measure_idle_s > 0 ? TG_CONFIG_IDLE_AFTER : 0;
    config |= runner.options.game_layer ? TG_CONFIG_GAME_LAYER : 0;
    config |= runner.options.dev ? TG_CONFIG_DEV : 0;
    config |= runner.options.two_players ? TG_CONFIG_TWO_PADS : 0;
    config |= runner.options.layer_frames ? TG_CONFIG_LAYER_FRAMES : 0;
    if (runner.options.frontend) {
        config |= TG_CONFIG_FRONTEND;
    }
    if (uint32_t variant = 0; testgame::road_scenario_variant(runner.options.scenario, variant)) {
        config |= TG_CONFIG_MODEL_ROAD;
        const bool measuring = runner.options.measure_frames_s > 0;
        testgame::write_results_word(rdram, TG_ROAD_ADDRESS - TG_RESULTS_ADDRESS + TG_ROAD_WANTED,
                                     measuring ? 0xFFFFFFFFu : runner.options.scenario_frames);
        testgame::write_results_word(rdram, TG_ROAD_ADDRESS - TG_RESULTS_ADDRESS + TG_ROAD_REPEATS,
                                     runner.options.road_repeats);
        testgame::write_results_word(rdram, TG_ROAD_ADDRESS - TG_RESULTS_ADDRESS + TG_ROAD_VARIANT, variant);
    }
    config |= runner.options.window || runner.options.draw
                  ? TG_CONFIG_SCENE_FRAMES | runner.options.scene << TG_CONFIG_SCENE_SHIFT
                  : 0;
    testgame::write_results_word(rdram, TG_RES_CONFIG, config);
    if (runner.options.dev) {
        testgame::dev_run_boot();
    }
    if (runner.options.game_rate > 0 && runner.options.game_rate < 60) {
        testgame::write_results_word(rdram, TG_RES_RETRACES_PER_FRAME, 60 / runner.options.game_rate);
    }
    runner.rdram.store(rdram);
}

// Runs on the VI thread after every retrace: the game compares its retrace messages with this count.
void count_retrace() {
    if (runner.options.real_input) {
        testgame::tick_real_input();
    }
    if (uint8_t* rdram = runner.rdram.load()) {
        testgame::write_results_word(rdram, TG_RES_HOST_RETRACES,
                                     testgame::read_results_word(rdram, TG_RES_HOST_RETRACES) + 1);
    }
}

std::string format_figures(const testgame::CpuSnapshot& before, const testgame::CpuSnapshot& after,
                           uint32_t frames, uint32_t refreshes) {
    const double wall_s = static_cast<double>(after.wall_ns - before.wall_ns) / 1e9;
    const double cpu_ms = static_cast<double>(after.process_cpu_ns - before.process_cpu_ns) / 1e6;
    char line[256];
    std::string text;
    std::snprintf(line, sizeof(line), "figure wall %.2f s, process cpu %.1f ms (%.2f%% of one core)\n",
                  wall_s, cpu_ms, cpu_ms / 10.0 / wall_s);
    text += line;
    std::snprintf(line, sizeof(line), "figure frames %u (%.2f per second), screen refreshes %u\n", frames,
                  frames / wall_s, refreshes);
    text += line;
    if (frames > 0) {
        std::snprintf(line, sizeof(line), "figure cpu per frame %.3f ms\n", cpu_ms / frames);
        text += line;
    }
    for (const auto& [name, ns] : testgame::cpu_by_thread_name(before, after)) {
        std::snprintf(line, sizeof(line), "figure thread \"%s\" cpu %.1f ms (%.3f%%)\n", name.c_str(),
                      static_cast<double>(ns) / 1e6, static_cast<double>(ns) / 1e7 / wall_s);
        text += line;
    }
    return text;
}

// Game frames after the scenes before the graphics scene counts as on screen: the game has entered its
// loop and the renderer has presented what it draws. A time alone does not say that on a loaded machine.
constexpr uint32_t kFramesBeforeShowing = 30;
// With --keep-presents the measured stretch lasts at least until this many pictures are kept, over at
// least this many game frames: a loaded machine holds the game back and presents fewer pictures, and the
// motion scene's camera cuts come every 16 frames (four of them here).
constexpr uint32_t kFewestKeptPictures = 60;
constexpr uint32_t kFewestKeptGameFrames = 64;

// After the scenes, with a window: the graphics scene on screen for a number of frames, then held there
// as long as the hold file is missing. True while the run goes on.
bool show_graphics_scenes(const uint8_t* rdram) {
    const uint32_t frames = testgame::read_results_word(rdram, TG_RES_FRAMES);
    if (!runner.showing) {
        if (frames - runner.frames_when_finished < kFramesBeforeShowing) {
            return true;
        }
        runner.showing = true;
        std::printf("showing graphics scene %u\n", runner.options.scene);
    }
    const std::string& query = runner.options.frame_query;
    if (!query.empty() && ::access(query.c_str(), F_OK) == 0) {
        // Printed before the file goes, so a test that saw it go finds the line already written.
        std::printf("game frames %u\n", frames);
        std::fflush(stdout);
        std::remove(query.c_str());
    }
    return !runner.options.hold_file.empty() && ::access(runner.options.hold_file.c_str(), F_OK) != 0;
}

// The ledger file of a scenario or of the front-end scene; a file that cannot be written fails the run.
void write_ledger(const std::string& ledger) {
    if (FILE* out = std::fopen(runner.options.ledger_file.c_str(), "w")) {
        std::fwrite(ledger.data(), 1, ledger.size(), out);
        std::fclose(out);
    } else {
        std::printf("cannot write %s\n", runner.options.ledger_file.c_str());
        runner.timed_out = true;
    }
}

// The console memory beside a scenario's ledger, for comparing with a run of the road elsewhere.
void write_memory(const uint8_t* rdram) {
    const std::string memory = testgame::console_memory(rdram);
    FILE* out = std::fopen(runner.options.memory_file.c_str(), "wb");
    if (out == nullptr || std::fwrite(memory.data(), 1, memory.size(), out) != memory.size() ||
        std::fclose(out) != 0) {
        std::printf("cannot write %s\n", runner.options.memory_file.c_str());
        runner.timed_out = true;
    }
}

// Runs on the main thread every millisecond while the runtime runs.
void update_host(void*) {
    if (runner.options.real_input) {
        testgame::pump_real_input();
    }
    if (runner.options.window) {
        SDL_PumpEvents();
    }
    if (!runner.start_pressed) {
        runner.start_pressed = true;
        runner.started = Clock::now();
        recomp::start_game(testgame::kGameId, "");
        return;
    }
    if (guestos::exit_requested()) {
        return;
    }
    uint8_t* rdram = runner.rdram.load();
    const auto now = Clock::now();
    if (runner.options.frontend) {
        if (rdram != nullptr &&
            testgame::read_results_word(rdram, TG_FE_ADDRESS - TG_RESULTS_ADDRESS + TG_FE_DONE) != 0) {
            runner.finished = true;
            write_ledger(frontend_ledger(rdram));
            recomp::request_exit();
        } else if (now - runner.started > std::chrono::duration<double>(runner.options.timeout_s)) {
            runner.timed_out = true;
            recomp::request_exit();
        }
        return;
    }
    if (!runner.finished) {
        if (rdram != nullptr) {
            runner.report = testgame::read_game_report(rdram);
            runner.finished = runner.report.finished();
        }
        if (!runner.finished &&
            now - runner.started > std::chrono::duration<double>(runner.options.timeout_s)) {
            runner.timed_out = true;
            recomp::request_exit();
            return;
        }
        if (!runner.finished) {
            return;
        }
        runner.frames_when_finished = testgame::read_results_word(rdram, TG_RES_FRAMES);
        const double measure_s = runner.options.measure_frames_s + runner.options.measure_idle_s;
        if (measure_s <= 0) {
            if (!runner.options.window && !runner.options.dev && runner.options.scenario.empty()) {
                recomp::request_exit();
            }
            return;
        }
        // Let the game settle into its loop (or its idle wait) before measuring.
        runner.measuring = true;
        runner.measure_began = now;
        runner.measure_until = now + std::chrono::milliseconds(500);
        return;
    }
    if (runner.options.window) {
        if (now - runner.started > std::chrono::duration<double>(runner.options.timeout_s)) {
            runner.timed_out = true;
            recomp::request_exit();
        } else if (!show_graphics_scenes(rdram)) {
            recomp::request_exit();
        }
        return;
    }
    if (!runner.options.scenario.empty() && !runner.measuring) {
        const uint32_t frames =
            testgame::read_results_word(rdram, TG_ROAD_ADDRESS - TG_RESULTS_ADDRESS + TG_ROAD_FINISHED);
        if (frames >= runner.options.scenario_frames) {
            write_ledger(testgame::model_road_ledger(rdram));
            if (!runner.options.memory_file.empty()) {
                write_memory(rdram);
            }
            recomp::request_exit();
        } else if (now - runner.started > std::chrono::duration<double>(runner.options.timeout_s)) {
            runner.timed_out = true;
            recomp::request_exit();
        }
        return;
    }
    if (runner.options.dev && !runner.measuring) {
        if (!testgame::dev_run_step(rdram)) {
            runner.dev_report = testgame::dev_run_report(rdram);
            recomp::request_exit();
        }
        return;
    }
    if (runner.measuring && now >= runner.measure_until) {
        // The waits below for the scene and for pictures give up after the timeout: the run then ends as
        // it did without them.
        const bool keeps =
            !runner.options.keep_folder.empty() &&
            now - runner.measure_began < std::chrono::duration<double>(runner.options.timeout_s);
        if (runner.measure_start.wall_ns == 0) {
            // Kept pictures must show the graphics scene: the half second may not have brought it.
            if (keeps && testgame::read_results_word(rdram, TG_RES_FRAMES) - runner.frames_when_finished <
                             kFramesBeforeShowing) {
                return;
            }
            runner.measure_start = testgame::take_cpu_snapshot();
            runner.keeping = true;
            runner.frames_at_start = testgame::read_results_word(rdram, TG_RES_FRAMES);
            if (!runner.options.keep_folder.empty()) {
                std::fprintf(stderr, "[velto-testgame] keeping presented pictures from game frame %u\n",
                             runner.frames_at_start);
            }
            runner.refreshes_at_start = runner.renderer.screen_refreshes.load();
            const double measure_s = runner.options.measure_frames_s + runner.options.measure_idle_s;
            runner.measure_until = now + std::chrono::microseconds(static_cast<int64_t>(measure_s * 1e6));
            return;
        }
        // The stretch goes on until enough pictures are kept over enough game frames: a loaded machine
        // presents fewer in its seconds than a test of them needs.
        if (keeps && (runner.kept_pictures.load() < kFewestKeptPictures ||
                      testgame::read_results_word(rdram, TG_RES_FRAMES) - runner.frames_at_start <
                          kFewestKeptGameFrames)) {
            return;
        }
        runner.keeping = false;
        if (!runner.options.keep_folder.empty()) {
            std::fprintf(stderr, "[velto-testgame] kept %u presented pictures over %u game frames\n",
                         runner.kept_pictures.load(),
                         testgame::read_results_word(rdram, TG_RES_FRAMES) - runner.frames_at_start);
        }
        const testgame::CpuSnapshot end = testgame::take_cpu_snapshot();
        runner.figures =
            format_figures(runner.measure_start, end,
                           testgame::read_results_word(rdram, TG_RES_FRAMES) - runner.frames_at_start,
                           runner.renderer.screen_refreshes.load() - runner.refreshes_at_start);
        runner.report = testgame::read_game_report(rdram);
        recomp::request_exit();
    }
}

// A whole decimal number in [low, high]; anything else (letters, a sign, nothing, out of range) is refused,
// so a mistyped option ends in the usage text instead of running something else.
bool parse_number(const char* text, uint32_t low, uint32_t high, uint32_t& out) {
    if (text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--image" && has_value) {
            options.image = argv[++i];
        } else if (arg == "--preemption" && has_value) {
            options.preemption = guestos::preemption_from_value(argv[++i]) ? 1 : 0;
        } else if (arg == "--input" && has_value && std::strcmp(argv[i + 1], "real") == 0) {
            options.real_input = true;
            i++;
        } else if (arg == "--two-players") {
            options.two_players = true;
        } else if (arg == "--analog-camera" && has_value) {
            options.analog_camera = std::atoi(argv[++i]);
            if (options.analog_camera < 1 || options.analog_camera > 10) {
                return false;
            }
        } else if (arg == "--layer-frames") {
            options.layer_frames = true;
        } else if (arg == "--layer-settings") {
            options.layer_settings = true;
        } else if (arg == "--map-check") {
            options.map_check = true;
        } else if (arg == "--app-folder" && has_value) {
            options.app_folder = argv[++i];
        } else if (arg == "--window") {
            options.window = true;
        } else if (arg == "--developer") {
            options.developer = true;
        } else if (arg == "--inspector") {
            options.inspector = true;
        } else if (arg == "--draw") {
            options.draw = true;
        } else if (arg == "--scene" && has_value) {
            if (!parse_number(argv[++i], 0, TG_CONFIG_SCENE_LAST, options.scene)) {
                std::fprintf(stderr, "--scene %s: not a scene number (0-%u)\n", argv[i],
                             TG_CONFIG_SCENE_LAST);
                return false;
            }
        } else if (arg == "--game-rate" && has_value) {
            // The game waits a whole number of retraces a frame: only rates dividing 60 exist.
            if (!parse_number(argv[++i], 1, 60, options.game_rate) || 60 % options.game_rate != 0) {
                std::fprintf(stderr, "--game-rate %s: not a rate that divides 60 frames a second\n", argv[i]);
                return false;
            }
        } else if (arg == "--refresh-rate" && has_value) {
            if (!parse_number(argv[++i], 10, 1000, options.refresh_rate)) {
                std::fprintf(stderr, "--refresh-rate %s: not a refresh rate (10-1000)\n", argv[i]);
                return false;
            }
        } else if (arg == "--msaa" && has_value) {
            const std::string samples = argv[++i];
            if (samples != "2" && samples != "4" && samples != "8") {
                std::fprintf(stderr, "--msaa %s: not a sample count (2, 4 or 8)\n", argv[i]);
                return false;
            }
            options.msaa_option = samples == "2" ? 1 : samples == "4" ? 2 : 3;
        } else if (arg == "--keep-presents" && has_value) {
            options.keep_folder = argv[++i];
        } else if (arg == "--hold" && has_value) {
            options.hold_file = argv[++i];
        } else if (arg == "--frame-query" && has_value) {
            options.frame_query = argv[++i];
        } else if (arg == "--live") {
            options.live = true;
        } else if (arg == "--game-layer") {
            options.game_layer = true;
        } else if (arg == "--dev") {
            options.dev = true;
            options.game_layer = true;
        } else if (arg == "--dev-hooks" && has_value && std::strcmp(argv[i + 1], "off") == 0) {
            options.dev_hooks = false;
            i++;
        } else if (arg == "--road-repeats" && has_value) {
            options.road_repeats = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--frontend") {
            options.frontend = true;
        } else if (arg == "--unwrapped") {
            options.unwrapped = true;
        } else if (arg == "--scenario" && has_value) {
            options.scenario = argv[++i];
            options.game_layer = true;
        } else if (arg == "--frames" && has_value) {
            options.scenario_frames = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--seed" && has_value) {
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--ledger" && has_value) {
            options.ledger_file = argv[++i];
        } else if (arg == "--memory" && has_value) {
            options.memory_file = argv[++i];
        } else if (arg == "--timeout" && has_value) {
            options.timeout_s = std::atof(argv[++i]);
        } else if (arg == "--measure-frames" && has_value) {
            options.measure_frames_s = std::atof(argv[++i]);
        } else if (arg == "--measure-idle" && has_value) {
            options.measure_idle_s = std::atof(argv[++i]);
        } else {
            return false;
        }
    }
    const bool measuring = options.measure_frames_s > 0 || options.measure_idle_s > 0;
    if (options.unwrapped) {
        options.game_layer = false; // the image without the diagnostics' host functions: no game layer either
    }
    uint32_t road = 0;
    if (options.scenario == "garbage") {
        // Needs no image: the game does not run, and there is no console memory to write.
        return !options.window && !options.dev && !measuring && options.memory_file.empty();
    }
    return !options.image.empty() && !(options.measure_frames_s > 0 && options.measure_idle_s > 0) &&
           !(options.window && measuring) && !(options.window && options.draw) &&
           (options.hold_file.empty() || options.window) &&
           (options.frame_query.empty() || !options.hold_file.empty()) &&
           options.scene <= TG_CONFIG_SCENE_LAST && (!options.developer || options.window || options.draw) &&
           (!options.inspector || options.developer) &&
           (options.refresh_rate == 0 || options.window || options.draw) &&
           (options.msaa_option == 0 || options.window || options.draw) &&
           (options.keep_folder.empty() || (options.draw && options.measure_frames_s > 0)) &&
           (!options.dev || options.real_input || measuring) && !(options.dev && options.window) &&
           (options.dev_hooks || (options.dev && measuring)) &&
           ((options.analog_camera == 0 && !options.map_check) || options.game_layer) &&
           !(options.unwrapped && (options.dev || options.analog_camera != 0 || options.map_check)) &&
           options.road_repeats >= 1 &&
           (options.memory_file.empty() || (!options.scenario.empty() && !measuring)) &&
           (!options.frontend || (options.scenario.empty() && !options.ledger_file.empty() && !options.dev &&
                                  !options.window && !measuring)) &&
           (options.scenario.empty() ||
            (testgame::road_scenario_variant(options.scenario, road) && options.scenario_frames >= 1 &&
             !options.dev && !options.window &&
             (measuring ? options.measure_frames_s > 0 && options.ledger_file.empty()
                        : !options.ledger_file.empty())));
}

} // namespace

int main(int argc, char** argv) {
    if (!parse_options(argc, argv, runner.options)) {
        std::fprintf(
            stderr,
            "usage: %s --image FILE [--preemption on|off] [--live] [--game-layer [--analog-camera 1..10] "
            "[--map-check]]\n"
            "          [--input real [--two-players]] [--layer-frames [--layer-settings]]\n"
            "          [--dev [--dev-hooks off]]\n"
            "          [--timeout SECONDS] [--app-folder DIR]\n"
            "          [--window [--scene 0-8] [--hold FILE [--frame-query FILE]] | --draw [--scene 0-8]] "
            "[--game-rate N]\n"
            "          [--refresh-rate N] [--msaa 2|4|8] [--keep-presents DIR (with --draw and "
            "--measure-frames)]\n"
            "          [--developer [--inspector]]\n"
            "          [--measure-frames SECONDS | --measure-idle SECONDS]\n"
            "          [--scenario model|backpack|sway|enable|demo|tree|backpack+sway... [--frames N] "
            "--ledger "
            "FILE [--memory FILE]]\n"
            "          [--scenario NAME --measure-frames SECONDS [--road-repeats N]] [--unwrapped]\n"
            "          [--frontend --ledger FILE]\n"
            "   or: %s --scenario garbage [--seed SEED]\n",
            argv[0], argv[0]);
        return 3;
    }
    if (runner.options.scenario == "garbage") {
        return testgame::run_garbage_scenario(runner.options.seed, 20000);
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // lines reach the reader even if the runtime ends the process
    testgame::set_host_log(&runner.log);
    if (runner.options.live) {
        std::string error;
        if (!testgame::prepare_live_code(TESTGAME_ELF, TESTGAME_REPLACEMENTS, TESTGAME_FIXED, error)) {
            std::printf("live code: %s\n", error.c_str());
            return 1;
        }
    }
    testgame::register_test_game(on_game_boot, runner.options.live,
                                 runner.options.game_layer  ? testgame::Registration::GameLayer
                                 : runner.options.unwrapped ? testgame::Registration::Unwrapped
                                                            : testgame::Registration::Own);
    if (runner.options.game_layer) {
        // The diagnostics' host functions and hooks, under the names the hook plan gives them, as velto
        // registers them.
        velto_diag::register_host_functions(velto::set_game_hook, velto::translated_function_at);
    }
    if (!runner.options.app_folder.empty()) {
        testgame::enable_test_game_mods(runner.options.app_folder);
    }
    if (runner.options.dev) {
        testgame::start_dev_run(runner.options.dev_hooks);
    }
    if (runner.options.two_players) {
        velto_dev_cheats::Settings settings;
        settings.two_players = true;
        settings.cheats[0].enabled = true; // fly on up
        velto_dev_cheats::set_settings(settings);
        velto_dev_cheats::set_unlocked(true);
    }
    if (runner.options.map_check) {
        testgame::check_map_at_segment_loads();
    }
    if (runner.options.layer_settings) {
        velto_widescreen::set_aspect_mode(1);
        velto_widescreen::set_window_size(1920, 1080);
        velto_object_distance::set_level(2);
        velto_distant_detail::set_enabled(true);
    }
    if (runner.options.analog_camera != 0) {
        velto_analog_camera::set_enabled(true);
        velto_analog_camera::set_sensitivity(runner.options.analog_camera);
    }

    const int selected = testgame::select_image(runner.options.image);
    std::printf("select_rom: %d\n", selected);
    if (selected != 0) {
        std::fflush(stdout);
        return 2;
    }

    guestos::set_preemption_enabled(runner.options.preemption < 0 ? guestos::preemption_from_environment()
                                                                  : runner.options.preemption == 1);

    SDL_Window* sdl_window = nullptr;
    if (runner.options.window) {
        std::string error;
        sdl_window = testgame::open_game_window(640, 480, runner.window, error);
        if (sdl_window == nullptr) {
            std::printf("window: %s\n", error.c_str());
            return 1;
        }
    }
    guestos::renderer::RendererCallbacks renderer_callbacks;
    renderer_callbacks.create_render_context = create_renderer;
    guestos::AudioCallbacks audio;
    audio.submit_samples = testgame::audio_submit_samples;
    audio.buffered_frames = testgame::audio_buffered_frames;
    audio.set_sample_rate = testgame::audio_set_sample_rate;
    guestos::InputCallbacks input;
    input.poll = testgame::scripted_poll;
    input.read_pad = testgame::scripted_read_pad;
    input.rumble = testgame::scripted_rumble;
    input.port_device_info = testgame::scripted_port_device_info;
    if (runner.options.real_input) {
        std::string error;
        if (!testgame::start_real_input(error, runner.options.two_players)) {
            std::printf("real input: %s\n", error.c_str());
            return 1;
        }
        input = testgame::real_input_callbacks();
        if (runner.options.frontend) {
            testgame::use_queued_pad_rows(); // nobody at the controller: nothing queued, a neutral pad
        }
    }
    guestos::GfxCallbacks gfx;
    gfx.update_host = update_host;
    guestos::EventCallbacks events;
    events.vi_callback = count_retrace;
    // A runtime error may end the process: show how far the game got first.
    auto on_error = [](const std::string& text) {
        std::printf("runtime error: %s\n", text.c_str());
        if (uint8_t* rdram = runner.rdram.load()) {
            std::fputs(testgame::format_game_report(testgame::read_game_report(rdram)).c_str(), stdout);
        }
    };

    recomp::start_runtime("0.1.8", runner.window, testgame::lookup_microcode, renderer_callbacks, audio,
                          input, gfx, events, on_error, nullptr);

    if (sdl_window != nullptr) {
        SDL_DestroyWindow(sdl_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    std::fputs(testgame::format_game_report(runner.report).c_str(), stdout);
    for (const std::string& line : runner.log.lines()) {
        std::printf("host: %s\n", line.c_str());
    }
    std::printf("renderer: tasks %u, screen refreshes %u, placeholder frames %u\n",
                runner.renderer.tasks.load(), runner.renderer.screen_refreshes.load(),
                runner.renderer.placeholder_frames.load());
    std::fputs(runner.figures.c_str(), stdout);
    const bool dev_script = runner.options.dev && runner.measure_start.wall_ns == 0;
    std::fputs(runner.dev_report.c_str(), stdout);
    if (runner.timed_out) {
        std::printf("timed out after %.0f s waiting for the game to finish its scenes\n",
                    runner.options.timeout_s);
    }
    std::fflush(stdout);
    if (runner.options.frontend) {
        return runner.finished && !runner.timed_out ? 0 : 1;
    }
    const bool all_pass = runner.finished && runner.report.passed() == runner.report.scenes.size() &&
                          (!dev_script || testgame::dev_run_passed()) &&
                          (runner.options.scenario.empty() || !runner.timed_out);
    return all_pass ? 0 : 1;
}
