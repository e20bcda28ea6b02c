/*
 * Checks version parsing, the texts for incompatible mods, and the calls the runtime makes into a
 * mod system. FakeModSystem takes the place of the real one and records the paths, game ids and
 * scan it is given, plus one made-up failure for the runtime to print. The mod tests set the app
 * folder first, since the mod paths derive from it, and clean up their temporary files at the end.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/app_folder.h"
#include "runtime/game_registration.h"
#include "runtime/mods_front/mod_front.h"
#include "runtime/version.h"

namespace fs = std::filesystem;

namespace {

TEST(Version, ParseTable) {
    // The rows for refused texts give just the text and false; the numbers are then zero and the
    // suffix null, and the loop does not use them.
    struct Case {
        const char* text;
        bool ok;
        int32_t major, minor, patch;
        const char* suffix;
    };
    // Accepted texts have exactly three numbers, each at most 65535 and possibly with leading
    // zeros, and may go on with a suffix that starts with "-" or "+". An empty part, a fourth
    // number, a space or a bare letter refuses the whole text.
    const Case cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"0.1.8", true, 0, 1, 8, ""},
        {"1.2.3-rc.1", true, 1, 2, 3, "-rc.1"},
        {"1.2.3+build", true, 1, 2, 3, "+build"},
        {"65535.0.0", true, 65535, 0, 0, ""},
        {"007.08.009", true, 7, 8, 9, ""},
        {"", false},
        {"1.2", false},
        {"1.2.", false},
        {"1..3", false},
        {".2.3", false},
        {"1.", false},
        {"a.2.3", false},
        {"1.2.3x", false},
        {"1.2.-3", false},
        {"65536.0.0", false},
        {"0.65536.0", false},
        {"0.0.65536", false},
        {"1.2.3.4", false},
        {"1 .2.3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The preset shows both outcomes: a refused text must leave all four fields alone, while
        // "1.2.3" must also replace the old suffix with an empty one.
        recomp::Version out{9, 9, 9, "untouched"};
        EXPECT_EQ(recomp::Version::parse(c.text, out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, (recomp::Version{c.major, c.minor, c.patch, c.suffix}));
            // Built from the parsed numbers, not from the input, because leading zeros are lost:
            // "007.08.009" prints as "7.8.9".
            EXPECT_EQ(out.to_string(), std::to_string(c.major) + "." + std::to_string(c.minor) + "." +
                                           std::to_string(c.patch) + c.suffix);
        } else {
            EXPECT_EQ(out, (recomp::Version{9, 9, 9, "untouched"}));
        }
    }
}

TEST(IncompatibilityReason, Texts) {
    EXPECT_EQ(recomp::mods::get_incompatibility_reason_text(1),
              "This mod has already been integrated into the game");
    EXPECT_EQ(recomp::mods::get_incompatibility_reason_text(2),
              "This version of the mod is known to cause issues. Please update it");
    EXPECT_EQ(recomp::mods::get_incompatibility_reason_text(3),
              "This mod is known to cause issues. Please uninstall it");
    // 0 and 7 lie on either side of the known codes 1 to 3 and share the fallback text.
    EXPECT_EQ(recomp::mods::get_incompatibility_reason_text(0), "Reason is unknown");
    EXPECT_EQ(recomp::mods::get_incompatibility_reason_text(7), "Reason is unknown");
}

// A stand-in for the mod system that records what the runtime asks of it.
class FakeModSystem : public recomp::mods::ModSystemFront {
public:
    void register_game(const std::string& id) override { games.push_back(id); }
    void set_mods_config_path(const fs::path& p) override { config_path = p; }
    void set_mod_config_directory(const fs::path& p) override { config_dir = p; }
    std::vector<recomp::mods::ModOpenFailure> scan_mod_folder(const fs::path& folder) override {
        scanned = folder;
        mutex_was_held = !recomp::mods::mod_mutex().try_lock();
        // A lock obtained by the probe is given back, or the mutex would stay locked after the
        // scan.
        if (!mutex_was_held) {
            recomp::mods::mod_mutex().unlock();
        }
        // One invented failure. Code 4 goes through open_error_text, and with the path and the
        // detail it forms the line the scan test expects on stdout.
        return {{folder / "broken.nrm", 4, "mod.json"}};
    }
    void load_mods_config() override { ++config_loads; }
    std::string open_error_text(int code) const override { return "error " + std::to_string(code); }

    std::vector<std::string> games;
    fs::path config_path, config_dir, scanned;
    bool mutex_was_held = false;
    int config_loads = 0;
};

TEST(ModFront, FoldersScanAndGameRegistrationReachTheModSystem) {
    const fs::path app = fs::temp_directory_path() / ("velto-mods-" + std::to_string(::getpid()));
    recomp::set_app_folder(app);
    EXPECT_EQ(recomp::get_mods_folder(), app / "mods");

    recomp::GameRegistration game;
    game.display_name = "Modded";
    game.game_id = "velto.modded";
    game.mod_game_id = "velto-mm";
    recomp::register_game(game); // before the mod system exists: remembered

    FakeModSystem fake;
    recomp::mods::install_mod_system(&fake);
    // Installing passes on the remembered game, under its mod_game_id and not its game_id.
    EXPECT_EQ(fake.games, std::vector<std::string>{"velto-mm"});

    // Creates both folders and hands the paths over; the scan below then reads from the mods
    // folder.
    recomp::mods::init_mod_folders();
    EXPECT_TRUE(fs::is_directory(app / "mods"));
    EXPECT_TRUE(fs::is_directory(app / "mod_config"));
    EXPECT_EQ(fake.config_path, app / "mods.json");
    EXPECT_EQ(fake.config_dir, app / "mod_config");

    ::testing::internal::CaptureStdout();
    recomp::mods::scan_mods();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error opening mod " + (app / "mods" / "broken.nrm").string() + ": error 4 (mod.json)\n");
    EXPECT_TRUE(fake.mutex_was_held);
    EXPECT_EQ(fake.config_loads, 1);

    // The fake is a local object, so the runtime must let go of it before the test returns.
    recomp::mods::install_mod_system(nullptr);
    fs::remove_all(app);
}

TEST(ModFront, FolderCreationErrorsPropagate) {
    const fs::path base = fs::temp_directory_path() / ("velto-modsfile-" + std::to_string(::getpid()));
    // The temporary stream closes at the end of this statement, so a plain file exists where the
    // next line needs a parent folder, and creating folders below it must fail.
    std::ofstream(base) << "x";
    recomp::set_app_folder(base / "app");
    try {
        recomp::mods::init_mod_folders();
        FAIL() << "no error";
    } catch (const fs::filesystem_error& e) {
        // The failed call is named in the exception text, which shows that the filesystem error
        // itself came through.
        EXPECT_NE(std::string(e.what()).find("create_directories"), std::string::npos) << e.what();
    }
    fs::remove(base);
}

} // namespace
