// The world-lerp diagnostics on small frames: the audit's lines and its world dumps, the local-pair
// snapshot's record, arming and file, the rod-classify audit, and the diagnostic files' safe writing
// (a planted link at a temporary name, a path too long for its buffer, an unwritable folder).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/diagnostic_files.h"
#include "renderer/workload/interpolation/local_pair_snapshot.h"
#include "renderer/workload/interpolation/rod_classify_audit.h"
#include "renderer/workload/interpolation/world_lerp.h"
#include "renderer/workload/interpolation/world_lerp_audit.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace RO64::test {
namespace {

using velto_test::readWholeFile;

// Runs small frames through build_world_lerp_pairs with one diagnostic attached and checks the
// files it leaves; the file-writing and record functions are also called directly. Scene holds the
// three-world frames: its run attaches the audit or the rod classifier, while SnapshotRun's pass
// attaches the snapshot state instead. A capture needs its order kept: set the local pair source,
// which is shared by the whole process, arm, run passes, then wait for the write before reading.
// Audit and rod logs are read after a flush or after their writer has gone out of scope.
struct TempFolder : velto_test::TempFolder {
    TempFolder() : velto_test::TempFolder("velto-world-lerp") {}
};

Matrix4 at(float x, float y = 0) {
    return translationMatrix(Float4{x, y, 0, 1.0f});
}

// Three worlds: 0 and 1 slide by 10, world 2 moves along with world 0 but with its translation held.
// One face joins worlds 0 and 2 (across worlds, 1 unit apart), one lies in world 1.
struct Scene {
    DrawData current, previous;
    std::vector<TransformPairState> pairs;
    WorldLerpArrays arrays;
    WorldLerpSwitches switches;

    // The three guards switched off at the end could move worlds too; without them, what happens
    // to world 2 depends on translationCoherence, which each test sets or leaves at its default.
    Scene() {
        current.reset();
        previous.reset();
        current.worldTransforms = {at(10), at(40), at(10)};
        previous.worldTransforms = {at(0), at(30), at(0)};
        for (uint32_t k = 0; k < 3; k++) {
            TransformPairState s;
            s.paired = 1;
            s.previousIndex = k;
            // World 2 makes the same move as world 0, 0 to 10, so any gap between them in a
            // blended frame comes from this held translation.
            s.lerpTranslation = k == 2 ? 0 : 1;
            s.decompose = 0;
            pairs.push_back(s);
        }
        for (uint16_t w : {0, 2, 2, 1, 1, 1}) {
            // The size is read before the push, so vertex k lies at x = k: the first face has its
            // corners at 0, 1 and 2, and the edge from world 0 to world 2 is 1 long in local x.
            current.positions.push_back({float(current.positions.size()), 0, 0});
            current.transformIndices.push_back(w);
            current.projectionIndices.push_back(0);
            current.lightCounts.push_back(0);
        }
        current.faceIndices = {0, 1, 2, 3, 4, 5};
        switches.segmentCoherence = switches.jointCoherence = switches.spikeGuard = false;
    }
    // The previous workload is taken to be id - 1, so a caller that wants several separate frames
    // passes a new id each time. wp is left at its default, which the audit prints as 0.0000.
    void run(float wc, WorldLerpAudit* audit, RodClassifyAudit* rods = nullptr, uint64_t id = 7) {
        WorldLerpPass pass;
        pass.workload = WorldLerpWorkload{id, &current, &arrays};
        pass.table = WorldPairTable{&pairs, 0, true};
        pass.previous = &previous;
        pass.previousWorkloadId = id - 1;
        pass.previousValid = true;
        pass.wc = wc;
        build_world_lerp_pairs(pass, WorldLerpContext{&switches, false, audit, rods, nullptr});
    }
};

// The space after the tag keeps a longer tag that begins the same way from matching, and rfind
// from position 0 tests the start of the line alone.
std::vector<std::string> linesStarting(const std::string& text, const std::string& tag) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(tag + " ", 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

// Three frames are run against a limit of two dumps: the text log must still get its lines for the
// third, while the dump folder stops at two files. The inner scope ends the audit before its log
// is read.
TEST(WorldLerpAudit, RowsForHeldMovingWorldsAFrameLineAndDumpsUpToTheLimit) {
    TempFolder folder;
    const fs::path log = folder.path() / "audit.txt";
    fs::create_directory(folder.path() / "dumps");
    {
        WorldLerpAudit audit(WorldLerpAudit::Config{log.string(), (folder.path() / "dumps").string(), 2});
        Scene scene;
        // With coherence off, world 2 stays at its current place while world 0 glides: the baseline
        // stretches the face between them, so each frame is dumped (up to 2).
        scene.switches.translationCoherence = false;
        for (uint64_t id = 7; id < 10; id++) {
            scene.run(0.5f, &audit, nullptr, id);
        }
    }
    const std::string text = readWholeFile(log);
    const auto rows = linesStarting(text, "ROW");
    ASSERT_EQ(rows.size(), 3u) << text; // world 2 of each frame: held and moving
    EXPECT_EQ(rows[0].rfind("ROW wl=7 t=2 prev=2 grp=0 wp=0.0000 wc=0.5000 ew=0 lerpT=0 ", 0), 0u) << rows[0];
    // World 2 went from x = 0 to x = 10, hence dT; the matrix checked next still has 10 in its
    // translation, the current place, where a blend at 0.5 would have put 5.
    EXPECT_NE(rows[0].find(" dT=10.0000 "), std::string::npos);
    EXPECT_NE(rows[0].find(" LERP=1,0,0,0,0,1,0,0,0,0,1,0,10,0,0,1"), std::string::npos) << rows[0];
    const auto frames = linesStarting(text, "FRAME");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], "FRAME wl=7 wp=0.0000 wc=0.5000 prevValid=1 mapped=3 transHeld=1 transHeldMoving=1 "
                         "overshoot=0 invalidDecomp=0 decompMismatch=0 coherenceForced=0 heldIsolated=0 "
                         "heldToCurrent=1 gateReleased=0");
    EXPECT_EQ(linesStarting(text, "TRISUM").size(), 3u);
    EXPECT_EQ(linesStarting(text, "VOVERSUM").size(), 3u);
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(folder.path() / "dumps")) {
        dumps.push_back(e.path());
    }
    ASSERT_EQ(dumps.size(), 2u);
    // The name carries the workload id and the weight with four decimals, so two display frames of
    // one workload at different weights get separate dumps.
    const std::string dump = readWholeFile(folder.path() / "dumps" / "wl7_wc0.5000.p9wd");
    // Header 36, 2 faces, 6 vertices (world, second list, position), 3 worlds, 1 extra matrix.
    EXPECT_EQ(dump.size(), 36u + 2 * 12 + 6 * (4 + 4 + 12) + 3 * (4 * 64 + 4) + 1 * 64);
    EXPECT_EQ(dump.substr(0, 4), "P9WD");
}

// World 2 is joined by a face to world 0, so coherence pulls it to 5, halfway from 0 to 10. In
// shadow mode the log counts the same forced world, but the matrix stays at 10.
TEST(WorldLerpAudit, WithCoherenceTheHeldWorldFollowsAndShadowModeRendersNothingOfIt) {
    TempFolder folder;
    for (bool shadow : {false, true}) {
        SCOPED_TRACE(shadow ? "shadow" : "applied");
        const fs::path log = folder.path() / (shadow ? "shadow.txt" : "applied.txt");
        WorldLerpAudit audit(WorldLerpAudit::Config{log.string(), "", 600});
        Scene scene;
        scene.switches.shadow = shadow;
        scene.run(0.5f, &audit);
        EXPECT_FLOAT_EQ(scene.arrays.interpolatedWorldTransforms[2].m[3][0], shadow ? 10.0f : 5.0f);
        // The audit is still open here, so its buffered lines have to be pushed out before the
        // file is read.
        std::fflush(audit.file_);
        EXPECT_NE(readWholeFile(log).find("coherenceForced=1 heldIsolated=0 heldToCurrent=0"),
                  std::string::npos);
    }
}

// The folder has at least 1010 bytes, and /wl123456789_wc0.5000.p9wd adds 26, so the path comes to
// 1036 or more. The long id is there to lengthen the name.
TEST(WorldLerpAudit, ADumpPathTooLongForItsBufferFailsInsteadOfWritingAShorterName) {
    TempFolder folder;
    std::string deep = folder.path().string();
    while (deep.size() < 1010) {
        deep += "/dddddddddddddddddddddddddddddd";
    }
    fs::create_directories(deep);
    WorldLerpAudit audit(WorldLerpAudit::Config{(folder.path() / "a.txt").string(), deep, 600});
    Scene scene;
    scene.switches.translationCoherence = false;
    // Run without an audit, just to fill the scene's arrays, which the dump below is handed
    // directly.
    scene.run(0.5f, nullptr);
    WorldLerpAuditFrame frame;
    std::string error;
    EXPECT_FALSE(write_world_dump(audit, frame, 123456789, 0.5f,
                                  WorldLerpWorkload{123456789, &scene.current, &scene.arrays}, &error));
    EXPECT_NE(error.find("longer than"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(deep));
    // A short position list skips the dump rather than reading past it.
    WorldLerpAudit shortAudit(
        WorldLerpAudit::Config{(folder.path() / "b.txt").string(), folder.path().string(), 600});
    // Five positions now stand against six transform indices.
    scene.current.positions.pop_back();
    EXPECT_FALSE(
        write_world_dump(shortAudit, frame, 8, 0.5f, WorldLerpWorkload{8, &scene.current, &scene.arrays}));
}

// The write has to succeed in spite of the link: the victim keeps its text, the target gets the
// three bytes, and nothing is left at the temporary name.
TEST(DiagnosticFiles, ALinkPlantedAtTheTemporaryNameIsNotWrittenThrough) {
    TempFolder folder;
    const fs::path victim = folder.path() / "victim";
    std::ofstream(victim) << "keep";
    const fs::path target = folder.path() / "out.bin";
    fs::create_symlink(victim, target.string() + ".tmp");
    std::string reason;
    ASSERT_TRUE(writeFileExclusively(target.string(), {1, 2, 3}, reason)) << reason;
    EXPECT_EQ(readWholeFile(victim), "keep");
    EXPECT_EQ(fs::file_size(target), 3u);
    EXPECT_FALSE(fs::exists(target.string() + ".tmp"));
}

// The two paths lie on either side of a 512-byte limit: 505 bytes need 505 + 4 + 1 = 510 with the
// suffix and the end, 508 need 513.
TEST(DiagnosticFiles, ASnapshotPathWhoseTemporaryNameWouldBeCutIsNotWritten) {
    TempFolder folder;
    std::string deep = folder.path().string();
    while (deep.size() < 470) {
        deep += "/dddddddddddddddddddddddddddddd";
    }
    fs::create_directories(deep);
    const LocalPairSnapshot record{};
    // The subtraction is unsigned, so deep has to stay under 505 bytes. With a deep of 480, the
    // name gets 24 letters and the path has 480 + 1 + 24 = 505 bytes.
    const std::string fits = deep + "/" + std::string(505 - deep.size() - 1, 's');
    const std::string cut = fits + "sss"; // 508 bytes: its ".tmp" name and its end need 513
    EXPECT_TRUE(write_local_pair_snapshot(fits.c_str(), record.data()));
    EXPECT_FALSE(write_local_pair_snapshot(cut.c_str(), record.data()));
    EXPECT_FALSE(fs::exists(cut));
    // Counting the whole folder also catches a file left under a shortened name or a temporary
    // one, which looking for cut alone would miss.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(deep)) {
        files++;
    }
    EXPECT_EQ(files, 1u);
}

// The local pairs a test brings: world 1 of every workload.
int32_t oneLocalPair(uint64_t, LocalPair* pairs, uint32_t) {
    // The capture test looks for the 11 again in the written entry. The return value is the number
    // of pairs filled in.
    pairs[0] = LocalPair{1, {11, 22, 33, 44}, 1, 5};
    return 1;
}
// Leaves the buffer untouched and reports zero pairs, which makes a pass a failed attempt.
int32_t noLocalPairs(uint64_t, LocalPair*, uint32_t) {
    return 0;
}

// Reads the lowest byte first in the file, whatever the machine's own order: 2A 00 00 00 gives 42.
// The cast to uint8_t keeps a byte of 80 or more from spreading its sign over the upper bits.
// Offsets are not checked, so callers assert the size of the file first.
uint32_t u32At(const std::string& s, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) {
        v = v << 8 | uint8_t(s[offset + i]);
    }
    return v;
}

// Arms a state by its arm file and runs one pass per call of `passes`.
struct SnapshotRun {
    // Members are destroyed in reverse order, so the state goes before the folder it watches and
    // writes into.
    TempFolder folder;
    std::unique_ptr<LocalPairSnapshotState> state;
    Scene scene;

    // The arm file stays in this run's own folder even when output names another, so a run whose
    // output cannot be written can still be armed.
    explicit SnapshotRun(const fs::path& output = {}) {
        LocalPairSnapshotState::Config config;
        config.folder = output.empty() ? folder.path().string() : output.string();
        config.armPath = (folder.path() / "arm").string();
        config.poll = std::chrono::milliseconds(5);
        state = std::make_unique<LocalPairSnapshotState>(config);
    }
    // Returns false on a timeout so that the caller's ASSERT_TRUE ends the test. The wait for the
    // watcher must come before the file is created, and the state is then polled, since arming
    // happens some time after the file appears.
    bool arm() {
        state->start();
        // An arm file that is there when the watcher starts never arms: create it once it watches.
        if (!state->waitWatching(std::chrono::seconds(20))) {
            return false;
        }
        std::ofstream(folder.path() / "arm") << "";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!state->armedForTest() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return state->armedForTest();
    }
    // Takes the scene as it stands; the id is what sets one pass apart from the next, and it
    // reaches the file's name and contents.
    void pass(uint64_t id) {
        WorldLerpPass p;
        p.workload = WorldLerpWorkload{id, &scene.current, &scene.arrays};
        p.table = WorldPairTable{&scene.pairs, 1, true};
        p.previous = &scene.previous;
        p.previousWorkloadId = id - 1;
        p.previousValid = true;
        p.wc = 0.5f;
        build_world_lerp_pairs(p, WorldLerpContext{&scene.switches, false, nullptr, nullptr, state.get()});
    }
};

// Follows one capture from arming to the bytes on disk. Pass 42 completes it, so pass 43 must
// change neither the name nor the contents.
TEST(LocalPairSnapshot, AnArmedCaptureRecordsTheFrameAroundTheLocalPairsAndWritesItOnce) {
    setLocalPairSource(oneLocalPair);
    SnapshotRun run;
    ASSERT_TRUE(run.arm());
    EXPECT_FALSE(fs::exists(run.folder.path() / "arm")); // consumed
    run.pass(42);
    run.pass(43); // completed: no second attempt
    ASSERT_TRUE(run.state->waitWritten(std::chrono::seconds(20)));
    // Cleared after the passes have run, so that later tests do not inherit this source.
    setLocalPairSource(nullptr);
    const fs::path file = run.folder.path() / ("p09-local-pair-" + std::to_string(getpid()) + "-42.bin");
    ASSERT_EQ(run.state->writtenPath(), file.string());
    const std::string bytes = readWholeFile(file);
    ASSERT_EQ(bytes.size(), kLocalPairFileSize);
    EXPECT_EQ(bytes.substr(0, 8), "P09LPSN1");
    EXPECT_EQ(u32At(bytes, 8), kLocalPairRecordSize);
    const auto* record = reinterpret_cast<const uint8_t*>(bytes.data() + 12);
    // The checksum covers the record alone, without the 12 bytes before it, and is stored right
    // behind it.
    EXPECT_EQ(u32At(bytes, 12 + kLocalPairRecordSize), fnv1a32(record, kLocalPairRecordSize));
    EXPECT_EQ(record[0], 1);              // ok
    EXPECT_EQ(u32At(bytes, 12 + 56), 1u); // one frame
    // The first frame starts 64 bytes into the record, so at byte 76 of the file. Its first entry
    // follows 28 bytes later, at 104.
    const size_t frame = 12 + 64;
    EXPECT_EQ(u32At(bytes, frame), 42u);
    EXPECT_EQ(u32At(bytes, frame + 8), 41u);
    EXPECT_EQ(u32At(bytes, frame + 20), 1u); // one entry: world 1
    EXPECT_EQ(u32At(bytes, frame + 28), 1u);
    // Byte 104 + 140 = 244 holds the first of the four numbers that oneLocalPair supplied.
    EXPECT_EQ(u32At(bytes, frame + 28 + 140), 11u);
    // No draw ranges were handed over: no triangles.
    EXPECT_EQ(u32At(bytes, frame + 24), 0u);
}

// Six passes are run although four attempts end the capture, so the last two must add nothing.
// With no frame captured, the file name ends in 0 instead of a workload id.
TEST(LocalPairSnapshot, FourAttemptsWithoutPairsEndWithReason11AndAnUnwritableFolderSaysIoFailedOnce) {
    setLocalPairSource(noLocalPairs);
    // A folder under a plain file cannot be written, by root neither.
    TempFolder locked;
    std::ofstream(locked.path() / "plain") << "";
    for (const bool unwritable : {false, true}) {
        SCOPED_TRACE(unwritable ? "unwritable" : "writable");
        SnapshotRun run(unwritable ? locked.path() / "plain" / "in" : fs::path());
        ASSERT_TRUE(run.arm());
        testing::internal::CaptureStderr();
        for (uint64_t id = 10; id < 16; id++) {
            run.pass(id);
        }
        ASSERT_TRUE(run.state->waitWritten(std::chrono::seconds(20)));
        const std::string err = testing::internal::GetCapturedStderr();
        const fs::path file = fs::path(run.state->writtenPath());
        EXPECT_EQ(file.filename().string(), "p09-local-pair-" + std::to_string(getpid()) + "-0.bin");
        if (unwritable) {
            // Equal first and last positions mean at most one message; both searches also agree
            // when there is none, so the next check is needed to prove there was one.
            EXPECT_EQ(err.find("IO_FAILED\n"), err.rfind("IO_FAILED\n"));
            EXPECT_NE(err.find("IO_FAILED\n"), std::string::npos) << err;
            continue;
        }
        const std::string bytes = readWholeFile(file);
        ASSERT_EQ(bytes.size(), kLocalPairFileSize);
        EXPECT_EQ(uint8_t(bytes[12]), 0);  // not ok
        EXPECT_EQ(uint8_t(bytes[13]), 11); // reason 11
        // Each attempt starts its counters afresh: the last one holds its reason 11 only.
        EXPECT_EQ(u32At(bytes, 12 + 4 + 4 * 12), 0u);
        // The counters are four-byte numbers from record byte 4 on, indexed by reason: reason 11
        // lies at file byte 12 + 4 + 44 = 60.
        EXPECT_EQ(u32At(bytes, 12 + 4 + 4 * 11), 1u);
    }
    setLocalPairSource(nullptr);
}

// Arming takes a plain file that appears while the watcher runs; this covers the two things at
// that path that must not count.
TEST(LocalPairSnapshot, AnArmFileLeftFromBeforeAndAFolderAtTheArmPathNeverArm) {
    for (const bool folderAtArm : {false, true}) {
        SCOPED_TRACE(folderAtArm ? "folder" : "left over");
        SnapshotRun run;
        const fs::path arm = run.folder.path() / "arm";
        if (folderAtArm) {
            fs::create_directory(arm);
        } else {
            std::ofstream(arm) << "";
        }
        run.state->start();
        // The left-over file goes at the watcher's start; a folder stays where it is.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!folderAtArm && fs::exists(arm) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // At one poll every 5 ms this leaves room for about six, enough for a wrong arming to
        // show.
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // several polls
        EXPECT_FALSE(run.state->armedForTest());
        EXPECT_EQ(fs::is_directory(arm), folderAtArm);
    }
}

// Each case breaks one rule and expects its own reason code: 5 for a repeated world, 2 for an
// index past the three worlds or matrices, 6 for too many pairs.
TEST(LocalPairSnapshot, RecordingRejectsDuplicateWorldsAndPartnersOutsideThePreviousFrame) {
    struct Case {
        const char* name;
        std::vector<LocalPair> pairs;
        uint32_t slot; // world 1's partner
        uint8_t reason;
    } cases[] = {
        {"the same world twice", {{1, {}, 1, 0}, {1, {}, 1, 0}}, 1, 5},
        {"partner past the previous frame", {{1, {}, 1, 0}}, 9, 2},
        {"world past the frame", {{7, {}, 1, 0}}, 1, 2},
        {"seventeen pairs", std::vector<LocalPair>(17), 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalPairSnapshot record{};
        // Starts as ok, so that the 0 expected below proves the refusal cleared it.
        record[0] = 1;
        const uint8_t valid[3] = {1, 1, 1};
        const uint32_t slots[3] = {0, c.slot, 2};
        LocalPairFrameInput in;
        in.workloadId = 5;
        in.previousWorkloadId = 4;
        in.pairTableValid = true;
        in.worldCount = 3;
        in.matrixCount = 3;
        in.worldValid = valid;
        in.worldSlot = slots;
        in.pairs = c.pairs;
        // Hands out the identity for any request, with ones at 0, 5, 10 and 15, so the matrices
        // give no cause for refusal.
        in.fetchMatrix = [](const void*, uint32_t, int, float out[16]) {
            for (int i = 0; i < 16; i++) {
                out[i] = i % 5 == 0 ? 1.0f : 0.0f;
            }
        };
        EXPECT_FALSE(record_local_pair_frame(record, in));
        EXPECT_EQ(record[0], 0);
        EXPECT_EQ(record[1], c.reason);
    }
}

TEST(RodClassifyAudit, ClassifiesEachWorldAndWritesNothingAtTheCurrentEndpoint) {
    TempFolder folder;
    const fs::path log = folder.path() / "rods.txt";
    {
        RodClassifyAudit rods(log.string());
        Scene scene;
        scene.run(1.0f, nullptr, &rods);
        // Without the flush, an empty file could just mean that lines were still waiting in the
        // buffer.
        std::fflush(rods.file_);
        EXPECT_EQ(readWholeFile(log), "");
        scene.switches.translationCoherence = false;
        scene.run(0.5f, nullptr, &rods, 9);
    }
    // Worlds 0 and 1 end as their pair's interpolation (R), world 2 at its current matrix (C, the pair's
    // own interpolation keeps its translation too, and R wins); the face across worlds 0 and 2 stretches.
    const auto wl = linesStarting(readWholeFile(log), "WL");
    ASSERT_EQ(wl.size(), 1u);
    // World 2 gives heldT=1, and decompose = 0 in all three pairs gives noDecomp=3. One of the two
    // faces spans two worlds, hence cross=1.
    EXPECT_EQ(
        wl[0].rfind(
            "WL wl=9 wc=0.500 worlds=3 mapped=3 cur=0 ew=0 other=0 heldT=1 noDecomp=3 faces=2 cross=1 ", 0),
        0u)
        << wl[0];
    // The two checks bracket the tolerance of 0.0001: a difference of 0.00001 passes, one of 0.001
    // does not.
    EXPECT_TRUE(matrices_nearly_equal(at(1.00001f), at(1.0f), 0.0001f));
    EXPECT_FALSE(matrices_nearly_equal(at(1.001f), at(1.0f), 0.0001f));
}

} // namespace
} // namespace RO64::test
