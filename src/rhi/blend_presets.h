// Blend states several pipelines share.
#pragma once

#include "rhi/render_records.h"

namespace rhi {

// Straight-alpha colour drawn over the target; the target's alpha is covered the same way, so a drawn
// layer leaves the alpha a later composite expects.
constexpr RenderBlendDesc alphaOverBlend() {
    RenderBlendDesc blend;
    blend.blendEnabled = true;
    blend.srcBlend = RenderBlend::SRC_ALPHA;
    blend.dstBlend = RenderBlend::INV_SRC_ALPHA;
    blend.blendOp = RenderBlendOperation::ADD;
    blend.srcBlendAlpha = RenderBlend::ONE;
    blend.dstBlendAlpha = RenderBlend::INV_SRC_ALPHA;
    blend.blendOpAlpha = RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = 0xF;
    return blend;
}

} // namespace rhi
