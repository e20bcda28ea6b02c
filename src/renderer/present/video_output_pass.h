// The VI output pass: draws the shown picture into the current swap-chain framebuffer, placed where the
// VI registers say, fitted into the window with its aspect ratio kept and centred.
//
// `computeRectangles` gives the placement without drawing. A visible VI whose visible size is empty draws
// nothing (the window keeps its clear colour). Runs on the present thread.
#pragma once

#include "renderer/app/vi.h"
#include "renderer/framebuffer/render_target.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "rhi/render_interface.h"

#include <memory>
#include <optional>

namespace RO64 {

struct OutputRectangles {
    rhi::RenderViewport viewport;
    rhi::RenderRect scissor;
};

class VideoOutputPass {
public:
    struct Params {
        rhi::RenderDevice* device = nullptr;
        rhi::RenderCommandList* commandList = nullptr;
        rhi::RenderTexture* texture = nullptr;
        uint32_t outputWidth = 0; // the swap chain's size
        uint32_t outputHeight = 0;
        const BuiltinShaderSet* shaderSet = nullptr;
        ResolutionScale resolutionScale;
        uint32_t divisor = 1;
        uint32_t textureWidth = 0;
        uint32_t textureHeight = 0;
        VideoFilter filtering = VideoFilter::Nearest;
        const VI* vi = nullptr;
        bool removeBlackBorders = true;
    };

    // Empty when the picture has no area (nothing to draw).
    static std::optional<OutputRectangles> computeRectangles(uint32_t outputWidth, uint32_t outputHeight,
                                                             const VI& vi, const ResolutionScale& scale,
                                                             uint32_t divisor, bool removeBlackBorders);
    // False when nothing was drawn.
    bool render(const Params& params);

    // The sampler the descriptor set was built for (tests watch it change with the filter).
    const rhi::RenderSampler* boundSampler() const { return sampler; }
    uint32_t descriptorSetBuilds() const { return setBuilds; }

private:
    std::unique_ptr<rhi::RenderDescriptorSet> descriptorSet;
    const rhi::RenderSampler* sampler = nullptr;
    uint32_t setBuilds = 0;
};

} // namespace RO64
