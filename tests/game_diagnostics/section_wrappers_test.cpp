// The section-table wrappers: each is bound to the translation the generated list gives its own address,
// calls it exactly once with the same console memory and register record and keeps its whole effect; a
// wrapper whose address the list lacks runs nothing. With the secondary-sway switch on (this program sets
// it before the first parse), the feather-sample wrapper puts a0 to a3 back after the call and no other
// wrapper does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "game/diagnostics/section_wrappers.h"
#include "game/diagnostics/switchboard.h"

namespace {

constexpr int kV0 = 2;
constexpr int kA0 = 4;

struct Call {
    uint8_t* rdram;
    GuestCpuContext* ctx;
};
std::vector<Call> calls;

// Stands for a translated game function: records the call, answers in v0 and clobbers a0 to a3.
void translation(uint8_t* rdram, GuestCpuContext* ctx) {
    calls.push_back({rdram, ctx});
    ctx->gpr[kV0] = ctx->gpr[kA0] + 0x100;
    for (int i = 0; i < 4; ++i) {
        ctx->gpr[kA0 + i] = 0xDEAD0000u + static_cast<uint64_t>(i);
    }
}

using Wrapper = void (*)(uint8_t*, GuestCpuContext*);
struct Row {
    uint32_t address;
    Wrapper wrapper;
};
const Row kRows[] = {
    {0x80018C28, velto_diag::wrap_func_80018C28}, {0x80019AA0, velto_diag::wrap_func_80019AA0},
    {0x80092B04, velto_diag::wrap_func_80092B04}, {0x80098BA8, velto_diag::wrap_func_80098BA8},
    {0x800ADE2C, velto_diag::wrap_func_800ADE2C}, {0x800AE820, velto_diag::wrap_func_800AE820},
    {0x800AE8A8, velto_diag::wrap_func_800AE8A8}, {0x800D674C, velto_diag::wrap_func_800D674C},
    {0x800DCF48, velto_diag::wrap_func_800DCF48}, {0x800DE2A4, velto_diag::wrap_func_800DE2A4},
    {0x800DE448, velto_diag::wrap_func_800DE448}, {0x800E0B8C, velto_diag::wrap_func_800E0B8C},
    {0x800E0E94, velto_diag::wrap_func_800E0E94}, {0x800E2180, velto_diag::wrap_func_800E2180},
    {0x800E2AA4, velto_diag::wrap_func_800E2AA4}, {0x80800320, velto_diag::wrap_func_80800320},
};

class SectionWrappers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("VELTO_DIAG_SECONDARY_SWAY", "1", 1);
        ASSERT_TRUE(velto_diag::diag_secondary_sway_enabled());
    }
    void TearDown() override {
        velto_diag::bind_wrapped_translations({});
        calls.clear();
    }
    // A whole console memory: with the sway switch on the feather wrappers read the pose arguments.
    std::vector<uint8_t> memory_ = std::vector<uint8_t>(16u << 20);
    uint8_t* rdram_ = memory_.data();
};

TEST_F(SectionWrappers, EachWrapperRunsTheTranslationOfItsOwnAddressOnce) {
    ASSERT_EQ(velto_diag::wrapped_addresses().size(), std::size(kRows));
    for (const Row& bound : kRows) {
        SCOPED_TRACE(::testing::Message() << std::hex << bound.address);
        const recomp::WrappedTranslation list[] = {{0x80000000, translation}, {bound.address, translation}};
        velto_diag::bind_wrapped_translations(list);
        for (const Row& row : kRows) {
            GuestCpuContext ctx{};
            ctx.gpr[kA0] = 0x80123450;
            calls.clear();
            row.wrapper(rdram_, &ctx);
            if (row.address != bound.address) {
                EXPECT_TRUE(calls.empty()) << std::hex << row.address << " ran a translation not its own";
                EXPECT_EQ(ctx.gpr[kV0], 0u);
                continue;
            }
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].rdram, rdram_);
            EXPECT_EQ(calls[0].ctx, &ctx);
            EXPECT_EQ(ctx.gpr[kV0], 0x80123550u); // the translation's result survives
        }
    }
}

TEST_F(SectionWrappers, OnlyTheFeatherSampleWrapperPutsTheArgumentsBackWithSwayOn) {
    std::vector<recomp::WrappedTranslation> list;
    for (const Row& row : kRows) {
        list.push_back({row.address, translation});
    }
    velto_diag::bind_wrapped_translations(list);
    for (const Row& row : kRows) {
        SCOPED_TRACE(::testing::Message() << std::hex << row.address);
        GuestCpuContext ctx{};
        for (int i = 0; i < 4; ++i) {
            ctx.gpr[kA0 + i] = 0xFFFFFFFF80200000ull + static_cast<uint64_t>(i);
        }
        row.wrapper(rdram_, &ctx);
        EXPECT_EQ(ctx.gpr[kV0], 0xFFFFFFFF80200100ull);
        for (int i = 0; i < 4; ++i) {
            const uint64_t expected = row.address == 0x800AE8A8
                                          ? 0xFFFFFFFF80200000ull + static_cast<uint64_t>(i)
                                          : 0xDEAD0000u + static_cast<uint64_t>(i);
            EXPECT_EQ(ctx.gpr[kA0 + i], expected) << "a" << i;
        }
    }
}

} // namespace
