/*
 * Turns one frame of ImGui draw data into rhi commands. The constructor builds the sampler,
 * shaders and overlay pipeline, uploads the font atlas and stores a descriptor set as the atlas's
 * texture ID. After that, `record` packs the frame's vertices and indices into the next pair of
 * buffers in a ring and emits scissored draws that bind whichever descriptor set each command
 * names. A constructor that returns early leaves `overlay_` null, which `valid` reports and
 * `record` checks before touching anything else.
 */
#include "renderer/inspector/imgui_rhi_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <imgui.h>

#include "renderer/inspector/inspector_frag_spv.h"
#include "renderer/inspector/inspector_vert_spv.h"

namespace RO64 {
namespace {

// The input elements below account for all 20 bytes (8 of position, 8 of texture coordinates, 4 of
// colour), and the index view is R16_UINT. An ImGui configured with another vertex layout or
// 32-bit indices has to stop the build here, since the buffers are filled by plain memcpy.
static_assert(sizeof(ImDrawVert) == 20 && sizeof(ImDrawIdx) == 2);
const rhi::RenderInputSlot kInputSlot{0, sizeof(ImDrawVert),
                                      rhi::RenderInputSlotClassification::PER_VERTEX_DATA};
constexpr uint32_t kPushConstantSize = 16; // scale, offset
constexpr uint32_t kRowAlignment = 256;

} // namespace

ImGuiRhiRenderer::ImGuiRhiRenderer(rhi::RenderInterface* renderInterface, rhi::RenderDevice* device,
                                   rhi::RenderFormat targetFormat, ImFontAtlas& atlas)
    : device_(device) {
    // Returning before `overlay_` is made is what keeps `valid` false for the life of the object.
    if (renderInterface->getCapabilities().shaderFormat != rhi::RenderShaderFormat::SPIRV) {
        std::fprintf(stderr, "[RO64] The inspector needs a backend that takes SPIR-V shaders.\n");
        return;
    }
    rhi::RenderSamplerDesc sampler;
    sampler.minFilter = rhi::RenderFilter::LINEAR;
    sampler.magFilter = rhi::RenderFilter::LINEAR;
    sampler.mipmapMode = rhi::RenderMipmapMode::LINEAR;
    sampler.addressU = sampler.addressV = sampler.addressW = rhi::RenderTextureAddressMode::CLAMP;
    sampler_ = device_->createSampler(sampler);
    vertexShader_ = device_->createShader(spv_inspector_vert, sizeof(spv_inspector_vert), "main",
                                          rhi::RenderShaderFormat::SPIRV);
    pixelShader_ = device_->createShader(spv_inspector_frag, sizeof(spv_inspector_frag), "main",
                                         rhi::RenderShaderFormat::SPIRV);

    // The third value is the shader location. The colour is four packed bytes in ImGui's vertex;
    // the UNORM format hands it to the shader as floats from 0 to 1.
    const rhi::RenderInputElement elements[3] = {
        {"POSITION", 0, 0, rhi::RenderFormat::R32G32_FLOAT, 0, offsetof(ImDrawVert, pos)},
        {"TEXCOORD", 0, 1, rhi::RenderFormat::R32G32_FLOAT, 0, offsetof(ImDrawVert, uv)},
        {"COLOR", 0, 2, rhi::RenderFormat::R8G8B8A8_UNORM, 0, offsetof(ImDrawVert, col)},
    };
    rhi::TexturedOverlayDesc overlay;
    overlay.vertexShader = vertexShader_.get();
    overlay.pixelShader = pixelShader_.get();
    overlay.sampler = sampler_.get();
    overlay.samplerBinding = 0;
    overlay.textureBinding = 1;
    overlay.pushConstantSize = kPushConstantSize;
    overlay.inputSlot = kInputSlot;
    overlay.inputElements = elements;
    overlay.inputElementsCount = 3;
    overlay.targetFormat = targetFormat;
    overlay_ = std::make_unique<rhi::TexturedOverlayPipeline>(device_, overlay);

    // The font atlas, through a queue of its own, waited for, and left ready to be sampled.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    const auto format = rhi::RenderFormat::R8G8B8A8_UNORM;
    atlas_ = device_->createTexture(
        rhi::RenderTextureDesc::Texture2D(uint32_t(width), uint32_t(height), 1, format));
    // Rounds the row size up to a multiple of 256 bytes. A 100-pixel row is 400 bytes, and (400 +
    // 255) / 256 * 256 gives 512; the copy below takes the row length in texels, so it passes 512
    // / 4 = 128.
    const uint32_t pitch = (uint32_t(width) * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    auto staging = device_->createBuffer(
        rhi::RenderBufferDesc::Make(uint64_t(pitch) * uint32_t(height), rhi::RenderHeapType::UPLOAD));
    auto* mapped = static_cast<uint8_t*>(staging->map());
    for (int row = 0; row < height; row++) {
        // ImGui's rows are tightly packed while the staging rows are `pitch` apart, so the image
        // can't be copied in one block unless the two happen to match.
        std::memcpy(mapped + uint64_t(row) * pitch, pixels + uint64_t(row) * uint32_t(width) * 4,
                    uint32_t(width) * 4);
    }
    staging->unmap();
    auto queue = device_->createCommandQueue(rhi::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    auto fence = device_->createCommandFence();
    list->begin();
    // The texture has to be in the copy layout before the copy and in the shader-read layout
    // afterwards, because `textureSet` declares it as SHADER_READ.
    const rhi::RenderTextureBarrier toCopy{atlas_.get(), rhi::RenderTextureLayout::COPY_DEST};
    list->barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, &toCopy, 1);
    list->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(atlas_.get()),
                            rhi::RenderTextureCopyLocation::PlacedFootprint(
                                staging.get(), format, uint32_t(width), uint32_t(height), 1, pitch / 4, 0));
    const rhi::RenderTextureBarrier toRead{atlas_.get(), rhi::RenderTextureLayout::SHADER_READ};
    list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, &toRead, 1);
    list->end();
    queue->executeCommandList(list.get(), fence.get());
    // The staging buffer, command list, fence and queue are locals that die when the constructor
    // ends, so the GPU must have finished with them by then.
    queue->waitForCommandFence(fence.get());
    atlasSet_ = textureSet(atlas_.get());
    // The ID is the raw descriptor set pointer, which `record` casts back. `atlasSet_` keeps the
    // set alive for as long as the renderer exists.
    atlas.SetTexID(atlasSet_.get());
}

ImGuiRhiRenderer::~ImGuiRhiRenderer() = default;

std::unique_ptr<rhi::RenderDescriptorSet> ImGuiRhiRenderer::textureSet(const rhi::RenderTexture* texture) {
    // Needs `overlay_`, so call it only on a valid renderer. The caller owns the result; an
    // ImTextureID holds just the raw pointer and doesn't keep the set alive.
    auto set = overlay_->createTextureSet();
    set->setTexture(0, texture, rhi::RenderTextureLayout::SHADER_READ);
    return set;
}

void ImGuiRhiRenderer::ensureCapacity(UploadBuffer& buffer, uint64_t bytes, rhi::RenderBufferFlags flags) {
    // A buffer never shrinks, and one that is big enough is reused as it is.
    if (buffer.capacity >= bytes) {
        return;
    }
    // Half as much again is added so that a slowly growing interface doesn't reallocate each
    // frame: 100,000 bytes asks for 150,000, while 10,000 is raised to the 65,536 minimum. The old
    // contents are dropped, which is fine because `record` rewrites the buffer from its start.
    buffer.capacity = std::max<uint64_t>(bytes * 3 / 2, 64 * 1024);
    buffer.buffer = device_->createBuffer(
        rhi::RenderBufferDesc::Make(buffer.capacity, rhi::RenderHeapType::UPLOAD, flags));
}

void ImGuiRhiRenderer::record(rhi::RenderCommandList* list, const ImDrawData* data, uint32_t width,
                              uint32_t height) {
    // Cleared before the early return, so a recording that draws nothing reports 0 and not the
    // count of an earlier one.
    lastDrawCount_ = 0;
    if (!valid() || data == nullptr || data->TotalVtxCount == 0 || width == 0 || height == 0) {
        return;
    }
    // The slot advances only when something is recorded. With three slots, the buffers written now
    // were last used three recordings ago; the caller must not let the GPU fall further behind
    // than that.
    FrameBuffers& frame = frames_[frameIndex_];
    frameIndex_ = (frameIndex_ + 1) % kFramesInFlight;
    ensureCapacity(frame.vertices, uint64_t(data->TotalVtxCount) * sizeof(ImDrawVert),
                   rhi::RenderBufferFlags::VERTEX);
    ensureCapacity(frame.indices, uint64_t(data->TotalIdxCount) * sizeof(ImDrawIdx),
                   rhi::RenderBufferFlags::INDEX);
    auto* vertices = static_cast<ImDrawVert*>(frame.vertices.buffer->map());
    auto* indices = static_cast<ImDrawIdx*>(frame.indices.buffer->map());
    // The draw lists are laid end to end in one vertex and one index buffer. The draw loop must
    // walk them in the same order for its running offsets to match.
    for (int n = 0; n < data->CmdListsCount; n++) {
        const ImDrawList* drawList = data->CmdLists[n];
        std::memcpy(vertices, drawList->VtxBuffer.Data,
                    size_t(drawList->VtxBuffer.Size) * sizeof(ImDrawVert));
        std::memcpy(indices, drawList->IdxBuffer.Data, size_t(drawList->IdxBuffer.Size) * sizeof(ImDrawIdx));
        vertices += drawList->VtxBuffer.Size;
        indices += drawList->IdxBuffer.Size;
    }
    frame.vertices.buffer->unmap();
    frame.indices.buffer->unmap();

    list->setPipeline(overlay_->pipeline());
    list->setGraphicsPipelineLayout(overlay_->layout());
    list->setGraphicsDescriptorSet(overlay_->samplerSet(), 0);
    const rhi::RenderViewport viewport{0, 0, float(width), float(height), 0, 1};
    list->setViewports(&viewport, 1);
    // Scale, then offset: position * scale + offset takes display coordinates to the range -1 to
    // 1. With a display 800 wide at position 0, x = 600 becomes 600 * 2 / 800 - 1 = 0.5.
    const float constants[4] = {2.0f / data->DisplaySize.x, 2.0f / data->DisplaySize.y,
                                -1.0f - data->DisplayPos.x * 2.0f / data->DisplaySize.x,
                                -1.0f - data->DisplayPos.y * 2.0f / data->DisplaySize.y};
    list->setGraphicsPushConstants(0, constants, 0, kPushConstantSize);
    const rhi::RenderIndexBufferView indexView{frame.indices.buffer->at(0), uint32_t(frame.indices.capacity),
                                               rhi::RenderFormat::R16_UINT};
    list->setIndexBuffer(&indexView);
    const rhi::RenderVertexBufferView vertexView{frame.vertices.buffer->at(0),
                                                 uint32_t(frame.vertices.capacity)};
    list->setVertexBuffers(0, &vertexView, 1, &kInputSlot);

    // Clip rectangles are in display coordinates; the framebuffer may be scaled from the display size.
    const float scaleX = float(width) / data->DisplaySize.x;
    const float scaleY = float(height) / data->DisplaySize.y;
    rhi::RenderDescriptorSet* bound = nullptr;
    uint32_t firstIndex = 0;
    int32_t firstVertex = 0;
    for (int n = 0; n < data->CmdListsCount; n++) {
        const ImDrawList* drawList = data->CmdLists[n];
        for (const ImDrawCmd& cmd : drawList->CmdBuffer) {
            if (cmd.UserCallback != nullptr) {
                continue; // none of our windows adds callbacks
            }
            // Clip edges are moved to the display's origin, scaled to framebuffer pixels and
            // clamped to the framebuffer. For an 800-wide display on a 1600-wide framebuffer,
            // edges 100 and 300 become 200 and 600.
            const float left = std::max(0.0f, (cmd.ClipRect.x - data->DisplayPos.x) * scaleX);
            const float top = std::max(0.0f, (cmd.ClipRect.y - data->DisplayPos.y) * scaleY);
            const float right = std::min(float(width), (cmd.ClipRect.z - data->DisplayPos.x) * scaleX);
            const float bottom = std::min(float(height), (cmd.ClipRect.w - data->DisplayPos.y) * scaleY);
            // A rectangle wholly outside the framebuffer comes out of the clamping with its edges
            // crossed or equal, so it is dropped here along with empty commands.
            if (right <= left || bottom <= top || cmd.ElemCount == 0) {
                continue;
            }
            const rhi::RenderRect scissor{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
            list->setScissors(&scissor, 1);
            auto* set = static_cast<rhi::RenderDescriptorSet*>(cmd.TextureId);
            // Neighbouring commands often share a texture, so the set is bound only when it
            // changes. Slot 0 holds the sampler set and stays bound throughout.
            if (set != bound && set != nullptr) {
                list->setGraphicsDescriptorSet(set, 1);
                bound = set;
            }
            // Indices count from the start of their own draw list, so the list's base is added to
            // the command's offset. If the first list holds 400 vertices and 600 indices, a
            // command of the second with index offset 30 and vertex offset 0 starts at index 630
            // with base vertex 400.
            list->drawIndexedInstanced(cmd.ElemCount, 1, firstIndex + cmd.IdxOffset,
                                       firstVertex + int32_t(cmd.VtxOffset), 0);
            lastDrawCount_++;
        }
        // Advanced once per list and outside the command loop, so skipped commands don't disturb
        // the offsets of later lists.
        firstIndex += uint32_t(drawList->IdxBuffer.Size);
        firstVertex += drawList->VtxBuffer.Size;
    }
}

} // namespace RO64
