// What writing a trace line at once saves over writing it piece by piece.
//
// The camera node setter's two lines around its call, "[ud4-set74] enter" (header, game state, the two
// vectors, the camera node) and "leave" (header, the two vectors), are each assembled in one buffer and
// written with one call. Writing them instead with one fprintf per piece on the unbuffered standard
// error stream costs a write of its own per piece (ten instead of two). Both go to /dev/null; the same
// guest memory feeds both, and the pieces are formatted by the same printers. The figure is the time of
// the traced call (its gate and both lines) against the pieces' (target <= 0.5x).
//
// Figures (Release, 15 cores shared with other builds, load 25): one write a line 5.75 us a call, piece
// by piece 7.29 us, median ratio 0.790x over 9 rounds (missed). A profile of the program puts the
// formatting both forms share (vfprintf and its string output, digit conversion) at about 65 % of the
// samples and the write calls with the kernel's side at about 12 %: to /dev/null a write costs little
// beside the formatting, so saving eight of ten writes saves about a fifth.
//
// Usage: bench_game_diagnostics_trace_write [ROUNDS] [LINES]   (default 7 rounds of 20000 lines)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "best_of_rounds.h"
#include "game/diagnostics/camera_traces.h"
#include "game/diagnostics/trace_line.h"
#include "game/diagnostics/ud4_pivot.h"

namespace {

constexpr double kTarget = 0.5;
constexpr uint32_t kGuestBase = 0x80000000;
constexpr uint32_t kMapWord = 0x80127640; // map 235 opens the ud4 gate
constexpr uint32_t kNode = 0x80200000, kSource = 0x80200400;

void put_word(std::vector<uint8_t>& memory, uint32_t address, uint32_t value) {
    std::memcpy(memory.data() + (address - kGuestBase), &value, 4);
}

// The translation the setter wraps: the bench times the line, not the game's work.
void no_translation(uint8_t*, GuestCpuContext*) {}

// The piece-by-piece form of the same two lines: one fprintf per piece, a flush after each line.
void write_pieces(const uint8_t* rdram, uint32_t ord, uint32_t seq, uint32_t ra, uint32_t node,
                  uint32_t src) {
    const auto piece = [](const velto_diag::TraceLine& text) { std::fprintf(stderr, "%s", text.text()); };
    std::fprintf(stderr, "[ud4-set74] enter ord=%d seq=%u ra=%08x node=%08x src=%08x", static_cast<int>(ord),
                 seq, ra, node, src);
    velto_diag::TraceLine state, before, source, camera, after, source_after;
    velto_diag::diag_print_game_state(rdram, state, -1);
    piece(state);
    velto_diag::diag_print_vector(rdram, before, "dest_before", node + 0x74);
    piece(before);
    velto_diag::diag_print_vector(rdram, source, "src", src);
    piece(source);
    velto_diag::diag_print_camera_node(rdram, camera, node);
    piece(camera);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::fprintf(stderr, "[ud4-set74] leave ord=%d seq=%u node=%08x", static_cast<int>(ord), seq + 1, node);
    velto_diag::diag_print_vector(rdram, after, "dest_after", node + 0x74);
    piece(after);
    velto_diag::diag_print_vector(rdram, source_after, "src", src);
    piece(source_after);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int lines = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;
    // The attract traces with the first-tick window: the setter traces every call on map 235.
    setenv("VELTO_DIAG_ATTRACT", "1", 1);
    setenv("VELTO_UD4_FIRST_TICK", "1", 1);
    std::vector<uint8_t> memory(8u << 20, 0);
    put_word(memory, kMapWord, 235u << 16);
    for (uint32_t i = 0; i < 0x100; i += 4) {
        put_word(memory, kNode + i, 0x3F800000u + i);
        put_word(memory, kSource + i, 0x40000000u + i);
    }
    GuestCpuContext ctx{};
    ctx.gpr[4] = 0xFFFFFFFF00000000ull | kNode;
    ctx.gpr[5] = 0xFFFFFFFF00000000ull | kSource;
    ctx.gpr[31] = 0xFFFFFFFF80110A00ull;
    velto_diag::register_camera_traces([](std::string_view, GuestFunction*) {},
                                       [](uint32_t) -> GuestFunction* { return no_translation; });

    // Both forms go to /dev/null through standard error, which stays unbuffered.
    std::fflush(stderr);
    const int saved_stderr = dup(2);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (saved_stderr < 0 || null_fd < 0 || dup2(null_fd, 2) < 0) {
        std::perror("redirecting standard error");
        return 1;
    }
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    uint8_t* rdram = memory.data();
    std::vector<double> once, pieces, ratios;
    for (int round = 0; round < rounds; ++round) {
        const double one = bench::seconds_of([&] {
            for (int i = 0; i < lines; ++i) {
                velto_diag::trace_func_80110770(rdram, &ctx);
            }
        });
        const double many = bench::seconds_of([&] {
            for (int i = 0; i < lines; ++i) {
                write_pieces(rdram, static_cast<uint32_t>(i), static_cast<uint32_t>(i), 0x80110A00u, kNode,
                             kSource);
            }
        });
        once.push_back(one / lines * 1e9);
        pieces.push_back(many / lines * 1e9);
        ratios.push_back(one / many);
    }
    dup2(saved_stderr, 2);
    close(saved_stderr);
    close(null_fd);
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d: one write a line %.0f ns a call, piece by piece %.0f ns (%.3fx)\n", round,
                    once[size_t(round)], pieces[size_t(round)], ratios[size_t(round)]);
    }
    const double ratio = bench::median_of(ratios);
    std::printf("[ud4-set74] enter and leave lines to /dev/null: one write %.0f ns, piece by piece %.0f ns "
                "(medians); "
                "median ratio %.3fx, target <= %.2fx: %s\n",
                bench::median_of(once), bench::median_of(pieces), ratio, kTarget,
                ratio <= kTarget ? "met" : "MISSED");
    return 0;
}
