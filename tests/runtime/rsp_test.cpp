/*
 * Compares the two RSP lookup tables with their arithmetic definitions, then runs tasks built in
 * console memory through rsp_run_task. The task tests install lookup, which hands out fake_ucode;
 * that function copies what it finds in rsp_dmem into g_seen and returns g_exit_reason. A test
 * thus steers the outcome through one global and reads the evidence from the other, and SetUp
 * resets both.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/console_memory.h"
#include "runtime/rsp.h"

namespace {

class RspTablesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { recomp::rsp_init_tables(); }
};

TEST_F(RspTablesTest, KnownEntries) {
    struct Case {
        const uint16_t* table;
        int n;
        uint16_t value;
    };
    const Case cases[] = {
        {rsp_reciprocals, 0, 0xFFFF},          {rsp_reciprocals, 1, 0xFF00},
        {rsp_reciprocals, 511, 0x0040},        {rsp_inverse_square_roots, 0, 0x6A09},
        {rsp_inverse_square_roots, 1, 0xFFFF}, {rsp_inverse_square_roots, 511, 0x6A64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.table[c.n], c.value) << (c.table == rsp_reciprocals ? "reciprocal " : "rsqrt ") << c.n;
    }
}

// The defining search: count B up from 2^17 while a * (B + 1)^2 < 2^44.
TEST_F(RspTablesTest, InverseSquareRootsEqualTheCountingDefinition) {
    for (uint64_t n = 0; n < 512; ++n) {
        // Odd entries use half the sum. For n = 1, a is 513 >> 1 = 256, the loop stops at b = 2^18
        // - 1, and b >> 1 = 0x1FFFF is cut to the stored 0xFFFF.
        const uint64_t a = (n + 512) >> (n & 1);
        uint64_t b = uint64_t{1} << 17;
        while (a * (b + 1) * (b + 1) < (uint64_t{1} << 44)) {
            ++b;
        }
        ASSERT_EQ(rsp_inverse_square_roots[n], static_cast<uint16_t>(b >> 1)) << n;
    }
}

TEST_F(RspTablesTest, ReciprocalsEqualTheDefinition) {
    // Entry 0 is left out because the formula does not give it: (2^25 + 1) >> 8 is 0x20000, which
    // the cast cuts to 0, while the table holds 0xFFFF.
    for (uint64_t n = 1; n < 512; ++n) {
        ASSERT_EQ(rsp_reciprocals[n], static_cast<uint16_t>((((uint64_t{1} << 34) / (n + 512)) + 1) >> 8))
            << n;
    }
}

struct SeenTask {
    uint32_t ucode = 0;
    uint8_t dmem_first = 0;
    uint32_t record_type = 0;
};
SeenTask g_seen;
int32_t g_exit_reason = 1;

int32_t fake_ucode(uint8_t*, uint32_t ucode) {
    g_seen.ucode = ucode;
    // Words sit in host order, so the console's byte 0 is at index 3; the whole-word copy from
    // 0xFC0 needs no such swap.
    g_seen.dmem_first = rsp_dmem[0 ^ 3];
    std::memcpy(&g_seen.record_type, rsp_dmem + 0xFC0, 4);
    return g_exit_reason;
}

recomp::RspUcodeFunction* lookup(const uint8_t* task) {
    uint32_t type;
    std::memcpy(&type, task, 4);
    return type == 2 ? nullptr : fake_ucode;
}

class RspTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        recomp::set_rsp_microcode_lookup(lookup);
        g_exit_reason = 1;
        g_seen = {};
    }
    void TearDown() override { recomp::set_rsp_microcode_lookup(nullptr); }

    // A task record at guest 0x80100000 in console memory, words in host order.
    uint8_t* task(uint32_t type, uint32_t ucode, uint32_t ucode_data) {
        uint8_t* rdram = memory_.rdram();
        recomp::store_u32(rdram, recomp::sign_extend32(0x80100000), type);
        recomp::store_u32(rdram, recomp::sign_extend32(0x80100010), ucode);
        recomp::store_u32(rdram, recomp::sign_extend32(0x80100018), ucode_data);
        return recomp::host_pointer(rdram, recomp::sign_extend32(0x80100000));
    }

    recomp::ConsoleMemory memory_;
};

TEST_F(RspTaskTest, DataComesFromThePhysicalAlignedAddress) {
    recomp::store_u8(memory_.rdram(), recomp::sign_extend32(0x80200000), 0xAB);
    recomp::store_u8(memory_.rdram(), recomp::sign_extend32(0x80200007), 0xCD);
    // The data address 0x80200007 is reduced to 0x00200000, so the 0xAB byte has to arrive first
    // in rsp_dmem.
    EXPECT_TRUE(recomp::rsp_run_task(memory_.rdram(), task(4, 0x80300000, 0x80200007)));
    EXPECT_EQ(g_seen.ucode, 0x80300000u);
    EXPECT_EQ(g_seen.dmem_first, 0xAB); // from 0x00200000, not 0x00200007
    EXPECT_EQ(g_seen.record_type, 4u);
}

TEST_F(RspTaskTest, FailuresPrintAndAnswerFalse) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(recomp::rsp_run_task(memory_.rdram(), task(2, 0, 0)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "No registered RSP ucode for 2 (returned `nullptr`)\n");
    EXPECT_EQ(g_seen.ucode, 0u); // never called
    // SetUp's value 1 counts as a normal end and 3 does not, so this run fails although its
    // microcode is found.
    g_exit_reason = 3;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(recomp::rsp_run_task(memory_.rdram(), task(4, 0, 0)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "RSP ucode 4 exited unexpectedly. exit_reason: 3\n");
}

} // namespace
