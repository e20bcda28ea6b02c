// Pure choices of the Vulkan backend over tables of invented devices (one software adapter here cannot
// exercise the alternatives).
#include "rhi/render_raytracing.h"
#include "rhi/vulkan/vulkan_descriptors.h"
#include "rhi/vulkan/vulkan_memory.h"
#include "rhi/vulkan/vulkan_pipelines.h"
#include "rhi/vulkan/vulkan_resources.h"
#include "rhi/vulkan/vulkan_selection.h"
#include "rhi/vulkan/vulkan_swap_chain.h"
#include "rhi/vulkan/vulkan_translate.h"

#include <gtest/gtest.h>

#include <limits>

namespace rhi {
namespace {

// Vulkan numbers its device types from 0 (OTHER) to 4 (CPU), which is the limit meant by "type
// code above 4" in the table below.
constexpr auto Integrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr auto Discrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr auto Cpu = VK_PHYSICAL_DEVICE_TYPE_CPU;
constexpr auto Other = VK_PHYSICAL_DEVICE_TYPE_OTHER;

// A matching name is taken whatever its score; an empty or unknown name falls back to the score.
// By score, an adapter needs more than 0 to be taken, and equal scores keep the earlier one. The
// type check comes before the name: "odd" is asked for by name but has type 7, so the CPU adapter
// at index 1 is chosen.
TEST(VulkanAdapterChoice, PreferredNameElseBestScoreElseFirstOfEqualScore) {
    struct Case {
        const char* label;
        std::vector<VulkanAdapterInfo> adapters;
        std::string preferred;
        // Index into `adapters`, or -1 when no adapter is chosen.
        int expected;
    };
    const Case cases[] = {
        {"discrete beats integrated", {{"igpu", Integrated}, {"dgpu", Discrete}}, "", 1},
        {"named integrated wins", {{"igpu", Integrated}, {"dgpu", Discrete}}, "igpu", 0},
        {"first of two discrete", {{"a", Discrete}, {"b", Discrete}}, "", 0},
        {"second discrete by name", {{"a", Discrete}, {"b", Discrete}}, "b", 1},
        {"unknown name is ignored", {{"igpu", Integrated}, {"dgpu", Discrete}}, "nope", 1},
        {"cpu adapter is usable", {{"llvmpipe", Cpu}}, "", 0},
        {"score 0 never taken by score", {{"other", Other}}, "", -1},
        {"score 0 taken by name", {{"other", Other}}, "other", 0},
        {"type code above 4 is skipped", {{"odd", VkPhysicalDeviceType(7)}, {"cpu", Cpu}}, "odd", 1},
        {"no adapters", {}, "", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseVulkanAdapter(c.adapters, c.preferred), c.expected) << c.label;
    }
}

// The result holds family indices in the order direct, compute, copy. Among families able to do
// the work, fewer capability bits win first, then families not yet taken by an earlier kind, then
// more queues. In the tie row, direct takes family 0; all three families have three bits, so
// compute takes the unused family 1 and copy the still unused family 2.
TEST(VulkanQueueFamilyChoice, DirectComputeCopyPasses) {
    constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT, C = VK_QUEUE_COMPUTE_BIT, T = VK_QUEUE_TRANSFER_BIT,
                           S = VK_QUEUE_SPARSE_BINDING_BIT;
    struct Case {
        const char* label;
        std::vector<VkQueueFamilyProperties> families;
        std::array<uint32_t, 3> expected;
    };
    // The third row shows that capability bits outrank queue count: family 1 with one queue beats
    // family 0 with sixteen because it lacks the sparse bit. In the last row a family with
    // graphics alone does not qualify, and the answer is still index 0 for each kind, not an error
    // value.
    const Case cases[] = {
        {"one universal family serves all kinds", {{G | C | T, 1}}, {0, 0, 0}},
        {"dedicated compute and transfer families", {{G | C | T | S, 1}, {C | T, 2}, {T, 1}}, {0, 1, 2}},
        {"fewer capability bits win", {{G | C | T | S, 16}, {G | C | T, 1}}, {1, 1, 1}},
        {"more queues win at equal bits", {{G | C | T, 1}, {G | C | T, 2}}, {1, 1, 1}},
        {"an unused family wins a tie against a used one",
         {{G | C | T, 1}, {C | T | S, 1}, {C | T | S, 1}},
         {0, 1, 2}},
        {"no transfer-only family: copy shares", {{G | C | T, 1}, {C | T, 1}}, {0, 1, 1}},
        {"no family qualifies: family 0", {{G, 1}}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseVulkanQueueFamilies(c.families), c.expected) << c.label;
    }
}

// A family's queues are not all used: one offering 16 gives 4, while one offering a single queue
// gives that one. Among equally loaded queues the lowest index wins, so {2, 1, 1} gives 1.
TEST(VulkanQueueFamilyChoice, HardwareQueuesPerFamilyAndLoadBalancing) {
    EXPECT_EQ(vulkanHardwareQueueCount(16), 4u);
    EXPECT_EQ(vulkanHardwareQueueCount(1), 1u);
    EXPECT_EQ(chooseLeastLoadedQueue({0}), 0u);
    EXPECT_EQ(chooseLeastLoadedQueue({1, 0}), 1u);
    EXPECT_EQ(chooseLeastLoadedQueue({1, 1}), 0u);
    EXPECT_EQ(chooseLeastLoadedQueue({2, 1, 1}), 1u);
}

// Each feature group is enabled only when the extension and all the feature bits it relies on are
// reported. The test starts from a report with everything set and then clears one bit per row, so
// a failure points at the one requirement that is not being checked.
TEST(VulkanFeatureChoice, GroupsNeedEverythingTheyUse) {
    VulkanFeatureReport all;
    all.rayTracingExtensions = all.rayTracingPipeline = all.accelerationStructure = true;
    all.descriptorIndexingExtension = all.partiallyBound = all.variableDescriptorCount = true;
    all.runtimeDescriptorArray = true;
    all.scalarBlockLayoutExtension = all.scalarBlockLayout = true;
    all.presentExtensions = all.presentId = all.presentWait = true;
    all.robustness2Extension = all.nullDescriptor = true;
    all.bufferDeviceAddressExtension = all.bufferDeviceAddress = true;
    const VulkanFeatureChoice everything = chooseVulkanFeatures(all);
    EXPECT_TRUE(everything.raytracing && everything.descriptorIndexing && everything.scalarBlockLayout &&
                everything.presentWait && everything.nullDescriptor && everything.bufferDeviceAddress);

    struct Case {
        const char* label;
        // Pointers to members let a row name the report bit to clear and the choice that must
        // disappear with it.
        bool VulkanFeatureReport::*missing;
        bool VulkanFeatureChoice::*lost;
    };
    const Case cases[] = {
        {"present id without present wait", &VulkanFeatureReport::presentWait,
         &VulkanFeatureChoice::presentWait},
        {"present wait without present id", &VulkanFeatureReport::presentId,
         &VulkanFeatureChoice::presentWait},
        {"pipeline without acceleration structures", &VulkanFeatureReport::accelerationStructure,
         &VulkanFeatureChoice::raytracing},
        {"indexing without variable counts", &VulkanFeatureReport::variableDescriptorCount,
         &VulkanFeatureChoice::descriptorIndexing},
        {"indexing without runtime arrays", &VulkanFeatureReport::runtimeDescriptorArray,
         &VulkanFeatureChoice::descriptorIndexing},
        {"robustness without null descriptors", &VulkanFeatureReport::nullDescriptor,
         &VulkanFeatureChoice::nullDescriptor},
        {"address feature without its extension", &VulkanFeatureReport::bufferDeviceAddressExtension,
         &VulkanFeatureChoice::bufferDeviceAddress},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so that bits cleared earlier do not add up.
        VulkanFeatureReport report = all;
        report.*c.missing = false;
        const VulkanFeatureChoice choice = chooseVulkanFeatures(report);
        EXPECT_FALSE(choice.*c.lost) << c.label;
        // No row clears anything scalar block layout depends on, so it serves as the control:
        // losing one group must not switch off another.
        EXPECT_TRUE(choice.scalarBlockLayout) << c.label << ": other groups stay";
    }
}

// Waiting at colour output lets the earlier stages of a graphics submission run before the
// semaphore is signalled. Without the graphics bit the wait covers all commands, a stage that is
// valid on any queue.
TEST(VulkanSubmission, WaitStageIsValidOnEveryQueueKind) {
    // The colour-output stage does not exist on compute-only or copy-only queues.
    EXPECT_EQ(semaphoreWaitStage(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT),
              VkPipelineStageFlags(VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT));
    EXPECT_EQ(semaphoreWaitStage(VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT),
              VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT));
    EXPECT_EQ(semaphoreWaitStage(VK_QUEUE_TRANSFER_BIT),
              VkPipelineStageFlags(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT));
}

// The result is the index of a memory type, or -1. Required flags rule types out, while usage and
// preferred flags only rank those that remain. `bits` has bit i set when the resource may live in
// type i, as in Vulkan's memoryTypeBits.
TEST(VulkanMemoryTypeChoice, RequiredPreferredAndHostAccess) {
    VkPhysicalDeviceMemoryProperties props{};
    constexpr VkMemoryPropertyFlags L = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                    V = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                    H = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                    C = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    // A typical discrete GPU: device-local, host coherent, host cached, and a small device-local window.
    const VkMemoryPropertyFlags types[] = {L, V | H, V | H | C, L | V | H};
    props.memoryTypeCount = 4;
    for (uint32_t i = 0; i < 4; i++) {
        props.memoryTypes[i].propertyFlags = types[i];
    }
    struct Case {
        const char* label;
        VulkanAllocationRequest request;
        uint32_t bits;
        int expected;
    };
    VulkanAllocationRequest deviceLocal;
    deviceLocal.usage = VulkanMemoryUsage::AUTO;
    VulkanAllocationRequest upload = deviceLocal;
    upload.flags = VulkanAllocationHostSequentialWrite;
    VulkanAllocationRequest readback = deviceLocal;
    readback.flags = VulkanAllocationHostRandom;
    VulkanAllocationRequest gpuUpload = upload;
    gpuUpload.requiredFlags = L | V;
    // Not copied from `deviceLocal`, so its usage keeps the default and only the preferred flag
    // steers the choice.
    VulkanAllocationRequest texture;
    texture.preferredFlags = L;
    // Mask 0x6 allows types 1 and 2; neither is device-local, yet type 1 is returned because that
    // was only a preference. Mask 0x7 leaves out type 3, the only one with both required flags, so
    // nothing fits. Mask 0xE leaves out type 0, and the texture moves to type 3, the remaining
    // device-local one.
    const Case cases[] = {
        {"device-local, not host-visible", deviceLocal, 0xF, 0},
        {"upload prefers plain coherent memory", upload, 0xF, 1},
        {"readback prefers cached memory", readback, 0xF, 2},
        {"gpu upload requires both", gpuUpload, 0xF, 3},
        {"resource limited to some types", deviceLocal, 0x6, 1},
        {"no type fits", gpuUpload, 0x7, -1},
        {"texture prefers device-local", texture, 0xE, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseVulkanMemoryType(props, c.bits, c.request), c.expected) << c.label;
    }
}

// The heap type selects the host access pattern, and a true second argument adds the dedicated
// flag to it. An UNKNOWN heap asks for no host access at all. The DEFAULT heap states device-local
// memory as a preference.
TEST(VulkanBufferAllocation, HeapTypesMapToHostAccess) {
    EXPECT_EQ(bufferAllocationRequest(RenderHeapType::UNKNOWN, false).flags, 0u);
    EXPECT_EQ(bufferAllocationRequest(RenderHeapType::UPLOAD, false).flags,
              uint32_t(VulkanAllocationHostSequentialWrite));
    EXPECT_EQ(bufferAllocationRequest(RenderHeapType::READBACK, true).flags,
              uint32_t(VulkanAllocationHostRandom | VulkanAllocationDedicated));
    EXPECT_EQ(bufferAllocationRequest(RenderHeapType::DEFAULT, false).preferredFlags,
              VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));
}

TEST(VulkanDescriptorPools, SizesPerTypeWithBoundlessLastRange) {
    using T = RenderDescriptorRangeType;
    // The same vector goes through every call, so each call must replace its contents: entries
    // left from the call before would break the size checks that follow.
    std::vector<VkDescriptorPoolSize> sizes;
    const RenderDescriptorRange mixed[2] = {{T::TEXTURE, 2, 0}, {T::SAMPLER, 1, 1}};
    descriptorPoolSizes({mixed, 2}, sizes);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0].type, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
    EXPECT_EQ(sizes[0].descriptorCount, 2u);
    EXPECT_EQ(sizes[1].descriptorCount, 1u);

    // Both range types become Vulkan storage buffers, so they share one pool entry with the counts
    // added: 3 + 4 = 7.
    const RenderDescriptorRange sameType[2] = {{T::STRUCTURED_BUFFER, 3, 0},
                                               {T::READ_WRITE_BYTE_ADDRESS_BUFFER, 4, 1}};
    descriptorPoolSizes({sameType, 2}, sizes);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].descriptorCount, 7u);

    const RenderDescriptorRange boundless[1] = {{T::TEXTURE, 8192, 0}};
    // For a boundless set the last range's own count of 8192 is ignored and the size passed in the
    // description is used. A size of 0 is raised to 1, because Vulkan does not accept a pool size
    // with zero descriptors.
    descriptorPoolSizes({boundless, 1, true, 0}, sizes);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].descriptorCount, 1u);
    descriptorPoolSizes({boundless, 1, true, 300}, sizes);
    EXPECT_EQ(sizes[0].descriptorCount, 300u);

    // A set without ranges still has to clear what the previous call left behind.
    descriptorPoolSizes({}, sizes);
    EXPECT_TRUE(sizes.empty());
}

// The wanted count is clamped to the surface's range: 1 in [2, 8] becomes 2, and 9 becomes 8. The
// minimum still applies when there is no maximum, so 2 with a minimum of 3 becomes 3.
TEST(VulkanSwapChainRules, TextureCountWithinSurfaceLimits) {
    struct Case {
        uint32_t wanted, minCount, maxCount, expected;
    };
    const Case cases[] = {
        {3, 2, 8, 3}, {3, 2, 0, 3}, // a maximum of 0 means no maximum: triple buffering stays available
        {1, 2, 8, 2}, {9, 2, 8, 8}, {2, 3, 0, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VulkanSwapChain::clampTextureCount(c.wanted, c.minCount, c.maxCount), c.expected)
            << c.wanted << " in [" << c.minCount << ", " << c.maxCount << "]";
    }
}

// The id to wait for is the number of presents made, less latency - 1. With 5 presents and a
// latency of 3 that is 5 - 2 = 3, which leaves two later presents in flight. A result of 0 means
// there is nothing to wait for yet, as after the first present with a latency of 2.
TEST(VulkanSwapChainRules, PresentIdWaitedForByFrameLatency) {
    struct Case {
        uint64_t presents;
        uint32_t latency;
        uint64_t expected;
    };
    const Case cases[] = {
        {1, 2, 0}, {2, 2, 1}, {5, 2, 4},
        {5, 3, 3}, {0, 0, 0}, // latency 0 counts as 1: never waits for a present that has not been made
        {4, 0, 4}, {4, 1, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(presentIdToWaitFor(c.presents, c.latency), c.expected)
            << c.presents << " presents, latency " << c.latency;
    }
}

TEST(VulkanTimestamps, TicksToNanosecondsAsFixedPoint) {
    EXPECT_EQ(timestampTicksToNanoseconds(123456789, 1.0f), 123456789u);
    EXPECT_EQ(timestampTicksToNanoseconds(1000000, 0.5f), 500000u);
    // Not a rounding slip: the float nearest to 52.08 is about 52.0800018, so a million ticks are
    // 52080001.8 ns, and the fraction is cut off.
    EXPECT_EQ(timestampTicksToNanoseconds(1000000, 52.08f), 52080001u);
    // No overflow for large tick counts: the product is formed in 128 bits.
    EXPECT_EQ(timestampTicksToNanoseconds(uint64_t(1) << 60, 2.0f), uint64_t(1) << 61);
}

// A queue family with no timestamp bits, or a device without a tick length, gives no times: the pool
// stays empty rather than turning its ticks into nonsense.
TEST(VulkanTimestamps, UsableOnlyWithValidBitsAndATickLength) {
    struct Case {
        float period;
        uint32_t validBits;
        bool usable;
    };
    // NaN and infinity need rows of their own. Every ordered comparison with NaN is false, so a
    // test that only rejects periods of 0 or less would let it through, and infinity passes a test
    // for being positive.
    const Case cases[] = {
        {1.0f, 64, true},
        {52.08f, 36, true},
        {1.0f, 0, false},
        {0.0f, 64, false},
        {-1.0f, 64, false},
        {std::numeric_limits<float>::quiet_NaN(), 64, false},
        {std::numeric_limits<float>::infinity(), 64, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timestampsUsable(c.period, c.validBits), c.usable) << c.period << " ns, " << c.validBits;
    }
}

// Stages and groups are numbered separately. The four symbols give stages 0 to 3. Ray generation,
// miss and callable shaders each get a group of their own (0, 1, 2), a closest-hit shader gets
// none, and the hit groups follow as 3 and 4, making five groups. `programs` maps names to group
// indices.
TEST(VulkanRaytracingPrograms, GroupsAndProgramIndicesFromNames) {
    using T = RenderRaytracingPipelineLibrarySymbolType;
    // The last symbol is imported as "entry" but exported as "Callable", and only the exported
    // name may be looked up afterwards.
    const RenderRaytracingPipelineLibrarySymbol symbols[4] = {
        {"R", T::RAYGEN}, {"M", T::MISS}, {"C", T::CLOSEST_HIT}, {"entry", T::CALLABLE, "Callable"}};
    const RenderRaytracingPipelineLibrary library{nullptr, symbols, 4};
    // The second field names the closest-hit shader and the third the any-hit shader, so "AnyOnly"
    // uses C in the other role.
    const RenderRaytracingPipelineHitGroup hitGroups[2] = {{"H", "C"}, {"AnyOnly", nullptr, "C"}};
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    desc.hitGroups = hitGroups;
    desc.hitGroupsCount = 2;
    const RaytracingProgramLayout layout = layoutRaytracingPrograms(desc);
    EXPECT_TRUE(layout.valid);
    ASSERT_EQ(layout.stages.size(), 4u);
    ASSERT_EQ(layout.groups.size(), 5u);
    EXPECT_EQ(layout.programs.at("R"), 0u);
    EXPECT_EQ(layout.programs.at("M"), 1u);
    EXPECT_EQ(layout.programs.at("Callable"), 2u);
    EXPECT_EQ(layout.programs.count("entry"), 0u);
    EXPECT_EQ(layout.programs.count("C"), 0u);
    EXPECT_EQ(layout.programs.at("H"), 3u);
    // This 2 is the stage index of C, not a group index; group 2 belongs to the callable shader.
    EXPECT_EQ(layout.groups[3].closestHitShader, 2u);
    // An absent shader must be marked with the Vulkan constant, since 0 would refer to the ray
    // generation stage.
    EXPECT_EQ(layout.groups[4].closestHitShader, VK_SHADER_UNUSED_KHR);
    EXPECT_EQ(layout.groups[4].anyHitShader, 2u);
    EXPECT_EQ(layout.groups[4].intersectionShader, VK_SHADER_UNUSED_KHR);
}

// An unknown shader name must both mark the layout invalid and be reported by name on stderr, so
// that the faulty hit group can be found from the message.
TEST(VulkanRaytracingPrograms, HitGroupNamingAMissingShaderIsAnError) {
    const RenderRaytracingPipelineLibrarySymbol symbol{"R",
                                                       RenderRaytracingPipelineLibrarySymbolType::RAYGEN};
    const RenderRaytracingPipelineLibrary library{nullptr, &symbol, 1};
    const RenderRaytracingPipelineHitGroup hitGroup{"H", "NoSuchShader"};
    RenderRaytracingPipelineDesc desc;
    desc.libraries = &library;
    desc.librariesCount = 1;
    desc.hitGroups = &hitGroup;
    desc.hitGroupsCount = 1;
    // Capturing has to start before the call, because the message is written while the layout is
    // being made.
    testing::internal::CaptureStderr();
    const RaytracingProgramLayout layout = layoutRaytracingPrograms(desc);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(layout.valid);
    EXPECT_NE(err.find("NoSuchShader"), std::string::npos);
}

// Sizes depend on the number of programs, not on their indices. One ray generation record and two
// hit records of 64 bytes make 192: the first fills bytes 0 to 63 and the hit group starts at 64.
// The miss group was left empty, so it takes no space and its offset, size and stride are all 0.
TEST(RenderShaderBindingTable, GroupsFollowEachOtherAndEmptyGroupsAreZero) {
    const RenderPipelineProgram programs[3] = {{0}, {2}, {3}};
    RenderShaderBindingGroups groups;
    groups.rayGen = {programs, 1};
    groups.hitGroup = {programs + 1, 2};
    RenderShaderBindingGroupsInfo info;
    EXPECT_EQ(RenderLayoutShaderBindingGroups(groups, 64, info), 192u);
    EXPECT_EQ(info.rayGen.size, 64u);
    EXPECT_EQ(info.miss.offset, 0u);
    EXPECT_EQ(info.miss.size, 0u);
    EXPECT_EQ(info.miss.stride, 0u);
    EXPECT_EQ(info.hitGroup.offset, 64u);
    EXPECT_EQ(info.hitGroup.size, 128u);
}

} // namespace
} // namespace rhi
