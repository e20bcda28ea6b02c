// Shared set-up for the menus' tests: the framework started headless (test font, CPU rasteriser),
// a fresh application folder, the test's game registered with a small image of its own, the mod
// system replaced by a fake that records what the menus asked of it, and helpers to click, update
// and read the element tree.
#pragma once

#include <unistd.h>
#include <xxhash.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "guestos/run_state.h"
#include "input/input.h"
#include "menus/config_modal.h"
#include "menus/launcher.h"
#include "menus/mod_menu.h"
#include "menus/mod_queries.h"
#include "menus/settings_tabs.h"
#include "runtime/app_folder.h"
#include "runtime/game_registration.h"
#include "support/program_named.h"
#include "ui/framework/framework_fixture.h"
#include "ui/widgets/prompt.h"

namespace menus_test {

namespace fs = std::filesystem;

inline constexpr char kGameId[] = "menus_test_game";
inline constexpr char kModGameId[] = "menus_test_mods";
inline constexpr char kInternalName[] = "MENUS TEST";

// A cartridge image in console byte order with the header name at 0x20.
inline std::vector<uint8_t> make_image(const std::string& name, uint32_t seed) {
    std::vector<uint8_t> image(0x2000);
    std::mt19937 rng(seed);
    for (auto& b : image) {
        b = uint8_t(rng());
    }
    const uint8_t mark[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(mark, mark + 4, image.begin());
    std::copy(name.begin(), name.end(), image.begin() + 0x20);
    return image;
}

inline void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The fake mod system: a list of mods with enabled flags and an order the menus may change.
struct FakeMods {
    struct Mod {
        recomp::mods::ModDetails details;
        bool enabled = false;
        bool auto_enabled = false;
        std::vector<char> thumbnail;
    };
    std::vector<Mod> mods;
    std::string latest_game_mode;
    std::vector<std::pair<std::string, uint64_t>> index_requests;
    int scans = 0;

    Mod* find(const std::string& id) {
        for (Mod& m : mods)
            if (m.details.mod_id == id)
                return &m;
        return nullptr;
    }
    void add(const std::string& id, const std::string& name, bool custom_gamemode, bool enabled) {
        Mod m;
        m.details.mod_id = id;
        m.details.display_name = name;
        m.details.custom_gamemode = custom_gamemode;
        m.enabled = enabled;
        mods.push_back(std::move(m));
    }
    recompui::ModQueries queries() {
        recompui::ModQueries q;
        q.count_custom_gamemode_mods = [this](const std::string&, bool all) {
            uint64_t n = 0;
            for (Mod& m : mods)
                n += m.details.custom_gamemode && (all || m.enabled || m.auto_enabled);
            return n;
        };
        q.get_all_mod_details = [this](const std::string&) {
            std::vector<recomp::mods::ModDetails> out;
            for (Mod& m : mods)
                out.push_back(m.details);
            return out;
        };
        q.is_mod_enabled = [this](const std::string& id) { return find(id) && find(id)->enabled; };
        q.is_mod_auto_enabled = [this](const std::string& id) { return find(id) && find(id)->auto_enabled; };
        q.enable_mod = [this](const std::string& id, bool on) {
            if (Mod* m = find(id))
                m->enabled = on;
        };
        q.set_mod_index = [this](const std::string&, const std::string& id, uint64_t index) {
            index_requests.emplace_back(id, index);
            auto it = std::find_if(mods.begin(), mods.end(), [&](Mod& m) { return m.details.mod_id == id; });
            if (it == mods.end())
                return;
            Mod moved = std::move(*it);
            mods.erase(it);
            mods.insert(mods.begin() + std::ptrdiff_t(std::min<uint64_t>(index, mods.size())),
                        std::move(moved));
        };
        q.get_latest_game_mode = [this] { return latest_game_mode; };
        q.get_mod_thumbnail = [this](const std::string& id) {
            Mod* m = find(id);
            return m ? m->thumbnail : std::vector<char>{};
        };
        q.scan_mods = [this] { ++scans; };
        q.close_mods = [] {};
        return q;
    }
};

class MenusTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        dir = fs::temp_directory_path() / ("velto-menus-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "app");
        recomp::set_app_folder(dir / "app");
        recompinput::reset_input_state_for_tests();
        good_image = make_image(kInternalName, 7);
        register_game_once();
        guestos::reset_run_state();
        recompui::set_mod_queries(mods.queries());
        recompui::init_prompts();
        // A notice an earlier test left waiting (a settings write its folder's removal refused) is not
        // this test's.
        recompui::discard_posted_notices_for_tests();
    }
    void TearDown() override {
        recompui::try_close_current_context();
        FrameworkTest::TearDown();
        recompui::reset_launcher_for_tests();
        recompui::config::reset_config_registry_for_tests();
        recompui::config::reset_settings_tabs_for_tests();
        recompui::reset_mod_menu_for_tests();
        recompui::set_mod_queries({});
        recompui::set_launcher_file_dialog({});
        guestos::reset_run_state();
        fs::remove_all(dir);
    }

    void register_game_once() {
        static bool registered = false;
        if (registered)
            return;
        registered = true;
        recomp::GameRegistration game;
        game.rom_hash = XXH3_64bits(good_image.data(), good_image.size());
        game.internal_name = kInternalName;
        game.display_name = "Menus Test Game";
        game.game_id = kGameId;
        game.mod_game_id = kModGameId;
        recomp::register_game(game);
    }

    // A game id registered now with the test image's hash: no stored image has ever been accepted
    // for it (the set of valid images only grows within a process).
    std::string fresh_game_id() {
        static int counter = 0;
        std::string id = std::string(kGameId) + "_" + std::to_string(++counter);
        recomp::GameRegistration game;
        game.rom_hash = XXH3_64bits(good_image.data(), good_image.size());
        game.internal_name = kInternalName;
        game.display_name = "Menus Test Game";
        game.game_id = id;
        game.mod_game_id = kModGameId;
        recomp::register_game(game);
        return id;
    }

    // Registers the program's tabs, loads them and builds the settings modal (the start-up order).
    void build_settings(bool with_modal = true) {
        recompui::config::create_general_tab({true, false, false}, "General");
        recompui::config::create_graphics_tab("Graphics");
        recompui::config::create_controls_tab("Controls");
        recompui::config::create_sound_tab("Sound");
        recompui::config::create_mods_tab("Mods");
        recompui::config::finalize();
        if (with_modal)
            recompui::config::init_modal();
    }

    // One pass of a context's queued updates, as the pump runs them each frame.
    void update(recompui::ContextId ctx, int passes = 1) {
        for (int i = 0; i < passes; ++i) {
            ctx.open();
            ctx.process_updates();
            ctx.close();
        }
    }
    // Delivers an event to an element with its context open, as the pump does.
    void send(recompui::ContextId ctx, recompui::Element* e, const recompui::Event& event) {
        ctx.open();
        e->handle_event(event);
        ctx.close();
    }
    void click(recompui::ContextId ctx, recompui::Element* e) { send(ctx, e, recompui::Event::click(0, 0)); }

    // The inner markup of an element (a label's text, escaped).
    static std::string text_of(recompui::Element* e) { return e->get_base()->GetInnerRML(); }

    fs::path dir;
    std::vector<uint8_t> good_image;
    FakeMods mods;
};

} // namespace menus_test
