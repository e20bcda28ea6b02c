/*
 * Turns program counts into byte offsets and sizes by advancing one running total in a fixed group
 * order.
 */
#include "rhi/render_raytracing.h"

namespace rhi {

uint64_t RenderLayoutShaderBindingGroups(const RenderShaderBindingGroups& groups, uint32_t stride,
                                         RenderShaderBindingGroupsInfo& info) {
    uint64_t used = 0;
    // With stride 64 and counts 1, 2, 0, 1 the offsets are 0, 64, 0, 192 and the result is 256.
    auto place = [&](const RenderShaderBindingGroup& group, RenderShaderBindingGroupInfo& out) {
        out = {};
        if (group.pipelineProgramsCount == 0) {
            return;
        }
        out.offset = used;
        out.stride = stride;
        out.size = uint64_t(stride) * group.pipelineProgramsCount;
        out.startIndex = 0;
        used += out.size;
    };
    place(groups.rayGen, info.rayGen);
    place(groups.miss, info.miss);
    place(groups.hitGroup, info.hitGroup);
    place(groups.callable, info.callable);
    return used;
}

} // namespace rhi
