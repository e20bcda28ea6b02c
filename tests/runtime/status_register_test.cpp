/*
 * Exercises writes and reads of the status register on a hand-made CPU context, then the routines
 * that report errors or end the process. Tests that end the process run their statement in a child
 * through EXPECT_EXIT, which matches the child's stderr alone, so messages printed to stdout are
 * first redirected there with dup2. The write hook and the error callback are shared by the whole
 * process, so the test that installs one also takes it out.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "runtime/errors.h"
#include "runtime/status_register.h"

namespace {

GuestCpuContext fresh_context(uint32_t status) {
    GuestCpuContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    // Comes after the memset, which would otherwise wipe the floating-point mode set up here.
    recomp::reset_fpr_mode(ctx);
    ctx.status = status;
    return ctx;
}

uint32_t odd_single(const GuestCpuContext& ctx, int n) {
    // The view counts 32-bit words and each register takes two, so f1 is at index 0 and f3 at
    // index 4. What index 0 refers to depends on the FR bit: the high word of f0 while it is
    // clear, the low word of f1 while it is set.
    return ctx.odd_fpr_word[(n - 1) * 2];
}

TEST(StatusRegister, FreeBitsChangeQuietly) {
    struct Case {
        uint32_t from, to;
    };
    // Between them the pairs toggle bits 0 to 2 and 8 to 15; 0x0000 to 0xFF07 flips them all at
    // once. Bit 26 stays clear throughout, so fr_mode must stay 0.
    for (const Case& c :
         {Case{0xFF01, 0xFF01}, Case{0xFF01, 0x0000}, Case{0x0000, 0xFF07}, Case{0xFF01, 0x0501}}) {
        GuestCpuContext ctx = fresh_context(c.from);
        ::testing::internal::CaptureStdout();
        cop0_status_write(&ctx, c.to);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(ctx.status, c.to);
        EXPECT_EQ(ctx.fr_mode, 0);
    }
}

TEST(StatusRegister, FrBitMovesOddSingles) {
    GuestCpuContext ctx = fresh_context(0xFF01);
    ctx.fpr[0] = 0x1111111122222222ull;
    ctx.fpr[1] = 0x3333333344444444ull;
    EXPECT_EQ(odd_single(ctx, 1), 0x11111111u); // high word of f0
    odd_single(ctx, 1);
    ctx.odd_fpr_word[0] = 0xAAAAAAAA; // f1 written while FR is clear
    cop0_status_write(&ctx, 0xFF01 | (1u << 26));
    EXPECT_EQ(ctx.fr_mode, 1);
    EXPECT_EQ(odd_single(ctx, 1), 0x44444444u); // low word of f1: the earlier write is not seen
    EXPECT_EQ(odd_single(ctx, 3), static_cast<uint32_t>(ctx.fpr[3]));
    // Clearing FR turns the view back to the high word of f0, where 0xAAAAAAAA has stayed since
    // before the switch.
    cop0_status_write(&ctx, 0xFF01);
    EXPECT_EQ(ctx.fr_mode, 0);
    EXPECT_EQ(odd_single(ctx, 1), 0xAAAAAAAAu);
}

TEST(StatusRegister, UnhandledBitEndsTheProcess) {
    GuestCpuContext ctx = fresh_context(0xFF01);
    // 0xFF01 and 0xFF11 differ in bit 4 alone, hence 0x00000010 in the message: it names the
    // changed bits, not the new value.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            cop0_status_write(&ctx, 0xFF11);
        },
        ::testing::ExitedWithCode(1), "Unhandled status register bits changed: 0x00000010\n");
}

TEST(StatusRegister, ReadSignExtends) {
    GuestCpuContext ctx = fresh_context(0x80000001);
    EXPECT_EQ(cop0_status_read(&ctx), 0xFFFFFFFF80000001ull);
    ctx.status = 0xFF01;
    EXPECT_EQ(cop0_status_read(&ctx), 0xFF01ull);
}

uint32_t* g_hook_status = nullptr;
int g_hook_calls = 0;
void record_hook(uint32_t* status) {
    g_hook_status = status;
    ++g_hook_calls;
}

TEST(StatusRegister, WriteRunsTheInstalledHookAfterStoring) {
    GuestCpuContext ctx = fresh_context(0xFF00);
    cop0_status_write(&ctx, 0xFF00); // no hook yet: nothing to call
    recomp::set_status_write_hook(record_hook);
    cop0_status_write(&ctx, 0xFF01);
    recomp::set_status_write_hook(nullptr);
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_EQ(g_hook_status, &ctx.status);
}

TEST(ControlFlowFailures, PrintAndEndWithCodeOne) {
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            switch_error("func_80001234", 0x80001240, 0x80100000);
        },
        ::testing::ExitedWithCode(1),
        "Switch-case out of bounds in func_80001234 at 0x80001240 for jump table at 0x80100000\n");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            do_break(0x80002000);
        },
        ::testing::ExitedWithCode(1), "Encountered break at original vram 0x80002000\n");
}

TEST(ErrorReporting, ReportGoesToStderrAndTheCallback) {
    std::string seen;
    guestos::set_error_callback([&](const std::string& text) { seen = text; });
    ::testing::internal::CaptureStderr();
    guestos::report_error("Error opening stored ROM! Please restart this program.");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error opening stored ROM! Please restart this program.\n");
    EXPECT_EQ(seen, "Error opening stored ROM! Please restart this program.");
    // The callback holds a reference to the local string, so it must be gone before this test
    // returns.
    guestos::set_error_callback(nullptr);
    guestos::report_error("no callback"); // must not crash without one
}

TEST(ErrorReporting, FatalExitNamesStatusFunctionAndPlace) {
    EXPECT_EXIT(guestos::fatal_exit(3, "do_dma", "dma.cpp", 42), ::testing::ExitedWithCode(3),
                "Exiting with exit status '3'. Function do_dma, at file dma.cpp:42\n");
}

} // namespace
