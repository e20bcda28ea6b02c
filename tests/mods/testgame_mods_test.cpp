// velto-testgame with the C test mods in its application folder: the compiled game's functions are
// redirected to the live-translated mods, and the game's mods scene reports what they did. Without
// mods the same scene reports the plain values.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "mods/mod_fixtures.h"
#include "tree_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace mods_test;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

// The "scene mods" line of the game's report.
std::string mods_scene(const std::string& output) {
    const size_t at = output.find("scene mods: ");
    return at == std::string::npos ? "(no mods scene)\n" + output
                                   : output.substr(at, output.find('\n', at) - at);
}

// The mods scene's marker block (block 8 of the EEPROM) in a save file, printable; empty when the file
// has none there.
std::string save_marker(const fs::path& save) {
    const std::string bytes = read_file(save);
    if (bytes.size() < 72 || bytes.compare(64, 4, "VTGM") != 0) {
        return "";
    }
    std::string text = "VTGM";
    for (size_t i = 68; i < 72; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof(hex), "\\x%02x", static_cast<unsigned char>(bytes[i]));
        text += hex;
    }
    return text;
}

std::string run_game(const fs::path& app_folder) {
    return run(std::string(VELTO_TESTGAME_BIN) + " --image " + VELTO_TESTGAME_IMAGE + " --app-folder " +
               app_folder.string() + " --timeout 120 2>&1");
}

// The mods' code translated while they load, or compiled ahead of time from velto-modpack's C++ into
// "NAME.offline.so" beside "NAME.offline.nrm": the game sees the same.
class TestGameMods : public ::testing::TestWithParam<bool> {};

TEST_P(TestGameMods, HooksReplacementImportEventAndConfigurationInTheReport) {
    const bool offline = GetParam();
    TempDir app;
    fs::create_directories(app / "mods");
    const fs::path packed(VELTO_TESTGAME_MODS_DIR);
    for (const std::string mod : {"mod_a", "mod_b"}) {
        if (offline) {
            const std::string name = mod + ".offline";
            fs::copy_file(packed / "offline" / mod / (name + ".nrm"), app / "mods" / (name + ".nrm"));
            fs::copy_file(packed / "offline" / (name + ".so"), app / "mods" / (name + ".so"));
        } else {
            fs::copy_file(packed / mod / (mod + ".nrm"), app / "mods" / (mod + ".nrm"));
        }
    }
    fs::copy_file(fs::path(VELTO_C_MODS_DIR) / "mod_b_native.so", app / "mods" / "mod_b_native.so");
    write_file(app / "mods.json", R"({"enabled_mods": ["mod_a", "mod_b"], "mod_order": ["mod_a", "mod_b"]})");
    fs::create_directories(app / "mod_config");
    write_file(app / "mod_config" / "mod_a.json",
               R"({"mod_id": "mod_a", "storage": {"count": 12, "scale": 2.5, "save_slot": "slot2"}})");
    const std::string output = run_game(app.path());
    // game_hooked(7) = 14 with A's and B's entry hooks (A's event heard by B, which calls A's export and
    // its native function) and A's return hook; game_replaced(5) is A's replacement (5 + 100) reading
    // its stored configuration (count 12, scale 2.5, save slot "slot2") through a program hash map.
    EXPECT_EQ(mods_scene(output),
              "scene mods: pass, values 0x0000000e 0x00000069 0x00000009 0xa1000007 "
              "0xb1000007 0x00000015 0x00000008 0xb0000007 0xa200000e 0xa300000c 0x000000fa 0xa4000532")
        << output;
    EXPECT_NE(output.find("Loading mod mod_a"), std::string::npos) << output;
    // The scene's marker, saved after A moved the saves, is in A's file and not in the game's own.
    EXPECT_EQ(save_marker(app / "saves" / "mod_a" / "slot2.bin"), "VTGM\\x00\\x00\\x00\\x69");
    EXPECT_EQ(save_marker(app / "saves" / "velto-testgame.bin"), "");
}

INSTANTIATE_TEST_SUITE_P(Code, TestGameMods, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Offline" : "Live"; });

TEST(TestGameWithoutMods, TheFunctionsAnswerPlainly) {
    TempDir app;
    const std::string output = run_game(app.path());
    EXPECT_EQ(mods_scene(output), "scene mods: pass, values 0x0000000e 0x00000006 0x00000000") << output;
    EXPECT_EQ(save_marker(app / "saves" / "velto-testgame.bin"), "VTGM\\x00\\x00\\x00\\x06");
}

} // namespace
