// The pair audit's lines for small frames: which pairs it names, its counts, the line limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/pair_audit.h"
#include "support/temp_folder.h"

namespace RO64::test {
namespace {

// Runs small hand-made frames through PairAudit and checks the text it leaves in a temporary
// folder. The pairing states and suspects are handed in directly, so the tests cover what the
// audit measures, counts and prints, not how pairs are found. An open audit adds one PS summary
// per run, after the PA lines of that run's suspect pairs. Tests that read the file let the audit
// go out of scope first, so its destructor has run by then.
struct TempFolder : velto_test::TempFolder {
    TempFolder() : velto_test::TempFolder("velto-pair-audit") {}
};

// Only x differs between these matrices, so their distance is the difference in x: at(20) and
// at(14) lie 6 apart.
Matrix4 at(float x) {
    return translationMatrix(Float4{x, 0, 0, 1.0f});
}

// The index is not checked against any frame, so a test can name a partner that does not exist.
TransformPairState pairedWith(uint32_t previous) {
    TransformPairState s;
    s.paired = 1;
    s.previousIndex = previous;
    return s;
}

// Both limits must be passed. From 20 the partner at 0 is 20 away and the candidate at 14 is 6
// away: 20 is above 15 and above 18. From 16 with the candidate at 10, 16 is above 15 but not
// above 18, so no line is written.
TEST(PairAudit, NamesAPairOnlyWhenItMovedFarAndFarMoreThanItsBestCandidate) {
    // One current matrix paired with previous matrix 0 (at the origin); previous matrix 1 is the other
    // candidate, and previous matrix 2 (at 14) a third one listed last when `third` is set.
    struct Case {
        const char* what;
        float current;     // the current matrix's x
        float alternative; // previous matrix 1's x
        bool orderedPair;
        bool third;
        std::string expected;
    } cases[] = {
        {"16 is not above 3 * 6", 16, 10, false, false, "PS scene=0 wl=7 ms=0 mapped=1 suspects=0\n"},
        {"20 is above 15 and 3 * 6", 20, 14, false, false,
         "PA scene=0 wl=7 t=0 p=0 alt=1 chosen=20.0 best=6.0 ordered=0\n"
         "PS scene=0 wl=7 ms=0 mapped=1 suspects=1\n"},
        {"an ordered pair says so", 20, 14, true, false,
         "PA scene=0 wl=7 t=0 p=0 alt=1 chosen=20.0 best=6.0 ordered=1\n"
         "PS scene=0 wl=7 ms=0 mapped=1 suspects=1\n"},
        {"the partner itself is the best", 20, 50, false, false,
         "PS scene=0 wl=7 ms=0 mapped=1 suspects=0\n"},
        // Previous matrices 1 and 2 both lie 6 from the current one: the earlier suspect is the alternative.
        {"a tie keeps the earlier suspect", 20, 26, false, true,
         "PA scene=0 wl=7 t=0 p=0 alt=1 chosen=20.0 best=6.0 ordered=0\n"
         "PS scene=0 wl=7 ms=0 mapped=1 suspects=1\n"},
    };
    for (const Case& c : cases) {
        // A new folder and audit for each case: the whole file is compared, and each expected text
        // starts at scene=0.
        TempFolder folder;
        const auto path = folder.path() / "pairs.txt";
        {
            PairAudit audit(path.string());
            ASSERT_TRUE(audit.open());
            DrawData now, before;
            now.worldTransforms = {at(c.current)};
            // Matrix 2 counts only when a suspect names it. In the case with the alternative at 50
            // it lies 6 from the current matrix, yet no pair is reported.
            before.worldTransforms = {at(0), at(c.alternative), at(14)};
            const std::vector<TransformPairState> world{pairedWith(0)};
            // The partner is listed among its own candidates. The expected best=6.0 is measured
            // between the matrices (20 - 14); it is not the 2.0 given here.
            std::vector<PairSuspect> suspects{{0, 0, 1.0f}, {0, 1, 2.0f}};
            if (c.third) {
                suspects.push_back({0, 2, 3.0f});
            }
            const IndexPairSet ordered = c.orderedPair ? IndexPairSet{{0, 0}} : IndexPairSet{};
            audit.write(7, now, before, world, suspects, ordered);
        }
        EXPECT_EQ(velto_test::readWholeFile(path), c.expected) << c.what;
    }
}

TEST(PairAudit, CountsOnlyPairsInsideThePreviousFrameAndNumbersItsRuns) {
    TempFolder folder;
    const auto path = folder.path() / "pairs.txt";
    {
        PairAudit audit(path.string());
        DrawData now, before, none;
        now.worldTransforms = {at(0), at(1), at(2)};
        before.worldTransforms = {at(0)};
        // Matrix 1 is unpaired, matrix 2's partner lies past the previous frame's list.
        std::vector<TransformPairState> world{pairedWith(0), TransformPairState{}, pairedWith(5)};
        // Neither suspect may count: the first names a previous matrix past a list of one, the
        // second a current matrix past a list of three.
        const std::vector<PairSuspect> suspects{{2, 5, 0.0f}, {9, 0, 0.0f}};
        audit.write(3, now, before, world, suspects, {});
        // A run without current matrices still sums up.
        audit.write(4, none, before, {}, {}, {});
    }
    const std::string text = velto_test::readWholeFile(path);
    EXPECT_NE(text.find("PS scene=0 wl=3 ms=0 mapped=1 suspects=0\n"), std::string::npos) << text;
    // The scene number counts this audit's runs from 0, apart from the workload number. The
    // milliseconds of the second run are left open.
    EXPECT_NE(text.find("PS scene=1 wl=4 ms="), std::string::npos) << text;
    EXPECT_NE(text.find(" mapped=0 suspects=0\n"), std::string::npos) << text;
}

TEST(PairAudit, StopsItsPairLinesAtTheLimitWhileTheSummariesGoOnCounting) {
    TempFolder folder;
    const auto path = folder.path() / "pairs.txt";
    const uint32_t n = PairAudit::kLineLimit + 5;
    {
        PairAudit audit(path.string());
        DrawData now, before;
        now.worldTransforms.assign(n, at(100));
        // Every current matrix is 100 from its partner and 1 from the other candidate, so all n
        // pairs are suspects.
        before.worldTransforms = {at(0), at(99)};
        const std::vector<TransformPairState> world(n, pairedWith(0));
        std::vector<PairSuspect> suspects;
        for (uint32_t t = 0; t < n; t++) {
            suspects.push_back({t, 1, 0.0f});
        }
        audit.write(1, now, before, world, suspects, {});
        // Only three pairing states for n matrices and n suspects: the summary must stop at 3. The
        // first run has used up the line limit, which spans runs, so no PA line may come from
        // here.
        audit.write(2, now, before, std::vector<TransformPairState>(3, pairedWith(0)), suspects, {});
    }
    const std::string text = velto_test::readWholeFile(path);
    size_t pairLines = 0;
    // The first PA line opens the file and has no newline before it; the later ones are found by
    // theirs, so only line starts count.
    for (size_t at = text.find("PA "); at != std::string::npos; at = text.find("\nPA ", at + 1)) {
        pairLines++;
    }
    EXPECT_EQ(pairLines, PairAudit::kLineLimit);
    EXPECT_NE(text.find(" wl=1 ms=0 mapped=" + std::to_string(n) + " suspects=" + std::to_string(n) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find(" mapped=3 suspects=3\n"), std::string::npos);
}

TEST(PairAudit, AnEmptyPathLeavesItOff) {
    PairAudit audit("");
    EXPECT_FALSE(audit.open());
    DrawData now;
    now.worldTransforms = {at(0)};
    audit.write(1, now, now, {pairedWith(0)}, {}, {}); // writes nothing, fails nothing
}

} // namespace
} // namespace RO64::test
