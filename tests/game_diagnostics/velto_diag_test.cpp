// The switchboard in the real program: `velto` started as a player starts it, with the counters and
// timing switched on, prints reports whose audio device is the one SDL opened and whose rates agree
// with their totals and count the game's audio tasks; with the test game's model road after its scenes
// the per-frame hooks count its frames, the feather reports write their rows and status files and the
// backpack-flap witness its rows of the road's backpack draws, and the button-enable step its lines while
// the attract demo's gate passes; without a variable it prints none, starts no
// thread and writes no file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "game_entry/velto_fixture.h"
#include "tree_paths.h"

using namespace velto_e2e;

namespace {

std::vector<std::smatch> all_matches(const std::string& text, const std::regex& pattern) {
    std::vector<std::smatch> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
         ++it) {
        found.push_back(*it);
    }
    return found;
}

} // namespace

TEST_F(Velto, DiagnosticReportsFollowTheRunningGame) {
    environment["VELTO_DIAG"] = "1";
    environment["VELTO_DIAG_TIMING"] = "1";
    environment["VELTO_DIAG_INTERVAL_MS"] = "200";
    environment["SDL_AUDIODRIVER"] = "disk";
    environment["SDL_DISKAUDIOFILE"] = (folder / "audio.raw").string();
    environment["XDG_RUNTIME_DIR"] = (folder / "runtime").string();
    std::filesystem::create_directories(folder / "runtime");
    // The game's model road with its backpack draws and the player's scope after its scenes, under the
    // per-frame hooks, the feather, model and bone reports, the backpack witness and the button-enable
    // step's lines, the attract demos around the frame entry with the camera input chain, and the model-tree
    // draw.
    environment["VELTO_TESTGAME_SCENARIO"] = "backpack+sway+enable+demo+tree:120";
    // The button-enable step at the end of each model frame, under the attract demo's words; the demo-1
    // parity rows and the ud5 window.
    environment["VELTO_DIAG_ATTRACT"] = "1";
    environment["VELTO_DIAG_DEMO1_PARITY"] = "1";
    environment["VELTO_DIAG_DEMO1_TARGET"] = "1";
    environment["VELTO_DIAG_DEMO1_PROJECTILE"] = "1";
    environment["VELTO_DIAG_UD5"] = "1";
    environment["VELTO_DIAG_DEMO7_DRIFT"] = "1";
    environment["VELTO_UD4_WALKSTART"] = "1";
    environment["VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME"] = "1";
    environment["VELTO_DIAG_BACKPACK_FLAP"] = "1";
    environment["VELTO_DIAG_SECONDARY_SWAY"] = "1";
    environment["VELTO_DIAG_DIR"] = (folder / "diag").string();
    std::filesystem::create_directories(folder / "diag");
    ASSERT_EQ(run(kBin + "velto", {}, 400), 0) << output;
    EXPECT_NE(output.find("[velto-diag] enabled interval=200ms"), std::string::npos) << output;
    EXPECT_NE(output.find("[velto-feather-anim] enabled"), std::string::npos) << output;
    EXPECT_NE(output.find("[velto-diag] audio device id="), std::string::npos) << output;

    const std::regex counters(
        R"(\[velto-diag\] (bg|tick) syscall d=(\d+) r=(\d+) inflight=-?\d+ sched_ack=\d+ )"
        R"re(rsp_aud=(\d+) audio_dev=(\d+)/([^/]*)/"([^"]*)")re");
    const std::vector<std::smatch> reports = all_matches(output, counters);
    ASSERT_FALSE(reports.empty()) << output;
    // Counters never go back within a process; the one that opened the device reports it.
    bool disk = false;
    uint64_t game_audio_tasks = 0;
    std::map<std::string, uint64_t> audio_tasks; // by device text, which tells the processes apart
    for (const std::smatch& m : reports) {
        const uint64_t tasks = std::stoull(m[4]);
        uint64_t& seen = audio_tasks[m[6].str() + m[5].str()];
        EXPECT_GE(tasks, seen) << m.str();
        seen = tasks;
        if (m[6] == "disk") {
            disk = true;
            game_audio_tasks = tasks;
        }
    }
    EXPECT_TRUE(disk) << "the game's process reports the device SDL opened";
    // The game's audio tasks reach the program's microcode lookup, which counts each once: the test game
    // submits exactly one (its audio scene, testgame/game/scene_tasks.c), long before the road's frames
    // end and the last report is written.
    constexpr uint64_t kGameAudioTasks = 1;
    EXPECT_EQ(game_audio_tasks, kGameAudioTasks) << output;
    // The scheduler scene posts one event 3 (testgame/game/scene_sched.c), which the scheduler queue hook
    // acknowledges and counts.
    const std::regex acks(
        R"(\[velto-diag\] (?:bg|tick) syscall [^\n]* sched_ack=(\d+) rsp_aud=\d+ audio_dev=\d+/disk/)");
    const std::vector<std::smatch> ack_reports = all_matches(output, acks);
    ASSERT_FALSE(ack_reports.empty()) << output;
    EXPECT_EQ(ack_reports.back()[1], "1") << ack_reports.back().str();

    // Each timing line's rate times its interval is the change of its total since the previous line
    // of the same process (the game's process reports with pid), for each of the five counts.
    const std::regex timing(
        R"(\[velto-timing\] pid=(\d+) wall=([0-9.]+)s vi_hz=([0-9.]+) \(total=(\d+)\) )"
        R"(logic_hz=([0-9.]+) \(total=(\d+)\) game_frame_hz=([0-9.]+) \(total=(\d+)\) anim_hz=([0-9.]+) )"
        R"(\(total=(\d+)\) host_gfx_hz=([0-9.]+) \(total=(\d+)\))");
    const std::vector<std::smatch> rows = all_matches(output, timing);
    ASSERT_GE(rows.size(), 2u) << output;
    std::map<std::string, std::smatch> previous; // by pid
    int checked = 0;
    for (const std::smatch& m : rows) {
        const auto before = previous.find(m[1]);
        if (before != previous.end()) {
            const double dt = std::stod(m[2]) - std::stod(before->second[2]);
            for (int rate = 3; rate <= 11; rate += 2) {
                const double change =
                    static_cast<double>(std::stoull(m[rate + 1])) - std::stod(before->second[rate + 1]);
                const double said = std::stod(m[rate]) * dt;
                // The line's wall and rate are rounded to 3 and 2 decimals: the two walls' rounding alone
                // moves dt by up to a millisecond, which a fast count's rate turns into more than one
                // count when two lines come close together (the exit's line after a periodic one).
                const double rounding = 0.001 * std::stod(m[rate]) + 0.005 * dt;
                EXPECT_NEAR(said, change, 1.0 + rounding + 0.02 * std::abs(said)) << m.str();
                checked += change > 0;
            }
        }
        previous[m[1]] = m;
    }
    EXPECT_GT(checked, 0) << output;

    // The hooks at the game's per-frame functions counted its model frames: a logic tick, a retrace,
    // a game frame and an animation update each. The line is written by the report's own thread while
    // the game runs, so it may fall between two of one frame's hooks: the four totals then differ by
    // one. A hook that missed its frames or counted one twice would put them further apart.
    const std::regex frames(R"(vi_hz=[0-9.]+ \(total=(\d+)\) logic_hz=[0-9.]+ \(total=(\d+)\) )"
                            R"(game_frame_hz=[0-9.]+ \(total=(\d+)\) anim_hz=[0-9.]+ \(total=(\d+)\))");
    uint64_t most = 0;
    for (const std::smatch& m : all_matches(output, frames)) {
        const std::array<uint64_t, 4> totals{std::stoull(m[1]), std::stoull(m[2]), std::stoull(m[3]),
                                             std::stoull(m[4])};
        const auto [least, greatest] = std::minmax_element(totals.begin(), totals.end());
        EXPECT_LE(*greatest - *least, 1u) << m.str();
        most = std::max(most, *greatest);
    }
    EXPECT_GT(most, 0u) << output;
    // The feather report: rows in its file, and the status the exit wrote.
    const std::string rows_text =
        velto_test::readFile(folder / "diag" / "velto-feather-anim-sample-time.csv");
    EXPECT_GT(std::count(rows_text.begin(), rows_text.end(), '\n'), 8) << rows_text;
    const std::string status =
        velto_test::readFile(folder / "diag" / "velto-feather-anim-sample-time-status.txt");
    EXPECT_EQ(status.rfind("REASON=shutdown\n", 0), 0u) << status;
    EXPECT_NE(status.find("\nPOANIM_ACCEPTED=120\n"), std::string::npos) << status;
    EXPECT_NE(status.find("\nJOIN_MISMATCH=0\n"), std::string::npos) << status;
    // The producer rows of the road's two pose routines (four feather bones each a frame), and the sway
    // status the game's process wrote at its exit.
    const std::string producer = velto_test::readFile(folder / "diag" / "velto-skerrow-feather-producer.csv");
    EXPECT_EQ(std::count(producer.begin(), producer.end(), '\n'), 1 + 2 * 4 * 120)
        << producer.substr(0, 2000);
    const std::string sway = velto_test::readFile(folder / "diag" / "velto-secondary-sway-status.txt");
    EXPECT_EQ(sway.rfind("REASON=shutdown\n", 0), 0u) << sway.substr(0, 2000);
    EXPECT_NE(sway.find("\nAE8A8_HITS=120\nAE820_HITS=120\nPRODUCER_SAMPLES=960\n"), std::string::npos)
        << sway;
    // The model and bone reports: a model row a frame in the player's scope, three tracked bones a frame.
    EXPECT_NE(output.find("[velto-sway] first 800926D8 DE448 player="), std::string::npos) << output;
    const std::string model = velto_test::readFile(folder / "diag" / "velto-secondary-sway-model.csv");
    EXPECT_EQ(std::count(model.begin(), model.end(), '\n'), 1 + 120) << model.substr(0, 2000);
    // The feather matrix capture of feather 103, twice a frame: from the road's chain and from the model-tree
    // draw's (the sway switch alone does not arm the snout).
    const std::string matrix = velto_test::readFile(folder / "diag" / "velto-skerrow-feather-matrix.csv");
    EXPECT_EQ(std::count(matrix.begin(), matrix.end(), '\n'), 1 + 240) << matrix.substr(0, 2000);
    // The tree report of the model-tree draws: eight rows a frame up to its bound, a draw a frame.
    const std::string tree = velto_test::readFile(folder / "diag" / "velto-secondary-sway-62b-tree.csv");
    EXPECT_EQ(std::count(tree.begin(), tree.end(), '\n'), 1 + 800) << tree.substr(0, 2000);
    for (const char* line :
         {"\nBONE103_STATUS=GUEST:240,MATRIX:240,", "\nADE2C_SNOUT_SAMPLES=240\n",
          "\nTREE_DRAWS_LOGGED=120\n", "\nTREE_CSV_ROWS=800\n", "\nDE448_CALLSITE_800926D8_HITS=120\n",
          "\nBONE_ANIM_HITS=360\n", "\nHIP_CONSUME_HITS=120\n", "\nLAST_BONE_COUNT=66\n"}) {
        EXPECT_NE(sway.find(line), std::string::npos) << line << sway.substr(0, 4000);
    }
    // The backpack witness of the game's process: every row and the files the exit wrote, by the road's
    // rules.
    // The step's lines while the demo's trace index is at most 35: frames 1 to 36, one enter and one leave
    // each, numbered by the step's count.
    const std::regex step(R"(\[ud5-poinput-979d8\] (enter|leave) runtime=RT seq=(\d+) glidx=(\d+) )");
    std::map<std::string, std::vector<uint32_t>> steps;
    for (const std::smatch& m : all_matches(output, step)) {
        EXPECT_EQ(std::stoul(m[2]), std::stoul(m[3]) + 1) << m.str();
        steps[m[1]].push_back(static_cast<uint32_t>(std::stoul(m[2])));
    }
    std::vector<uint32_t> expected_steps(36);
    std::iota(expected_steps.begin(), expected_steps.end(), 1u);
    EXPECT_EQ(steps["enter"], expected_steps);
    EXPECT_EQ(steps["leave"], expected_steps);
    EXPECT_NE(output.find("[velto-backpack] enabled;"), std::string::npos) << output;
    // Demo 1 plays positions 0 to 13 over frames 1 to 18, then 306, 307, 354, 355, 80 and 81: a parity row
    // for each new one from 1, the frame's count of frame entries as seq. Demo 5 opens the ud5 window at
    // frames 25 and 61 (logic ticks 24 and 60 before their own), each entry followed by its checkpoint.
    const std::regex parity(
        R"(\[demo1-parity\] entry_800151BC,800151bc,(\d+),\d+,(\d+),[0-9a-f]{8},[^,]+,5,0,0,100,(\d+),)");
    const auto parity_rows = all_matches(output, parity);
    EXPECT_EQ(parity_rows.size(), 19u) << output.substr(0, 4000);
    for (size_t i = 0; i < parity_rows.size(); ++i) {
        EXPECT_EQ(std::stoul(parity_rows[i][3]), i < 13   ? i + 1
                                                 : i < 15 ? 306 + (i - 13)
                                                 : i < 17 ? 354 + (i - 15)
                                                          : 80 + (i - 17))
            << parity_rows[i].str();
        // vi: the retraces of the frames before
        EXPECT_EQ(std::stoul(parity_rows[i][2]) + 1, std::stoul(parity_rows[i][1])) << parity_rows[i].str();
    }
    // Demo 1's eggs: the window's marks, the sweep at 354 and 355 with its 30 nested rows each (the last two
    // from the trace at 0x800EEB40, which runs under the distant-detail hook that stays there), the fired
    // egg met at a copy's address; its target: found once, its slot dumped before and after the updates
    // at 80 and 81, the closing mark with the hooks' counts (demo_check.py checks every field against the
    // test game's ledger).
    const auto count = [&](const char* prefix) {
        size_t n = 0;
        for (size_t at = 0; (at = output.find(prefix, at)) != std::string::npos; at += std::strlen(prefix)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("\n[demo1-proj] START,mark,"), 1u);
    EXPECT_EQ(count("\n[demo1-proj] FINISH,mark,"), 1u);
    EXPECT_EQ(count("\n[demo1-proj] sweep800CD820,enter,"), 4u);
    EXPECT_EQ(count("\n[demo1-proj] s_"), 60u);
    EXPECT_EQ(count("\n[demo1-proj] s_EEB40,"), 4u);
    EXPECT_EQ(count("\n[demo1-proj] alias,mark2,"), 1u);
    EXPECT_EQ(count("\n[demo1-tgt] tgtfound,mark2,"), 1u);
    EXPECT_EQ(count("\n[demo1-tgt] updrec,pre,"), 8u);
    EXPECT_EQ(count("\n[demo1-tgt] updrec,post,"), 8u);
    // The node sphere test the demo calls once a frame writes its row at positions 80 and 81, and so does
    // the widened object test that takes in the object the game's own test rejects in the demo's object
    // pass, velto's window being wider than the console's picture.
    EXPECT_EQ(count("\n[demo1-tgt] e3e8c,enter,"), 2u);
    EXPECT_EQ(count("\n[demo1-tgt] cacecx,extra,"), 2u);
    // The camera gate prints its window line where the yaw store prints its own, and its enter and leave
    // lines where the p60 writers print theirs.
    EXPECT_GT(count("\n[ud5-110588-entry] "), 0u);
    EXPECT_EQ(count("\n[ud5-110588-entry] "), count("\n[ud5-116218-calc] "));
    EXPECT_EQ(count("\n[ud5-p60-gate-0588] enter "), count("\n[ud5-p60-writer-2a84] enter "));
    EXPECT_EQ(count("\n[ud5-p60-gate-0588] leave "), count("\n[ud5-p60-writer-2a84] enter "));
    EXPECT_GT(count("\n[ud5-p60-gate-0588] enter "), 0u);
    // The random rows at positions 80 and 81, two a frame: w1 counts the object frustum hook's calls, one a
    // demo frame before the random calls.
    const std::regex random(
        R"(\n\[demo1-tgt\] rngcall,dc0(c0|90),(\d+),(?:[^,]*,){10}([0-9a-f]{8}),([0-9a-f]{8}),)");
    const auto randoms = all_matches(output, random);
    ASSERT_EQ(randoms.size(), 4u);
    for (size_t i = 0; i < randoms.size(); ++i) {
        const unsigned long tick = std::stoul(randoms[i][2]),
                            frustum = std::stoul(randoms[i][4], nullptr, 16);
        EXPECT_GT(frustum, 0u) << randoms[i][0];
        if (i > 0) {
            const unsigned long before = std::stoul(randoms[i - 1][2]);
            EXPECT_EQ(frustum, std::stoul(randoms[i - 1][4], nullptr, 16) + (tick - before)) << randoms[i][0];
        }
    }
    const std::regex finish(
        R"(\n\[demo1-tgt\] tgtfinish,mark,\d+,\d+,1000,999,-1,(0{8},){5}0,[0-9a-f]{8},0{8},00000001,00000002,)");
    EXPECT_EQ(all_matches(output, finish).size(), 1u);
    const std::regex epoch(
        R"(\[ud5-epoch-entry\] runtime=RT epoch=1414676803 ud5epoch=(\d) stage=0 sub=5 map=296 mode=5 logic_tick=(\d+)\n)");
    const auto epochs = all_matches(output, epoch);
    ASSERT_EQ(epochs.size(), 2u) << output.substr(0, 4000);
    EXPECT_EQ(epochs[0][2], "24");
    EXPECT_EQ(epochs[1][2], "60");
    EXPECT_EQ(epochs[1][1], "2");
    const std::regex map_entry(R"(\[ud5-checkpoint\] runtime=RT phase=map-entry tick=(24|60) rec_ord=-1 )");
    EXPECT_EQ(all_matches(output, map_entry).size(), 2u);
    // The overlay dispatcher's traces (the attract switch implies the shot and demo-sync ones) around the
    // overlays the demo calls through the game's stubs each frame: the egg and the hit test (a hit on every
    // other call), and after the demo's tick one sync line in each of the 79 frames that play a demo.
    const std::regex shot(
        R"(\[shot-ovl\] (enter|leave) ovl=(539|837) ep=(0|3) .* v0=[0-9a-f]{8}( HIT)? mode=)");
    const auto shots = all_matches(output, shot);
    EXPECT_EQ(shots.size(), 4u * 120u);
    EXPECT_EQ(std::count_if(shots.begin(), shots.end(), [](const std::smatch& m) { return m[4].matched; }),
              60);
    const std::regex sync(R"(\[demo-sync\] glidx=-?\d+ post=(-?\d+) )");
    EXPECT_EQ(all_matches(output, sync).size(), 79u) << output.substr(0, 4000);
    // Demo 8 (frames 73 to 80): the drift trace once for each of its five trace indexes up to position 121
    // (one played twice, one again after a gameplay frame), the demo7 hooks four lines in each of its five
    // frames in positions 33 to 46.
    const std::regex drift(R"(\[demo7-drift\] stage=0 sub=8 glidx=(\d+) post=(\d+) )");
    const auto drifts = all_matches(output, drift);
    std::vector<std::string> drift_indexes;
    for (const std::smatch& m : drifts) {
        drift_indexes.push_back(m[1]);
    }
    EXPECT_EQ(drift_indexes, (std::vector<std::string>{"30", "32", "43", "43", "45"}));
    const std::regex demo7(
        R"(\[demo7-trace\] seq=\d+ (tspd_set|px_setState) (pre |post|enter|leave) post=(\d+) )");
    EXPECT_EQ(all_matches(output, demo7).size(), 20u);
    // Demo 4's walk window (positions 37 to 41, frames 56 to 60): the pivot's enter and leave around
    // overlay 781 entry 3, the camera overlay lines around 781, 783 and 785.
    const std::regex pivot(R"(\[ud4-ncbapivot\] (enter|leave) seq=\d+ glidx=(\d+) )");
    const auto pivots = all_matches(output, pivot);
    ASSERT_EQ(pivots.size(), 10u);
    for (size_t i = 0; i < pivots.size(); ++i) {
        EXPECT_EQ(pivots[i][1], i % 2 == 0 ? "enter" : "leave");
        EXPECT_EQ(std::stoi(pivots[i][2]), 36 + static_cast<int>(i / 2));
    }
    const std::regex camera_overlay(R"(\[ud4-cam-ovl\] (enter|leave) seq=\d+ ovl=(781|783|785) ep=(3|0|1) )");
    EXPECT_EQ(all_matches(output, camera_overlay).size(), 30u);
    // The demo's tick overlay advances the logic tick count once more each frame (the backpack rows' FRAME).
    const std::filesystem::path diag = folder / "diag";
    std::string said;
    EXPECT_EQ(run(PYTHON3,
                  {std::string(VELTO_SOURCE_DIR) + "/tests/game_diagnostics/backpack_check.py", "120",
                   (diag / "velto-backpack-flap-witness.csv").string(),
                   (diag / "velto-backpack-flap-status.txt").string(),
                   (diag / "velto-backpack-flap-anomalies.txt").string(), "1", "2"},
                  60),
              0)
        << output;
}

TEST_F(Velto, WithoutVariablesDiagnosticsStaySilent) {
    environment["XDG_RUNTIME_DIR"] = (folder / "runtime").string();
    std::filesystem::create_directories(folder / "runtime");
    ASSERT_EQ(run(kBin + "velto", {}, 400), 0) << output;
    for (const char* tag :
         {"[velto-diag]", "[velto-timing]", "[velto-fe]", "[velto-input]", "[velto-move]"}) {
        EXPECT_EQ(output.find(tag), std::string::npos) << tag;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "runtime" / "velto-diag"));
}
