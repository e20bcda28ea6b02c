/*
 * Fits the console picture into the window and records the draw that shows it. `render` gets the
 * viewport and scissor from `computeRectangles`, refreshes the descriptor set, then records a
 * single draw into the caller's command list. The descriptor set and its sampler persist between
 * calls, and the set is rebuilt only when the filter asks for another sampler.
 */
#include "renderer/present/video_output_pass.h"

#include <cmath>

namespace RO64 {

std::optional<OutputRectangles>
VideoOutputPass::computeRectangles(uint32_t outputWidth, uint32_t outputHeight, const VI& vi,
                                   const ResolutionScale& scale, uint32_t divisor, bool removeBlackBorders) {
    const FramebufferSize visible = vi.fbSize();
    const float sizeX = removeBlackBorders ? float(visible.width) : 320.0f;
    const float sizeY = removeBlackBorders ? float(visible.height) : 240.0f;
    // The divisor scales frameX and frameY alike and cancels out against s, so it doesn't move the
    // rectangles; zero counts as 1.
    const float d = float(divisor == 0 ? 1 : divisor);
    const float kx = scale.x / d, ky = scale.y / d;
    const float frameX = sizeX * kx, frameY = sizeY * ky;
    const float W = float(outputWidth), H = float(outputHeight);
    // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
    if (!(frameX > 0.0f) || !(frameY > 0.0f) || W <= 0.0f || H <= 0.0f) {
        return std::nullopt;
    }
    // The smaller of the two ratios wins, so the whole frame fits. A 640x480 frame in a 1920x1080
    // window has 1.33 < 1.78, so s = 1080 / 480 = 2.25 and the frame spans x from 240 to 1680.
    const float s = (frameX / frameY < W / H) ? H / frameY : W / frameX;
    const float halfX = frameX / 2.0f, halfY = frameY / 2.0f;
    const float centreX = W / 2.0f, centreY = H / 2.0f;
    auto place = [&](const FloatRect& r, float& x0, float& y0, float& x1, float& y1) {
        x0 = (r.x * sizeX * kx - halfX) * s + centreX;
        y0 = (r.y * sizeY * ky - halfY) * s + centreY;
        x1 = ((r.x + r.width) * sizeX * kx - halfX) * s + centreX;
        y1 = ((r.y + r.height) * sizeY * ky - halfY) * s + centreY;
    };
    OutputRectangles result;
    float x0, y0, x1, y1;
    place(vi.viewRectangle(), x0, y0, x1, y1);
    result.viewport = {x0, y0, x1 - x0, y1 - y0, 0.0f, 1.0f};
    place(vi.scissorRectangle(), x0, y0, x1, y1);
    result.scissor = {int32_t(std::round(x0)), int32_t(std::round(y0)), int32_t(std::round(x1)),
                      int32_t(std::round(y1))};
    return result;
}

bool VideoOutputPass::render(const Params& p) {
    const FramebufferSize visible = p.vi->fbSize();
    const auto rectangles = computeRectangles(p.outputWidth, p.outputHeight, *p.vi, p.resolutionScale,
                                              p.divisor, p.removeBlackBorders);
    // With the borders kept, the frame is 320x240 whatever the VI shows, so an empty visible width
    // has to be caught here.
    if (!rectangles || visible.width == 0 || p.texture == nullptr) {
        return false;
    }
    const rhi::RenderSampler* wanted = p.shaderSet->videoSampler(p.filtering);
    if (descriptorSet == nullptr || sampler != wanted) {
        descriptorSet = p.device->createDescriptorSet(BuiltinShaderSet::videoSetDesc());
        descriptorSet->setSampler(1, wanted);
        sampler = wanted;
        ++setBuilds;
    }
    descriptorSet->setTexture(0, p.texture, rhi::RenderTextureLayout::SHADER_READ);

    const float d = float(p.divisor == 0 ? 1 : p.divisor);
    const VideoOutputConstants constants{
        {float(visible.width) * p.resolutionScale.x / d, float(visible.height) * p.resolutionScale.y / d},
        {float(p.textureWidth), float(p.textureHeight)},
        p.vi->gamma()};
    const BuiltinPipeline& pipeline = p.shaderSet->videoPipeline(p.filtering);
    rhi::RenderCommandList* list = p.commandList;
    list->setViewports(&rectangles->viewport);
    list->setScissors(&rectangles->scissor);
    list->setPipeline(pipeline.pipeline.get());
    list->setGraphicsPipelineLayout(pipeline.layout.get());
    list->setGraphicsPushConstants(0, &constants, 0, sizeof(constants));
    list->setGraphicsDescriptorSet(descriptorSet.get(), 0);
    // No vertex buffers are bound: the vertex shader has to derive its three vertices from their
    // index.
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
    return true;
}

} // namespace RO64
