// Frame cost of the launcher after its intro, drawn through the rhi on lavapipe (CPU time of the pump:
// the launcher's update with its looping pictures moving, layout, and the render recorded into a
// command list), against the same tree's unchanged frame (pictures still, nothing to update) through
// the same path in the same run. Rounds alternate between the two; each round's figure is the median
// of its frames, and the result the median over rounds. Submitting the frame and waiting for the
// device are outside the measured time. Allocations (operator new) in the measured part of the
// animated frames are counted too.
//
// Frames start on a 60 Hz tick, as the program's frames do behind a presenting swap chain: each frame
// is recorded at its tick, then drawn and waited for, and the thread sleeps to the next tick. How long
// a processor has slept before a frame changes that frame's cost a great deal on this machine (a
// recording after 10 ms asleep costs several times one after 2.6 ms, with no device at all), so frames
// drawn back to back would charge the animated frame for lavapipe's longer drawing, not for its own
// work. That back-to-back split, the same rounds recorded with nothing drawn, and those rounds again
// with each frame followed by a sleep as long as its kind's drawing took (which shows the effect
// without a device) are printed after the figure, apart from it.
// Run: xvfb-run -a build-release/bench/menus/bench_menus_launcher [rounds] [frames per round]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "game/theme/launcher_look.h"
#include "game/theme/theme.h"
#include "menus/launcher.h"
#include "menus/window/program_menus_setup.h"
#include "offscreen_target.h"
#include "ui/engine/geometry.h"
#include "ui/render/ui_renderer.h"

namespace {

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr double kFrameMs = 1000.0 / 60.0;
constexpr double kLimitUs = 500.0;
constexpr double kLimitRatio = 2.0;

double wall_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The display's tick: sleeps to the next multiple of the frame period after the previous one, skipping
// the ticks a late frame missed.
class FrameTicks {
public:
    FrameTicks() { clock_gettime(CLOCK_MONOTONIC, &next_); }
    void wait() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        do {
            advance();
        } while (before(next_, now));
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next_, nullptr);
    }

private:
    static constexpr long kPeriodNs = 1'000'000'000L / 60;
    static bool before(const timespec& a, const timespec& b) {
        return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
    }
    void advance() {
        next_.tv_nsec += kPeriodNs;
        if (next_.tv_nsec >= 1'000'000'000L) {
            next_.tv_nsec -= 1'000'000'000L;
            ++next_.tv_sec;
        }
    }
    timespec next_{};
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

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
    // The measured part: the pump recording one frame. Returns its CPU time in microseconds.
    double record() {
        frame_target.begin();
        const long allocated = bench::allocations();
        const double start = thread_cpu_us();
        recompui::get_render_draw_hook()(frame_target.list.get(), frame_target.framebuffer.get());
        const double spent = thread_cpu_us() - start;
        last_allocations = bench::allocations() - allocated;
        frame_target.end();
        return spent;
    }
    long last_allocations = 0;
    // Off for the recording-only rounds: the frames are recorded and never drawn; the thread sleeps
    // instead for `idle_us[kind]` when that is set.
    bool draw = true;
    enum Kind { Animated, Unchanged };
    Kind kind = Animated;
    double idle_us[2] = {};
    // How long submitting and waiting for each kind of frame took, over the drawn frames not on a tick.
    std::vector<double> drawing_us[2];
    // On for the figure: each measured frame starts at the next tick.
    bool paced = true;
    FrameTicks ticks;
    void submit() {
        if (!draw) {
            if (idle_us[kind] > 0)
                usleep(useconds_t(idle_us[kind]));
            return;
        }
        const double start = wall_us();
        frame_target.submit();
        if (!paced)
            drawing_us[kind].push_back(wall_us() - start);
    }
    void wait_for_tick() {
        if (paced)
            ticks.wait();
    }
    void frame() {
        record();
        submit();
    }
};

// Geometry builds and allocations over the animated frames.
uint64_t rebuilds = 0;
long animated_allocations = 0;

// The launcher moving: the clock a frame on, its pictures animated.
double animated_round(Scene& s, int frames) {
    recompui::set_launcher_update_callback([](recompui::LauncherMenu* l) { animate_launcher_screen(l); });
    s.kind = Scene::Animated;
    menus_window::advance_clock(kFrameMs);
    s.frame();
    std::vector<double> times;
    const uint64_t generation = Rml::GetGeometryGeneration();
    for (int i = 0; i < frames; ++i) {
        menus_window::advance_clock(kFrameMs);
        s.wait_for_tick();
        times.push_back(s.record());
        animated_allocations += s.last_allocations;
        s.submit();
    }
    rebuilds += Rml::GetGeometryGeneration() - generation;
    return median(times);
}

// The same tree with nothing moving: no launcher animation and a still clock.
double unchanged_round(Scene& s, int frames) {
    recompui::set_launcher_update_callback([](recompui::LauncherMenu*) {});
    s.kind = Scene::Unchanged;
    s.frame();
    s.frame();
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        s.wait_for_tick();
        times.push_back(s.record());
        s.submit();
    }
    return median(times);
}

struct Split {
    double animated, unchanged, ratio;
};

Split measure(Scene& scene, int rounds, int frames) {
    std::vector<double> animated, unchanged, ratios;
    for (int r = 0; r < rounds; ++r) {
        animated.push_back(animated_round(scene, frames));
        unchanged.push_back(unchanged_round(scene, frames));
        ratios.push_back(animated.back() / unchanged.back());
    }
    return {median(animated), median(unchanged), median(ratios)};
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 120;
    static Scene* scene = new Scene(); // lives to the end: the engine and device go with the process
    if (!launcher_look::intro_state().finished) {
        std::fprintf(stderr, "the launcher's intro did not finish\n");
        return 1;
    }
    const Split paced = measure(*scene, rounds, frames);
    const long counted_allocations = animated_allocations;
    const uint64_t counted_rebuilds = rebuilds;
    scene->paced = false;
    const Split back_to_back = measure(*scene, rounds, frames);
    scene->draw = false;
    const Split recorded = measure(*scene, rounds, frames);
    // Nothing drawn again, but each frame followed by a sleep as long as its kind's drawing took.
    for (int kind : {Scene::Animated, Scene::Unchanged})
        scene->idle_us[kind] = median(scene->drawing_us[kind]);
    const Split slept = measure(*scene, rounds, frames);
    double load[3] = {};
    getloadavg(load, 3);
    const double a = paced.animated, ratio = paced.ratio;
    std::printf(
        "launcher frame after the intro (CPU, frames on a 60 Hz tick, median of %d rounds x %d frames): "
        "%.1f us, limit %.0f us: %s\n",
        rounds, frames, a, kLimitUs, a <= kLimitUs ? "met" : "MISSED");
    std::printf("the same tree's unchanged frame:                                     %.1f us\n",
                paced.unchanged);
    std::printf("ratio (median of per-round ratios) %.2f, limit %.2f: %s\n", ratio, kLimitRatio,
                ratio <= kLimitRatio ? "met" : "MISSED");
    std::printf("geometry builds per animated frame %.2f\n",
                double(counted_rebuilds) / double(rounds * frames));
    std::printf("allocations per animated frame %.2f\n",
                double(counted_allocations) / double(rounds * frames));
    std::printf("not the figure: drawn back to back: animated %.1f us, unchanged %.1f us, ratio %.2f\n",
                back_to_back.animated, back_to_back.unchanged, back_to_back.ratio);
    std::printf("not the figure: recorded back to back, nothing drawn: animated %.1f us, unchanged %.1f us, "
                "ratio %.2f\n",
                recorded.animated, recorded.unchanged, recorded.ratio);
    std::printf("not the figure: nothing drawn, each frame followed by a sleep as long as its kind's drawing "
                "(%.0f us, %.0f us): animated %.1f us, unchanged %.1f us, ratio %.2f\n",
                scene->idle_us[Scene::Animated], scene->idle_us[Scene::Unchanged], slept.animated,
                slept.unchanged, slept.ratio);
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return a <= kLimitUs && ratio <= kLimitRatio ? 0 : 2;
}
