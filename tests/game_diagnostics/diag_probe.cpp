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
//   diag_probe pivot FROM TO    plays attract demo 4 at positions FROM..TO through the overlay-call
//                               diagnostics: each position one call of the pivot overlay (781 entry 3)
//                               with a nested call inside; prints "row N" to standard output (unflushed)
//                               before each and "no stop" after the last
//   diag_probe demo FROM TO CUP  plays attract demo 1 at positions FROM..TO through the overlay-call
//                               diagnostics (overlay 698 entry 0), the player one unit further each
//                               position, C-up held in the demo input from record CUP on (none when -1),
//                               and calls the shot overlays 841 entry 3 (v0 1) and 539 entry 0 at each
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/diagnostics/camera_traces.h"
#include "game/diagnostics/diag_folder.h"
#include "game/diagnostics/diagnostics.h"
#include "game/diagnostics/feather_sample.h"
#include "game/diagnostics/overlay_call.h"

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

// Attract demo 4 through the dispatcher's diagnostics. The camera node has its vectors and target, the
// player its position; the pivot's frame lies below the stack pointer.
int pivot(int from, int to) {
    velto_diag::init_diagnostics();
    static auto* memory = new std::vector<uint8_t>(16u << 20);
    uint8_t* rdram = memory->data();
    auto word = [&](uint32_t address, uint32_t value) {
        std::memcpy(rdram + (address & 0x1FFFFFFF), &value, 4);
    };
    constexpr uint32_t kNode = 0x80200000, kTarget = 0x80200100, kPlayer = 0x80201000, kPosition = 0x80201200;
    word(0x80127630, 5);             // game mode 5 (the halfword at 0x80127632)
    word(0x80127640, 235u << 16);    // map 235
    word(0x80135470, 0x0004u << 16); // stage 0, demo 4
    word(0x80135490, kPlayer);
    word(kPlayer + 0xE4, kPosition);
    word(kPosition, 0x3F800000u);
    word(kNode + 0x30, kTarget);
    word(kNode + 0x74, 0x40000000u);
    GuestCpuContext ctx{};
    ctx.gpr[4] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(kNode)));
    ctx.gpr[29] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(0x80300000u)));
    for (int position = from; position <= to; position++) {
        std::printf("row %d\n", position);
        word(0x8012D5B8, static_cast<uint32_t>(position));
        velto_diag::diag_overlay_call_before(rdram, &ctx, 781, 3);
        velto_diag::trace_func_8002DCA0(rdram, &ctx); // a nested call (no translation bound)
        velto_diag::diag_overlay_call_after(rdram, &ctx, 781, 3);
    }
    std::printf("no stop\n");
    return 0;
}

// Attract demo 1 through the dispatcher's diagnostics.
int demo(int from, int to, int cup) {
    velto_diag::init_diagnostics();
    static auto* memory = new std::vector<uint8_t>(16u << 20);
    uint8_t* rdram = memory->data();
    auto word = [&](uint32_t address, uint32_t value) {
        std::memcpy(rdram + (address & 0x1FFFFFFF), &value, 4);
    };
    constexpr uint32_t kPlayer = 0x80201000, kPosition = 0x80201200, kRecords = 0x80202000;
    constexpr uint32_t kActors = 0x80210000, kActorHeader = 0x80211000; // past the 1024 records
    word(0x80127630, 5);                                                // game mode 5
    word(0x80135470, 0);                                                // stage 0, demo 1
    word(0x80135490, kPlayer);
    word(kPlayer + 0xE4, kPosition);
    word(kPlayer + 0x64, 2);       // egg slot 2
    word(0x80117E20, 0x00000300u); // slot 2 holds kind 3
    word(0x8012D5B0, kRecords);
    // Two actors: one near the player's path (id 337), one far away (id 5).
    word(kActorHeader, 156), word(kActorHeader + 4, kActors), word(kActorHeader + 8, kActors + 2 * 156);
    word(0x80136EE0, kActorHeader);
    word(kActors + 0x6C, 337), word(kActors + 156 + 0x04, 0x461C4000u),
        word(kActors + 156 + 0x6C, 5); // x 10000
    for (int k = 0; k < 1024; k++) {
        const bool held = cup >= 0 && k >= cup;
        // Bytes 2-3 of the record (buttons 0x0008 when held) in the word holding them.
        const uint32_t at = kRecords + 6u * static_cast<uint32_t>(k);
        for (uint32_t i = 0; i < 6; i++) {
            const uint8_t byte = i == 3 && held ? 0x08 : 0;
            rdram[((at + i) & 0x1FFFFFFF) ^ 3] = byte;
        }
    }
    GuestCpuContext ctx{};
    ctx.gpr[4] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(kActors)));
    for (int position = from; position <= to; position++) {
        word(0x8012D5B8, static_cast<uint32_t>(position));
        float x = static_cast<float>(position);
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        word(kPosition, bits);
        velto_diag::diag_overlay_call_before(rdram, &ctx, 698, 0);
        velto_diag::diag_overlay_call_after(rdram, &ctx, 698, 0);
        ctx.gpr[2] = 1;
        velto_diag::diag_overlay_call_before(rdram, &ctx, 841, 3);
        velto_diag::diag_overlay_call_after(rdram, &ctx, 841, 3);
        velto_diag::diag_overlay_call_before(rdram, &ctx, 539, 0);
        velto_diag::diag_overlay_call_after(rdram, &ctx, 539, 0);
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
    if (mode == "demo" && argc > 4) {
        return demo(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (mode == "pivot" && argc > 3) {
        return pivot(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    std::fprintf(stderr, "usage: diag_probe switches|frame-ticks N|exit-in MICROS|bones N|file "
                         "NAME|poll|pivot FROM TO|demo FROM TO CUP\n");
    return 2;
}
