#include "testgame/runner/garbage_run.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <span>

#include "game/diagnostics/camera_traces.h"
#include "game/diagnostics/demo1_projectile.h"
#include "game/diagnostics/demo1_state.h"
#include "game/diagnostics/demo1_target.h"
#include "game/diagnostics/demo1_traced_call.h"
#include "game/diagnostics/demo7_traces.h"
#include "game/diagnostics/feather_producer.h"
#include "game/diagnostics/feather_sample.h"
#include "game/diagnostics/frame_hooks.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/overlay_call.h"
#include "game/diagnostics/section_wrappers.h"
#include "game/diagnostics/switchboard.h"
#include "game/object_distance/distance_wrappers.h"
#include "runtime/console_memory.h"

namespace testgame {

namespace {

constexpr uint32_t kFilled = 8u << 20;  // the console memory without the expansion
constexpr uint32_t kHashed = 16u << 20; // what a read with the expansion on may reach

uint64_t hash_memory(const uint8_t* rdram) {
    uint64_t h = 1469598103934665603ull; // FNV-1a, 64 bits
    for (uint32_t i = 0; i < kHashed; i++) {
        h = (h ^ rdram[i]) * 1099511628211ull;
    }
    return h;
}

} // namespace

int run_garbage_scenario(uint64_t seed, uint32_t calls) {
    recomp::ConsoleMemory memory;
    if (!memory.valid()) {
        std::printf("garbage: no console memory\n");
        return 1;
    }
    uint8_t* rdram = memory.rdram();
    std::mt19937_64 random(seed);
    // A player-model bin with its header in place (the rest of it random words), and a stack whose fifth
    // and sixth arguments name it: the model-tree probes then scan the random lists inside it.
    const uint32_t bin = (0x80000000u + static_cast<uint32_t>(random() % (kFilled - 0x20000))) & ~3u;
    const uint32_t stack = (0x80000000u + static_cast<uint32_t>(random() % (kFilled - 0x100))) & ~3u;
    // A pointer into the memory, aligned or not, inside or just past the end, into the bin, or any word.
    auto pointer = [&]() -> uint32_t {
        const uint64_t r = random();
        if (r % 8 == 7) {
            return bin + (static_cast<uint32_t>(r >> 8) % 0x13178 & ~3u);
        }
        switch (r % 6) {
        case 0:
        case 1:
            return 0x80000000u + (static_cast<uint32_t>(r >> 8) % kFilled & ~3u);
        case 2:
            return 0x80000000u + static_cast<uint32_t>(r >> 8) % (2 * kFilled);
        case 3:
            return 0x80800000u - static_cast<uint32_t>(r >> 8) % 64;
        case 4:
            return static_cast<uint32_t>(r >> 16) % 256; // a small number: a count, an id
        default:
            return static_cast<uint32_t>(r >> 32);
        }
    };
    for (uint32_t at = 0; at < kFilled; at += 4) {
        const uint32_t word = pointer();
        std::memcpy(rdram + at, &word, 4);
    }
    auto put = [&](uint32_t address, uint32_t word) {
        std::memcpy(rdram + (address & 0x1FFFFFFFu), &word, 4);
    };
    put(bin, 11);               // magic
    put(bin + 0x08, 0);         // graphics type 0
    put(bin + 0x18, 0x20);      // the bone table
    put(bin + 0x24, 66u << 16); // 66 bones
    put(stack + 0x10, bin), put(stack + 0x14, bin);
    // Attract demo 1 at one of the positions its egg, sweep and target traces act at, and an id of the
    // target's kind (its flags' bit 0 set) among the random words.
    const uint32_t positions[] = {80, 306, 354, 355};
    put(0x80127630, (pointer() & 0xFFFF0000u) | 5u); // game mode 5 in the low halfword
    put(0x80135470, pointer() & 0x0000FFFFu);        // stage and demo bytes 0
    put(0x8012D5B8, positions[random() % 4]);
    const uint32_t target = (0x80000000u + static_cast<uint32_t>(random() % (kFilled - 0x40))) & ~3u;
    put(target + 0x14, (1649u << 16) | (pointer() & 0xFFFFu)),
        put(target + 0x18, 0x00010000u | (pointer() & 0xFFFFu));
    const uint64_t before = hash_memory(rdram);

    velto_diag::init_diagnostics();
    using Wrapper = void (*)(uint8_t*, GuestCpuContext*);
    const Wrapper hooks[] = {velto_diag::trace_func_800151BC,      velto_diag::trace_func_8001443C,
                             velto_diag::trace_func_80014148,      velto_diag::trace_func_8008C894,
                             velto_diag::wrap_func_800AE8A8,       velto_diag::wrap_func_800AE820,
                             velto_diag::wrap_func_800D674C,       velto_diag::wrap_func_800DE448,
                             velto_diag::wrap_func_800E2AA4,       velto_diag::wrap_func_800E2180,
                             velto_diag::wrap_func_80092B04,       velto_diag::wrap_func_80098BA8,
                             velto_diag::wrap_func_800E0B8C,       velto_diag::wrap_func_800E0E94,
                             velto_diag::wrap_func_800DCF48,       velto_diag::wrap_func_80019AA0,
                             velto_diag::wrap_func_80018C28,       velto_diag::wrap_func_800DE2A4,
                             velto_diag::wrap_func_800ADE2C,       wrap_func_800DE498,
                             velto_diag::diag_trace_egg_setup,     velto_diag::diag_trace_egg_fire,
                             velto_diag::diag_trace_egg_update,    velto_diag::diag_trace_egg_move,
                             velto_diag::diag_trace_sweep,         velto_diag::diag_mark_target_update_caller,
                             velto_diag::diag_trace_target_update, velto_diag::diag_trace_object_lookup,
                             velto_diag::trace_func_8009B9B0,      velto_diag::trace_func_8009E5C8};
    // The nested-call rows as if inside the traced sweep.
    velto_diag::demo1_state().sweep_depth = 1;
    for (uint32_t n = 0; n < calls; n++) {
        const uint32_t a0 = pointer(), a1 = pointer(), a2 = pointer(), a3 = pointer();
        switch (random() % 8) {
        case 0: {
            // Half the time a player the player table names, so the checks go past the table.
            uint32_t player = a0;
            if ((random() & 1) != 0) {
                std::memcpy(&player, rdram + (0x00135490u + 4 * (random() % 8)), 4);
            }
            velto_diag::diag_feather_sample_animation_state(rdram, player);
            break;
        }
        case 1:
            velto_diag::diag_feather_write_bone_samples(rdram, a0, a1);
            break;
        case 2:
            velto_diag::diag_feather_note_ae8a8(rdram, a0, a1, a2, a3);
            break;
        case 3:
            velto_diag::diag_feather_note_ae820(rdram, a0, a1, a2, a3);
            break;
        case 4: {
            GuestCpuContext ctx{};
            for (int r : {2, 4, 5, 6, 7, 29, 31}) {
                ctx.gpr[r] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(pointer())));
            }
            // The camera overlays of demo 4 among them.
            const uint32_t overlay = (a0 & 1) != 0 ? 774 + (a0 >> 1) % 18 : a0 & 0x3FF;
            velto_diag::diag_overlay_call_before(rdram, &ctx, overlay, a1 & 0xF);
            velto_diag::diag_overlay_call_after(rdram, &ctx, overlay, a1 & 0xF);
            break;
        }
        case 5:
            velto_diag::diag_read_guest_word(rdram, a0, a1 & 0xFFFF);
            velto_diag::diag_read_guest_halfword(rdram, a0, a1 & 0xFFFF);
            break;
        case 6: {
            GuestCpuContext ctx{};
            for (int r : {2, 4, 5, 6, 7, 29}) {
                ctx.gpr[r] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(pointer())));
            }
            velto_diag::diag_demo1_traced_call(rdram, &ctx, 6 + static_cast<int>(a0 % 9), nullptr);
            velto_diag::diag_trace_demo1_target_update(rdram, "pre", 80, a1, a2, 0, 1);
            if (a3 % 16 == 0) { // the target's id through the object lookup, found the first time
                ctx.gpr[4] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(target)));
                velto_diag::diag_trace_object_lookup(rdram, &ctx);
            }
            break;
        }
        default: {
            // Through the hooks and wrappers themselves (no translation is bound here).
            GuestCpuContext ctx{};
            for (int r : {2, 4, 5, 6, 7, 29, 31}) { // v0, a0..a3, the stack (the fifth argument), ra
                ctx.gpr[r] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(pointer())));
            }
            if (random() % 4 == 0) {
                ctx.gpr[29] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(stack)));
            }
            const std::span<GuestFunction* const> camera = velto_diag::camera_trace_hooks();
            const size_t pick = random() % (std::size(hooks) + camera.size());
            (pick < std::size(hooks) ? hooks[pick] : camera[pick - std::size(hooks)])(rdram, &ctx);
            break;
        }
        }
    }
    const bool unchanged = hash_memory(rdram) == before;
    std::printf("garbage: seed %llu, %u calls, guest memory %s\n", static_cast<unsigned long long>(seed),
                calls, unchanged ? "unchanged" : "CHANGED");
    std::fflush(stdout);
    return unchanged ? 0 : 1;
}

} // namespace testgame
