// The process's switchboard in processes of its own: what a run with given variables turns on, prints
// and starts; exits in the middle of reports; the input poll's override.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/program_run.h"
#include "tree_paths.h"

namespace {

namespace fs = std::filesystem;

struct ProbeRun {
    int status = -2;
    std::string output;
    bool has(const std::string& text) const { return output.find(text) != std::string::npos; }
    size_t count(const std::string& text) const {
        size_t n = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
            n++;
        }
        return n;
    }
};

class SwitchProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() / ("diag_switch_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A probe ends in well under a second; a sanitizer build beside a full machine can take a minute.
    static constexpr int kProbeSeconds = 120;

    ProbeRun run(std::map<std::string, std::string> env, const std::vector<std::string>& args,
                 int seconds = kProbeSeconds) {
        // A private folder for files, so a run never touches the user's.
        env.emplace("XDG_RUNTIME_DIR", (folder / "runtime").string());
        fs::create_directories(folder / "runtime");
        velto_test::ChildProcess child{folder, env, folder / "out.txt", false};
        ProbeRun result;
        result.status = velto_test::runChild(child, DIAG_PROBE, args, seconds, result.output);
        return result;
    }

    fs::path folder;
};

TEST_F(SwitchProcessTest, VariablesTurnOnWhatTheTableSays) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> expected; // lines of the switch listing
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {{{"VELTO_DIAG", "0"}}, {"VELTO_DIAG=0", "thread=0"}, {"[velto"}},
        {{{"VELTO_DIAG", ""}}, {"VELTO_DIAG=0", "thread=0"}, {"[velto"}},
        {{{"VELTO_DIAG", "00"}}, {"VELTO_DIAG=0"}, {"[velto"}},
        {{{"VELTO_DIAG", "no"}},
         {"VELTO_DIAG=1", "thread=1", "interval=2000", "[velto-diag] enabled interval=2000ms"},
         {}},
        {{{"VELTO_DIAG_DIRECTION", "1"}},
         {"VELTO_DIAG_FRONTEND=1", "VELTO_DIAG_MOVEMENT=1", "VELTO_DIAG_INPUT=1", "thread=0"},
         {"VELTO_DIAG=1"}},
        {{{"VELTO_DIAG_ATTRACT", "1"}},
         {"VELTO_DIAG_SHOT=1", "VELTO_DIAG_DEMO_SYNC=1", "VELTO_DIAG_MOVEMENT=1", "VELTO_DIAG_INPUT=0"},
         {}},
        {{{"VELTO_DIAG_TIMING", "1"}, {"VELTO_DIAG_INTERVAL_MS", "150"}},
         {"interval=1000", "thread=1", "timing=on"},
         {}},
        {{{"VELTO_DIAG_INTERVAL_MS", "500"}}, {"interval=500", "thread=0"}, {"[velto"}},
        {{{"VELTO_DIAG", "1"}, {"VELTO_DIAG_INTERVAL_MS", "999999999999"}},
         {"interval=2147483647", "thread=1"},
         {}},
        {{{"VELTO_DIAG_INPUT_VECTOR", "ul"}},
         {"override=1,-1,1", "[velto-input] enabled log=0 override=ul"},
         {}},
        {{{"VELTO_DIAG_INPUT_VECTOR", "UP"}},
         {"override=0,0,0", "[velto-input] unknown VELTO_DIAG_INPUT_VECTOR='UP'"},
         {"[velto-input] enabled"}},
        {{{"VELTO_DIAG_P09_SEAM_EDGE_PATHOLOGY_CORRELATION", "TRUE"}}, {"feather_chain=1"}, {}},
        {{{"VELTO_DIAG_P09_SEAM_EDGE_PATHOLOGY_CORRELATION", "2"}}, {"feather_chain=0"}, {}},
        {{{"VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME", "1"}},
         {"VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME=1",
          "[velto-feather-anim] enabled schema=P09_FEATHER_ANIM_SAMPLE_TIME_V1 max_rows=384 "
          "wrap=poanim_update+AE8A8_precompose\n"},
         {"[velto-diag]"}},
        {{{"VELTO_DIAG_BACKPACK_FLAP", "1"}},
         {"VELTO_DIAG_BACKPACK_FLAP=1",
          "[velto-backpack] enabled; wrap=func_800D674C/func_800DE448/func_800E2180; filter=backpack "
          "model_bin; "
          "bounded CSV/anomaly files flush on first dual-mtx/anomaly/shutdown\n"},
         {"[velto-diag]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.begin()->first + "=" + c.env.begin()->second);
        const ProbeRun r = run(c.env, {"switches"});
        EXPECT_EQ(r.status, 0) << r.output;
        for (const std::string& line : c.expected) {
            EXPECT_TRUE(r.has(line)) << line << "\n" << r.output;
        }
        for (const std::string& text : c.absent) {
            EXPECT_FALSE(r.has(text)) << text << "\n" << r.output;
        }
        if (c.env.count("VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME") != 0 && c.env.count("VELTO_DIAG_DIR") == 0) {
            // A process whose game code never reached a probe leaves the report's files alone: velto's
            // supervisor would otherwise truncate the rows and overwrite the status of the game's process.
            const fs::path own = folder / "runtime" / "velto-diag";
            EXPECT_FALSE(fs::exists(own / "velto-feather-anim-sample-time.csv"));
            EXPECT_FALSE(fs::exists(own / "velto-feather-anim-sample-time-status.txt"));
        }
    }
}

// The feather report of a process whose game code reaches its probe: the rows, and the status its exit
// wrote; in a folder that cannot hold it, one line naming the file and the process goes on.
TEST_F(SwitchProcessTest, FeatherReportFilesBelongToTheProcessThatSamples) {
    const ProbeRun r = run({{"VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME", "1"}}, {"bones", "10"});
    EXPECT_EQ(r.status, 0) << r.output;
    const fs::path own = folder / "runtime" / "velto-diag";
    const std::string rows = velto_test::readFile(own / "velto-feather-anim-sample-time.csv");
    EXPECT_EQ(rows.rfind("ROW_KIND,", 0), 0u) << rows;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1 + 10) << rows; // header, then one row a call
    const std::string status = velto_test::readFile(own / "velto-feather-anim-sample-time-status.txt");
    EXPECT_EQ(status.rfind("REASON=shutdown\n", 0), 0u) << status;
    EXPECT_NE(status.find("\nAE8A8_ACCEPTED=10\n"), std::string::npos) << status;

    const ProbeRun bad =
        run({{"VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME", "1"}, {"VELTO_DIAG_DIR", "/nonexistent/velto"}},
            {"bones", "10"});
    EXPECT_EQ(bad.status, 0) << bad.output;
    EXPECT_EQ(bad.count("[velto-diag] cannot write /nonexistent/velto/velto-feather-anim-sample-time.csv"),
              1u)
        << bad.output;
}

TEST_F(SwitchProcessTest, NoVariableMeansNoOutputNoThreadNoFile) {
    const ProbeRun r = run({}, {"frame-ticks", "50"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "gfx_tick=0\n");
    EXPECT_TRUE(fs::is_empty(folder / "runtime"));
}

TEST_F(SwitchProcessTest, FrameTicksReportOnTheTickAndCountForModelSwitches) {
    const ProbeRun r =
        run({{"VELTO_DIAG", "1"}, {"VELTO_DIAG_MOVEMENT", "1"}, {"VELTO_DIAG_INTERVAL_MS", "200"}},
            {"frame-ticks", "300"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.has("gfx_tick=300")) << r.output;
    EXPECT_GE(r.count("[velto-diag] tick syscall"), 1u) << r.output;
}

// Exits land at every point of the reports the other threads print; none may crash or hang. Four
// runs at a time, each in its own folder.
TEST_F(SwitchProcessTest, ExitInTheMiddleOfReportsIsClean) {
    constexpr int kRuns = 200, kLanes = 4;
    std::vector<std::string> failures(kLanes);
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < kLanes; lane++) {
        lanes.emplace_back([&, lane] {
            const fs::path own = folder / ("lane" + std::to_string(lane));
            fs::create_directories(own / "runtime");
            for (int i = lane; i < kRuns && failures[lane].empty(); i += kLanes) {
                // Every other run also has a thread writing feather rows while the exit closes the file.
                std::map<std::string, std::string> env = {{"VELTO_DIAG", "1"},
                                                          {"VELTO_DIAG_TIMING", "1"},
                                                          {"VELTO_DIAG_INTERVAL_MS", "200"},
                                                          {"XDG_RUNTIME_DIR", (own / "runtime").string()}};
                const bool feather = i % 2 == 1;
                if (feather) {
                    env["VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME"] = "1";
                    env["VELTO_DIAG_DIR"] = own.string();
                }
                velto_test::ChildProcess child{own, env, own / "out.txt", false};
                std::string output;
                const int exitAfter = 100 + 37 * i; // microseconds
                const int status = velto_test::runChild(
                    child, DIAG_PROBE, {"exit-in", std::to_string(exitAfter)}, kProbeSeconds, output);
                // The sampler may not have reached its first call (then no file is written); once it has,
                // the exit closes the rows whole and writes the last status.
                const fs::path status_file = own / "velto-feather-anim-sample-time-status.txt";
                if (feather && fs::exists(status_file)) {
                    const std::string last = velto_test::readFile(status_file);
                    const std::string rows = velto_test::readFile(own / "velto-feather-anim-sample-time.csv");
                    if (last.rfind("REASON=shutdown\n", 0) != 0 || rows.empty() || rows.back() != '\n') {
                        failures[lane] = "run " + std::to_string(i) + ": the exit left\n" + last + rows;
                    }
                    fs::remove(status_file);
                }
                if (status == -1) { // the output ends with the stacks of its threads
                    failures[lane] = "run " + std::to_string(i) + ", to exit after " +
                                     std::to_string(exitAfter) + " us, had not exited " +
                                     std::to_string(kProbeSeconds) + " s later\n" +
                                     output.substr(output.size() > 40000 ? output.size() - 40000 : 0);
                } else if (status != 0 || output.find("ERROR: AddressSanitizer") != std::string::npos) {
                    failures[lane] = "run " + std::to_string(i) + " status " + std::to_string(status) + "\n" +
                                     output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
                }
            }
        });
    }
    for (std::thread& lane : lanes) {
        lane.join();
    }
    for (const std::string& failure : failures) {
        EXPECT_TRUE(failure.empty()) << failure;
    }
}

TEST_F(SwitchProcessTest, StickOverrideReachesControllerZeroOnly) {
    const ProbeRun r = run({{"VELTO_DIAG_INPUT_VECTOR", "left"}}, {"poll"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.has("pad0=4000,-1,0")) << r.output;
    for (const char* other : {"pad1=4000,0.25,0.5", "pad2=4000,0.25,0.5", "pad3=4000,0.25,0.5"}) {
        EXPECT_TRUE(r.has(other)) << other << "\n" << r.output;
    }
}

TEST_F(SwitchProcessTest, FrontEndWithoutCountersStaysInTheIntro) {
    // VELTO_DIAG off: no overlay is recorded, so the first poll is phase 0 of the intro.
    const ProbeRun r = run({{"VELTO_DIAG_FRONTEND", "1"}}, {"poll"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.has("[velto-fe] synthetic input sequencer activated at t=0.00s")) << r.output;
    EXPECT_TRUE(r.has("phase=0 (INTRO_WAIT) ovl=0 injecting btn=4000 stick=(0.2,0.5)")) << r.output;
    EXPECT_TRUE(r.has("pad0=4000,0.25,0.5")) << r.output;
}

// The pivot step of attract demo 4 through the overlay-call diagnostics. With the first-tick switch the
// process ends with status 0 right after the first step's leave line, before the camera overlay's leave
// line of the same call, and keeps the rows its standard output had not yet written; with the walk switch
// every step of trace index 36 to 42 is traced, each with its nested call, and the process goes on.
TEST_F(SwitchProcessTest, PivotTracesStopAfterTheFirstStepOrFollowTheWalk) {
    const ProbeRun stop =
        run({{"VELTO_DIAG_ATTRACT", "1"}, {"VELTO_UD4_FIRST_TICK", "1"}}, {"pivot", "30", "40"});
    EXPECT_EQ(stop.status, 0) << stop.output;
    EXPECT_TRUE(stop.has("row 30\n")) << stop.output;
    EXPECT_FALSE(stop.has("row 31\n") || stop.has("no stop")) << stop.output;
    const std::vector<std::string> order = {"[ud4-ncbapivot] enter seq=1 glidx=29 first=1 ",
                                            "[ud4-cam-ovl] enter seq=2 ovl=781 ep=3 ",
                                            "[ud4-np-call] enter n=1 name=sqrtf pc=8002dca0 glidx=29 ",
                                            "[ud4-np-call] leave n=1 name=sqrtf ",
                                            "[ud4-ncbapivot] leave seq=3 glidx=29 active=1 ",
                                            "[ud4-ncbapivot] FIRST_TICK_STOP after glidx=29\n"};
    size_t at = 0;
    for (const std::string& line : order) {
        const size_t found = stop.output.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " in order in\n" << stop.output;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_FALSE(stop.has("[ud4-cam-ovl] leave")) << stop.output;
    EXPECT_TRUE(stop.has(" fcr31=UNEMULATED rm=0 mips_rm=0 mips3=0 ")) << stop.output;

    const ProbeRun walk =
        run({{"VELTO_DIAG_ATTRACT", "1"}, {"VELTO_UD4_WALKSTART", "1"}}, {"pivot", "30", "46"});
    EXPECT_EQ(walk.status, 0) << walk.output;
    EXPECT_TRUE(walk.has("no stop")) << walk.output;
    EXPECT_EQ(walk.count("[ud4-ncbapivot] enter "), 7u) << walk.output;
    EXPECT_EQ(walk.count(" active=1 "), 7u) << walk.output;
    EXPECT_EQ(walk.count("[ud4-np-call] enter n=1 "), 7u) << walk.output;
    for (int glidx = 36; glidx <= 42; glidx++) {
        EXPECT_TRUE(walk.has("[ud4-ncbapivot] enter seq=") &&
                    walk.has(" glidx=" + std::to_string(glidx) + " first=" + (glidx == 36 ? "1" : "0")))
            << glidx;
    }
    EXPECT_FALSE(walk.has("glidx=35 ") || walk.has("glidx=43 ") || walk.has("FIRST_TICK_STOP"))
        << walk.output;
}

// Attract demo 1 through the overlay-call diagnostics (overlay 698 entry 0 a tick): the demo-path line
// starts on the second tick with the whole advance from the start value and stops at 240 lines; the shot
// window without a press is positions 306 to 360 with the actors within 1200 units; a press opens it from
// its position for 81 ticks with every actor, and closes it for good; the shot overlays' lines carry the
// egg and the hit.
TEST_F(SwitchProcessTest, DemoTicksAndShotWindowFollowThePlayback) {
    const ProbeRun path = run({{"VELTO_DIAG_DEMO_PATH", "1"}}, {"demo", "0", "300", "-1"});
    EXPECT_EQ(path.status, 0) << path.output;
    EXPECT_EQ(path.count("[demo-tick] "), 240u);
    EXPECT_EQ(path.output.find("[demo-tick] "), path.output.find("[demo-tick] tick=2 map=0 glidx=1 adv=2 "))
        << path.output.substr(0, 2000);
    EXPECT_TRUE(path.has(" tvel=(0.0,0.0,0.0) ") && path.has(" n=240\n") && !path.has(" n=241\n"));
    EXPECT_FALSE(path.has("[shot-"));

    const ProbeRun idle = run({{"VELTO_DIAG_SHOT", "1"}}, {"demo", "300", "370", "-1"});
    EXPECT_EQ(idle.status, 0) << idle.output;
    EXPECT_EQ(idle.count("[shot-tick] "), 55u);
    EXPECT_EQ(idle.output.find("[shot-tick] "), idle.output.find("[shot-tick] tick=7 glidx=306 adv=1 "));
    EXPECT_TRUE(idle.has("[shot-tick] tick=61 glidx=360 ") && !idle.has("glidx=361 "));
    EXPECT_EQ(idle.count("[shot-act] "), 55u); // the near actor only
    EXPECT_EQ(idle.count("[shot-act] tick=7 glidx=306 i=0 act=80210000 pos=(0.00,0.00,0.00) d=306.00 "), 1u);
    EXPECT_FALSE(idle.has("[shot-fire]"));
    // 71 ticks, each with two calls of each shot overlay: the hit only on 841's leave with v0 set.
    EXPECT_EQ(idle.count("[shot-ovl] leave ovl=841 ep=3 "), 71u);
    EXPECT_EQ(idle.count(" HIT mode=5 "), 71u);
    EXPECT_EQ(idle.count("[shot-egg] enter ovl=539 ep=0 name=cheggnormal act=80210000 "), 71u);
    EXPECT_EQ(idle.count(" egg_slot=2 egg_enum=3 egg=GRENADE\n"), 4u * 71u);

    const ProbeRun fired = run({{"VELTO_DIAG_SHOT", "1"}}, {"demo", "0", "200", "100"});
    EXPECT_EQ(fired.status, 0) << fired.output;
    EXPECT_EQ(fired.count("[shot-fire] FIRST_CUP_EDGE tick=101 glidx=100 adv=1 sample=(0,0,0008) "), 1u)
        << fired.output.substr(0, 2000);
    EXPECT_EQ(fired.count("[shot-tick] "), 81u);
    EXPECT_EQ(fired.output.find("[shot-tick] "), fired.output.find("[shot-tick] tick=101 glidx=100 "));
    EXPECT_TRUE(fired.has("[shot-tick] tick=181 glidx=180 ") && !fired.has("glidx=181 "));
    EXPECT_EQ(fired.count("[shot-act] "), 2u * 81u); // every actor once the shot is fired
    EXPECT_EQ(fired.count("[shot-fire] WINDOW_DONE tick=181 fire_tick=101 fire_glidx=100\n"), 1u);
}

} // namespace
