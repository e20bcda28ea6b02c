// Frame cost of the launcher after its intro, drawn through the rhi on lavapipe (CPU time of the pump:
// the launcher's update with its looping pictures moving, layout, and the render recorded into a
// command list), against the same tree's unchanged frame (pictures still, nothing to update) through
// the same path in the same run.
// Run: build-release/bench/menus/bench_menus_launcher (Release build).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "game/theme/launcher_look.h"
#include "game/theme/theme.h"
#include "menus/launcher.h"
#include "menus/window/program_menus_setup.h"
#include "offscreen_target.h"
#include "ui/render/ui_renderer.h"

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr double kFrameMs = 1000.0 / 60.0;

struct Scene {
    bench::OffscreenTarget frame_target{kWidth, kHeight};

    Scene() {
        const std::filesystem::path app =
            std::filesystem::temp_directory_path() / ("velto-bench-menus-" + std::to_string(getpid()));
        std::filesystem::create_directories(app);
        menus_window::install_program_menus(app, nullptr);
        recompui::get_render_init_hook()(frame_target.api.get(), frame_target.device.get());
        frame();
        // Past the intro: one skip jumps it to 10 s; the pictures keep looping from there.
        SDL_Event skip{};
        skip.type = SDL_KEYDOWN;
        skip.key.keysym.scancode = SDL_SCANCODE_SPACE;
        launcher_look::skip_intro_event_watch(nullptr, &skip);
        for (int i = 0; i < 30; ++i) {
            menus_window::advance_clock(kFrameMs);
            frame();
        }
        std::filesystem::remove_all(app);
    }
    void record() {
        frame_target.begin();
        recompui::get_render_draw_hook()(frame_target.list.get(), frame_target.framebuffer.get());
        frame_target.end();
    }
    void submit() { frame_target.submit(); }
    void frame() {
        record();
        submit();
    }
};

Scene& scene() {
    static Scene* s = new Scene(); // lives to the end: the engine and device go with the process
    return *s;
}

void BM_LauncherFrameAfterIntro(benchmark::State& state) {
    Scene& s = scene();
    recompui::set_launcher_update_callback([](recompui::LauncherMenu* l) { animate_launcher_screen(l); });
    for (auto _ : state) {
        menus_window::advance_clock(kFrameMs);
        s.record();
        state.PauseTiming();
        s.submit();
        state.ResumeTiming();
    }
    state.counters["intro_done"] = launcher_look::intro_state().finished ? 1 : 0;
}
BENCHMARK(BM_LauncherFrameAfterIntro)->Unit(benchmark::kMicrosecond);

// The same tree with nothing moving: no launcher animation and a still clock.
void BM_Reference_LauncherUnchangedFrame(benchmark::State& state) {
    Scene& s = scene();
    recompui::set_launcher_update_callback([](recompui::LauncherMenu*) {});
    s.frame();
    s.frame();
    for (auto _ : state) {
        s.record();
        state.PauseTiming();
        s.submit();
        state.ResumeTiming();
    }
    recompui::set_launcher_update_callback([](recompui::LauncherMenu* l) { animate_launcher_screen(l); });
}
BENCHMARK(BM_Reference_LauncherUnchangedFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
