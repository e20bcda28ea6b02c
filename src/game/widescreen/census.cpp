/*
 * Counts the answers of the game's culling tests in one process-wide table and writes them to a
 * text file as H, X, S and F lines. The first use reads the switch from the environment, and the
 * file is opened only when there is a line to write. Object tests add to the table during a frame;
 * the frame hook then prints the totals, clears them and moves the frame number on before it runs
 * the guest routine. Nothing here takes a lock, so calls must not overlap.
 */
#include "game/widescreen/census.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/hooks/game_calls.h"
#include "game/hooks/guest_check.h"
#include "game/hooks/hook_state.h"

namespace velto_widescreen {

namespace {

constexpr size_t kPathLimit = 4095;
constexpr uint32_t kRngWord = 0x8012C7F0;

struct Census {
    bool configured = false;
    bool enabled = false;
    bool path_too_long = false;
    std::string path;
    std::FILE* file = nullptr;
    bool open_failed = false;
    uint32_t frame = 0;
    uint32_t x_lines = 0;
    float factor = 0.0f;
    bool factor_remembered = false;
    CensusEntry table[kCensusKinds];
};

// Null and an empty string both mean off. Setting census_switch here lets census_enabled answer
// from the variable from then on.
void configure(Census& c, const char* value) {
    c.configured = true;
    c.enabled = value != nullptr && value[0] != '\0';
    census_switch = c.enabled ? 1 : 0;
    if (c.enabled) {
        const size_t length = std::strlen(value);
        // A path cut short could name another file: a longer one is refused when it is opened.
        c.path_too_long = length > kPathLimit;
        c.path.assign(value, c.path_too_long ? kPathLimit : length);
    }
}

Census& census() {
    static Census state;
    if (!state.configured) {
        configure(state, std::getenv("VELTO_DIAG_WS_CULL_CENSUS"));
    }
    return state;
}

// Opens the file once; after a failure it never tries again. Without a path there is nothing to open.
std::FILE* census_file() {
    Census& c = census();
    // Returns the open file, or null when the census is off or an earlier open failed, so callers
    // must check the result.
    if (!c.enabled || c.file != nullptr || c.open_failed) {
        return c.file;
    }
    c.file = c.path_too_long ? nullptr : std::fopen(c.path.c_str(), "wb");
    if (c.file == nullptr) {
        std::fprintf(stderr, "[velto] ws cull census failed to open %s\n", c.path.c_str());
        c.open_failed = true;
        return nullptr;
    }
    // Written once, on opening: a factor remembered later does not reach this line, which then
    // shows k=0.
    std::fprintf(c.file, "H census v1 k=%.9g\n", static_cast<double>(c.factor_remembered ? c.factor : 0.0f));
    return c.file;
}

// An unknown kind is counted under kind 0 instead of indexing outside the table: -1 and 21 both
// give 0.
int clamp_kind(int kind) {
    return kind < 0 || kind >= kCensusKinds ? 0 : kind;
}

} // namespace

int8_t census_switch = -1;

bool read_census_switch() {
    return census().enabled;
}

CensusEntry& census_entry(int kind) {
    return census().table[clamp_kind(kind)];
}

void census_remember_factor(float k) {
    Census& c = census();
    if (!c.factor_remembered) {
        c.factor = k;
        c.factor_remembered = true;
    }
}

bool census_factor_remembered() {
    return census().factor_remembered;
}

// A widened answer of -1 after a rejection by the game raises calls but none of acc, ws and rej.
// With game 0, widened 1 and final 1, calls, ws and applied each go up by one.
void census_count(int kind, int game, int widened, int final_answer) {
    CensusEntry& e = census().table[clamp_kind(kind)];
    ++e.calls;
    if (game != 0) {
        ++e.acc;
    } else if (widened == 1) {
        ++e.ws;
    } else if (widened == 0) {
        ++e.rej;
    }
    if (game != final_answer) {
        ++e.applied;
    }
}

void census_record(int kind, int game, int widened, int final_answer, float x, float y, float z,
                   float radius) {
    kind = clamp_kind(kind);
    census_count(kind, game, widened, final_answer);
    Census& c = census();
    // The line limit covers the whole run, not one frame, since the frame hook leaves x_lines
    // alone. Past it the counters above still advance.
    if (widened == 1 && game == 0 && c.x_lines < kCensusXLineLimit) {
        std::FILE* file = census_file();
        if (file == nullptr) {
            return;
        }
        std::fprintf(file, "X f=%u k=%d x=%.9g y=%.9g z=%.9g r=%.9g applied=%d\n", c.frame, kind,
                     static_cast<double>(x), static_cast<double>(y), static_cast<double>(z),
                     static_cast<double>(radius), game != final_answer ? 1 : 0);
        ++c.x_lines;
        std::fflush(file);
    }
}

void census_pass_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const velto_hooks::Translation routine(0x801143A4);
    // Declared before the call so that it lives until the routine has returned; tests made inside
    // the pass are then covered by kind 14.
    const velto_hooks::Scoped<int32_t> kind(velto_hooks::hook_state().census_kind, 14);
    routine.run(rdram, ctx);
}

void census_frame_hook(uint8_t* rdram, GuestCpuContext* ctx) {
    static const velto_hooks::Translation routine(0x800E9F20);
    Census& c = census();
    std::FILE* file = census_file();
    if (file != nullptr) {
        const velto_hooks::GuestCheck g(rdram);
        // Stays at zero when the player or its position pointer is null, so an S line is still
        // written for that frame.
        float p[3] = {0.0f, 0.0f, 0.0f};
        const uint32_t player = g.checked_u32(velto_hooks::game::kPlayerTable);
        if (player != 0) {
            const uint32_t position = g.checked_u32(player + 0xE4);
            if (position != 0 && g.span(player + 0xE4, 4)) {
                for (int i = 0; i < 3; ++i) {
                    p[i] = g.checked_f32(position + 4 * i);
                }
            }
        }
        std::fprintf(file, "S f=%u rng=%08x px=%.9g py=%.9g pz=%.9g\n", c.frame, g.checked_u32(kRngWord),
                     static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]));
    }
    bool any = false;
    for (const CensusEntry& e : c.table) {
        any =
            any || e.calls != 0 || e.acc != 0 || e.rej != 0 || e.ws != 0 || e.applied != 0 || e.entries != 0;
    }
    if (any && (file = census_file()) != nullptr) {
        for (int kind = 0; kind < kCensusKinds; ++kind) {
            const CensusEntry& e = c.table[kind];
            if (e.calls != 0 || e.entries != 0) {
                std::fprintf(file, "F f=%u k=%d calls=%u acc=%u rej=%u ws=%u applied=%u entries=%u\n",
                             c.frame, kind, e.calls, e.acc, e.rej, e.ws, e.applied, e.entries);
            }
        }
    }
    // Cleared even when nothing could be written, which keeps the counts per frame.
    for (CensusEntry& e : c.table) {
        e = {};
    }
    if (file != nullptr) {
        std::fflush(file);
    }
    // Advanced before the routine runs, so tests made inside it belong to the next frame.
    ++c.frame;
    routine.run(rdram, ctx);
}

void reset_census_for_tests(const char* path) {
    Census& c = census();
    // The assignment below overwrites the file pointer, so the file has to be closed first.
    if (c.file != nullptr) {
        std::fclose(c.file);
    }
    c = Census{};
    configure(c, path);
}

} // namespace velto_widescreen
