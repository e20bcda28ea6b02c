// CPU per frame of the whole frame road for the test game's scenes, headless on lavapipe: the renderer
// application with the drawing task interpreter takes each scene as the game sends it (display-list
// interpreter, full sync, framebuffer renderer, read-back into console memory) and presents the frame
// through its present thread onto the offscreen swap chain. The figure is the process's CPU time (every
// thread, lavapipe's rasterising threads included) divided by the frames.
//
// Reference measured in the same run: the same tasks through an interpreter that records and finishes
// each workload but draws nothing (no device), so the difference is what drawing and presenting cost.
//
// Internal resolution: the road again at 4x, against 1x in the same run. Scale should cost the GPU, not
// the CPU (target: our threads' CPU per frame at 4x at most 1.1x that at 1x). On lavapipe the GPU is the
// machine's cores, so beside the process's CPU the figure counts only the renderer's own threads (the one
// sending the tasks and the "RO64 ..." threads, from their schedstat run times), not the driver's, and
// prints each thread's share at both scales.
// The runtime alone (the test game playing frames with no renderer) is `bench_testgame`'s figure.
//
// Run: build-release/bench/renderer/state_hub/bench_frame_road [FRAMES] [ROUNDS]   (default 300 frames per
// scene, 5 rounds of each scale)
#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <xxhash.h>

#include "best_of_rounds.h"
#include "renderer/display_list/gbi.h"
#include "renderer/front/application.h"
#include "renderer/state_hub/rendering_task_interpreter.h"
#include "testgame/gfx_scene.h"
#include "testgame/gfx_scene_2d.h"
#include "testgame/gfx_scene_lit.h"

using namespace RO64;

namespace {

constexpr uint32_t kMemory = 4u << 20;
constexpr uint32_t kScene = 0x100000;

double processSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU seconds of the calling thread ("caller") and the renderer's own named threads, without the
// driver's, by thread name (threads of one name summed).
std::map<std::string, double> rendererThreadTimes() {
    std::map<std::string, double> times;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return times;
    }
    const std::string self = std::to_string(gettid());
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        std::string name;
        std::getline(std::ifstream(folder + "/comm"), name);
        if (entry->d_name != self && name.rfind("RO64 ", 0) != 0) {
            continue;
        }
        unsigned long long runNanoseconds = 0;
        std::ifstream(folder + "/schedstat") >> runNanoseconds;
        times[entry->d_name == self ? std::string("caller") : name] += double(runNanoseconds) * 1e-9;
    }
    closedir(tasks);
    return times;
}

double total(const std::map<std::string, double>& times) {
    double sum = 0.0;
    for (const auto& [name, seconds] : times) {
        sum += seconds;
    }
    return sum;
}

// Per thread name, the seconds per frame between two readings.
std::map<std::string, double> perFrame(const std::map<std::string, double>& before,
                                       const std::map<std::string, double>& after, uint32_t frames) {
    std::map<std::string, double> spent;
    for (const auto& [name, seconds] : after) {
        const auto it = before.find(name);
        spent[name] = (seconds - (it != before.end() ? it->second : 0.0)) / frames;
    }
    return spent;
}

struct Scene {
    const char* name;
    std::function<void(uint32_t*, uint32_t)> build;
    uint32_t list, text, data;
    uint32_t family;
};

struct Console {
    std::vector<uint32_t> words = std::vector<uint32_t>(kMemory / 4, 0);
    uint32_t miInterrupt = 0;
    std::array<uint32_t, 14> vi{};

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    ConsoleBindings bindings() {
        ConsoleBindings b;
        b.rdram = bytes();
        b.rdramSize = kMemory;
        b.miInterrupt = &miInterrupt;
        for (size_t i = 0; i < vi.size(); i++) {
            b.viRegisters[i] = &vi[i];
        }
        return b;
    }
    void build(const Scene& scene) {
        std::fill(words.begin(), words.end(), 0);
        scene.build(words.data() + kScene / 4, kScene);
        std::fill(words.begin() + TG_SCENE_DEPTH_IMAGE / 4,
                  words.begin() + (TG_SCENE_DEPTH_IMAGE + 320 * 240 * 2) / 4, 0xFFFCFFFCu);
        // A 320 x 240 RGBA16 picture of the scene's colour image.
        vi = {};
        vi[0] = 0x3012;
        vi[1] = TG_SCENE_COLOR_IMAGE + 640;
        vi[2] = 320;
        vi[9] = 0x006C02EC;
        vi[10] = 0x002501FF;
        vi[12] = 0x200;
        vi[13] = 0x400;
    }
};

void registerMicrocode(RenderingTaskInterpreter& interpreter, Console& console, const Scene& scene) {
    const uint8_t* text = console.bytes() + kScene + scene.text * 4;
    const uint8_t* data = console.bytes() + kScene + scene.data * 4;
    interpreter.interpreter().microcodeDatabase().addMicrocode(
        {scene.name, scene.family, {}, 0},
        {TG_SCENE_UCODE_TEXT_BYTES, XXH3_64bits(text, TG_SCENE_UCODE_TEXT_BYTES)},
        {TG_SCENE_UCODE_DATA_BYTES, XXH3_64bits(data, TG_SCENE_UCODE_DATA_BYTES)});
}

// One graphics task per frame, as the game sends it; the VI's burst register alternates so every frame
// is presented, as a double-buffered game's origin flips would.
double runFrames(RenderingTaskInterpreter& interpreter, Console& console, const Scene& scene,
                 Application* application, uint32_t frames, bool present = true) {
    const double start = processSeconds();
    for (uint32_t f = 0; f < frames; f++) {
        interpreter.setupMicrocode(kScene + scene.text * 4, kScene + scene.data * 4);
        if (application != nullptr) {
            application->processDisplayLists(console.bytes(), kScene + scene.list * 4, 0, true);
            if (present) {
                console.vi[5] = f & 1;
                application->updateScreen();
            }
        } else {
            interpreter.processDisplayList(kScene + scene.list * 4,
                                           console.bytes() + kScene + scene.list * 4);
        }
    }
    if (application != nullptr) {
        application->getPresentQueue()->waitForPresentId(application->lastPresentId());
    }
    return (processSeconds() - start) / frames;
}

} // namespace

int main(int argc, char** argv) {
    const uint32_t frames = argc > 1 ? uint32_t(std::atoi(argv[1])) : 300;
    const uint32_t rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const Scene scenes[] = {
        {"3d", [](uint32_t* w, uint32_t a) { tg_gfx_scene_build_family(w, a, 0); }, TG_SCENE_LIST,
         TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, GBIF3DEX2},
        {"lit", tg_gfx_scene_lit_build, TG_LIT_LIST, TG_LIT_UCODE_TEXT, TG_LIT_UCODE_DATA, GBIF3DEX2},
        {"2d", tg_gfx_scene_2d_build, TG_2D_LIST, TG_2D_UCODE_TEXT, TG_2D_UCODE_DATA, GBIS2DEX2},
    };
    for (const Scene& scene : scenes) {
        Console console;
        console.build(scene);

        // Reference: recorded and finished, nothing drawn.
        InterruptRaiser raiser(&console.miInterrupt, nullptr);
        RenderingTaskInterpreter recorder(InterpreterBindings{console.bytes(), kMemory, &raiser});
        registerMicrocode(recorder, console, scene);
        runFrames(recorder, console, scene, nullptr, 10);
        const double recordOnly = runFrames(recorder, console, scene, nullptr, frames);

        // Both scales in alternating rounds, a fresh application each: the threads' CPU per frame swings
        // with the neighbours' load from one run to the next, and alternation lets both scales meet alike.
        std::vector<double> ours[2];
        std::vector<std::map<std::string, double>> threads[2];
        for (uint32_t round = 0; round < rounds; round++) {
            for (uint32_t scale : {1u, 4u}) {
                ApplicationSettings settings;
                settings.useConfigurationFile = false;
                settings.useDefaultDataPath = false;
                settings.headless = true;
                settings.headlessWidth = 640;
                settings.headlessHeight = 480;
                settings.interpreterFactory = makeRenderingTaskInterpreter;
                Application application(console.bindings(), settings);
                if (application.setup() != Application::SetupResult::Success) {
                    std::fprintf(stderr, "the renderer application could not be set up\n");
                    return 1;
                }
                application.userConfig.resolution = UserConfiguration::Resolution::Manual;
                application.userConfig.resolutionMultiplier = scale;
                application.updateUserConfig(false);
                auto* interpreter = dynamic_cast<RenderingTaskInterpreter*>(application.getTaskInterpreter());
                registerMicrocode(*interpreter, console, scene);
                runFrames(*interpreter, console, scene, &application, 10);
                const uint64_t presentedBefore = application.lastPresentId();
                const std::map<std::string, double> oursBefore = rendererThreadTimes();
                const double road = runFrames(*interpreter, console, scene, &application, frames);
                threads[scale == 4].push_back(perFrame(oursBefore, rendererThreadTimes(), frames));
                ours[scale == 4].push_back(total(threads[scale == 4].back()));
                const uint64_t presents = application.lastPresentId() - presentedBefore;
                const SyncReport& sync = interpreter->lastSync();
                if (round == 0 && scale == 1) {
                    const double drawOnly =
                        runFrames(*interpreter, console, scene, &application, frames, false);
                    std::printf("scene %-3s: frame road %.3f ms CPU per frame (%u draw calls, %u pairs, %llu "
                                "presents); drawn but not presented %.3f ms; recorded only %.3f ms (%llu "
                                "syncs)\n",
                                scene.name, road * 1e3, sync.drawCalls, sync.pairsRendered,
                                static_cast<unsigned long long>(presents), drawOnly * 1e3, recordOnly * 1e3,
                                static_cast<unsigned long long>(recorder.syncs()));
                } else if (round == 0) {
                    std::printf("scene %-3s: at 4x the frame road %.3f ms CPU per frame (%llu presents)\n",
                                scene.name, road * 1e3, static_cast<unsigned long long>(presents));
                }
                application.end();
            }
        }
        const double best1 = bench::best_of(ours[0]);
        const double best4 = bench::best_of(ours[1]);
        std::printf("scene %-3s: renderer threads %.3f ms per frame at 1x, %.3f ms at 4x: %.2fx (target <= "
                    "1.1x, best of %u rounds; medians %.3f and %.3f ms, %.2fx)\n",
                    scene.name, best1 * 1e3, best4 * 1e3, best4 / best1, rounds,
                    bench::median_of(ours[0]) * 1e3, bench::median_of(ours[1]) * 1e3,
                    bench::median_of(ours[1]) / bench::median_of(ours[0]));
        // Where the difference lies: each thread's share in the best round of each scale.
        const auto bestRound = [](const std::vector<double>& times) {
            return size_t(std::min_element(times.begin(), times.end()) - times.begin());
        };
        const auto& at1x = threads[0][bestRound(ours[0])];
        for (const auto& [name, seconds] : threads[1][bestRound(ours[1])]) {
            const auto it = at1x.find(name);
            const double at1 = it != at1x.end() ? it->second : 0.0;
            std::printf("    %-22s %.3f ms at 1x, %.3f ms at 4x\n", name.c_str(), at1 * 1e3, seconds * 1e3);
        }
    }
    return 0;
}
