/*
 * Decides which model draws get their own copy of lit vertices, and can trace the outcome. The
 * three draw hooks share one helper that puts the drawn object, the kind of draw and the
 * private-copy decision into the hook state, then runs the game's routine. When
 * model_instance_hook runs inside such a draw, it reads that state and turns a shared request into
 * a private one. The trace file is opened on first use and shared by both line writers.
 */
#include "game/coop/private_vertices.h"

#include <chrono>
#include <cstdlib>
#include <mutex>

#include "game/coop/pairing.h"
#include "game/hooks/game_calls.h"
#include "game/hooks/guest_check.h"
#include "game/hooks/hook_state.h"

namespace velto_coop {

namespace {

using namespace velto_hooks;

constexpr uint32_t kInstanceTable = 0x80135A60;

using Clock = std::chrono::steady_clock;
Clock::time_point log_opened;

// The static initializer runs once, so the variable is read once and a failed open is not tried
// again: later calls return the same null pointer.
std::FILE* lighting_log() {
    static std::FILE* file = []() -> std::FILE* {
        const char* path = std::getenv("VELTO_DIAG_2P_LIGHTING_LOG");
        if (path == nullptr || path[0] == '\0') {
            return nullptr;
        }
        std::FILE* opened = std::fopen(path, "w");
        if (opened == nullptr) {
            std::fprintf(stderr, "[velto-2p-lighting] cannot open log: %s\n", path);
            return nullptr;
        }
        // Set before the file is handed out, so lighting_log_time has a starting point only once
        // open_lighting_log has returned a file.
        log_opened = Clock::now();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        std::fprintf(opened,
                     "# Player lighting allocation trace; opened_utc_ms=%lld; t=seconds since log opened.\n",
                     static_cast<long long>(ms));
        std::fflush(opened);
        return opened;
    }();
    return file;
}

void draw(const char* kind, const Translation& routine, uint8_t* rdram, GuestCpuContext* ctx) {
    const uint32_t object = reg32(ctx, kA0);
    const CurrentPlayerScope current(rdram, object);
    HookState& hooks = hook_state();
    const Scoped<uint32_t> owner(hooks.draw_owner, object);
    const Scoped<const char*> draw_kind(hooks.draw_kind, kind);
    bool private_copy = true;
    // A draw nested in one that already asked for private copies keeps that answer. Otherwise the
    // object must be one of the live pair, or any object that passes the guest check while the map
    // is being created.
    if (!hooks.private_requested) {
        const MapFlags& flags = map_flags();
        private_copy = flags.two_requested.load(std::memory_order_relaxed) &&
                       GuestCheck(rdram).word(object) && private_vertices_enabled() &&
                       (flags.creating.load(std::memory_order_relaxed) ||
                        (pairing_live(rdram) && player_index_of(rdram, object) >= 0));
    }
    const Scoped<bool> requested(hooks.private_requested, private_copy);
    routine.run(rdram, ctx);
}

} // namespace

// Only the first character counts: "0" and "01" turn the copies off, "false" leaves them on. The
// answer is kept for the whole run.
bool private_vertices_enabled() {
    static const bool on = [] {
        const char* value = std::getenv("VELTO_TEST_2P_PRIVATE_VERTICES");
        return value == nullptr || value[0] != '0';
    }();
    return on;
}

std::FILE* open_lighting_log() {
    return lighting_log();
}

double lighting_log_time() {
    return std::chrono::duration<double>(Clock::now() - log_opened).count();
}

void write_map_trace_line(uint8_t* rdram, uint32_t asked, bool two) {
    std::FILE* file = open_lighting_log();
    if (file == nullptr) {
        return;
    }
    std::fprintf(file, "MAP t=%.3f map=%u requested=%d two=%u private_vertices=%u\n", lighting_log_time(),
                 GuestCheck(rdram).u16(game::kCurrentMap), static_cast<int>(asked), two ? 1u : 0u,
                 private_vertices_enabled() ? 1u : 0u);
    std::fflush(file);
}

void draw_model_primary_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x80092EC8);
    draw("primary", routine, rdram, ctx);
}

void draw_model_lod_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x800941C8);
    draw("lod", routine, rdram, ctx);
}

void draw_model_secondary_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x8009359C);
    draw("secondary", routine, rdram, ctx);
}

void model_instance_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const Translation routine(0x80100D24);
    const HookState& hooks = hook_state();
    const uint32_t model = reg32(ctx, kA0);
    const uint32_t asset = reg32(ctx, kA1);
    const uint32_t requested = reg32(ctx, kA2);
    const uint32_t lighting = reg32(ctx, kA3);
    // Only a request of 0 that comes with lighting is raised to 1; an unlit one, or one that is
    // already nonzero, passes through as it came.
    if (requested == 0 && lighting != 0 && hooks.private_requested) {
        set_reg(ctx, kA2, 1);
    }
    // Read before the routine runs, which may overwrite the argument registers. A raised request
    // is traced as requested=0 actual=1.
    const uint32_t actual = reg32(ctx, kA2);
    routine.run(rdram, ctx);
    // An instance made outside the draw hooks has no owner to report.
    if (hooks.draw_owner == 0) {
        return;
    }
    std::FILE* file = open_lighting_log();
    if (file == nullptr) {
        return;
    }
    const GuestCheck g(rdram);
    const uint32_t instance = reg32(ctx, kV0);
    const uint32_t owner = hooks.draw_owner;
    const int slot = owner == g.u32(game::kPlayerTable + 4) ? 1 : owner == g.u32(game::kPlayerTable) ? 0 : -1;
    uint32_t entry_word = 0;
    uint32_t entry_second = 0;
    const uint32_t table = g.u32(kInstanceTable);
    if (g.word(kInstanceTable) && g.word(table)) {
        const uint32_t size = g.u16(table);
        // The table begins with a 16-bit entry size and its entries are counted from byte 4: size
        // 12 and instance 2 give table + 28. If a check below fails, both entry words stay 0.
        const uint32_t entry = table + 4 + instance * size;
        if (instance >= 1 && instance <= 255 && size >= 12 && size <= 256 && size % 4 == 0 && g.word(entry) &&
            g.word(entry + 4)) {
            entry_word = g.u32(entry);
            entry_second = g.u32(entry + 4);
        }
    }
    uint32_t output = entry_word;
    // Without a private entry, the reported output is the model's own data: the model address plus
    // the offset stored at 0x10, or the bare address if that word fails the check.
    if (output == 0) {
        output = g.word(model + 0x10) ? model + g.u32(model + 0x10) : model;
    }
    std::fprintf(
        file,
        "MODEL t=%.3f map=%u kind=%s owner=%08X slot=%d creating=%u asset=%X instance=%u requested=%u "
        "actual=%u lighting=%u model=%08X output=%08X private=%08X private1=%08X lightstate=%08X "
        "tintstate=%08X\n",
        lighting_log_time(), g.u16(game::kCurrentMap), hooks.draw_kind, owner, slot,
        map_flags().creating.load(std::memory_order_relaxed) ? 1u : 0u, asset, instance, requested, actual,
        lighting, model, output, entry_word, entry_second, g.word_at(owner + 0xB4), g.word_at(owner + 0x108));
    std::fflush(file);
}

} // namespace velto_coop
