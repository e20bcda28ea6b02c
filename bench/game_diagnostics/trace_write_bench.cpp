// What writing a trace line at once saves over writing it piece by piece.
//
// The camera node setter's two lines around its call, "[ud4-set74] enter" (header, game state, the two
// vectors, the camera node) and "leave" (header, the two vectors), are each assembled in one buffer and
// written with one call. Writing them instead piece by piece prints each piece with its own format string
// by one fprintf on the unbuffered standard error stream, so each piece costs a formatted print and a
// write of its own (twelve here, the node's fields being three pieces of the printer). Both go to
// /dev/null from the same guest memory. The figure is the time of the traced call (its gate and both
// lines) against the pieces' (target <= 0.5x).
//
// Figures (Release, 15 cores shared with other builds): with every piece formatted by vsnprintf into
// the buffer, 5.75 us a call against 7.29 us for the pieces written from the same printers (0.790x, load
// 25; formatting was 65 % of the profile, the writes 12 %). The line's hex, decimal and text pieces are now
// formatted by hand into the buffer (trace_line.h; the same bytes, tested against printf): 4.20 us a call
// against 12.48 us for the pieces as the format strings print them, median ratio 0.306x over 15 rounds at
// load 57 (met); 0.283x over 9 rounds at load 50. The bench also times the line's own pieces written one by
// one (same formatting, ten writes): 8.54 us against 5.56 us for the one write and 21.64 us for the format
// strings' pieces (9 rounds, load 58), so of what the one write saves about a fifth is the writes and the
// rest the formatting.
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
#include "game/diagnostics/attract_gate.h"
#include "game/diagnostics/camera_traces.h"
#include "game/diagnostics/guest_reads.h"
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

// The piece-by-piece form of the same two lines: each piece printed with its own format string by one
// fprintf (the node's fields as the printer's eight pieces), a flush after each line.
void vector_piece(const uint8_t* rdram, const char* label, uint32_t p) {
    using namespace velto_diag;
    if (!is_guest_word(p) || !is_guest_word(p + 4) || !is_guest_word(p + 8)) {
        std::fprintf(stderr, " %s=none", label);
        return;
    }
    std::fprintf(stderr, " %s=%08x,%08x,%08x", label, checked_guest_word(rdram, p),
                 checked_guest_word(rdram, p + 4), checked_guest_word(rdram, p + 8));
}

void triple_piece(const uint8_t* rdram, const char* label, uint32_t p) {
    using namespace velto_diag;
    if (!is_guest_word(p)) {
        std::fprintf(stderr, " %s=none", label);
        return;
    }
    std::fprintf(stderr, " %s=%08x,%08x,%08x", label, checked_guest_word(rdram, p),
                 guest_word_or(rdram, p + 4), guest_word_or(rdram, p + 8));
}

void camera_node_pieces(const uint8_t* rdram, uint32_t node) {
    using namespace velto_diag;
    if (!is_guest_word(node) || !is_guest_word(node + 0x60)) {
        std::fprintf(stderr, " node=none");
        return;
    }
    const auto w = [&](uint32_t offset) { return checked_guest_word(rdram, node + offset); };
    const uint32_t p4 = w(0x04), p14 = w(0x14), target = w(0x30), p3c = w(0x3C), p4c = w(0x4C), p5c = w(0x5C),
                   p60 = w(0x60);
    std::fprintf(stderr,
                 " node=%08x +4=%08x +14=%08x +28=%08x +30=%08x +3c=%08x +4c=%08x +5c=%08x +60=%08x *5c=%08x "
                 "+4.2e=%04x",
                 node, p4, p14, w(0x28), target, p3c, p4c, p5c, p60, guest_word_or(rdram, p5c),
                 is_guest_word(p4) ? guest_half_or(rdram, p4 + 0x2E) : 0u);
    triple_piece(rdram, "n74", node + 0x74);
    triple_piece(rdram, "n80", node + 0x80);
    if (is_guest_word(target)) {
        triple_piece(rdram, "tgt", target + 4);
    }
    if (is_guest_word(p14)) {
        std::fprintf(stderr, " p14c=%08x p14_10=%08x", guest_word_or(rdram, p14 + 0xC),
                     guest_word_or(rdram, p14 + 0x10));
    }
    if (is_guest_word(p3c)) {
        std::fprintf(stderr, " p3c0=%08x p3c4=%08x p3c8=%08x p3c10=%02x p3c11=%02x p3c12=%02x p3c1c=%02x",
                     checked_guest_word(rdram, p3c), guest_word_or(rdram, p3c + 4),
                     guest_word_or(rdram, p3c + 8), guest_byte_or(rdram, p3c + 0x10),
                     guest_byte_or(rdram, p3c + 0x11), guest_byte_or(rdram, p3c + 0x12),
                     guest_byte_or(rdram, p3c + 0x1C));
    }
    if (is_guest_word(p4c)) {
        std::fprintf(stderr, " p4cC=%08x", guest_word_or(rdram, p4c + 0xC));
    }
    if (is_guest_word(p60)) {
        std::fprintf(stderr, " p60_0=%08x p60_4=%08x p60_8=%08x", checked_guest_word(rdram, p60),
                     guest_word_or(rdram, p60 + 4), guest_word_or(rdram, p60 + 8));
    }
}

void write_pieces(const uint8_t* rdram, uint32_t ord, uint32_t seq, uint32_t ra, uint32_t node,
                  uint32_t src) {
    std::fprintf(stderr, "[ud4-set74] enter ord=%d seq=%u ra=%08x node=%08x src=%08x", static_cast<int>(ord),
                 seq, ra, node, src);
    const velto_diag::DemoWords words = velto_diag::read_demo_words(rdram);
    std::fprintf(stderr, " glidx=%d mode=%d map=%d stage=%u sub=%u", -1, words.mode, words.map, words.stage,
                 words.sub);
    vector_piece(rdram, "dest_before", node + 0x74);
    vector_piece(rdram, "src", src);
    camera_node_pieces(rdram, node);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::fprintf(stderr, "[ud4-set74] leave ord=%d seq=%u node=%08x", static_cast<int>(ord), seq + 1, node);
    vector_piece(rdram, "dest_after", node + 0x74);
    vector_piece(rdram, "src", src);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

// For comparison only: the line's own pieces (the same fast formatting) each written on its own, so the
// difference to the one write is what the writes alone cost.
void write_own_pieces(const uint8_t* rdram, uint32_t ord, uint32_t seq, uint32_t ra, uint32_t node,
                      uint32_t src) {
    using velto_diag::TraceLine;
    const auto put = [](const TraceLine& piece) { std::fwrite(piece.text(), 1, piece.size(), stderr); };
    put(TraceLine()
            .text("[ud4-set74] enter ord=")
            .dec(static_cast<int32_t>(ord))
            .text(" seq=")
            .udec(seq)
            .field(" ra=", ra)
            .field(" node=", node)
            .field(" src=", src));
    TraceLine state, before, source, camera, after, source_after;
    velto_diag::diag_print_game_state(rdram, state, -1);
    put(state);
    velto_diag::diag_print_vector(rdram, before, "dest_before", node + 0x74);
    put(before);
    velto_diag::diag_print_vector(rdram, source, "src", src);
    put(source);
    velto_diag::diag_print_camera_node(rdram, camera, node);
    put(camera);
    std::fputs("\n", stderr);
    put(TraceLine()
            .text("[ud4-set74] leave ord=")
            .dec(static_cast<int32_t>(ord))
            .text(" seq=")
            .udec(seq + 1)
            .field(" node=", node));
    velto_diag::diag_print_vector(rdram, after, "dest_after", node + 0x74);
    put(after);
    velto_diag::diag_print_vector(rdram, source_after, "src", src);
    put(source_after);
    std::fputs("\n", stderr);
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
    std::vector<double> once, pieces, ratios, own;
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
        const double own_pieces = bench::seconds_of([&] {
            for (int i = 0; i < lines; ++i) {
                write_own_pieces(rdram, static_cast<uint32_t>(i), static_cast<uint32_t>(i), 0x80110A00u,
                                 kNode, kSource);
            }
        });
        own.push_back(own_pieces / lines * 1e9);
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
    std::printf("the line's own pieces written one by one: %.0f ns a call (median)\n", bench::median_of(own));
    const double ratio = bench::median_of(ratios);
    std::printf("[ud4-set74] enter and leave lines to /dev/null: one write %.0f ns, piece by piece %.0f ns "
                "(medians); "
                "median ratio %.3fx, target <= %.2fx: %s\n",
                bench::median_of(once), bench::median_of(pieces), ratio, kTarget,
                ratio <= kTarget ? "met" : "MISSED");
    return 0;
}
