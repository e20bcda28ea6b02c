// Exceptions thrown by runtime services pass through emitted functions: this is how a guest thread
// that the game destroys, or that the runtime shuts down, is unwound.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "mips_builder.h"
#include "recompiler/live/live_generator.h"
#include "recompiler/live/runtime_inputs.h"
#include "test_console.h"

namespace {

using namespace live_test;

struct Unwound : std::runtime_error {
    Unwound() : std::runtime_error("unwound") {}
};

int g_calls_before_throw = 0;

void throwing_syscall(uint8_t*, GuestCpuContext* ctx, uint32_t) {
    if (--g_calls_before_throw == 0) {
        throw Unwound();
    }
    ctx->gpr[t0] += 1;
}

Recompiler::LiveGeneratorOutput recompile(const Recompiler::Context& context) {
    Recompiler::LiveGeneratorInputs inputs = Recompiler::runtime_live_inputs();
    inputs.get_function = &no_function;
    inputs.syscall_handler = &throwing_syscall;
    Recompiler::LiveGenerator generator(context.functions.size(), inputs);
    for (size_t i = 0; i < context.functions.size(); ++i) {
        std::ostringstream text;
        if (!Recompiler::recompile_function_live(generator, context, i, text, {}, true)) {
            return {};
        }
    }
    return generator.finish();
}

// Counts down a0, calling `callee` each time; the loop keeps its registers in host registers (the
// full frame) while the callee saves only two (the light frame), so the exception crosses both.
std::vector<FunctionSource> call_chain() {
    const std::vector<uint32_t> loop = {addiu(sp, sp, -24),
                                        jal(0),
                                        kNop,
                                        addu(v0, v0, t0),
                                        addu(v0, v0, t0),
                                        addu(v0, v0, t0),
                                        addiu(a0, a0, -1),
                                        bne(a0, zero, -7),
                                        kNop,
                                        addiu(sp, sp, 24),
                                        jr(ra),
                                        kNop};
    const uint32_t callee = kCodeBase + 4 * static_cast<uint32_t>(loop.size());
    std::vector<uint32_t> with_target = loop;
    with_target[1] = jal(callee);
    return {{"loop", with_target}, {"callee", {syscall(), jr(ra), kNop}}};
}

TEST(LiveUnwinding, ExceptionsFromServicesPassThroughEmittedFrames) {
    auto output = recompile(make_context(call_chain()));
    ASSERT_TRUE(output.good);
    EXPECT_TRUE(output.unwind.registered());
    TestConsole console;

    // Values the compiler likely keeps in callee-saved registers across the call; the unwinder must
    // restore them from the emitted frames.
    volatile uint64_t seed = 0x1234;
    uint64_t a = seed * 3, b = seed * 5, c = seed * 7, d = seed * 11, e = seed * 13;
    bool caught = false;
    for (int round = 0; round < 3; ++round) {
        g_calls_before_throw = 4;
        console.ctx().gpr[a0] = 10;
        console.ctx().gpr[t0] = 0;
        try {
            console.run(output.functions[0]);
        } catch (const Unwound&) {
            caught = true;
        }
        ASSERT_TRUE(caught) << "round " << round;
        EXPECT_EQ(console.ctx().gpr[a0], 7u) << "three passes finished before the throw";
        a += 1, b += 1, c += 1, d += 1, e += 1;
    }
    EXPECT_EQ(a, 0x1234u * 3 + 3);
    EXPECT_EQ(b, 0x1234u * 5 + 3);
    EXPECT_EQ(c, 0x1234u * 7 + 3);
    EXPECT_EQ(d, 0x1234u * 11 + 3);
    EXPECT_EQ(e, 0x1234u * 13 + 3);

    // The code still runs normally after being unwound through.
    g_calls_before_throw = 1000;
    console.ctx().gpr[a0] = 10;
    console.ctx().gpr[t0] = 0;
    console.ctx().gpr[v0] = 0;
    console.run(output.functions[0]);
    EXPECT_EQ(console.ctx().gpr[a0], 0u);
    EXPECT_EQ(console.ctx().gpr[v0], 3u * 55u);
}

TEST(LiveUnwinding, RecordsGoAwayWithTheCode) {
    auto output = recompile(make_context(call_chain()));
    ASSERT_TRUE(output.good);
    const auto records = output.unwind.records();
    ASSERT_GE(records.size(), 4u);
    // A common record, one record per function, then the zero terminator.
    uint32_t terminator = 0;
    std::memcpy(&terminator, records.data() + records.size() - 4, 4);
    EXPECT_EQ(terminator, 0u);
    output = Recompiler::LiveGeneratorOutput();
    EXPECT_FALSE(output.unwind.registered());
}

} // namespace
