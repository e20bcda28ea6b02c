// Console memory, a register record and stand-in game routines for the game-layer hooks. Each stand-in
// is a test function placed at a guest address both as the section table's translation (a synthetic
// section over the game's code) and in the function map, so a hook finds it either way.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "../runtime/synthetic_sections.h"
#include "game/hooks/game_calls.h"
#include "game/hooks/guest_check.h"
#include "game/options/port_features.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"

namespace velto_test {

// The non-finite floats the tests hand the hooks, which must keep them from the game.
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

using Routine = std::function<void(uint8_t* rdram, GuestCpuContext* ctx)>;

inline constexpr size_t kRoutinePool = 96;

inline std::array<Routine, kRoutinePool>& routine_pool() {
    static std::array<Routine, kRoutinePool> pool;
    return pool;
}

template <size_t I> void pooled_routine(uint8_t* rdram, GuestCpuContext* ctx) {
    if (routine_pool()[I]) {
        routine_pool()[I](rdram, ctx);
    }
}

template <size_t... I>
constexpr std::array<GuestFunction*, sizeof...(I)> make_trampolines(std::index_sequence<I...>) {
    return {pooled_routine<I>...};
}

inline const std::array<GuestFunction*, kRoutinePool>& trampolines() {
    static const auto all = make_trampolines(std::make_index_sequence<kRoutinePool>{});
    return all;
}

inline constexpr uint32_t kCodeStart = 0x80000400;
inline constexpr uint32_t kCodeSize = 0x00200000;
inline constexpr uint32_t kStackTop = 0x80300000;

class GameLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(console_.valid());
        reset_context();
        velto_memory::expanded_memory_state = 0;
    }
    void TearDown() override {
        if (sections_) {
            unload_everything();
        }
        for (Routine& r : routine_pool()) {
            r = nullptr;
        }
        velto_memory::expanded_memory_state = -1;
    }

    void reset_context() {
        ctx_ = {};
        recomp::reset_fpr_mode(ctx_);
        ctx_.gpr[29] = recomp::sign_extend32(kStackTop);
    }

    // An overlay's code linked at 0x80800000, with stand-ins at its entries.
    struct OverlayRow {
        uint32_t rom;
        std::vector<std::pair<uint32_t, Routine>> entries;
    };

    // Places the stand-ins at their addresses (replacing any placed before); overlay entries are only
    // in the section table, as an overlay not loaded yet.
    void routines(std::vector<std::pair<uint32_t, Routine>> list, std::vector<OverlayRow> overlays = {}) {
        if (sections_) {
            unload_everything();
        }
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::sort(overlays.begin(), overlays.end(),
                  [](const auto& a, const auto& b) { return a.rom < b.rom; });
        std::vector<SectionShape> shapes{{0x1000, kCodeStart, kCodeSize, 0, {}}};
        std::vector<std::vector<Routine>> by_row(1);
        for (const auto& [address, routine] : list) {
            shapes[0].function_offsets.push_back(address - kCodeStart);
            by_row[0].push_back(routine);
        }
        for (const OverlayRow& overlay : overlays) {
            shapes.push_back({overlay.rom, 0x80800000, 0x1000, shapes.size(), {}});
            by_row.emplace_back();
            for (const auto& [address, routine] : overlay.entries) {
                shapes.back().function_offsets.push_back(address - 0x80800000);
                by_row.back().push_back(routine);
            }
        }
        for (Routine& r : routine_pool()) {
            r = nullptr;
        }
        sections_ = std::make_unique<SyntheticSections>(shapes, shapes.size());
        size_t next = 0;
        for (size_t row = 0; row < by_row.size(); ++row) {
            for (size_t i = 0; i < by_row[row].size(); ++i, ++next) {
                routine_pool()[next] = by_row[row][i];
                sections_->functions(row)[i].func = trampolines()[next];
            }
        }
        sections_->install();
        for (size_t i = 0; i < list.size(); ++i) {
            recomp::override_function(list[i].first, trampolines()[i]);
        }
        velto_hooks::forget_translations();
    }

    uint8_t* rdram() { return console_.rdram(); }
    velto_hooks::GuestCheck g() { return velto_hooks::GuestCheck(console_.rdram()); }
    uint32_t reg(int index) const { return static_cast<uint32_t>(ctx_.gpr[index]); }
    void set(int index, uint32_t value) { ctx_.gpr[index] = recomp::sign_extend32(value); }
    void set_float(int index, float value) { ctx_.gpr[index] = velto_hooks::float_bits(value); }
    float f0() const { return velto_hooks::f0(&ctx_); }
    void put_floats(uint32_t address, std::initializer_list<float> values) {
        for (float v : values) {
            g().put_f32(address, v);
            address += 4;
        }
    }

    recomp::ConsoleMemory console_;
    GuestCpuContext ctx_{};
    std::unique_ptr<SyntheticSections> sections_;
};

// A stand-in that answers v0.
inline Routine answers(uint32_t v0) {
    return [v0](uint8_t*, GuestCpuContext* ctx) { ctx->gpr[2] = recomp::sign_extend32(v0); };
}
// A stand-in that answers f0.
inline Routine answers_float(float f0) {
    return [f0](uint8_t*, GuestCpuContext* ctx) { velto_hooks::set_f0(ctx, f0); };
}

} // namespace velto_test
