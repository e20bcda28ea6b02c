// The feather animation sample-time report on a small console memory: a player in the player table
// with its state, animation control and clip file, a skeleton of feather bones and their transform
// records. The tests step the sample time and the bones as the game would and read the CSV rows and the
// status text back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/diagnostics/feather_sample.h"
#include "game_diagnostics/capture.h"
#include "game_diagnostics/csv_rows.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using velto_diag::classify_time_step;
using velto_diag::FeatherSampleReport;
using velto_diag::TimeClass;
using velto_diag::TimeCounts;
using velto_diag::TimeStep;

// Each case feeds one pair of sample times to the classifier and checks both the returned class
// and all five counters. The third value of the step is the play mode: 2 and 4 let a large drop
// count as a wrap, 1 does not.
TEST(FeatherTimeClass, StepsBetweenTwoSamples) {
    struct Case {
        const char* what;
        TimeStep step;
        TimeClass expected;
        // One step can raise two counters. The drop from 0.95 to 0.05 in a clip played once
        // returns UnexpectedJump but also counts as backward, so its counts are 0, 0, 1, 0, 1.
        TimeCounts counts;
    };
    // The limit for a jump depends on the unit of the times. From 0.2 to 0.5 is a jump of 0.3 in
    // normalised time, while from 10 to 13 is an ordinary step of 3 in frames. With a file given,
    // a drop is a wrap only from near its end: with the range 4 to 30, 28.5 to 5.5 wraps but 26 to
    // 5.5 is merely backward.
    const Case cases[] = {
        {"looping clip wraps", {0.95f, 0.05f, 2, false, 0, 0}, TimeClass::WrapExpected, {0, 0, 0, 1, 0}},
        {"sub-range clip wraps", {0.95f, 0.05f, 4, false, 0, 0}, TimeClass::WrapExpected, {0, 0, 0, 1, 0}},
        {"played once, the same step",
         {0.95f, 0.05f, 1, false, 0, 0},
         TimeClass::UnexpectedJump,
         {0, 0, 1, 0, 1}},
        {"looping, back a little", {0.5f, 0.4f, 2, false, 0, 0}, TimeClass::Backward, {0, 0, 1, 0, 0}},
        {"normalised jump", {0.2f, 0.5f, 2, false, 0, 0}, TimeClass::UnexpectedJump, {0, 0, 0, 0, 1}},
        {"normalised step", {0.2f, 0.3f, 1, false, 0, 0}, TimeClass::Forward, {1, 0, 0, 0, 0}},
        {"frame units, 3 frames", {10.0f, 13.0f, 1, false, 0, 0}, TimeClass::Forward, {1, 0, 0, 0, 0}},
        {"frame units, 9 frames", {10.0f, 19.0f, 1, false, 0, 0}, TimeClass::UnexpectedJump, {0, 0, 0, 0, 1}},
        {"unchanged", {7.0f, 7.0f, 2, false, 0, 0}, TimeClass::Same, {0, 1, 0, 0, 0}},
        {"wrap at the file's end", {28.5f, 5.5f, 2, true, 4, 30}, TimeClass::WrapExpected, {0, 0, 0, 1, 0}},
        {"no wrap before the file's end",
         {26.0f, 5.5f, 2, true, 4, 30},
         TimeClass::Backward,
         {0, 0, 1, 0, 0}},
        {"wrap without a file", {9.0f, 1.0f, 2, false, 0, 0}, TimeClass::WrapExpected, {0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        // The counters start afresh for each case, so the expected values are the effect of a
        // single step.
        TimeCounts counts;
        EXPECT_EQ(classify_time_step(c.step, counts), c.expected) << c.what;
        EXPECT_EQ(counts.forward, c.counts.forward) << c.what;
        EXPECT_EQ(counts.same, c.counts.same) << c.what;
        EXPECT_EQ(counts.backward, c.counts.backward) << c.what;
        EXPECT_EQ(counts.expected_wrap, c.counts.expected_wrap) << c.what;
        EXPECT_EQ(counts.unexpected_jump, c.counts.unexpected_jump) << c.what;
    }
}

// Guest addresses of the fixture.
constexpr uint32_t kTable = 0x80135490, kPlayer = 0x80200000, kState = 0x80200100, kAnctrl = 0x80200200,
                   kFile = 0x80200300, kVelocity = 0x80200400, kSkeleton = 0x80201000, kList = 0x80202000,
                   kBase = 0x80210000, kTranslations = 0x80220000;

// Holds a guest memory with one complete player, animation control, clip file and skeleton, and a
// report that reads it. A test changes single values through the helpers, calls tick, and then
// looks at rows and status. The addresses are spaced so that the structures do not overlap; the
// 256 transform records, for instance, take 0x2800 bytes of the 0x10000 before the translations.
class FeatherReport : public ::testing::Test {
public:
    // Everything is rebuilt from zeroed memory, so a second call in the same test undoes whatever
    // that test changed. RejectedCallsSayWhy depends on this between its cases.
    void SetUp() override {
        // Sixteen megabytes: the guarded read serves the expanded range when the expanded memory is on.
        memory_.assign(16u << 20, 0);
        fs::create_directories(folder_);
        word(kTable + 4, kPlayer); // slot 1
        word(kPlayer + 0x04, kState);
        word(kPlayer + 0x78, 0x00000005); // locomotion halfword at +0x7A
        word(kPlayer + 0xC8, kVelocity);
        // The middle component must stay out of the horizontal speed: 3 and 4 give exactly 5,
        // whereas including the -1 would give about 5.1.
        real(kVelocity + 0x10, 3), real(kVelocity + 0x14, -1), real(kVelocity + 0x18, 4);
        word(kState + 0x00, kAnctrl);
        word(kState + 0x08, 17);
        real(kAnctrl + 0x0C, 30);
        word(kAnctrl + 0x18, 0x00090201); // index 9, looping, forward
        word(kAnctrl + 0x1C, 0x8008C0C0);
        word(kAnctrl + 0x20, kFile);
        word(kFile + 0, 0x0000001E); // frames 0..30
        word(kFile + 4, 0x00100000); // 16 elements
        clip(21);
        // Skeleton: the body bone 50, then 107 under it, the plume 100..105, 79 and 108.
        skeleton({50, 107, 100, 101, 102, 103, 104, 105, 79, 108, 3}, {-1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0});
        word(kList, kBase);
        // Records are found by bone id, not by position in the skeleton, so every id the tests use
        // needs one. They all start without a turn, which leaves a later call of rotation as the
        // only source of a rotation step.
        for (uint32_t id = 0; id < 256; id++) {
            rotation(id, 0);
            const uint32_t record = kBase + 40 * id;
            real(record + 0x10, 1), real(record + 0x14, 1), real(record + 0x18, 1);
            word(record + 0x1C, kTranslations + 16 * id);
        }
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The mask strips the segment bits, so 0x80200000 becomes offset 0x200000 in the buffer. Words
    // are stored in host byte order; a halfword therefore has to be placed by composing its whole
    // word, with the upper half standing for the lower guest address. That is why the value 5
    // written at +0x78 is the halfword at +0x7A.
    void word(uint32_t address, uint32_t value) { std::memcpy(&memory_[address & 0x1FFFFFFF], &value, 4); }
    void real(uint32_t address, float value) { word(address, std::bit_cast<uint32_t>(value)); }
    // The id goes through uint16_t so that a negative one does not spread its sign before the
    // shift. Clip 21 is stored as 0x00150000, and the lower half of the word is cleared.
    void clip(int16_t id) { word(kAnctrl + 0x34, static_cast<uint32_t>(static_cast<uint16_t>(id)) << 16); }
    void time(float t) { real(kAnctrl + 0x2C, t); }
    // Bone `id` turned by `angle` radians about z.
    void rotation(uint32_t id, double angle) {
        // The first four floats are a unit quaternion, which holds half the angle: a turn of 0.5
        // about z gives a sine of about 0.247 in the third and a cosine of about 0.969 in the
        // fourth.
        const uint32_t record = kBase + 40 * id;
        real(record + 0x00, 0), real(record + 0x04, 0);
        real(record + 0x08, static_cast<float>(std::sin(angle / 2)));
        real(record + 0x0C, static_cast<float>(std::cos(angle / 2)));
    }
    // Parents are positions in the same list, not bone ids, and -1 marks a root. In the default
    // skeleton 100 to 105 have parent 1, which is bone 107, and 107 has parent 0, which is bone
    // 50.
    void skeleton(const std::vector<uint16_t>& ids, const std::vector<int16_t>& parents) {
        // The count sits in the upper half of its word. A shorter list leaves the old entries
        // behind it in memory, and the smaller count is what hides them.
        word(kSkeleton + 4, static_cast<uint32_t>(ids.size()) << 16);
        for (size_t i = 0; i < ids.size(); i++) {
            // The id is in the upper half and the parent in the lower one, so bone 50 as a root is
            // 0x0032FFFF. Without the cast to uint16_t, a parent of -1 would widen to all ones and
            // overwrite the id.
            word(kSkeleton + 0x14 + 16 * static_cast<uint32_t>(i),
                 (uint32_t{ids[i]} << 16) | static_cast<uint16_t>(parents[i]));
        }
    }
    // One game tick: the animation update's sample, then the bones.
    void tick(float t, uint64_t logic) {
        time(t);
        // The sample goes first and both calls carry the same tick number, so the bone rows can be
        // joined with the animation state of their own tick. Three ticks in this order give
        // JOIN_OK=3 below.
        report_.sample_animation_state(memory_.data(), kPlayer, logic);
        report_.write_bone_samples(memory_.data(), kList, kSkeleton, logic, logic * 2);
    }
    // Splits each status line at its first equals sign. The map loses the order of the lines, so
    // the test of that order parses the text itself.
    std::map<std::string, std::string> status() {
        std::map<std::string, std::string> keys;
        std::istringstream in(report_.status_text(nullptr));
        for (std::string line; std::getline(in, line);) {
            keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        }
        return keys;
    }
    std::vector<std::vector<std::string>> rows() { return diag_test::csv_rows(csv_.text()); }

    std::vector<uint8_t> memory_;
    // The process id keeps test processes that run side by side out of each other's folders.
    fs::path folder_ = fs::temp_directory_path() / ("velto-feather-" + std::to_string(::getpid()));
    diag_test::Capture csv_;
    // Members are initialised in the order of their declaration, and this initialiser reads
    // folder_, so folder_ must stay above it.
    FeatherSampleReport report_{(folder_ / "status.txt").string()};
};

TEST_F(FeatherReport, RowsFollowTheSamples) {
    report_.start(csv_.file());
    tick(1.0f, 1); // first sample: no class, no comparison
    tick(2.0f, 2);
    // Only the record of 107 turns; those of the plume bones stay as they were. Columns 58 and 59
    // still become 1, because they tell that 100 and 103 occur in the skeleton.
    rotation(107, 0.5);
    tick(3.0f, 3); // 107 turns by half a radian
    const auto all = rows();
    ASSERT_EQ(all.size(), 3u * 10); // two control samples and a large step, 10 feather bones each
    // Rows come in skeleton order, ten for each tick: 0 to 9 are tick 1, 10 to 19 tick 2 and 20 to
    // 29 tick 3. Bone 3, the last in the skeleton, gets no row. Row 11 is thus bone 107 in the
    // second tick, the first one that has a previous time to compare with.
    EXPECT_EQ(all[0][0], "CONTROL");
    EXPECT_EQ(all[0][33], "NONE");
    EXPECT_EQ(all[0][18], "0"); // previous time
    EXPECT_EQ(all[11][33], "FORWARD");
    EXPECT_EQ(all[0][6], "0x80200000");
    EXPECT_EQ(all[0][7], "1");           // slot
    EXPECT_EQ(all[0][8], "5");           // locomotion
    EXPECT_EQ(all[0][24], "5");          // horizontal speed of (3, 4)
    EXPECT_EQ(all[0][11], "0x8020021C"); // the clip record inside the animation control
    EXPECT_EQ(all[0][32], "16");
    for (const auto& row : all) {
        ASSERT_EQ(row.size(), 60u);
    }
    // The large step's rows: 107 (index 1) with the body bone 50 its parent.
    const auto& step = all[20 + 1];
    EXPECT_EQ(step[0], "BONE107_LARGE");
    EXPECT_EQ(step[36], "107");
    // The angle is recovered from a float quaternion and printed as text, so it is compared with a
    // tolerance.
    EXPECT_NEAR(std::stod(step[51]), 0.5, 1e-6);
    EXPECT_EQ(step[54], "1");    // LARGE_ROT
    EXPECT_EQ(step[57], "1");    // authored: a forward step on the same clip
    EXPECT_EQ(step[58], "1");    // 100 occurs
    EXPECT_EQ(step[59], "1");    // 103 occurs
    EXPECT_EQ(all[20][38], "1"); // bone 50 is the body-control bone
    auto keys = status();
    EXPECT_EQ(keys["BONE107_LARGE_ROTATION_STEP"], "1");
    EXPECT_EQ(keys["BONE107_LARGE_STEP_AUTHORED"], "1");
    EXPECT_EQ(keys["BONE107_STEP_PROPAGATES_TO_LEFT"], "1");
    EXPECT_EQ(keys["BODY_CONTROL_BONE"], "50");
    EXPECT_EQ(keys["JOIN_OK"], "3");
    EXPECT_EQ(keys["CLIP_ID_COUNTS"], "21:3");
    // Asked with count because operator[] would add the missing key.
    EXPECT_EQ(keys.count("NO_ROWS_REASON"), 0u);
}

// A forward step of one frame on an unchanged clip is a quiet sample and a changed clip is an
// event. The two have separate limits: eight quiet ticks, and a total number of rows that holds
// for both.
TEST_F(FeatherReport, QuietSamplesStopAfterEightWhileEventsGoOnToTheBound) {
    report_.start(csv_.file());
    uint64_t logic = 0;
    float t = 0.0f;
    for (int i = 0; i < 12; i++) {
        tick(t += 1.0f, ++logic);
    }
    // Twelve quiet ticks ran, but the last four wrote nothing: 8 times 10 bones is 80 rows.
    EXPECT_EQ(rows().size(), 8u * 10);
    // Clip changes each tick: every one writes until 384 rows are out.
    for (int i = 0; i < 40; i++) {
        clip(static_cast<int16_t>(100 + i));
        tick(t += 1.0f, ++logic);
    }
    const auto all = rows();
    // The bound counts rows, not ticks, and can cut a tick short. After the 80 quiet rows, 30 clip
    // changes bring the total to 380, and the next one gets just 4 of its 10 rows in.
    EXPECT_EQ(all.size(), FeatherSampleReport::kMaxRows);
    EXPECT_EQ(all.back()[0], "CLIP_CHANGE");
    auto keys = status();
    EXPECT_EQ(keys["CONTROL_TICKS"], "8");
    EXPECT_EQ(keys["ROWS_WRITTEN"], "384");
    EXPECT_EQ(keys["LAST_GATE_REJECT"], "MAX_ROWS");
    EXPECT_EQ(keys["LAST_GATE_REJECT_DETAIL"], "bounded");
    EXPECT_NE(keys["REJECT_MAX_ROWS"], "0");
    // 17 distinct clips fill the 16 slots; later ones are not counted.
    EXPECT_EQ(std::count(keys["CLIP_ID_COUNTS"].begin(), keys["CLIP_ID_COUNTS"].end(), ':'), 16);
    // Clip 21 is counted 12 times although 8 of its ticks wrote rows, so the count follows the
    // samples and not the output. Searching backwards from position 0 can match only at the start
    // of the text.
    EXPECT_EQ(keys["CLIP_ID_COUNTS"].rfind("21:12,100:1,", 0), 0u);
}

TEST_F(FeatherReport, TheSeventeenthFeatherBoneIsNotSampled) {
    report_.start(csv_.file());
    // All twenty entries are feather bones, nineteen of them with the same id. Repeated ids are
    // sampled separately, so the 16 rows expected below show the limit on bones and not the number
    // of distinct ids.
    std::vector<uint16_t> ids(20, 101);
    ids[0] = 107;
    skeleton(ids, std::vector<int16_t>(20, -1));
    tick(1.0f, 1);
    EXPECT_EQ(rows().size(), 16u);
}

// Each case breaks one link of the chain from the player table to the transforms and expects the
// matching reason, detail and counter.
TEST_F(FeatherReport, RejectedCallsSayWhy) {
    struct Case {
        const char* what;
        // Runs on the freshly built memory just before the calls. The lambdas capture nothing and
        // reach the fixture through their argument, which lets them convert to a plain function
        // pointer.
        void (*spoil)(FeatherReport&);
        const char* reason;
        const char* detail;
        const char* counter;
        bool bones; // the skeleton's call is the one turned away
    };
    // The state at 0x80900000 lies 9 MB into the 16 MB buffer, where nothing has been written. The
    // read gives 0 there, so the call is turned away one step later than with a zero state
    // pointer, for the animation control.
    const Case cases[] = {
        {"player not in the table", [](FeatherReport& f) { f.word(kTable + 4, 0); },
         "POANIM_NOT_PLAYER_TABLE", "player_not_in_D_80135490", "REJECT_POANIM_NOT_PLAYER_TABLE", false},
        {"no state", [](FeatherReport& f) { f.word(kPlayer + 4, 0); }, "POANIM_STATE_ZERO", "player+4",
         "REJECT_POANIM_STATE_ZERO", false},
        {"state past the memory: its animation control reads as 0",
         [](FeatherReport& f) { f.word(kPlayer + 4, 0x80900000); }, "POANIM_ANCTRL_ZERO", "state+0",
         "REJECT_POANIM_ANCTRL_ZERO", false},
        {"no animation control", [](FeatherReport& f) { f.word(kState, 0); }, "POANIM_ANCTRL_ZERO", "state+0",
         "REJECT_POANIM_ANCTRL_ZERO", false},
        {"no bones", [](FeatherReport& f) { f.word(kSkeleton + 4, 0); }, "AE8A8_BAD_SKELETON", "bone_count",
         "REJECT_AE8A8_BAD_SKELETON", true},
        {"too many bones", [](FeatherReport& f) { f.word(kSkeleton + 4, 129u << 16); }, "AE8A8_BAD_SKELETON",
         "bone_count", "REJECT_AE8A8_BAD_SKELETON", true},
        {"no plume",
         [](FeatherReport& f) {
             f.skeleton({79, 108}, {-1, 0});
         },
         "AE8A8_NO_PLUME_FAMILY", "no_107_or_100_105", "REJECT_AE8A8_NO_PLUME", true},
        {"no transform base", [](FeatherReport& f) { f.word(kList, 0); }, "AE8A8_ANIM_BASE_ZERO",
         "anim_list+0", "REJECT_AE8A8_ANIM_BASE_ZERO", true},
    };
    for (const Case& c : cases) {
        SetUp();
        // A report of its own for each case keeps the counters apart, so the one under test must
        // be exactly 1.
        FeatherSampleReport report("");
        diag_test::Capture csv;
        report.start(csv.file());
        c.spoil(*this);
        time(1.0f);
        report.sample_animation_state(memory_.data(), kPlayer, 1);
        if (c.bones) {
            // The sample before it has succeeded in these cases, so the rejection that the status
            // shows last is that of the bone call.
            report.write_bone_samples(memory_.data(), kList, kSkeleton, 1, 1);
        }
        std::map<std::string, std::string> keys;
        std::istringstream in(report.status_text("test"));
        for (std::string line; std::getline(in, line);) {
            keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        }
        EXPECT_EQ(keys["LAST_GATE_REJECT"], c.reason) << c.what;
        EXPECT_EQ(keys["LAST_GATE_REJECT_DETAIL"], c.detail) << c.what;
        EXPECT_EQ(keys[c.counter], "1") << c.what;
        // As long as no row has been written, the status also gives the rejection as the reason
        // for that. RowsFollowTheSamples checks that the key is absent once there are rows.
        EXPECT_EQ(keys["NO_ROWS_REASON"], c.reason) << c.what;
    }
    // Null arguments are turned away before anything is read.
    report_.start(csv_.file());
    report_.write_bone_samples(memory_.data(), 0, kSkeleton, 1, 1);
    EXPECT_EQ(status()["LAST_GATE_REJECT_DETAIL"], "null_list_or_skel");
}

TEST_F(FeatherReport, AProbeAfterTheShutdownWritesNothing) {
    const fs::path csv_path = folder_ / "rows.csv";
    report_.start(std::fopen(csv_path.c_str(), "w"));
    tick(1.0f, 1);
    report_.shutdown();
    const auto written = fs::file_size(csv_path);
    tick(2.0f, 2); // a game thread still running at exit
    EXPECT_EQ(fs::file_size(csv_path), written);
    auto keys = status();
    EXPECT_EQ(keys["LAST_GATE_REJECT_DETAIL"], "csv_null");
    std::ifstream in(folder_ / "status.txt");
    std::string first;
    std::getline(in, first);
    // The late tick has not replaced the final status on disk, although its rejection shows in the
    // status text taken from memory.
    EXPECT_EQ(first, "REASON=shutdown");
    EXPECT_FALSE(fs::exists(folder_ / "status.txt.tmp"));
}

// Waiting for its first call, the report has written nothing; a shutdown before that call leaves it so,
// even when a probe comes after it.
TEST_F(FeatherReport, AReportThatNeverSampledWritesNothing) {
    // A static variable can be used in a lambda without a capture. It is assigned on a line of its
    // own because a static initialiser runs just once, while the folder belongs to the fixture.
    static fs::path csv_path;
    csv_path = folder_ / "rows.csv";
    report_.start_on_first_call([] { return std::fopen(csv_path.c_str(), "w"); });
    report_.shutdown();
    // This would be the first call that opens the file, but the shutdown has already ended the
    // waiting, so the opener must not run.
    tick(1.0f, 1);
    EXPECT_FALSE(fs::exists(csv_path));
    EXPECT_FALSE(fs::exists(folder_ / "status.txt"));

    FeatherSampleReport started((folder_ / "second.txt").string());
    started.start_on_first_call([] { return std::fopen(csv_path.c_str(), "w"); });
    EXPECT_FALSE(fs::exists(csv_path));
    time(1.0f);
    // The first sample opens the CSV and writes the status file with the reason INIT; until then
    // neither the constructor nor start_on_first_call has created the CSV.
    started.sample_animation_state(memory_.data(), kPlayer, 1);
    EXPECT_TRUE(fs::exists(csv_path));
    EXPECT_EQ(velto_test::readFile(folder_ / "second.txt").rfind("REASON=INIT\n", 0), 0u);
    started.shutdown();
    EXPECT_EQ(velto_test::readFile(folder_ / "second.txt").rfind("REASON=shutdown\n", 0), 0u);
}

TEST_F(FeatherReport, AnUnopenedFileIsRecordedAndEveryBoneCallEndsThere) {
    report_.start(nullptr);
    auto keys = status();
    EXPECT_EQ(keys["LAST_GATE_REJECT_DETAIL"], "fopen_csv");
    EXPECT_EQ(keys["REJECT_CSV_OPEN_FAILED"], "1");
    tick(1.0f, 1);
    keys = status();
    EXPECT_EQ(keys["LAST_GATE_REJECT_DETAIL"], "csv_null");
    // The bone call counts as accepted before it looks for the CSV. The same counter takes both
    // failures, first the open and then the missing file, and so ends at 2.
    EXPECT_EQ(keys["AE8A8_ACCEPTED"], "1");
    EXPECT_EQ(keys["REJECT_CSV_OPEN_FAILED"], "2");
}

TEST_F(FeatherReport, StatusKeysInTheirOrder) {
    std::vector<std::string> keys;
    std::istringstream in(report_.status_text("INIT"));
    for (std::string line; std::getline(in, line);) {
        keys.push_back(line.substr(0, line.find('=')));
    }
    ASSERT_EQ(keys.size(), 63u + 1 + 2);
    EXPECT_EQ(keys[0], "REASON");
    EXPECT_EQ(keys[6], "MAX_ROWS");
    EXPECT_EQ(keys[40], "LAST_CLIP_ID");
    EXPECT_EQ(keys[44], "REJECT_POANIM_NOT_PLAYER_TABLE");
    EXPECT_EQ(keys[62], "PRODUCTION_FIX");
    EXPECT_EQ(keys[63], "CLIP_ID_COUNTS");
    EXPECT_EQ(keys[64], "NO_ROWS_REASON");
}

} // namespace
