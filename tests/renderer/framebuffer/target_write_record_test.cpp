// Which target drew an address last, as the two forms of one framebuffer take each other's pixels: the
// other form is found only for the depth target and the 16-bit colour target of one address and width,
// and its bounds are those drawn since it last took over.
#include "renderer/framebuffer/target_write_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace RO64 {
namespace {

constexpr uint32_t kAddress = 0x240000;

RenderTargetKey colour(uint32_t width = 320, uint32_t siz = 2, uint32_t address = kAddress) {
    return {address, width, siz, uint32_t(TargetUsage::Color)};
}
RenderTargetKey depth(uint32_t width = 320) {
    return {kAddress, width, 2, uint32_t(TargetUsage::Depth)};
}

TEST(TargetWriteRecord, FindsTheOtherFormThatDrewTheAddressLast) {
    const FixedPointRect whole(0, 0, 319 * 4, 239 * 4), corner(0, 0, 7 * 4, 7 * 4), quad(40, 80, 600, 700);
    struct Draw {
        RenderTargetKey key;
        FixedPointRect bounds;
    };
    const struct {
        const char* what;
        std::vector<Draw> draws;
        RenderTargetKey asked;
        std::optional<RenderTargetKey> found;
        FixedPointRect bounds;
    } cases[] = {
        {"nothing drew there", {}, depth(), std::nullopt, {}},
        {"a depth buffer cleared as a colour image", {{colour(), whole}}, depth(), colour(), whole},
        {"a depth buffer drawn as depth, then bound as a colour image",
         {{depth(), quad}},
         colour(),
         depth(),
         quad},
        {"the target asked for drew it last",
         {{colour(), whole}, {depth(), quad}},
         depth(),
         std::nullopt,
         {}},
        {"a 32-bit colour image there", {{colour(320, 3), whole}}, depth(), std::nullopt, {}},
        {"a colour image of another width", {{colour(640), whole}}, depth(), std::nullopt, {}},
        {"a colour image at another address",
         {{colour(320, 2, kAddress + 0x1000), whole}},
         depth(),
         std::nullopt,
         {}},
        {"two draws of the same target widen its bounds",
         {{colour(), corner}, {colour(), quad}},
         depth(),
         colour(),
         FixedPointRect(0, 0, 600, 700)},
        {"a target that takes over again starts its bounds anew",
         {{colour(), whole}, {depth(), quad}, {colour(), corner}},
         depth(),
         colour(),
         corner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TargetWriteRecord record;
        for (const Draw& d : c.draws) {
            record.record(d.key, d.bounds);
        }
        const TargetWriteRecord::Write* write = record.otherForm(c.asked);
        ASSERT_EQ(write != nullptr, c.found.has_value());
        if (write != nullptr) {
            EXPECT_EQ(write->key, *c.found);
            EXPECT_EQ(write->bounds, c.bounds);
        }
    }
}

} // namespace
} // namespace RO64
