#include "ui/render/rml_render_interface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "rhi/blend_presets.h"
#include "ui/engine/geometry.h"
#include "ui/engine/image_loader.h"
#include "ui/render/composite_frag_spv.h"
#include "ui/render/composite_vert_spv.h"
#include "ui/render/ui_frag_spv.h"
#include "ui/render/ui_vert_spv.h"

namespace recompui {
namespace {

constexpr uint64_t kFirstVertexCapacity = 10240;
constexpr uint64_t kFirstIndexCapacity = 4096;
// What the vertex shader reads: the engine's vertex, its position moved (and transformed when the
// transform is flat), and a word saying which texture it samples.
struct DrawVertex {
    Rml::Vector2f position;
    Rml::Colourb colour;
    Rml::Vector2f tex_coord;
    uint32_t texture;
};
static_assert(sizeof(DrawVertex) == 24);
constexpr uint32_t kVertexStride = sizeof(DrawVertex);
// The texture coordinate that tells the pixel shader to take white instead of sampling (see ui.frag).
constexpr float kPlainTexCoord = -2.0f;
// Set in a vertex's texture word when the texture holds colour multiplied by alpha.
constexpr uint32_t kPremultipliedBit = 0x10000;
constexpr uint32_t kPushConstantSize = 64;
constexpr uint32_t kRowAlignment = 256;
// Pixels beyond this on either side are refused before any size arithmetic.
constexpr uint32_t kMaxTextureSide = 16384;

const rhi::RenderInputSlot kInputSlot{0, kVertexStride, rhi::RenderInputSlotClassification::PER_VERTEX_DATA};

uint32_t row_pitch_of(uint32_t width) {
    return (width * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

// Copies a mesh's vertices as the vertex shader reads them, moved by the mesh's translation and, when
// `flat` is not null, by that flat transform. `texture` is the vertices' texture word; `plain` marks
// them to take white.
void write_vertices(DrawVertex* out, const Rml::Vertex* in, int count, Rml::Vector2f translation,
                    const float* flat, uint32_t texture, bool plain) {
    for (int i = 0; i < count; ++i) {
        DrawVertex v{in[i].position + translation, in[i].colour, in[i].tex_coord, texture};
        if (flat != nullptr)
            v.position = {flat[0] * v.position.x + flat[4] * v.position.y + flat[12],
                          flat[1] * v.position.x + flat[5] * v.position.y + flat[13]};
        if (plain)
            v.tex_coord.x = kPlainTexCoord;
        out[i] = v;
    }
}

} // namespace

RmlRenderInterface_RO64_impl::RmlRenderInterface_RO64_impl(rhi::RenderInterface* render_interface,
                                                           rhi::RenderDevice* device,
                                                           const RmlRenderInterfaceDesc& desc)
    : render_interface_(render_interface), device_(device),
      target_format_(desc.target_format == rhi::RenderFormat::UNKNOWN ? rhi::RenderFormat::B8G8R8A8_UNORM
                                                                      : desc.target_format) {
    const uint32_t wanted = desc.sample_count == 0 ? 8 : desc.sample_count;
    sample_count_ = (device_->getSampleCountsSupported(target_format_) & wanted) != 0 ? wanted : 1;

    slots_.resize(desc.frames_in_flight == 0 ? 2 : desc.frames_in_flight);
    for (FrameSlot& s : slots_) {
        s.vertices = make_upload_buffer(kFirstVertexCapacity, rhi::RenderBufferFlags::VERTEX);
        s.indices = make_upload_buffer(kFirstIndexCapacity, rhi::RenderBufferFlags::INDEX);
    }

    rhi::RenderSamplerDesc sampler;
    sampler.minFilter = rhi::RenderFilter::LINEAR;
    sampler.magFilter = rhi::RenderFilter::LINEAR;
    sampler.mipmapMode = rhi::RenderMipmapMode::LINEAR;
    sampler.addressU = sampler.addressV = sampler.addressW = rhi::RenderTextureAddressMode::CLAMP;
    sampler.mipLODBias = -0.5f;
    sampler.maxAnisotropy = 16;
    sampler.anisotropyEnabled = false;
    sampler.comparisonEnabled = false;
    sampler.borderColor = rhi::RenderBorderColor::OPAQUE_BLACK;
    sampler.minLOD = 0.0f;
    sampler.maxLOD = std::numeric_limits<float>::max();
    sampler_ = device_->createSampler(sampler);

    // Only SPIR-V exists here; a backend that wants another form gets no shaders and draws nothing.
    if (render_interface_->getCapabilities().shaderFormat != rhi::RenderShaderFormat::SPIRV) {
        std::fprintf(stderr, "The menus need a backend that takes SPIR-V shaders.\n");
        return;
    }
    vertex_shader_ =
        device_->createShader(spv_ui_vert, sizeof(spv_ui_vert), "main", rhi::RenderShaderFormat::SPIRV);
    pixel_shader_ =
        device_->createShader(spv_ui_frag, sizeof(spv_ui_frag), "main", rhi::RenderShaderFormat::SPIRV);

    const rhi::RenderInputElement elements[4] = {
        {"POSITION", 0, 0, rhi::RenderFormat::R32G32_FLOAT, 0, 0},
        {"COLOR", 0, 1, rhi::RenderFormat::R8G8B8A8_UNORM, 0, 8},
        {"TEXCOORD", 0, 2, rhi::RenderFormat::R32G32_FLOAT, 0, 12},
        {"TEXCOORD", 1, 3, rhi::RenderFormat::R32_UINT, 0, 20},
    };
    rhi::TexturedOverlayDesc overlay;
    overlay.vertexShader = vertex_shader_.get();
    overlay.pixelShader = pixel_shader_.get();
    overlay.sampler = sampler_.get();
    overlay.samplerBinding = 1;
    overlay.textureBinding = 2;
    overlay.pushConstantSize = kPushConstantSize;
    overlay.inputSlot = kInputSlot;
    overlay.inputElements = elements;
    overlay.inputElementsCount = 4;
    overlay.targetFormat = target_format_;
    overlay.multisampleCount = sample_count_;
    overlay_ = std::make_unique<rhi::TexturedOverlayPipeline>(device_, overlay);
    {
        // The layer holds premultiplied colour: blend it over the frame as such. Laying it over records as
        // little as a draw can (it is most of what a frame of standing menus costs): the triangle comes
        // from the vertex index, the layer and its sampler are one set of the pipeline's only layout, and
        // the viewport and scissor are the pipeline's own, so the pipeline is made with each layer.
        composite_vertex_shader_ = device_->createShader(spv_composite_vert, sizeof(spv_composite_vert),
                                                         "main", rhi::RenderShaderFormat::SPIRV);
        composite_pixel_shader_ = device_->createShader(spv_composite_frag, sizeof(spv_composite_frag),
                                                        "main", rhi::RenderShaderFormat::SPIRV);
        // The set is made again whenever the layer is; what it points at lives as long as this object.
        composite_sampler_ = sampler_.get();
        composite_ranges_[0] = {rhi::RenderDescriptorRangeType::TEXTURE, 1, 2, nullptr};
        composite_ranges_[1] = {rhi::RenderDescriptorRangeType::SAMPLER, 1, 1, &composite_sampler_};
        composite_set_desc_.descriptorRanges = composite_ranges_;
        composite_set_desc_.descriptorRangesCount = 2;
        rhi::RenderPipelineLayoutDesc composite_layout;
        composite_layout.descriptorSetDescs = &composite_set_desc_;
        composite_layout.descriptorSetDescsCount = 1;
        composite_layout_ = device_->createPipelineLayout(composite_layout);
        rhi::RenderGraphicsPipelineDesc composite;
        composite.pipelineLayout = composite_layout_.get();
        composite.vertexShader = composite_vertex_shader_.get();
        composite.pixelShader = composite_pixel_shader_.get();
        composite.primitiveTopology = rhi::RenderPrimitiveTopology::TRIANGLE_LIST;
        composite.cullMode = rhi::RenderCullMode::NONE;
        composite.renderTargetFormat[0] = target_format_;
        composite.renderTargetCount = 1;
        composite.renderTargetBlend[0] = rhi::alphaOverBlend();
        composite.renderTargetBlend[0].srcBlend = rhi::RenderBlend::ONE;
        composite.fixedViewportEnabled = true;
        composite_desc_ = composite;
    }

    copy_queue_ = device_->createCommandQueue(rhi::RenderCommandListType::COPY);
    upload_list_ = copy_queue_->createCommandList();
    upload_fence_ = device_->createCommandFence();
    valid_ = overlay_->pipeline() != nullptr && composite_layout_ != nullptr && vertex_shader_ &&
             pixel_shader_ && composite_vertex_shader_ && composite_pixel_shader_ &&
             (sample_count_ == 1 || overlay_->multisampledPipeline() != nullptr);
}

RmlRenderInterface_RO64_impl::~RmlRenderInterface_RO64_impl() {
    submit_uploads();
    for (FrameSlot& s : slots_) {
        for (UploadBuffer* b : {&s.vertices, &s.indices})
            if (b->mapped)
                b->buffer->unmap();
    }
}

RmlRenderInterface_RO64_impl::UploadBuffer
RmlRenderInterface_RO64_impl::make_upload_buffer(uint64_t capacity, rhi::RenderBufferFlags flags) {
    UploadBuffer b;
    b.buffer =
        device_->createBuffer(rhi::RenderBufferDesc::Make(capacity, rhi::RenderHeapType::UPLOAD, flags));
    b.capacity = capacity;
    b.flags = flags;
    return b;
}

uint64_t RmlRenderInterface_RO64_impl::reserve(UploadBuffer& buffer, uint64_t bytes) {
    if (buffer.used + bytes > buffer.capacity) {
        const uint64_t needed = buffer.used + bytes;
        Release old;
        if (buffer.mapped)
            buffer.buffer->unmap();
        old.buffer = std::move(buffer.buffer);
        slot().releases.push_back(std::move(old));
        buffer = make_upload_buffer(needed + needed / 2, buffer.flags);
        buffer.mapped = static_cast<uint8_t*>(buffer.buffer->map());
        grew_ = true;
    }
    const uint64_t offset = buffer.used;
    buffer.used += bytes;
    return offset;
}

void RmlRenderInterface_RO64_impl::resize_targets(int width, int height) {
    mesh_framebuffer_.reset();
    // The old targets and the set naming the layer may still be used by a frame in flight.
    Release old_ms, old_layer, old_set;
    old_ms.texture.texture = std::move(ms_target_);
    old_layer.texture.texture = std::move(layer_);
    old_set.texture.set = std::move(composite_set_);
    old_set.pipeline = std::move(composite_pipeline_);
    for (Release* old : {&old_ms, &old_layer, &old_set})
        if (old->texture.texture || old->texture.set || old->pipeline)
            slot().releases.push_back(std::move(*old));
    auto desc = rhi::RenderTextureDesc::Texture2D(uint32_t(width), uint32_t(height), 1, target_format_,
                                                  rhi::RenderTextureFlags::RENDER_TARGET);
    layer_ = device_->createTexture(desc);
    const rhi::RenderTexture* attachment = layer_.get();
    if (sample_count_ > 1) {
        desc.multisampling.sampleCount = sample_count_;
        ms_target_ = device_->createTexture(desc);
        attachment = ms_target_.get();
    }
    rhi::RenderFramebufferDesc fb;
    fb.colorAttachments = &attachment;
    fb.colorAttachmentsCount = 1;
    mesh_framebuffer_ = device_->createFramebuffer(fb);
    composite_set_ = device_->createDescriptorSet(composite_set_desc_);
    composite_set_->setTexture(0, layer_.get(), rhi::RenderTextureLayout::SHADER_READ);
    composite_desc_.fixedViewport = {0, 0, float(width), float(height), 0, 1};
    composite_desc_.fixedScissor = {0, 0, width, height};
    composite_pipeline_ = device_->createGraphicsPipeline(composite_desc_);
    layer_kept_ = false;
}

void RmlRenderInterface_RO64_impl::next_slot() {
    if (!first_frame_)
        slot_index_ = (slot_index_ + 1) % slots_.size();
    first_frame_ = false;
    slot().releases.clear();
}

bool RmlRenderInterface_RO64_impl::repeat_frame(rhi::RenderCommandList* command_list,
                                                const rhi::RenderFramebuffer* target, int width, int height) {
    if (!valid_ || command_list == nullptr || target == nullptr || !layer_kept_ ||
        std::max(width, 1) != target_width_ || std::max(height, 1) != target_height_ ||
        kept_texture_epoch_ != texture_epoch_ || kept_geometry_generation_ != Rml::GetGeometryGeneration())
        return false;
    next_slot();
    frame_draws_ = 0;
    frame_meshes_ = uint32_t(kept_meshes_.size());
    frame_reused_layer_ = true;
    frame_replayed_bundle_ = false;
    drawn_anew_ = false;
    lay_layer_over(command_list, target, false);
    return true;
}

void RmlRenderInterface_RO64_impl::begin_frame(rhi::RenderCommandList* command_list, int width, int height) {
    command_list_ = command_list;
    next_slot();

    width = std::max(width, 1);
    height = std::max(height, 1);
    if (valid_ && (width != target_width_ || height != target_height_ || !layer_))
        resize_targets(width, height);
    bound_ = {};
    batch_.active = false;
    frame_draws_ = 0;
    frame_meshes_ = 0;
    frame_reused_layer_ = false;
    frame_replayed_bundle_ = false;
    meshes_.clear();
    transforms_.clear();
    frame_releases_ = texture_releases_;
    matching_ = meshes_kept_;
    matched_ = 0;
    target_width_ = width;
    target_height_ = height;
    projection_ = Rml::Matrix4f{};
    projection_.m[0] = 2.0f / float(width);
    projection_.m[5] = -2.0f / float(height);
    projection_.m[10] = 0.0001f;
    projection_.m[12] = -1.0f;
    projection_.m[13] = 1.0f;
    projection_.m[14] = -0.0f;

    for (UploadBuffer* b : {&slot().vertices, &slot().indices}) {
        b->used = 0;
        if (!b->mapped)
            b->mapped = static_cast<uint8_t*>(b->buffer->map());
    }
}

bool RmlRenderInterface_RO64_impl::same_meshes_as_kept() const {
    return meshes_kept_ && matching_ && matched_ == kept_meshes_.size() &&
           kept_geometry_generation_ == Rml::GetGeometryGeneration() &&
           kept_texture_epoch_ == texture_epoch_ && transforms_.size() == kept_transforms_.size() &&
           std::memcmp(transforms_.data(), kept_transforms_.data(),
                       transforms_.size() * sizeof(Rml::Matrix4f)) == 0;
}

void RmlRenderInterface_RO64_impl::end_frame(rhi::RenderCommandList*, const rhi::RenderFramebuffer* target) {
    rhi::RenderCommandList* list = command_list_;
    command_list_ = nullptr;
    // The textures the frame made, in one submission before anything samples them.
    submit_uploads();
    if (!valid_ || list == nullptr || frame_meshes_ == 0) {
        // Nothing drawn: the next menu starts a new layer.
        forget_kept();
        return;
    }
    const bool same = same_meshes_as_kept();
    frame_reused_layer_ = target != nullptr && layer_kept_ && same;
    if (frame_reused_layer_) {
        drawn_anew_ = false;
        lay_layer_over(list, target, false);
        return;
    }
    // Meshes that are all the kept ones (only their transforms changed) are drawn from the kept list.
    const bool kept_all = matching_ && matched_ == kept_meshes_.size();
    if (!kept_all) {
        stop_matching();
        ++mesh_sequence_;
    }
    matching_ = false;
    const std::vector<MeshRecord>& meshes = kept_all ? kept_meshes_ : meshes_;
    if (target == nullptr) {
        draw_meshes(meshes, list, overlay_->pipeline(), Bundled::No, nullptr);
        forget_kept();
        return;
    }
    // Menus on the move (drawn anew again, and not the last frame's meshes) go straight over the image
    // when single-sampled: a layer would be drawn, laid over and dropped in the same frame. The first
    // frame that stands still draws the layer for the frames after it to lay over.
    const bool moving = sample_count_ == 1 && drawn_anew_ && !same;
    if (moving)
        draw_meshes(meshes, list, overlay_->pipeline(), Bundled::OverTheImage, target);
    else
        draw_layer(meshes, list);
    if (!kept_all)
        std::swap(meshes_, kept_meshes_);
    std::swap(transforms_, kept_transforms_);
    kept_geometry_generation_ = Rml::GetGeometryGeneration();
    kept_texture_epoch_ = texture_epoch_;
    kept_releases_ = frame_releases_;
    meshes_kept_ = true;
    layer_kept_ = !moving;
    drawn_anew_ = true;
    if (!moving)
        lay_layer_over(list, target, true);
    // The upload buffers stay mapped from frame to frame (their heap is coherent): mapping anew each
    // frame costs the driver fresh pages on every write.
}

void RmlRenderInterface_RO64_impl::draw_meshes(const std::vector<MeshRecord>& meshes,
                                               rhi::RenderCommandList* list, rhi::RenderPipeline* pipeline,
                                               Bundled into, const rhi::RenderFramebuffer* framebuffer) {
    if (!pending_reads_.empty()) [[unlikely]]
        make_textures_readable(list);
    // A flat transform (one that keeps z at 0 and w at 1) goes into the positions, so meshes that are
    // moved, scaled or turned each their own way still share the projection and may share a draw; any
    // other one is the batch's matrix.
    // Batches name their matrix by its place in `constants_`, where equal neighbours are one.
    placements_.resize(transforms_.size());
    constants_.resize(1);
    constants_[0] = projection_;
    for (size_t i = 0; i < transforms_.size(); ++i) {
        const Rml::Matrix4f& t = transforms_[i];
        Placement& p = placements_[i];
        p = {};
        p.identity = t.IsIdentity();
        p.flat = t.m[2] == 0 && t.m[3] == 0 && t.m[6] == 0 && t.m[7] == 0 && t.m[14] == 0 && t.m[15] == 1;
        if (!p.flat) [[unlikely]]
            p.constant = add_constant(t);
    }
    FrameSlot& s = slot();
    // The slot's buffers hold this sequence of meshes as batched the same way (no buffer grew, the
    // engine rebuilt no geometry, the same transforms flat and matrices): only the vertices are written
    // again, where they were; the indices and batches stand.
    const bool same_layout =
        s.mesh_sequence == mesh_sequence_ && s.geometry_generation == Rml::GetGeometryGeneration() &&
        s.placements.size() == placements_.size() && s.constants.size() == constants_.size() &&
        std::memcmp(s.placements.data(), placements_.data(), placements_.size() * sizeof(Placement)) == 0 &&
        std::memcmp(s.constants.data(), constants_.data(), constants_.size() * sizeof(Rml::Matrix4f)) == 0;
    if (same_layout) {
        uint8_t* out = s.vertices.mapped;
        for (const MeshRecord& mesh : meshes) {
            write_vertices(reinterpret_cast<DrawVertex*>(out), mesh.vertices, mesh.num_vertices,
                           mesh.translation, flat_transform(mesh), texture_word(mesh), mesh.texture == 0);
            out += uint64_t(mesh.num_vertices) * kVertexStride;
        }
        s.vertices.used = s.layout_vertex_bytes;
        s.indices.used = s.layout_index_bytes;
    } else {
        lay_out(meshes);
    }
    frame_draws_ += uint32_t(s.batches.size());
    frame_replayed_bundle_ = false;
    if (into == Bundled::No || framebuffer == nullptr) {
        record_batches(list, pipeline);
        return;
    }
    // The draws of a frame are most often those of the frame before it (the same batches of the same
    // buffers, only the vertices moved): the slot's bundle of them is replayed as it is.
    Bundle& bundle = s.bundles[into == Bundled::OverTheImage ? 0 : 1];
    if (!bundle.list)
        bundle.list = list->createBundle(framebuffer);
    if (!bundle.list) {
        record_batches(list, pipeline);
        return;
    }
    const bool same = bundle.recorded && bundle.pipeline == pipeline &&
                      bundle.texture_epoch == texture_epoch_ && bundle.width == target_width_ &&
                      bundle.height == target_height_ && bundle.batches_version == s.batches_version;
    if (!same) [[unlikely]]
        record_bundle(bundle, pipeline);
    frame_replayed_bundle_ = same;
    list->executeBundle(bundle.list.get());
}

void RmlRenderInterface_RO64_impl::make_textures_readable(rhi::RenderCommandList* list) {
    std::vector<rhi::RenderTextureBarrier>& barriers = read_barriers_;
    barriers.clear();
    for (rhi::RenderTexture* texture : pending_reads_)
        barriers.push_back({texture, rhi::RenderTextureLayout::SHADER_READ});
    list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, barriers.data(),
                   uint32_t(barriers.size()));
    pending_reads_.clear();
}

uint32_t RmlRenderInterface_RO64_impl::add_constant(const Rml::Matrix4f& transform) {
    const Rml::Matrix4f constant = projection_ * transform;
    if (std::memcmp(constants_.back().m, constant.m, sizeof(constant.m)) != 0)
        constants_.push_back(constant);
    return uint32_t(constants_.size() - 1);
}

void RmlRenderInterface_RO64_impl::lay_out(const std::vector<MeshRecord>& meshes) {
    FrameSlot& s = slot();
    batches_.clear();
    batch_.active = false;
    grew_ = false;
    for (const MeshRecord& mesh : meshes)
        emit_mesh(mesh);
    flush_batch();
    // Batches like the slot's last keep its bundles.
    if (batches_.size() != s.batches.size() || s.constants.size() != constants_.size() ||
        std::memcmp(batches_.data(), s.batches.data(), batches_.size() * sizeof(Batch)) != 0 ||
        std::memcmp(s.constants.data(), constants_.data(), constants_.size() * sizeof(Rml::Matrix4f)) != 0) {
        std::swap(batches_, s.batches);
        s.constants.assign(constants_.begin(), constants_.end());
        ++s.batches_version;
    }
    s.placements.assign(placements_.begin(), placements_.end());
    // A buffer that grew left batches on the one it replaced.
    s.mesh_sequence = grew_ || mesh_sequence_ == 0 ? 0 : mesh_sequence_;
    s.geometry_generation = Rml::GetGeometryGeneration();
    s.layout_vertex_bytes = s.vertices.used;
    s.layout_index_bytes = s.indices.used;
}

void RmlRenderInterface_RO64_impl::record_bundle(Bundle& bundle, rhi::RenderPipeline* pipeline) {
    bundle.list->begin();
    record_batches(bundle.list.get(), pipeline);
    bundle.list->end();
    bundle.recorded = true;
    bundle.pipeline = pipeline;
    bundle.texture_epoch = texture_epoch_;
    bundle.width = target_width_;
    bundle.height = target_height_;
    bundle.batches_version = slot().batches_version;
}

void RmlRenderInterface_RO64_impl::draw_layer(const std::vector<MeshRecord>& meshes,
                                              rhi::RenderCommandList* list) {
    rhi::RenderTexture* drawn = sample_count_ > 1 ? ms_target_.get() : layer_.get();
    const rhi::RenderTextureBarrier to_write{drawn, rhi::RenderTextureLayout::COLOR_WRITE};
    list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, &to_write, 1);
    list->setFramebuffer(mesh_framebuffer_.get());
    list->clearColor(0, rhi::RenderColor{0.0f, 0.0f, 0.0f, 0.0f});
    draw_meshes(meshes, list, sample_count_ > 1 ? overlay_->multisampledPipeline() : overlay_->pipeline(),
                Bundled::IntoTheLayer, mesh_framebuffer_.get());
    if (sample_count_ > 1) {
        const rhi::RenderTextureBarrier to_resolve[2] = {
            {ms_target_.get(), rhi::RenderTextureLayout::RESOLVE_SOURCE},
            {layer_.get(), rhi::RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, to_resolve, 2);
        list->resolveTexture(layer_.get(), ms_target_.get());
    }
    const rhi::RenderTextureBarrier to_read{layer_.get(), rhi::RenderTextureLayout::SHADER_READ};
    list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, &to_read, 1);
}

void RmlRenderInterface_RO64_impl::lay_layer_over(rhi::RenderCommandList* list,
                                                  const rhi::RenderFramebuffer* target, bool bind) {
    // Binding the framebuffer again would end the render pass the frame has open on it.
    if (bind)
        list->setFramebuffer(target);
    if (!composite_pipeline_)
        return;
    list->setPipeline(composite_pipeline_.get());
    list->setGraphicsPipelineLayout(composite_layout_.get());
    list->setGraphicsDescriptorSet(composite_set_.get(), 0);
    list->drawInstanced(3, 1, 0, 0);
    ++frame_draws_;
}

void RmlRenderInterface_RO64_impl::ensure_default_texture(Rml::TextureHandle handle) {
    if (textures_.count(handle))
        return;
    const uint8_t pixel[4] = {uint8_t(handle == 0 ? 0xFF : 0), uint8_t(handle == 0 ? 0xFF : 0),
                              uint8_t(handle == 0 ? 0xFF : 0), uint8_t(handle == 0 ? 0xFF : 0)};
    create_texture_rgba(handle, pixel, 1, 1);
}

void RmlRenderInterface_RO64_impl::RenderGeometry(Rml::Vertex* vertices, int num_vertices, int* indices,
                                                  int num_indices, Rml::TextureHandle texture,
                                                  const Rml::Vector2f& translation) {
    if (!command_list_) {
        // Meshes outside a frame are not drawn; the kept layer no longer shows the engine's last Render.
        forget_kept();
        return;
    }
    if (!valid_ || num_vertices <= 0 || num_indices <= 0)
        return;
    // While the frame repeats the kept meshes, and no texture was released since the frame that kept
    // them began, a mesh of the same texture as the kept one it stands for takes its set from that one
    // (which was made readable when first drawn): only another texture is looked up.
    const MeshRecord* kept = matching_ && matched_ < kept_meshes_.size() ? &kept_meshes_[matched_] : nullptr;
    rhi::RenderDescriptorSet* set;
    uint32_t premultiplied;
    if (kept != nullptr && kept->texture == texture && kept_releases_ == texture_releases_) [[likely]] {
        set = kept->set;
        premultiplied = kept->premultiplied;
    } else {
        TextureRecord* found = find_drawn_texture(texture);
        if (found == nullptr)
            return;
        set = found->set.get();
        premultiplied = found->premultiplied ? 1u : 0u;
    }

    // The device refuses scissors that start off the target; the engine may send any rectangle.
    rhi::RenderRect scissor{0, 0, target_width_, target_height_};
    if (scissor_enabled_) {
        scissor.left = std::clamp(scissor_.x, 0, target_width_);
        scissor.top = std::clamp(scissor_.y, 0, target_height_);
        scissor.right = std::clamp(scissor_.x + std::max(scissor_.width, 0), scissor.left, target_width_);
        scissor.bottom = std::clamp(scissor_.y + std::max(scissor_.height, 0), scissor.top, target_height_);
    }
    if (transforms_.empty() || std::memcmp(transforms_.back().m, transform_.m, sizeof(transform_.m)) != 0)
        transforms_.push_back(transform_);
    MeshRecord mesh{};
    mesh.vertices = vertices;
    mesh.indices = indices;
    mesh.num_vertices = num_vertices;
    mesh.num_indices = num_indices;
    mesh.texture = texture;
    mesh.set = set;
    mesh.premultiplied = premultiplied;
    mesh.translation = translation;
    mesh.scissor = scissor;
    mesh.transform = uint32_t(transforms_.size() - 1);
    ++frame_meshes_;
    // While the frame repeats the kept layer's meshes nothing is noted; at the first difference the
    // meshes so far are taken from the kept ones.
    if (matching_ && kept != nullptr && std::memcmp(kept, &mesh, sizeof(mesh)) == 0) [[likely]] {
        ++matched_;
        return;
    }
    note_mesh(mesh);
}

void RmlRenderInterface_RO64_impl::note_mesh(const MeshRecord& mesh) {
    stop_matching();
    meshes_.push_back(mesh);
}

RmlRenderInterface_RO64_impl::TextureRecord*
RmlRenderInterface_RO64_impl::find_drawn_texture(Rml::TextureHandle handle) {
    TextureRecord* found = find_texture(handle);
    if (found != nullptr && !found->shader_read) {
        pending_reads_.push_back(found->texture.get());
        found->shader_read = true;
    }
    return found;
}

void RmlRenderInterface_RO64_impl::forget_kept() {
    layer_kept_ = false;
    meshes_kept_ = false;
    drawn_anew_ = false;
}

void RmlRenderInterface_RO64_impl::stop_matching() {
    if (!matching_)
        return;
    matching_ = false;
    meshes_.assign(kept_meshes_.begin(), kept_meshes_.begin() + std::ptrdiff_t(matched_));
}

RmlRenderInterface_RO64_impl::TextureRecord*
RmlRenderInterface_RO64_impl::find_texture(Rml::TextureHandle handle) {
    for (const TextureLookup& lookup : recent_textures_)
        if (lookup.record != nullptr && lookup.handle == handle)
            return lookup.record;
    if (handle <= 1)
        ensure_default_texture(handle);
    auto found = textures_.find(handle);
    if (found == textures_.end())
        return nullptr;
    recent_textures_[1] = recent_textures_[0];
    recent_textures_[0] = {handle, &found->second};
    return &found->second;
}

uint32_t RmlRenderInterface_RO64_impl::texture_word(const MeshRecord& mesh) {
    return mesh.premultiplied != 0 ? kPremultipliedBit : 0;
}

void RmlRenderInterface_RO64_impl::emit_mesh(const MeshRecord& mesh) {
    const uint64_t vertex_bytes = uint64_t(mesh.num_vertices) * kVertexStride;
    const uint64_t index_bytes = uint64_t(mesh.num_indices) * 4;
    const Placement& placement = placements_[mesh.transform];
    // A mesh joins the open batch when it samples the same texture under the same scissor and
    // matrix and its bytes follow in the same buffers; otherwise the batch is drawn first.
    const bool fits = slot().vertices.used + vertex_bytes <= slot().vertices.capacity &&
                      slot().indices.used + index_bytes <= slot().indices.capacity;
    // Meshes without a texture (handle 0, plain white) join a batch of any texture; a batch of such meshes
    // takes the texture of the first textured mesh that joins.
    const bool plain = mesh.texture == 0;
    if (plain)
        plain_set_ = mesh.set;
    if (!batch_.active || !fits || (!plain && batch_.set != nullptr && batch_.set != mesh.set) ||
        std::memcmp(&batch_.scissor, &mesh.scissor, sizeof(mesh.scissor)) != 0 ||
        batch_.constant != placement.constant) {
        flush_batch();
    }
    const uint64_t vertex_offset = reserve(slot().vertices, vertex_bytes);
    const uint64_t index_offset = reserve(slot().indices, index_bytes);
    const uint32_t first_vertex = uint32_t(vertex_offset / kVertexStride);
    if (!batch_.active) {
        batch_.active = true;
        batch_.set = nullptr;
        batch_.scissor = mesh.scissor;
        batch_.constant = placement.constant;
        batch_.first_index = uint32_t(index_offset / 4);
        batch_.base_vertex = first_vertex;
        batch_.index_count = 0;
    }
    if (!plain)
        batch_.set = mesh.set;
    // The translation goes into the positions, and a flat transform too, so meshes at different places
    // share one draw.
    write_vertices(reinterpret_cast<DrawVertex*>(slot().vertices.mapped + vertex_offset), mesh.vertices,
                   mesh.num_vertices, mesh.translation, flat_transform(mesh), texture_word(mesh), plain);
    auto* out_indices = reinterpret_cast<uint32_t*>(slot().indices.mapped + index_offset);
    const uint32_t rebase = first_vertex - batch_.base_vertex;
    for (int i = 0; i < mesh.num_indices; ++i)
        out_indices[i] = uint32_t(mesh.indices[i]) + rebase;
    batch_.index_count += uint32_t(mesh.num_indices);
}

void RmlRenderInterface_RO64_impl::flush_batch() {
    if (!batch_.active)
        return;
    batch_.active = false;
    rhi::RenderDescriptorSet* set = batch_.set != nullptr ? batch_.set : plain_set_;
    if (set == nullptr)
        return;
    Batch b;
    b.set = set;
    b.vertices = slot().vertices.buffer.get();
    b.indices = slot().indices.buffer.get();
    b.vertex_capacity = uint32_t(slot().vertices.capacity);
    b.index_capacity = uint32_t(slot().indices.capacity);
    b.scissor = batch_.scissor;
    b.constant = batch_.constant;
    b.first_index = batch_.first_index;
    b.base_vertex = batch_.base_vertex;
    b.index_count = batch_.index_count;
    batches_.push_back(b);
}

void RmlRenderInterface_RO64_impl::record_batches(rhi::RenderCommandList* list,
                                                  rhi::RenderPipeline* pipeline) {
    list->setPipeline(pipeline);
    list->setGraphicsPipelineLayout(overlay_->layout());
    list->setGraphicsDescriptorSet(overlay_->samplerSet(), 0);
    const rhi::RenderViewport viewport{0, 0, float(target_width_), float(target_height_), 0, 1};
    list->setViewports(&viewport, 1);
    // Only what changed since the previous draw is recorded: the buffers are bound whole and each batch
    // is drawn at its offsets.
    bound_ = {};
    const FrameSlot& s = slot();
    for (const Batch& b : s.batches) {
        if (!bound_.scissor_set || std::memcmp(&b.scissor, &bound_.scissor, sizeof(b.scissor)) != 0) {
            list->setScissors(&b.scissor, 1);
            bound_.scissor = b.scissor;
            bound_.scissor_set = true;
        }
        if (bound_.indices != b.indices) {
            const rhi::RenderIndexBufferView index_view{b.indices->at(0), b.index_capacity,
                                                        rhi::RenderFormat::R32_UINT};
            list->setIndexBuffer(&index_view);
            bound_.indices = b.indices;
        }
        if (bound_.vertices != b.vertices) {
            const rhi::RenderVertexBufferView vertex_view{b.vertices->at(0), b.vertex_capacity};
            list->setVertexBuffers(0, &vertex_view, 1, &kInputSlot);
            bound_.vertices = b.vertices;
        }
        if (bound_.set != b.set) {
            list->setGraphicsDescriptorSet(b.set, 1);
            bound_.set = b.set;
        }
        if (!bound_.constants_set || bound_.constant != b.constant) {
            static_assert(sizeof(Rml::Matrix4f) == kPushConstantSize);
            list->setGraphicsPushConstants(0, s.constants[b.constant].m, 0, kPushConstantSize);
            bound_.constant = b.constant;
            bound_.constants_set = true;
        }
        list->drawIndexedInstanced(b.index_count, 1, b.first_index, int32_t(b.base_vertex), 0);
    }
}

void RmlRenderInterface_RO64_impl::SetScissorRegion(int x, int y, int width, int height) {
    scissor_ = {x, y, width, height};
}

bool RmlRenderInterface_RO64_impl::create_texture(Rml::TextureHandle handle, const uint8_t* pixels,
                                                  uint32_t width, uint32_t height, rhi::RenderFormat format,
                                                  bool premultiplied) {
    if (overlay_ == nullptr || width == 0 || height == 0 || width > kMaxTextureSide ||
        height > kMaxTextureSide)
        return false;
    auto texture = device_->createTexture(rhi::RenderTextureDesc::Texture2D(width, height, 1, format));
    if (!texture || !texture->isValid())
        return false;
    const uint32_t pitch = row_pitch_of(width);
    const uint64_t staged = uint64_t(pitch) * height;
    // Copies wait in the upload list until the frame draws (or at once outside a frame); a texture
    // that does not fit behind them sends them first.
    if (staging_used_ + staged > staging_capacity_ && pending_uploads_ > 0)
        submit_uploads();
    if (staging_capacity_ < staged) {
        staging_capacity_ = staged * 3 / 2;
        staging_ = device_->createBuffer(
            rhi::RenderBufferDesc::Make(staging_capacity_, rhi::RenderHeapType::UPLOAD));
    }
    const uint64_t offset = staging_used_;
    staging_used_ += (staged + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    auto* mapped = static_cast<uint8_t*>(staging_->map()) + offset;
    const uint32_t row_bytes = width * 4;
    if (row_bytes == pitch) {
        std::memcpy(mapped, pixels, staged);
        last_block_copies_ = 1;
    } else {
        for (uint32_t row = 0; row < height; ++row)
            std::memcpy(mapped + uint64_t(row) * pitch, pixels + uint64_t(row) * row_bytes, row_bytes);
        last_block_copies_ = height;
    }
    staging_->unmap();
    last_row_pitch_ = pitch;

    if (pending_uploads_ == 0)
        upload_list_->begin();
    const rhi::RenderTextureBarrier to_copy{texture.get(), rhi::RenderTextureLayout::COPY_DEST};
    upload_list_->barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, &to_copy, 1);
    upload_list_->copyTextureRegion(rhi::RenderTextureCopyLocation::Subresource(texture.get()),
                                    rhi::RenderTextureCopyLocation::PlacedFootprint(
                                        staging_.get(), format, width, height, 1, pitch / 4, offset));
    ++pending_uploads_;
    if (command_list_ == nullptr)
        submit_uploads();

    TextureRecord record;
    record.set = overlay_->createTextureSet();
    record.set->setTexture(0, texture.get(), rhi::RenderTextureLayout::SHADER_READ);
    record.texture = std::move(texture);
    record.premultiplied = premultiplied;
    textures_[handle] = std::move(record);
    ++texture_epoch_;
    recent_textures_ = {};
    return true;
}

void RmlRenderInterface_RO64_impl::submit_uploads() {
    if (pending_uploads_ == 0)
        return;
    upload_list_->end();
    copy_queue_->executeCommandList(upload_list_.get(), upload_fence_.get());
    copy_queue_->waitForCommandFence(upload_fence_.get());
    pending_uploads_ = 0;
    staging_used_ = 0;
}

bool RmlRenderInterface_RO64_impl::create_texture_rgba(Rml::TextureHandle handle, const uint8_t* pixels,
                                                       uint32_t width, uint32_t height) {
    return create_texture(handle, pixels, width, height, rhi::RenderFormat::R8G8B8A8_UNORM, false);
}

bool RmlRenderInterface_RO64_impl::generate(Rml::TextureHandle& handle, const uint8_t* source,
                                            const Rml::Vector2i& dimensions, rhi::RenderFormat format,
                                            bool premultiplied) {
    if (dimensions.x == 0 || dimensions.y == 0) {
        handle = 0;
        return true;
    }
    if (dimensions.x < 0 || dimensions.y < 0)
        return false;
    const Rml::TextureHandle next = next_handle_;
    if (!create_texture(next, source, uint32_t(dimensions.x), uint32_t(dimensions.y), format, premultiplied))
        return false;
    ++next_handle_;
    handle = next;
    return true;
}

bool RmlRenderInterface_RO64_impl::GenerateTexture(Rml::TextureHandle& handle, const uint8_t* source,
                                                   const Rml::Vector2i& dimensions) {
    return generate(handle, source, dimensions, rhi::RenderFormat::R8G8B8A8_UNORM, false);
}

bool RmlRenderInterface_RO64_impl::GeneratePremultipliedTexture(Rml::TextureHandle& handle,
                                                                const uint8_t* source,
                                                                const Rml::Vector2i& dimensions) {
    // Sampled as it is: the pixel shader divides the filtered colour by its alpha.
    return generate(handle, source, dimensions, rhi::RenderFormat::B8G8R8A8_UNORM, true);
}

void RmlRenderInterface_RO64_impl::ReleaseTexture(Rml::TextureHandle handle) {
    if (handle <= 1)
        return;
    auto found = textures_.find(handle);
    if (found == textures_.end())
        return;
    // The frame being recorded (or one in flight) may still sample it.
    ++texture_epoch_;
    ++texture_releases_;
    recent_textures_ = {};
    Release release;
    release.texture = std::move(found->second);
    textures_.erase(found);
    slot().releases.push_back(std::move(release));
}

void RmlRenderInterface_RO64_impl::SetTransform(const Rml::Matrix4f* transform) {
    transform_ = transform ? *transform : Rml::Matrix4f{};
}

void RmlRenderInterface_RO64_impl::queue_encoded_image(const std::string& name, const void* bytes,
                                                       size_t size) {
    ImageFromBytes image;
    image.kind = ImageFromBytes::Encoded;
    image.name = name;
    image.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    image_queue_.enqueue(std::move(image));
}

void RmlRenderInterface_RO64_impl::queue_rgba32_image(const std::string& name, const void* bytes, size_t size,
                                                      uint32_t width, uint32_t height) {
    ImageFromBytes image;
    image.kind = ImageFromBytes::Rgba32;
    image.width = width;
    image.height = height;
    image.name = name;
    image.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    image_queue_.enqueue(std::move(image));
}

void RmlRenderInterface_RO64_impl::take_queued_images() {
    ImageFromBytes image;
    while (image_queue_.try_dequeue(image)) {
        std::string name = image.name;
        image_registry_.try_emplace(std::move(name), std::move(image));
    }
}

bool RmlRenderInterface_RO64_impl::LoadTexture(Rml::TextureHandle& handle, Rml::Vector2i& dimensions,
                                               const Rml::String& source) {
    take_queued_images();
    std::vector<uint8_t> decoded;
    Rml::Vector2i size;
    const uint8_t* pixels = nullptr;
    auto found = image_registry_.find(source);
    if (found == image_registry_.end()) {
        Rml::String error;
        if (!Rml::ImageLoader::LoadRGBA(source, decoded, size, error)) {
            handle = 1;
            dimensions = {1, 1};
            return true;
        }
        pixels = decoded.data();
    } else {
        const ImageFromBytes& image = found->second;
        if (image.kind == ImageFromBytes::Encoded) {
            Rml::String error;
            if (!Rml::ImageLoader::DecodeRGBA(image.bytes.data(), image.bytes.size(), decoded, size, error))
                return false;
            pixels = decoded.data();
        } else if (image.kind == ImageFromBytes::Rgba32) {
            // The pixels must be exactly width x height x 4 bytes; anything else is refused.
            if (image.width == 0 || image.height == 0 || image.width > kMaxTextureSide ||
                image.height > kMaxTextureSide ||
                uint64_t(image.width) * image.height * 4 != image.bytes.size())
                return false;
            size = {int(image.width), int(image.height)};
            pixels = image.bytes.data();
        } else {
            return false;
        }
    }
    const Rml::TextureHandle next = next_handle_;
    if (!create_texture_rgba(next, pixels, uint32_t(size.x), uint32_t(size.y)))
        return false;
    ++next_handle_;
    handle = next;
    dimensions = size;
    return true;
}

void create_rml_render_interface(RenderInterfaceHolder& holder, rhi::RenderInterface* render_interface,
                                 rhi::RenderDevice* device, const RmlRenderInterfaceDesc& desc) {
    holder.reset();
    holder = std::make_unique<RmlRenderInterface_RO64_impl>(render_interface, device, desc);
}

Rml::RenderInterface* get_rml_render_interface(RenderInterfaceHolder& holder) {
    return holder.get();
}

void render_interface_begin_frame(RenderInterfaceHolder& holder, rhi::RenderCommandList* command_list,
                                  int width, int height) {
    if (holder)
        holder->begin_frame(command_list, width, height);
}

void render_interface_end_frame(RenderInterfaceHolder& holder, rhi::RenderCommandList* command_list,
                                const rhi::RenderFramebuffer* target) {
    if (holder)
        holder->end_frame(command_list, target);
}

void destroy_rml_render_interface(RenderInterfaceHolder& holder) {
    holder.reset();
}

} // namespace recompui
