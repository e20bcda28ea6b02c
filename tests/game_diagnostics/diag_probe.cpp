// A small program around the process's diagnostics, for the tests that need a process of their own
// (switches are read once per process, the report thread and exit handlers belong to it).
//
//   diag_probe switches         prints every switch, the interval, the override and the thread state
//   diag_probe frame-ticks N    calls the per-frame tick N times, 1 ms apart
//   diag_probe exit-in MICROS   reports from four threads (and samples bones from a fifth with the feather
//                               report on) and exits mid-way
//   diag_probe bones N          hands the feather report N bone samples
//   diag_probe file NAME        writes one line to the diagnostic file NAME and prints where
//   diag_probe poll             runs the input poll's diagnostics on four controllers and prints them
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/diagnostics/diag_folder.h"
#include "game/diagnostics/diagnostics.h"
#include "game/diagnostics/feather_sample.h"

namespace {

using velto_diag::Switch;

int print_switches() {
    velto_diag::init_diagnostics();
    velto_diag::Board& board = velto_diag::process_board();
    for (size_t i = 0; i < velto_diag::kSwitchCount; i++) {
        const auto which = static_cast<Switch>(i);
        std::printf("%s=%d\n", velto_diag::switch_name(which), board.is_on(which) ? 1 : 0);
    }
    float x = 0, y = 0;
    const bool override = board.stick_override(x, y);
    std::printf("interval=%d\noverride=%d,%g,%g\nfeather_chain=%d\nthread=%d\n", board.interval_ms(),
                override ? 1 : 0, static_cast<double>(x), static_cast<double>(y),
                board.feather_chain() ? 1 : 0, board.report_thread_running() ? 1 : 0);
    std::fflush(stdout);
    return 0;
}

int frame_ticks(int count) {
    for (int i = 0; i < count; i++) {
        velto_diag::diag_count_host_gfx();
        velto_diag::diag_frame_tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("gfx_tick=%llu\n", static_cast<unsigned long long>(velto_diag::diag_gfx_tick()));
    return 0;
}

// Bone samples as the game's pose routine would hand them (`calls` of them, or for ever when negative):
// bone 107 turns half a turn each call, so each call writes a feather row until the report's bound.
void sample_bones(long calls) {
    // Kept for the process: a sampling thread may outlive main.
    static auto* memory = new std::vector<uint8_t>(16u << 20);
    auto word = [](uint32_t address, uint32_t value) {
        std::memcpy(memory->data() + (address & 0x1FFFFFFF), &value, 4);
    };
    constexpr uint32_t kList = 0x80100000, kSkeleton = 0x80100100, kBase = 0x80200000;
    word(kList, kBase);
    word(kSkeleton + 4, 1u << 16);
    word(kSkeleton + 0x14, 107u << 16);
    for (long i = 0; calls < 0 || i < calls; i++) {
        word(kBase + 40 * 107 + 0x08, (i & 1) != 0 ? 0x3F800000u : 0);
        word(kBase + 40 * 107 + 0x0C, (i & 1) != 0 ? 0 : 0x3F800000u);
        velto_diag::diag_feather_write_bone_samples(memory->data(), kList, kSkeleton);
    }
}

// Exits while other threads are in the middle of reports; the exit must neither crash nor hang.
int exit_in(long micros) {
    velto_diag::init_diagnostics();
    std::vector<std::thread> reporters;
    for (int i = 0; i < 4; i++) {
        reporters.emplace_back([i] {
            for (;;) {
                velto_diag::diag_note_syscall_enter(700u + static_cast<uint32_t>(i), 1);
                velto_diag::diag_report("t");
                velto_diag::diag_note_syscall_return(0, 0);
            }
        });
        reporters.back().detach();
    }
    if (velto_diag::diag_feather_anim_sample_time_enabled()) {
        std::thread([] { sample_bones(-1); }).detach(); // a game thread still sampling bones at exit
    }
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    std::exit(0);
}

int write_file(const char* name) {
    std::FILE* file = velto_diag::diag_open_file(name, "w");
    if (file == nullptr) {
        std::printf("file=none\n");
        return 0;
    }
    std::fputs("row\n", file);
    std::fclose(file);
    std::printf("file=%s\n", velto_diag::diag_output_path(name).c_str());
    return 0;
}

int poll() {
    for (int controller = 0; controller < 4; controller++) {
        uint16_t buttons = 0x4000; // B held by the player
        float x = 0.25f, y = 0.5f;
        velto_diag::frontend_input_sequencer(controller, &buttons, &x, &y);
        velto_diag::diag_log_host_input(controller, x, y, buttons);
        std::printf("pad%d=%04x,%g,%g\n", controller, buttons, static_cast<double>(x),
                    static_cast<double>(y));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "switches") {
        return print_switches();
    }
    if (mode == "frame-ticks" && argc > 2) {
        return frame_ticks(std::atoi(argv[2]));
    }
    if (mode == "exit-in" && argc > 2) {
        return exit_in(std::atol(argv[2]));
    }
    if (mode == "bones" && argc > 2) {
        sample_bones(std::atol(argv[2]));
        return 0;
    }
    if (mode == "file" && argc > 2) {
        return write_file(argv[2]);
    }
    if (mode == "poll") {
        return poll();
    }
    std::fprintf(stderr, "usage: diag_probe switches|frame-ticks N|exit-in MICROS|bones N|file NAME|poll\n");
    return 2;
}
