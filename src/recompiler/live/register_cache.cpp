// Choice of the guest registers a function keeps in host registers.
//
// A quick scan of the function's words counts how often each guest register is named, weighting
// instructions inside backward branches (loops) more. Each cached register costs a load at entry, a
// store at every return and a store and reload around every call or runtime service, so a register
// is cached only when its weighted uses outweigh those. r15 is always available; r12 (condition
// flag) and r13/r14 (hi/lo) only when the function never uses what they normally hold; the
// caller-saved registers also pay around host helpers (see the emitter's design note). An odd
// floating-point register used as a word goes through the word pointer (r10/r11); it and the even
// register below it (the pointer's target when the FR bit is clear) then stay in the record, and
// r10/r11 cache nothing. Floating-point registers are counted the same way for xmm2-xmm15.
// A function that uses none of r12-r15 and has no jump through a register other than ra (a switch
// reaches the shared error exit, which pops the full frame) gets the light frame.
#include <algorithm>
#include <array>

#include "recompiler/live/emitter.h"
#include "recompiler/live/generator_state.h"
#include "recompiler/live/instruction_words.h"
#include "recompiler/live/live_generator.h"

namespace Recompiler {

namespace {

using namespace Live::words;

constexpr uint32_t kLwc1 = 0x31;
constexpr uint32_t kLdc1 = 0x35;
constexpr uint32_t kSwc1 = 0x39;
constexpr uint32_t kSdc1 = 0x3D;
constexpr uint32_t kFmtW = 0x14;

// Floating-point register uses of one instruction, and whether they cost a host call.
struct FloatUses {
    std::array<uint64_t, 32> uses{};
    std::array<bool, 32> as_word{};
    uint64_t calls = 0;

    void add(uint32_t n, uint64_t weight, bool word) {
        uses[n] += weight;
        as_word[n] = as_word[n] || word;
    }
};

// Counts the floating-point registers an instruction names; true when it also names rt as a
// general register (the moves between the register files).
bool count_float_uses(uint32_t w, uint64_t weight, FloatUses& floats) {
    const uint32_t op = w >> 26;
    if (op == kLwc1 || op == kSwc1) {
        floats.add(field_rt(w), weight, true);
        return false;
    }
    if (op == kLdc1 || op == kSdc1) {
        floats.add(field_rt(w), weight, false);
        return false;
    }
    const uint32_t fmt = field_rs(w);
    switch (fmt) {
    case 0x00: // mfc1
    case 0x04: // mtc1
        floats.add(field_rd(w), weight, true);
        return true;
    case 0x01: // dmfc1
    case 0x05: // dmtc1
        floats.add(field_rd(w), weight, false);
        return true;
    case 0x02: // cfc1
    case 0x06: // ctc1
        floats.calls += weight;
        return true;
    case 0x08: // bc1
        return false;
    default:
        break;
    }
    const uint32_t funct = w & 63;
    const bool word_result = (funct >= 0x0C && funct <= 0x0F) || funct == 0x24;
    if ((funct >= 0x08 && funct <= 0x0F) || funct == 0x24 || funct == 0x25) {
        floats.calls += weight; // rounding conversions may call a helper
    }
    floats.add(field_rd(w), weight, fmt == kFmtW); // fs
    floats.add(field_rt(w), weight, false);        // ft
    if (funct < 0x30) {                            // comparisons have no fd
        floats.add(field_fd(w), weight, word_result);
    }
    return false;
}

// The offset of a conditional branch in instructions, or 0 for any other instruction.
int32_t branch_offset(uint32_t word) {
    return is_conditional_branch(word) ? static_cast<int16_t>(word & 0xFFFF) : 0;
}

} // namespace

void LiveGenerator::plan_register_cache(const Function& function) {
    auto& plan = context->planned_cache;
    plan.clear();
    context->planned_float_cache.clear();
    context->planned_light_frame = false;
    const size_t count = function.words.size();
    if (function.stubbed || count == 0) {
        return;
    }
    std::vector<uint32_t> words(count);
    for (size_t k = 0; k < count; ++k) {
        words[k] = __builtin_bswap32(function.words[k]);
    }
    // Loop depth of each instruction: a backward branch encloses its target up to its delay slot.
    std::vector<int32_t> depth_change(count + 2, 0);
    for (size_t k = 0; k < count; ++k) {
        const int64_t target = static_cast<int64_t>(k) + 1 + branch_offset(words[k]);
        if (branch_offset(words[k]) < 0 && target >= 0) {
            ++depth_change[static_cast<size_t>(target)];
            --depth_change[k + 2];
        }
    }

    std::array<uint64_t, 32> uses{};
    FloatUses floats;
    uint64_t calls = 1; // the entry load and the return store
    bool uses_hi_lo = false;
    bool uses_condition = false;
    bool register_jump = false;
    uint64_t back_edges = 0;
    int32_t depth = 0;
    for (size_t k = 0; k < count; ++k) {
        depth += depth_change[k];
        const uint64_t weight = uint64_t{1} << (3 * std::clamp(depth, 0, 4));
        const uint32_t w = words[k];
        const uint32_t op = w >> 26;
        if (branch_offset(w) < 0) {
            back_edges += weight;
        }
        const uint32_t funct = w & 63;
        switch (op) {
        case kSpecial:
            uses[field_rs(w)] += weight;
            uses[field_rt(w)] += weight;
            uses[field_rd(w)] += weight;
            uses_hi_lo |= funct >= 0x10 && funct <= 0x1F;
            uses_condition |= funct == 0x01;
            if (funct == 0x09 || funct == 0x0C || funct == 0x0D) { // jalr, syscall, break
                calls += weight;
            }
            register_jump |= funct == 0x08 && field_rs(w) != 31; // jr of a switch or tail call
            register_jump |= funct == 0x09 && field_rd(w) != 31;
            break;
        case kRegImm:
            uses[field_rs(w)] += weight;
            if ((field_rt(w) & 0x10) != 0) { // the linking branches
                calls += weight;
            }
            break;
        case 0x02:
            break;
        case kJal:
            calls += weight;
            break;
        case kSpecial2:
            uses[field_rs(w)] += weight;
            uses[field_rt(w)] += weight;
            uses[field_rd(w)] += weight;
            uses_hi_lo = true;
            break;
        case kCop1:
            if (count_float_uses(w, weight, floats)) {
                uses[field_rt(w)] += weight;
            }
            uses_condition = true;
            break;
        case kLwc1:
        case kLdc1:
        case kSwc1:
        case kSdc1:
            uses[field_rs(w)] += weight;
            count_float_uses(w, weight, floats);
            break;
        default:
            if (op >= 0x10 && op <= 0x13) { // coprocessors: only rt may name a guest register
                uses[field_rt(w)] += weight;
                uses_condition |= op != 0x10;
            } else {
                uses[field_rs(w)] += weight;
                uses[field_rt(w)] += weight;
            }
            break;
        }
    }
    bool odd_word_views = false;
    for (uint32_t n = 1; n < 32; n += 2) {
        odd_word_views |= floats.as_word[n];
    }

    // Registers the host ABI preserves cost nothing around host helpers but a push and pop in the
    // frame; the others are free in the frame but written back around every host helper, which
    // includes the preemption check at each loop back-edge when the runtime asks for one.
    std::vector<Live::x86::Gp> preserved{Live::kCached};
    if (!uses_condition) {
        preserved.push_back(Live::kFpCond);
    }
    if (!uses_hi_lo) {
        preserved.push_back(Live::kHi);
        preserved.push_back(Live::kLo);
    }
    std::vector<Live::x86::Gp> scratch;
    for (const auto& reg : Live::kCallerSavedCache) {
        const bool word_pointer = reg == Live::kInWordPointer || reg == Live::kOutWordPointer;
        if (!(odd_word_views && word_pointer)) {
            scratch.push_back(reg);
        }
    }
    const bool preemption = inputs.yield_pending != nullptr && inputs.check_yield != nullptr;
    const uint64_t host_calls = floats.calls + (preemption ? back_edges : 0);
    const uint64_t cost = 2 * calls;
    const uint64_t scratch_cost = 2 * (calls + host_calls);
    // Without host helpers the free registers go first, which leaves small functions a light frame.
    const bool scratch_first = host_calls == 0;

    std::array<uint32_t, 31> order{};
    for (uint32_t n = 1; n < 32; ++n) {
        order[n - 1] = n;
    }
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return uses[a] > uses[b]; });
    size_t next_preserved = 0;
    size_t next_scratch = 0;
    bool uses_preserved = false;
    for (uint32_t guest : order) {
        const bool scratch_left = next_scratch < scratch.size() && uses[guest] > scratch_cost;
        const bool preserved_left = next_preserved < preserved.size() && uses[guest] > cost;
        if (scratch_left && (scratch_first || !preserved_left)) {
            plan.push_back({guest, scratch[next_scratch++]});
        } else if (preserved_left) {
            plan.push_back({guest, preserved[next_preserved++]});
            uses_preserved = true;
        } else {
            break;
        }
    }
    context->planned_light_frame = !uses_preserved && !uses_condition && !uses_hi_lo && !register_jump;

    for (uint32_t n = 1; n < 32; n += 2) {
        if (floats.as_word[n]) {
            floats.uses[n] = 0;
            floats.uses[n - 1] = 0;
        }
    }
    std::array<uint32_t, 32> float_order{};
    for (uint32_t n = 0; n < 32; ++n) {
        float_order[n] = n;
    }
    std::stable_sort(float_order.begin(), float_order.end(),
                     [&](uint32_t a, uint32_t b) { return floats.uses[a] > floats.uses[b]; });
    const uint64_t float_cost = 2 * (calls + floats.calls);
    auto& float_plan = context->planned_float_cache;
    for (uint32_t i = 0; i < Live::kFloatCacheSize && floats.uses[float_order[i]] > float_cost; ++i) {
        float_plan.push_back({float_order[i], Live::float_cache_register(i)});
    }
}

} // namespace Recompiler
