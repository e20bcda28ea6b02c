// The embedded bases specialise for any description into modules that spirv-val accepts, and lose the code
// the description rules out.
#include "renderer/shaders/random_descriptions.h"
#include "renderer/shaders/raster/raster_blobs.h"
#include "renderer/spirv/spirv_specializer.h"
#include "renderer/spirv/spirv_tools.h"

#include <gtest/gtest.h>

namespace {

using RO64::RasterBlob;

// These are the same five words that randomDescription fills in, so every randomised bit reaches
// the specialiser.
std::vector<spirv_specializer::SpecConstant> constantsFor(const RO64::ShaderDescription& d) {
    return {{RO64::RasterSpecId::OtherModeL, {d.omL}},
            {RO64::RasterSpecId::OtherModeH, {d.omH}},
            {RO64::RasterSpecId::ColorCombinerL, {d.ccL}},
            {RO64::RasterSpecId::ColorCombinerH, {d.ccH}},
            {RO64::RasterSpecId::Flags, {d.flags}}};
}

class RasterBases : public testing::TestWithParam<RasterBlob> {};

// Parses the base once and specialises that one parsed shader 24 times, so a specialisation that
// altered its input would affect the rounds after it.
TEST_P(RasterBases, EverySpecialisationValidatesAndShrinks) {
    RO64::ShaderBlob blob = RO64::rasterBlob(GetParam());
    spirv_specializer::Shader shader;
    ASSERT_TRUE(spirv_specializer::parse(shader, blob.words, blob.byteSize));
    // The fixed seed repeats the same descriptions on each run of a build, and adding the
    // parameter gives each blob its own sequence.
    std::mt19937 rng(1234 + uint32_t(GetParam()));
    // Size decides which blobs must pass the shrink check at the end; one of 20000 bytes or fewer
    // skips it.
    const bool pixel = blob.byteSize > 20000;
    size_t smallest = blob.byteSize;
    for (int k = 0; k < 24; ++k) {
        RO64::ShaderDescription d = raster_test::randomDescription(rng);
        auto constants = constantsFor(d);
        std::vector<uint8_t> out;
        // The capture has to end before the ASSERT below, which returns from the test on failure
        // and would leave stderr redirected.
        testing::internal::CaptureStderr();
        bool ok =
            spirv_specializer::specialize(shader, constants.data(), uint32_t(constants.size()), out, true);
        std::string message = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ok) << message << d.writeRenderParams();
        // Output on stderr fails the test even when specialisation succeeds.
        EXPECT_EQ(message, "");
        EXPECT_EQ(spirv_test::validate(out.data(), out.size()), "") << d.writeRenderParams();
        smallest = std::min(smallest, out.size());
    }
    // One small result among the 24 is enough: a 50000-byte base needs a single output under
    // 25000.
    if (pixel) {
        // A description keeps one path through the combiner, sampler and blender: far less than the base.
        EXPECT_LT(smallest, blob.byteSize / 2);
    }
}

// The suffix is the enumerator's number, so renumbering RasterBlob changes both test names and
// seeds.
INSTANTIATE_TEST_SUITE_P(Embedded, RasterBases,
                         testing::Values(RasterBlob::BaseVertexSmooth, RasterBlob::BaseVertexFlat,
                                         RasterBlob::BasePixelSmooth, RasterBlob::BasePixelFlat,
                                         RasterBlob::BasePixelSmoothTextureSlots,
                                         RasterBlob::BasePixelFlatTextureSlots,
                                         RasterBlob::BasePixelSmoothMemory, RasterBlob::BasePixelFlatMemory,
                                         RasterBlob::BasePixelSmoothTextureSlotsMemory,
                                         RasterBlob::BasePixelFlatTextureSlotsMemory),
                         [](const auto& info) { return std::to_string(int(info.param)); });

} // namespace
