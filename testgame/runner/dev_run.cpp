/*
 * Plays a fixed list of steps against the running test game and judges them by what the fixture
 * has written to console memory. A step queues controller rows or requests a teleport once, and is
 * then polled until its test holds or its time runs out. Progress sits in one file-wide record
 * that nothing resets, so a process can play the script once. start_dev_run has to come before
 * dev_run_boot, which reads the hooks flag it sets; the pass check and the report read the same
 * progress.
 */
#include "testgame/runner/dev_run.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "game/dev_mode/cheat_settings.h"
#include "game/dev_mode/warps.h"
#include "game/integration/function_overrides.h"
#include "runtime/guest_context.h"
#include "testgame/dev_fixture.h"
#include "testgame/results.h"
#include "testgame/runner/game_report.h"
#include "testgame/runner/real_input.h"

namespace testgame {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kR3 = 0x0008;
constexpr uint16_t kUp = 0x0800;
constexpr uint16_t kDown = 0x0400;
constexpr uint16_t kRight = 0x0100;
constexpr uint16_t kA = 0x8000;
constexpr auto kStepLimit = std::chrono::seconds(60); // the time-out step alone waits 30 s

struct Call {
    uint32_t kind;
    uint32_t player;
    uint32_t words[3];
};

// Decodes the fixture's call log afresh on each use. A record has the kind at byte 0, the player
// at 4 and three words at 8, 12 and 16.
std::vector<Call> recorded_calls(const uint8_t* rdram) {
    const uint32_t base = TG_DEV_ADDRESS - TG_RESULTS_ADDRESS;
    // Clamped so that a counter beyond the table's room does not lead to reads past its last
    // record.
    const uint32_t count = std::min(read_results_word(rdram, base + TG_DEV_CALL_COUNT), TG_DEV_MAX_CALLS);
    std::vector<Call> calls(count);
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t at = base + TG_DEV_CALLS + i * TG_DEV_CALL_SIZE;
        calls[i].kind = read_results_word(rdram, at);
        calls[i].player = read_results_word(rdram, at + 4);
        for (uint32_t w = 0; w < 3; w++) {
            calls[i].words[w] = read_results_word(rdram, at + 8 + 4 * w);
        }
    }
    return calls;
}

// Counts over the whole log, not since the current step began, so expected numbers include earlier
// steps: the second teleport that places the player waits for two set-heading calls.
size_t count_calls(const uint8_t* rdram, uint32_t kind, std::optional<uint32_t> first_word = std::nullopt) {
    size_t n = 0;
    for (const Call& call : recorded_calls(rdram)) {
        n += call.kind == kind && (!first_word || call.words[0] == *first_word) ? 1 : 0;
    }
    return n;
}

uint16_t read_half(const uint8_t* rdram, uint32_t address) {
    return recomp::load_u16(rdram, recomp::sign_extend32(address));
}

uint8_t read_byte(const uint8_t* rdram, uint32_t address) {
    return recomp::load_u8(rdram, recomp::sign_extend32(address));
}

// A shortcut pressed for a few reads, then released.
void press(uint16_t buttons) {
    // Four rows down and eight up make a press twelve rows long, so the menu step's four presses
    // queue 48 rows. The released rows keep two presses of the same button apart.
    queue_pad_rows(buttons, 4);
    queue_pad_rows(0, 8);
}

velto_warps::WarpPosition position(int16_t map, int16_t entrance, float x, float y, float z, float yaw) {
    return velto_warps::WarpPosition{map, entrance, x, y, z, yaw};
}

struct Step {
    const char* what;
    std::function<void()> begin;
    std::function<bool(const uint8_t*)> done;
};

// The order matters, since the totals add up and some steps act on what the one before left in
// progress. Totals are compared for equality, so one extra matching call can make a step run into
// the time limit. The cheat presses during a teleport are not checked here; any call they cause
// shows up in the report.
std::vector<Step> script() {
    return {
        {"settle", [] {},
         [](const uint8_t* rdram) {
             return read_results_word(rdram, TG_DEV_ADDRESS - TG_RESULTS_ADDRESS + TG_DEV_FRAMES) >= 20;
         }},
        {"fly", [] { press(kR3 | kUp); },
         [](const uint8_t* rdram) { return count_calls(rdram, TG_DEV_CALL_SET_STATE, 35) == 1; }},
        {"blaster in", [] { press(kR3 | kRight); },
         [](const uint8_t* rdram) { return count_calls(rdram, TG_DEV_CALL_SET_STATE, 200) == 1; }},
        {"blaster out", [] { press(kR3 | kRight); },
         [](const uint8_t* rdram) { return count_calls(rdram, TG_DEV_CALL_FINISH_MODEL) == 1; }},
        // The menu opens on the current form's row; two rows down is the third form.
        {"character menu",
         [] {
             press(kR3 | kDown);
             press(kDown);
             press(kDown);
             press(kA);
         },
         [](const uint8_t* rdram) { return count_calls(rdram, TG_DEV_CALL_SET_FORM) == 1; }},
        {"teleport on the map",
         [] { velto_warps::request_teleport(position(TG_DEV_START_MAP, 0, 100.5f, 5.0f, -50.25f, 90.0f)); },
         [](const uint8_t* rdram) { return count_calls(rdram, TG_DEV_CALL_SET_HEADING) == 1; }},
        {"teleport to another map",
         [] { velto_warps::request_teleport(position(20, 3, -12.5f, 40.0f, 7.75f, 180.0f)); },
         [](const uint8_t* rdram) {
             // The recorded load alone does not end the step: the halfword must hold the new map
             // number and the byte must be 0, so that the next press comes after the arrival.
             return count_calls(rdram, TG_DEV_CALL_PLAY_LOAD, 20) == 1 &&
                    read_half(rdram, 0x80132DC2) == 20 && read_byte(rdram, 0x80127642) == 0;
         }},
        // Arrived, but held for 2 s before the player is placed: the teleport is still pending.
        {"cheat while the teleport is pending", [] { press(kR3 | kUp); },
         [](const uint8_t* rdram) { return count_calls(rdram, TG_DEV_CALL_SET_HEADING) == 2; }},
        {"teleport to a map that never loads",
         [] { velto_warps::request_teleport(position(TG_DEV_NEVER_LOADS + 5, 1, 1.0f, 2.0f, 3.0f, 0.0f)); },
         [](const uint8_t* rdram) {
             return count_calls(rdram, TG_DEV_CALL_PLAY_LOAD, TG_DEV_NEVER_LOADS + 5) == 1;
         }},
        {"cheat during the load, then the time-out", [] { press(kR3 | kUp); },
         [](const uint8_t*) { return !velto_warps::teleport_pending(); }},
    };
}

// step equals the script's size once every step has finished; after a failure it stays on the step
// that failed.
struct DevRun {
    std::vector<Step> steps = script();
    size_t step = 0;
    bool begun = false;
    bool failed = false;
    bool hooks = true;
    Clock::time_point step_started;
};

DevRun run;

const char* call_name(uint32_t kind) {
#define TG_DEV_CALL_NAME_ENTRY(id, name, words)                                                              \
    if (kind == TG_DEV_CALL_##id) {                                                                          \
        return name;                                                                                         \
    }
    TG_DEV_CALLS_LIST(TG_DEV_CALL_NAME_ENTRY)
#undef TG_DEV_CALL_NAME_ENTRY
    return "?";
}

uint32_t call_words(uint32_t kind) {
#define TG_DEV_CALL_WORDS_ENTRY(id, name, words)                                                             \
    if (kind == TG_DEV_CALL_##id) {                                                                          \
        return words;                                                                                        \
    }
    TG_DEV_CALLS_LIST(TG_DEV_CALL_WORDS_ENTRY)
#undef TG_DEV_CALL_WORDS_ENTRY
    return 0;
}

// Kinds whose words hold the bits of floats; the report prints the words of other kinds in
// hexadecimal.
bool float_words(uint32_t kind) {
    return kind == TG_DEV_CALL_SET_POSITION || kind == TG_DEV_CALL_SET_FACING ||
           kind == TG_DEV_CALL_SET_HEADING;
}

} // namespace

void start_dev_run(bool hooks) {
    velto_dev_cheats::Settings settings;
    settings.cheats[0].enabled = true; // fly on up, blaster on right, the menu on down
    settings.cheats[1].enabled = true;
    velto_dev_cheats::set_settings(settings);
    velto_dev_cheats::set_unlocked(true);
    run.hooks = hooks;
}

void dev_run_boot() {
    if (run.hooks) {
        return;
    }
    for (const char* name :
         {"velto_coop::player_frame_hook", "velto_coop::after_player_update_hook",
          "velto_coop::map_setup_hook", "velto_forms::transition_hook", "velto_coop::game_reset_hook"}) {
        velto::set_game_hook(name, nullptr);
    }
}

// Returns false from the same call that finishes the last step, and on every call after the end or
// a failure.
bool dev_run_step(const uint8_t* rdram) {
    if (run.failed || run.step >= run.steps.size()) {
        return false;
    }
    Step& step = run.steps[run.step];
    if (!run.begun) {
        run.begun = true;
        run.step_started = Clock::now();
        use_queued_pad_rows();
        step.begin();
    }
    // Tested before the time limit, so a step first found done after 61 s still passes.
    if (step.done(rdram)) {
        run.step++;
        run.begun = false;
        return run.step < run.steps.size();
    }
    if (Clock::now() - run.step_started > kStepLimit) {
        run.failed = true;
        return false;
    }
    return true;
}

bool dev_run_passed() {
    return !run.failed && run.step == run.steps.size();
}

std::string dev_run_report(const uint8_t* rdram) {
    std::string text;
    char line[160];
    for (const Call& call : recorded_calls(rdram)) {
        int n = std::snprintf(line, sizeof(line), "dev call %s player=%u", call_name(call.kind), call.player);
        // snprintf returns the length it wanted, so n can pass 160 when a line is cut; the test on
        // n stops the loop before line + n leaves the buffer.
        for (uint32_t w = 0; w < call_words(call.kind) && n > 0 && n < int{sizeof(line)}; w++) {
            if (float_words(call.kind)) {
                float value;
                // Reinterprets the bits without converting the number: 0x42C90000 prints as 100.5.
                std::memcpy(&value, &call.words[w], sizeof(value));
                n += std::snprintf(line + n, sizeof(line) - n, " %g", double{value});
            } else {
                n += std::snprintf(line + n, sizeof(line) - n, " 0x%X", call.words[w]);
            }
        }
        text += line;
        text += '\n';
    }
    // Holds for a failed step and also for a script that is still under way.
    if (run.step < run.steps.size()) {
        std::snprintf(line, sizeof(line), "dev step \"%s\" did not finish\n", run.steps[run.step].what);
        text += line;
    } else {
        text += "dev script: done\n";
    }
    return text;
}

} // namespace testgame
