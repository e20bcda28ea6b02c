// Shared fixtures of the developer-mode tests: a private application folder with the process-wide
// developer state put back to its start, and a console memory with two player objects and fake game
// functions that record their calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/test_files.h"
#include "game/dev_mode/character_menu.h"
#include "game/dev_mode/cheat_actions.h"
#include "game/dev_mode/cheat_settings.h"
#include "game/dev_mode/game_calls.h"
#include "game/dev_mode/warps.h"
#include "runtime/app_folder.h"

namespace velto_dev_test {

// The controller's buttons the developer menus and cheats answer, as the game reads them.
inline constexpr uint16_t kA = 0x8000;
inline constexpr uint16_t kB = 0x4000;
inline constexpr uint16_t kUp = 0x0800;
inline constexpr uint16_t kDown = 0x0400;
inline constexpr uint16_t kRight = 0x0100;

// The process-wide developer state of a new process, over a private application folder.
class DevState : public ::testing::Test {
protected:
    DevState() {
        recomp::set_app_folder(folder.path());
        reset();
    }
    ~DevState() override {
        reset();
        recomp::set_app_folder({});
    }
    static void reset() {
        velto_dev_cheats::set_unlocked(false);
        velto_dev_cheats::set_settings({});
        velto_dev_cheats::reset_all_players();
        velto_dev_cheats::character_menu_state().reset(false);
        velto_warps::reset_teleport_state();
        // Clears the D-pad memory of both players.
        for (int player = 0; player < 2; player++) {
            velto_dev_cheats::on_shortcut_buttons(player, false, 0);
        }
    }

    velto_test::TempFolder folder;
};

// 8 MiB of console memory from 0x80000000, two player objects with character records, the game
// words, and fake game functions: the state getter reads [[p+0x120]+4], the setter writes it, and
// every call is recorded as "name(a0,a1)".
class GameMemory : public DevState {
protected:
    static constexpr uint32_t kPlayer1 = 0x80200000;
    static constexpr uint32_t kPlayer2 = 0x80201000;
    static constexpr uint32_t kRecordOffset = 0x800; // character record, movement record follow
    static constexpr uint32_t kStack = 0x80300000;

    GameMemory() : memory(8u << 20) {
        current = this;
        rdram = memory.data();
        store(0x80135490, kPlayer1);
        store(0x80135494, kPlayer2);
        for (uint32_t object : {kPlayer1, kPlayer2}) {
            store(object + 0xA0, object + kRecordOffset);
            store(object + 0x120, object + kRecordOffset + 0x100);
            set_form(object, 1);
            set_state(object, 1);
        }
        set_mode(3);
        std::memset(&ctx, 0, sizeof(ctx));
        recomp::reset_fpr_mode(ctx);
        ctx.gpr[29] = recomp::sign_extend32(kStack);
        functions.get_state = fake_get_state;
        functions.set_state = fake_set_state;
        functions.rebuild_model = fake_rebuild;
        functions.finish_model = fake_finish;
        functions.play_load = fake_load;
        functions.set_position = fake_set_position;
        functions.set_facing = fake_set_facing;
        functions.set_heading = fake_set_heading;
        velto_dev_game::set_game_functions(&functions);
    }
    ~GameMemory() override {
        velto_dev_game::set_game_functions(nullptr);
        current = nullptr;
    }

    void store(uint32_t address, uint32_t value) {
        recomp::store_u32(rdram, recomp::sign_extend32(address), value);
    }
    uint32_t load(uint32_t address) const { return recomp::load_u32(rdram, recomp::sign_extend32(address)); }
    void set_mode(uint16_t mode) { recomp::store_u16(rdram, recomp::sign_extend32(0x80127632), mode); }
    void set_busy(uint8_t busy) { recomp::store_u8(rdram, recomp::sign_extend32(0x80127642), busy); }
    void set_map(int16_t map, int16_t entrance = 0) {
        recomp::store_u16(rdram, recomp::sign_extend32(0x80132DC2), static_cast<uint16_t>(map));
        recomp::store_u16(rdram, recomp::sign_extend32(0x80132DC8), static_cast<uint16_t>(entrance));
    }
    void set_form(uint32_t object, uint8_t form) {
        recomp::store_u8(rdram, recomp::sign_extend32(object + kRecordOffset + 0x29), form);
    }
    uint8_t form(uint32_t object) const {
        return recomp::load_u8(rdram, recomp::sign_extend32(object + kRecordOffset + 0x29));
    }
    void set_state(uint32_t object, uint32_t state) { store(load(object + 0x120) + 4, state); }
    uint32_t state(uint32_t object) const { return load(load(object + 0x120) + 4); }

    std::string take_calls() {
        std::string text;
        for (const std::string& call : calls) {
            text += (text.empty() ? "" : " ") + call;
        }
        calls.clear();
        return text;
    }

    std::vector<uint8_t> memory;
    uint8_t* rdram = nullptr;
    GuestCpuContext ctx{};
    velto_dev_game::GameFunctions functions;
    std::vector<std::string> calls;
    inline static GameMemory* current = nullptr;

private:
    static uint32_t arg(GuestCpuContext* c, int reg) { return static_cast<uint32_t>(c->gpr[reg]); }
    static void record(const char* name, GuestCpuContext* c, bool two) {
        char text[64];
        if (two) {
            std::snprintf(text, sizeof text, "%s(%X,%X)", name, arg(c, 4), arg(c, 5));
        } else {
            std::snprintf(text, sizeof text, "%s(%X)", name, arg(c, 4));
        }
        current->calls.push_back(text);
        // Every call runs on its own frame below the hook's.
        EXPECT_EQ(arg(c, 29), kStack - 64);
    }
    static void fake_get_state(uint8_t*, GuestCpuContext* c) { c->gpr[2] = current->state(arg(c, 4)); }
    static void fake_set_state(uint8_t*, GuestCpuContext* c) {
        record("set_state", c, true);
        current->set_state(arg(c, 4), arg(c, 5));
    }
    static void fake_rebuild(uint8_t*, GuestCpuContext* c) { record("rebuild", c, true); }
    static void fake_finish(uint8_t*, GuestCpuContext* c) { record("finish", c, false); }
    static void fake_load(uint8_t*, GuestCpuContext* c) { record("load", c, true); }
    static void fake_set_position(uint8_t*, GuestCpuContext* c) {
        char text[96];
        const uint32_t p = arg(c, 5);
        float xyz[3];
        for (int i = 0; i < 3; i++) {
            const uint32_t bits = current->load(p + 4 * i);
            std::memcpy(&xyz[i], &bits, 4);
        }
        std::snprintf(text, sizeof text, "position(%X,%.1f,%.1f,%.1f)", arg(c, 4), double{xyz[0]},
                      double{xyz[1]}, double{xyz[2]});
        current->calls.push_back(text);
    }
    static void fake_set_facing(uint8_t*, GuestCpuContext* c) { record("facing", c, true); }
    static void fake_set_heading(uint8_t*, GuestCpuContext* c) { record("heading", c, true); }
};

} // namespace velto_dev_test
