// Dear ImGui's draw data through the rhi, the way the menus draw: one pipeline, the font atlas as a
// texture, vertex and index buffers per frame in flight, one scissored draw per command.
//
// Textures a window shows are descriptor sets made by `textureSet` (their ImTextureID). The atlas is
// uploaded once, at construction, through a queue of its own. Only SPIR-V backends get shaders; with
// another one `valid()` is false and `record` records nothing.
//
// Runs on one thread at a time: construction and `record` are serialised by the inspector's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rhi/render_interface.h"
#include "rhi/textured_overlay.h"

struct ImDrawData;
struct ImFontAtlas;

namespace RO64 {

class ImGuiRhiRenderer {
public:
    // Uploads `atlas`'s pixels and makes its texture the atlas's ID.
    ImGuiRhiRenderer(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device,
                     rhi::RenderFormat targetFormat, ImFontAtlas& atlas);
    ~ImGuiRhiRenderer();
    ImGuiRhiRenderer(const ImGuiRhiRenderer&) = delete;
    ImGuiRhiRenderer& operator=(const ImGuiRhiRenderer&) = delete;

    bool valid() const { return overlay_ != nullptr && overlay_->pipeline() != nullptr; }
    // Records `data` into `list`, which has a framebuffer of `width` x `height` bound. Draws in the
    // previous `kFramesInFlight` - 1 recordings keep their buffers.
    void record(rhi::RenderCommandList* list, const ImDrawData* data, uint32_t width, uint32_t height);
    // A set that shows `texture` (kept in the shader-read layout by its owner) to ImGui::Image.
    std::unique_ptr<rhi::RenderDescriptorSet> textureSet(const rhi::RenderTexture* texture);
    // Draws recorded by the last `record`, for tests.
    uint32_t lastDrawCount() const { return lastDrawCount_; }

    static constexpr uint32_t kFramesInFlight = 3;

private:
    struct UploadBuffer {
        std::unique_ptr<rhi::RenderBuffer> buffer;
        uint64_t capacity = 0;
    };
    struct FrameBuffers {
        UploadBuffer vertices;
        UploadBuffer indices;
    };
    void ensureCapacity(UploadBuffer& buffer, uint64_t bytes, rhi::RenderBufferFlags flags);

    rhi::RenderDevice* device_;
    std::unique_ptr<rhi::RenderSampler> sampler_;
    std::unique_ptr<rhi::RenderShader> vertexShader_;
    std::unique_ptr<rhi::RenderShader> pixelShader_;
    std::unique_ptr<rhi::TexturedOverlayPipeline> overlay_;
    std::unique_ptr<rhi::RenderTexture> atlas_;
    std::unique_ptr<rhi::RenderDescriptorSet> atlasSet_;
    FrameBuffers frames_[kFramesInFlight];
    uint32_t frameIndex_ = 0;
    uint32_t lastDrawCount_ = 0;
};

} // namespace RO64
