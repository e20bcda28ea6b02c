// `velto` as a user runs it: a stored test cartridge, the automatic start, a virtual X display and
// lavapipe. The supervisor must reach a ready worker whose menus start the test game and run its scenes,
// fall over to OpenGL without Vulkan, and end with the failure report and status 1 when nothing can run.
#include "tree_paths.h"
#include "velto_fixture.h"

using namespace velto_e2e;

TEST_F(Velto, RunsTheTestGameOnVulkan) {
    ASSERT_EQ(run(kBin + "velto", {}, 300), 0) << output;
    EXPECT_EQ(selected_api(), "vulkan");
    EXPECT_NE(output.find("is up (renderer)"), std::string::npos)
        << "the renderer application drew, not a stand-in";
    // The menus are drawn in the game's frames: their launcher started the game.
    EXPECT_NE(output.find("[velto] VELTO_AUTO_START: starting game"), std::string::npos) << output;
    EXPECT_NE(output.find("scene arith: pass"), std::string::npos) << output;
    EXPECT_TRUE(all_scenes_pass(output)) << output;
    EXPECT_EQ(output.find("[velto] frames presented: 0\n"), std::string::npos);
    EXPECT_NE(output.find("[velto] frames presented: "), std::string::npos);
    // No controller database beside the program: said once as information, no failure, the run goes on.
    const std::string no_mappings = "[velto] no recompcontrollerdb.txt in the working folder";
    const size_t said = output.find(no_mappings);
    EXPECT_NE(said, std::string::npos);
    EXPECT_EQ(output.find(no_mappings, said + 1), std::string::npos) << "said more than once";
    EXPECT_EQ(output.find("Failed to load controller mappings"), std::string::npos);
    const nlohmann::json state = nlohmann::json::parse(velto_test::readFile(app / "startup.json"));
    EXPECT_EQ(state["last_successful_api"], "vulkan");
    // The mod system prepared its folders and the option pages saved their files before the game ran.
    for (const char* name : {"mods", "mod_config"}) {
        EXPECT_TRUE(std::filesystem::is_directory(app / name)) << name;
    }
    for (const char* name : {"general.json", "graphics.json", "sound.json"}) {
        EXPECT_TRUE(nlohmann::json::parse(velto_test::readFile(app / name)).is_object()) << name;
    }
}

// Without the menus the host's stand-in launcher starts the game, and the run ends the same way.
TEST_F(Velto, WithoutTheMenusTheHostStartsTheGame) {
    environment["VELTO_MENUS"] = "0";
    ASSERT_EQ(run(kBin + "velto", {}, 300), 0) << output;
    EXPECT_NE(output.find("[velto] starting "), std::string::npos) << output;
    EXPECT_EQ(output.find("[velto] VELTO_AUTO_START: starting game"), std::string::npos) << output;
    EXPECT_TRUE(all_scenes_pass(output)) << output;
    EXPECT_EQ(output.find("[velto] frames presented: 0\n"), std::string::npos);
}

TEST_F(Velto, FallsOverToOpenGlWithoutVulkan) {
    environment["VK_ICD_FILENAMES"] = "/nonexistent";
    // llvmpipe draws the game's frames on the processor: on a loaded machine the scenes take minutes.
    ASSERT_EQ(run(kBin + "velto", {}, 360), 0) << output;
    std::string failed;
    for (const nlohmann::json& e : events()) {
        if (e["event"] == "attempt_failed") {
            failed += e["api"].get<std::string>() + " ";
        }
        if (e["event"] == "startup") {
            EXPECT_EQ(e["available"], "opengl");
        }
    }
    EXPECT_EQ(failed, "vulkan d3d12 d3d11 ");
    EXPECT_EQ(selected_api(), "opengl");
    // The line names the device and driver version between the API and the verdict.
    const size_t up = output.find("[velto] graphics: OpenGL on ");
    ASSERT_NE(up, std::string::npos) << output;
    EXPECT_EQ(output.substr(output.find('\n', up) - 16, 16), "is up (renderer)")
        << "OpenGL draws through the renderer application, not a stand-in\n"
        << output;
    EXPECT_TRUE(all_scenes_pass(output)) << output;
}

TEST_F(Velto, NothingToRunOnEndsWithTheReportAndStatusOne) {
    environment["VK_ICD_FILENAMES"] = "/nonexistent";
    environment["__EGL_VENDOR_LIBRARY_FILENAMES"] = "/nonexistent";
    EXPECT_EQ(run(kBin + "velto", {}, 120), 1) << output;
    EXPECT_NE(output.find("Pomki-Velto could not start because no graphics API worked on this computer."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("  \u2022 OpenGL: not found on this computer; could not start (code 1)\n"),
              std::string::npos);
    // Each worker's renderer refused its API: the worker ended with status 1 and no report of its own.
    EXPECT_NE(output.find("[velto] graphics: OpenGL could not be brought up"), std::string::npos);
    EXPECT_EQ(output.find("[velto-error] ERROR CLASS"), std::string::npos);
    EXPECT_EQ(selected_api(), "");
}

// A stored cartridge that no longer matches: removed, said on standard error (and on the launcher),
// and the automatic run ends with its own status instead of waiting on the launcher for ever.
TEST_F(Velto, AStoredImageThatNoLongerMatchesEndsTheAutomaticRunWithItsReason) {
    std::filesystem::path stored;
    for (const auto& entry : std::filesystem::directory_iterator(app)) {
        if (entry.path().extension() == ".z64") {
            stored = entry.path();
        }
    }
    ASSERT_FALSE(stored.empty());
    std::string image = velto_test::readFile(stored);
    image[0x2000] = char(image[0x2000] ^ 0xFF);
    std::ofstream(stored, std::ios::binary) << image;
    EXPECT_EQ(run(kBin + "velto", {}, 300), 4) << output;
    EXPECT_NE(output.find(stored.string() + ": the stored game image no longer matches; load it again"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("[velto] VELTO_AUTO_START=exit: nothing to start (the stored game image no longer "
                          "matches; load it again); ending with status 4"),
              std::string::npos)
        << output;
    EXPECT_FALSE(std::filesystem::exists(stored));
}

// A worker sent to a GPU its API does not offer ends instead of coming up on another one: set-up fails
// with "no compatible device" (4), the worker with status 1 before readiness, and the supervisor records
// that API on that GPU as failed (nothing else can run here: OpenGL is taken away too).
TEST_F(Velto, AWorkerAskedForAMissingGpuEndsAndIsRecordedAsFailed) {
    environment["VELTO_GRAPHICS_DEVICES"] = "Missing GPU";
    environment["__EGL_VENDOR_LIBRARY_FILENAMES"] = "/nonexistent";
    EXPECT_EQ(run(kBin + "velto", {}, 120), 1) << output;
    const nlohmann::json failed = first_event("attempt_failed");
    ASSERT_TRUE(failed.is_object()) << output;
    EXPECT_EQ(failed["api"], "vulkan");
    EXPECT_EQ(failed["gpu"], "Missing GPU");
    EXPECT_EQ(failed["code"], 1);
    EXPECT_NE(output.find("VeltoRecomp: GPU \"Missing GPU\" is not offered by this graphics API.\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Graphics worker initialization failed: 4\n"), std::string::npos);
    EXPECT_EQ(output.find("using its default device"), std::string::npos) << "the worker replaced the GPU";
    EXPECT_NE(output.find("  \u2022 Vulkan on Missing GPU: could not start (code 1)\n"), std::string::npos);
    EXPECT_EQ(selected_api(), "");
    const std::string state = velto_test::readFile(app / "startup.json");
    EXPECT_NE(state.find("vulkan|Missing GPU"), std::string::npos) << state;
}

TEST_F(Velto, FatalExceptionsBeforeAndAfterReadiness) {
    // Before readiness: the worker ends at once with status 1, no report, and the next API is tried.
    environment["VELTO_WORKER_TEST"] = "vulkan:throw=RO64 device lost;opengl:ready,stable,exit=0";
    ASSERT_EQ(run(kBin + "velto", {}, 60), 0) << output;
    EXPECT_NE(output.find("[velto-error] Fatal exception during execution: RO64 device lost\n"),
              std::string::npos);
    EXPECT_EQ(output.find("[velto-error] ERROR CLASS"), std::string::npos) << output;

    // After readiness: the framed report (the graphics class for a graphics text) and status 1, which
    // the supervisor passes on.
    environment["VELTO_WORKER_TEST"] = "ready,throw=the graphics queue failed";
    EXPECT_EQ(run(kBin + "velto", {}, 60), 1) << output;
    EXPECT_NE(output.find("[velto-error] ERROR CLASS: RO64_INIT_FAILED\n"), std::string::npos) << output;
    EXPECT_NE(output.find("[velto-error] DETAILS:     the graphics queue failed\n"), std::string::npos);
    environment["VELTO_WORKER_TEST"] = "ready,throw=out of memory";
    EXPECT_EQ(run(kBin + "velto", {}, 60), 1) << output;
    EXPECT_NE(output.find("[velto-error] TITLE:       Pomki-Velto: Runtime Error\n"), std::string::npos)
        << output;
}

#ifdef VELTO_MODS_DIR
// Mod B's native library as velto's mods folder holds it: alone, or needing a library that lies beside
// it, named by its file name alone (found only because the loader looks in the library's own folder).
struct NativeLibraryFiles {
    const char* name;
    std::vector<std::filesystem::path> files;
};

void PrintTo(const NativeLibraryFiles& row, std::ostream* out) {
    *out << row.name;
}

const NativeLibraryFiles kNativeLibraries[] = {
    {"Alone", {VELTO_MOD_NATIVE}},
    {"NeedingOneBesideIt",
     {std::filesystem::path(VELTO_MOD_NATIVE_BESIDE_DIR) / "mod_b_native.so",
      std::filesystem::path(VELTO_MOD_NATIVE_BESIDE_DIR) / "libmod_b_native_sum.so"}},
};

class TestMods : public Velto, public ::testing::WithParamInterface<NativeLibraryFiles> {};

// The C test mods in velto's mods folder load at the game's start: the game's mods scene sees their
// hooks, replacement, import and event as velto-testgame does.
TEST_P(TestMods, LoadAtTheStart) {
    std::filesystem::create_directories(app / "mods");
    for (const std::string mod : {"mod_a", "mod_b"}) {
        std::filesystem::copy_file(std::filesystem::path(VELTO_MODS_DIR) / mod / (mod + ".nrm"),
                                   app / "mods" / (mod + ".nrm"));
    }
    for (const std::filesystem::path& file : GetParam().files) {
        std::filesystem::copy_file(file, app / "mods" / file.filename());
    }
    std::ofstream(app / "mods.json")
        << R"({"enabled_mods": ["mod_a", "mod_b"], "mod_order": ["mod_a", "mod_b"],
                                            "latest_game_mode": "a_mode_of_an_earlier_run"})";
    // Translating the hooked functions and the mods adds to the start: room for a loaded machine.
    ASSERT_EQ(run(kBin + "velto", {}, 240), 0) << output;
    // The start's game mode (the game's own, "") is the latest one now.
    const nlohmann::json list =
        nlohmann::json::parse(velto_test::readFile(app / "mods.json"), nullptr, false);
    ASSERT_TRUE(list.is_object());
    EXPECT_EQ(list.value("latest_game_mode", "none"), "") << list.dump();
    EXPECT_NE(output.find("scene mods: pass, values 0x0000000e 0x00000069 0x00000009 0xa1000007 0xb1000007 "
                          "0x00000015 0x00000008 0xb0000007 0xa200000e 0xa300002a 0x00000096 0xa4000531"),
              std::string::npos)
        << output;
    // Mod A moved the saves to the slot its configuration names before the scene saved its marker.
    EXPECT_TRUE(std::filesystem::exists(app / "saves" / "mod_a" / "slot1.bin"));
    EXPECT_TRUE(all_scenes_pass(output)) << output;
}

INSTANTIATE_TEST_SUITE_P(NativeLibrary, TestMods, ::testing::ValuesIn(kNativeLibraries),
                         [](const auto& info) { return std::string(info.param.name); });

// A mod that cannot load (its native library is missing) sends the start back to the launcher; a run
// that should end once the game has reported ends there, with status 1 and the reason, instead of
// waiting on the launcher for ever.
TEST_F(Velto, AnAutomaticRunEndsAfterAFailedModLoad) {
    std::filesystem::create_directories(app / "mods");
    for (const std::string mod : {"mod_a", "mod_b"}) {
        std::filesystem::copy_file(std::filesystem::path(VELTO_MODS_DIR) / mod / (mod + ".nrm"),
                                   app / "mods" / (mod + ".nrm"));
    }
    std::ofstream(app / "mods.json")
        << R"({"enabled_mods": ["mod_a", "mod_b"], "mod_order": ["mod_a", "mod_b"]})";
    EXPECT_EQ(run(kBin + "velto", {}, 240), 1) << output;
    EXPECT_NE(output.find("Error loading mods:"), std::string::npos) << output;
    EXPECT_NE(
        output.find("[velto] the game did not start; VELTO_AUTO_START=exit ends the program with status 1"),
        std::string::npos)
        << output;
    EXPECT_EQ(output.find("finished its scenes"), std::string::npos) << output;
}
#endif
