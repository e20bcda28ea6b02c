// What the widened object test costs on the game's per-object path: the hooked culling routine (inside
// an object pass, attract-demo mode, Expand on a 16:9 window, so every rejection is tested again)
// against a direct call of the routine's translation, and the widened sphere test against a plain C++
// function of the same dot products. Also checks that the hooked path allocates nothing once warm.
//
// Figures (Release, this machine shared with four other builds, load about 30 on 8 cores): hooked
// +27.6 ns a call over the direct translation (limit 40), widened test 1.05x the plain function (limit
// 1.5), no allocation. Before the camera record was read in one check and the turned side planes kept
// per record and factor, the same run gave +42 ns and 3.5x: a profile put half the time in making the
// view direction unit twice per test and in 25 checked reads of the record. At load about 48 (seven other
// builds) the same code measured +48 to +71 ns and 1.04x, run to run. At load about 25-30 a profile put a
// fifth of the time in the library's comparison of the kept record's 100 bytes and a little in counting
// census rows with the census off; comparing the words in one branchless pass and counting only for a
// census took it from +51 ns to +34 to +37 ns (one run of seven +49) and the widened test to 0.76-0.88x.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "allocation_counter.h"
#include "best_of_rounds.h"
#include "game/hooks/game_calls.h"
#include "game/hooks/hook_state.h"
#include "game/options/port_features.h"
#include "game/widescreen/aspect.h"
#include "game/widescreen/visibility.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"
#include "runtime/synthetic_sections.h"

namespace {

constexpr uint32_t kCamera = 0x80210000;
constexpr uint32_t kPositions = 0x80220000;
constexpr int kObjects = 1024;
constexpr int kPasses = 200;
constexpr int kRounds = 15;

// The game's own test, as its translation would answer: a rejection for every object right of the
// native side plane (the widened test then runs for those).
__attribute__((noinline)) void game_object_test(uint8_t* rdram, GuestCpuContext* ctx) {
    const uint32_t at = static_cast<uint32_t>(ctx->gpr[5]);
    float x;
    const uint32_t bits = recomp::load_u32(rdram, recomp::sign_extend32(at));
    std::memcpy(&x, &bits, 4);
    ctx->gpr[2] = x < 10.0f ? 1 : 0;
}

struct HostPlanes {
    float eye[3];
    float forward[3];
    float n[4][3];
};

// The same test on host floats: side planes widened by k, radius scaled, the four dot products.
__attribute__((noinline)) int plain_widened(const HostPlanes& p, const float c[3], float r, float k) {
    const float length =
        std::sqrt(p.forward[0] * p.forward[0] + p.forward[1] * p.forward[1] + p.forward[2] * p.forward[2]);
    const float f[3] = {p.forward[0] / length, p.forward[1] / length, p.forward[2] / length};
    const float v[3] = {c[0] - p.eye[0], c[1] - p.eye[1], c[2] - p.eye[2]};
    r *= 1.25f;
    for (int i = 0; i < 4; ++i) {
        float n[3] = {p.n[i][0], p.n[i][1], p.n[i][2]};
        if (i < 2) {
            const float along = n[0] * f[0] + n[1] * f[1] + n[2] * f[2];
            for (int j = 0; j < 3; ++j) {
                n[j] = along * f[j] + (n[j] - along * f[j]) / k;
            }
        }
        if (n[0] * v[0] + n[1] * v[1] + n[2] * v[2] >= r) {
            return 0;
        }
    }
    return 1;
}

} // namespace

int main() {
    recomp::ConsoleMemory console;
    if (!console.valid()) {
        std::fprintf(stderr, "no console memory\n");
        return 1;
    }
    uint8_t* rdram = console.rdram();
    const velto_hooks::GuestCheck g(rdram);
    velto_memory::expanded_memory_state = 0;
    velto_widescreen::set_aspect_mode(1);
    velto_widescreen::set_window_size(1920, 1080);
    g.put_u16(0x80127632, 5);

    const float s = std::sqrt(0.5f);
    HostPlanes host{
        {0, 0, 0}, {0, 0, -1}, {{-s, 0, s}, {s, 0, s}, {0, 0.8660254f, 0.5f}, {0, -0.8660254f, 0.5f}}};
    const float words[] = {0, 0, 0, 0, 0, -1};
    for (int i = 0; i < 6; ++i) {
        g.put_f32(kCamera + 4 * i, words[i]);
    }
    for (int p = 0; p < 4; ++p) {
        for (int j = 0; j < 3; ++j) {
            g.put_f32(kCamera + 0x24 + 16 * p + 4 * j, host.n[p][j]);
        }
    }
    g.put_f32(kCamera + 0xE8, velto::kAspect4x3);
    for (int i = 0; i < kObjects; ++i) {
        // Half inside the native view, half between the native and the widened side plane.
        const float x = static_cast<float>(i % 20);
        g.put_f32(kPositions + 12 * i, x);
        g.put_f32(kPositions + 12 * i + 4, 0.0f);
        g.put_f32(kPositions + 12 * i + 8, -10.0f);
    }

    velto_test::SyntheticSections sections({{0x1000, 0x80000400, 0x00200000, 0, {0x800CACEC - 0x80000400}}},
                                           1);
    sections.functions(0)[0].func = game_object_test;
    sections.install();
    velto_hooks::forget_translations();
    GuestFunction* translation = game_object_test;

    GuestCpuContext ctx{};
    recomp::reset_fpr_mode(ctx);
    ctx.gpr[29] = recomp::sign_extend32(0x80300000);
    ctx.gpr[4] = recomp::sign_extend32(kCamera);
    ctx.gpr[6] = velto_hooks::float_bits(0.5f);
    velto_hooks::hook_state().object_pass_depth = 1;
    uint64_t accepted = 0;
    const auto run = [&](GuestFunction* f) {
        return [&, f] {
            for (int pass = 0; pass < kPasses; ++pass) {
                for (int i = 0; i < kObjects; ++i) {
                    ctx.gpr[5] = recomp::sign_extend32(kPositions + 12 * i);
                    f(rdram, &ctx);
                    accepted += ctx.gpr[2];
                }
            }
        };
    };
    run(velto_widescreen::object_frustum_hook)(); // warm-up: switches, translation lookup
    const long allocations_before = bench::allocations();
    const auto [hooked, direct] =
        bench::best_pair(kRounds, run(velto_widescreen::object_frustum_hook), run(translation));
    const long allocations = bench::allocations() - allocations_before;
    const double calls = double{kPasses} * kObjects;
    const double added_ns = (hooked - direct) / calls * 1e9;

    const float k = velto_widescreen::expansion_factor(rdram, kCamera);
    int sink = 0;
    const auto guest_test = [&] {
        for (int pass = 0; pass < kPasses; ++pass) {
            for (int i = 0; i < kObjects; ++i) {
                sink += velto_widescreen::sphere_visible(rdram, kCamera, static_cast<float>(i % 20), 0.0f,
                                                         -10.0f, 0.5f, k);
            }
        }
    };
    const auto plain_test = [&] {
        for (int pass = 0; pass < kPasses; ++pass) {
            for (int i = 0; i < kObjects; ++i) {
                const float c[3] = {static_cast<float>(i % 20), 0.0f, -10.0f};
                sink += plain_widened(host, c, 0.5f, k);
            }
        }
    };
    const auto [widened, plain] = bench::best_pair(kRounds, guest_test, plain_test);

    std::printf("hooked object test: %.1f ns a call, direct translation %.1f ns: +%.1f ns (limit 40)\n",
                hooked / calls * 1e9, direct / calls * 1e9, added_ns);
    std::printf("widened sphere test: %.1f ns, plain C++ %.1f ns: %.2fx (limit 1.5)\n", widened / calls * 1e9,
                plain / calls * 1e9, widened / plain);
    std::printf("allocations in the timed rounds: %ld\n", allocations);
    std::printf("(k=%.4f, accepted %llu, sink %d)\n", static_cast<double>(k),
                static_cast<unsigned long long>(accepted), sink);
    return added_ns <= 40.0 && widened / plain <= 1.5 && allocations == 0 ? 0 : 2;
}
