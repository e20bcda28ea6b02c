// A hook's call of a game function that neither the function map nor the section table holds: the call
// answers 0 and the program says once, for each address, which function it missed.
#include <gtest/gtest.h>

#include <string>

#include "game/hooks/game_calls.h"

namespace {

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++n;
    }
    return n;
}

TEST(GameCalls, AMissingGameFunctionAnswersZeroAndIsSaidOncePerAddress) {
    GuestCpuContext ctx{};
    ctx.gpr[29] = static_cast<int32_t>(0x80200000u);
    ctx.gpr[2] = 7;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        const velto_hooks::CallResult result =
            velto_hooks::call_lowered(0x80FFFF00, nullptr, &ctx, 128, 1, 2, 3);
        EXPECT_EQ(result.v0, 0u);
        EXPECT_EQ(result.f0, 0.0f);
    }
    GuestCpuContext direct = ctx;
    EXPECT_FALSE(velto_hooks::call_game(0x80FFFF10, nullptr, &direct));
    EXPECT_FALSE(velto_hooks::call_game(0x80FFFF10, nullptr, &direct));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(said, "[velto] no game function at 0x80FFFF00"), 1u) << said;
    EXPECT_EQ(count_of(said, "[velto] no game function at 0x80FFFF10"), 1u) << said;
    EXPECT_EQ(ctx.gpr[2], 7); // the caller's own record is untouched
}

} // namespace
