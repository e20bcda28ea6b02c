// Start to the first presented launcher frame on lavapipe, against a bare start in the same run: an
// SDL window, the Vulkan device, the swap chain and one cleared frame presented. Each start is a fresh
// process (this program run again with "bare" or "launcher"), alternating, so both pay the same process
// and driver loading; the figures are medians.
// Run under an X server: xvfb-run -a build-release/bench/menus/bench_menus_launcher_start [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "menus/window/menus_window.h"
#include "menus/window/program_menus_setup.h"
#include "platform/display_connection.h"
#include "ui/render/ui_renderer.h"

namespace {

using Clock = std::chrono::steady_clock;

// One start in this process; prints the milliseconds to the first present, or fails.
int start_once(bool launcher) {
    const Clock::time_point begin = Clock::now();
    if (platform::init_sdl_subsystems(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    const std::filesystem::path app =
        std::filesystem::temp_directory_path() / ("velto-start-" + std::to_string(getpid()));
    menus_window::MenusWindow window;
    std::string error;
    if (!window.open(1280, 720, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (launcher) {
        std::filesystem::create_directories(app);
        menus_window::install_program_menus(app, window.window());
        recompui::get_render_init_hook()(window.api(), window.device());
    }
    const bool presented = window.present(launcher);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    if (launcher) {
        recompui::get_render_end_hook()();
        std::filesystem::remove_all(app);
    }
    window.close();
    SDL_Quit();
    if (!presented) {
        std::fprintf(stderr, "the first frame was not presented\n");
        return 1;
    }
    std::printf("%.3f\n", ms);
    return 0;
}

double run_child(const char* self, const char* mode) {
    const std::string command = std::string(self) + " " + mode + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    double ms = -1;
    if (pipe != nullptr) {
        if (std::fscanf(pipe, "%lf", &ms) != 1) {
            ms = -1;
        }
        pclose(pipe);
    }
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    if (argc > 1 && std::string(argv[1]) == "bare") {
        return start_once(false);
    }
    if (argc > 1 && std::string(argv[1]) == "launcher") {
        return start_once(true);
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<double> bare, launcher;
    run_child(argv[0], "bare"); // warm the page cache for both
    run_child(argv[0], "launcher");
    for (int i = 0; i < rounds; ++i) {
        bare.push_back(run_child(argv[0], "bare"));
        launcher.push_back(run_child(argv[0], "launcher"));
        if (bare.back() < 0 || launcher.back() < 0) {
            std::fprintf(stderr, "a start failed (round %d)\n", i);
            return 1;
        }
    }
    const double b = median(bare), l = median(launcher);
    std::printf("bare window, device, swap chain, first cleared present: median %.1f ms\n", b);
    std::printf("start to first launcher frame:                          median %.1f ms\n", l);
    std::printf("ratio %.2f (limit 2.00), %d rounds\n", l / b, rounds);
    return l <= 2 * b ? 0 : 2;
}
