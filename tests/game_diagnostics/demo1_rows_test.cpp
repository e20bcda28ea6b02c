// The demo-1 nested-call rows and target dumps on a small console memory: what the traced call lists and
// reads, and that the routine under it runs exactly once with its own results, whatever the rows do.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "game/diagnostics/demo1_rows.h"
#include "game/diagnostics/demo1_state.h"
#include "game/diagnostics/demo1_target.h"
#include "game/diagnostics/demo1_traced_call.h"

namespace demo1_rows_test {
namespace {

using namespace velto_diag;

constexpr uint32_t kPosition = 0x8012D5B8, kList = 0x80200000, kBase = 0x80201000, kObjects = 0x80202000;

// A projectile or target row's fields by column (ev, ph, tick, seq, post, consumed, obj, a0..v0, vmask,
// w0..w11, f0..f11).
std::vector<std::vector<std::string>> rows_of(const std::string& output, const std::string& tag) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(tag, 0) != 0) {
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream row(line.substr(tag.size()));
        for (std::string field; std::getline(row, field, ',');) {
            fields.push_back(field);
        }
        rows.push_back(fields);
    }
    return rows;
}

uint32_t hex(const std::string& text) {
    return static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}

int g_runs = 0;
uint32_t g_answer = 0;
uint8_t* g_memory = nullptr;

// The routine under the hook: answers g_answer in v0 and 2.5 in f0, and moves the demo position on.
void routine(uint8_t*, GuestCpuContext* ctx) {
    g_runs++;
    ctx->gpr[2] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(g_answer)));
    const float f0 = 2.5f;
    uint32_t bits;
    std::memcpy(&bits, &f0, 4);
    ctx->fpr[0] = bits;
    uint32_t position;
    std::memcpy(&position, g_memory + (kPosition & 0x1FFFFFFF), 4);
    position++;
    std::memcpy(g_memory + (kPosition & 0x1FFFFFFF), &position, 4);
}

class Demo1Rows : public ::testing::Test {
protected:
    void SetUp() override {
        memory.assign(8u << 20, 0);
        g_memory = memory.data();
        g_runs = 0;
        demo1_state() = Demo1State{};
        demo1_state().sweep_depth = 1;
        demo1_counters().nested_rows = 0;
        put(kPosition, 355);
    }
    void TearDown() override { demo1_state() = Demo1State{}; }
    void put(uint32_t address, uint32_t value) { std::memcpy(&memory[address & 0x1FFFFFFF], &value, 4); }
    // One traced call of `kind` answering `v0`; the rows it wrote.
    std::vector<std::vector<std::string>> call(int kind, uint32_t a0, uint32_t a1, uint32_t v0,
                                               uint32_t sp = 0x80300000) {
        GuestCpuContext ctx{};
        ctx.gpr[4] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a0)));
        ctx.gpr[5] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a1)));
        ctx.gpr[29] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(sp)));
        g_answer = v0;
        testing::internal::CaptureStderr();
        diag_demo1_traced_call(memory.data(), &ctx, kind, routine);
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(static_cast<uint32_t>(ctx.gpr[2]), v0);
        return rows_of(output, "[demo1-proj] ");
    }
    std::vector<uint8_t> memory;
};

// The list's end lists the entries between the first entry the list's last first-entry call answered and
// this end, 12 bytes each and at most 12, only for the same list and at least one whole entry.
TEST_F(Demo1Rows, TheListsEndListsItsCandidates) {
    const struct {
        const char* what;
        uint32_t end_a0;
        uint32_t bytes;
        size_t candidates;
    } kCases[] = {
        {"three entries", kList, 36, 3},
        {"another list", kList + 4, 36, 0},
        {"less than one entry", kList, 8, 0},
        {"twenty entries", kList, 240, 12},
    };
    for (uint32_t i = 0; i < 20; i++) {
        put(kBase + 12 * i, i == 1 ? 0x123u : kObjects + 0x40 * i); // entry 1 names no address
        put(kBase + 12 * i + 8, 0x800 + i);
    }
    put(kObjects + 0x28, 0xA28);
    demo1_state().sweep_object = kObjects + 0x80; // entry 2's object is the one the sweep is about
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        call(7, kList, 0, kBase);
        const auto rows = call(8, c.end_a0, 0, kBase + c.bytes);
        ASSERT_EQ(rows.size(), 2 + c.candidates);
        EXPECT_EQ(hex(rows[1][14]), c.end_a0 == kList ? c.bytes / 12 : 0xFFFFFFFFu) << "the leave row's w1";
        for (size_t n = 0; n < c.candidates; n++) {
            const auto& r = rows[2 + n];
            EXPECT_EQ(r[0] + "," + r[1], "s_cand,entry");
            EXPECT_EQ(hex(r[9]), n);
            EXPECT_EQ(hex(r[8]), kBase + 12 * n);
            EXPECT_EQ(hex(r[13]), 0x800 + n) << "the entry's own word";
            EXPECT_EQ(r[12], n == 1 ? "0" : "1") << "an entry naming no address reads nothing of it";
            EXPECT_EQ(hex(r[14]), n == 0 ? 0xA28u : 0u);
            EXPECT_EQ(hex(r[17]), n == 2 ? 1u : 0u) << "w4: the sweep's own object";
        }
    }
}

// Two rows per traced call, both at the position the call began at, the routine run once; without the
// sweep below, or past the nested rows' bound, only the routine runs.
TEST_F(Demo1Rows, ATracedCallWritesTwoRowsAndRunsTheRoutineOnce) {
    const auto rows = call(14, 0, 0, 7);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0] + rows[0][1] + rows[0][4], "s_CB854enter355");
    EXPECT_EQ(rows[1][0] + rows[1][1] + rows[1][4], "s_CB854leave355");
    EXPECT_EQ(hex(rows[1][11]), 7u);
    EXPECT_EQ(g_runs, 1);
    demo1_state().sweep_depth = 0;
    EXPECT_TRUE(call(14, 0, 0, 8).empty());
    demo1_state().sweep_depth = 1;
    demo1_counters().nested_rows = 300;
    EXPECT_TRUE(call(14, 0, 0, 9).empty());
    EXPECT_EQ(g_runs, 3);
}

// The distance's two vectors (a1 failing the check leaves its part out) and its float result; the
// segment's fifth argument from the caller's stack.
TEST_F(Demo1Rows, SnapshotsReadTheKindsArguments) {
    for (uint32_t i = 0; i < 3; i++) {
        put(kObjects + 4 * i, 0x10 + i);
        put(0x80300010 + 4 * i, 0x20 + i);
    }
    auto rows = call(11, kObjects, 0x80300002, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "s_EEB40");
    EXPECT_EQ(rows[0][12], "1");
    EXPECT_EQ(hex(rows[0][13]), 0x10u);
    EXPECT_EQ(hex(rows[0][15]), 0x12u);
    EXPECT_EQ(hex(rows[0][16]), 0u) << "a1 is no word address";
    EXPECT_EQ(hex(rows[1][13]), 0x40200000u) << "2.5 as bits";
    demo1_state().sweep_object = kObjects;
    rows = call(9, kObjects, 0, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(hex(rows[0][16]), 1u) << "w3: the id is the sweep's own object";
    rows = call(13, 0, kObjects, 0, 0x80300000);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(hex(rows[0][16]), 0x20u) << "the word at sp + 0x10";
    EXPECT_EQ(rows[0][12], "1");
}

// A dump of a slot that is no word address still writes its four rows, every word zero.
TEST_F(Demo1Rows, AMisalignedSlotDumpsFourRowsOfZeros) {
    testing::internal::CaptureStderr();
    diag_trace_demo1_target_update(memory.data(), "pre", 80, kObjects + 2, 0xAB, 0, 1);
    const auto rows = rows_of(testing::internal::GetCapturedStderr(), "[demo1-tgt] ");
    ASSERT_EQ(rows.size(), 4u);
    for (size_t r = 0; r < 4; r++) {
        EXPECT_EQ(rows[r][0] + rows[r][1] + rows[r][6], "updrecpre-1");
        EXPECT_EQ(hex(rows[r][8]), r);
        for (int w = 0; w < 10; w++) {
            EXPECT_EQ(hex(rows[r][13 + w]), 0u);
        }
        EXPECT_EQ(hex(rows[r][23]), 0xABu);
    }
}

} // namespace
} // namespace demo1_rows_test
