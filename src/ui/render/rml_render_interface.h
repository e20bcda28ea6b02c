// The document engine's render interface over the render-hardware interface: the menus drawn on the
// renderer's own device, into the frame that is about to be shown.
//
// Terms. A frame is what lies between begin_frame and end_frame: the command list the renderer is
// recording for one presented image, and that image's framebuffer. Textures are uploaded on a copy queue of
// their own: those made during a frame go in one submission when the frame ends (before anything is
// drawn), others at once. They are named by handles counting up from 2; handle 0 is a 1x1 opaque white
// texture (untextured meshes) and handle 1 a 1x1 transparent one (images nobody registered), both made
// on first use. Pictures come with their colour multiplied by alpha and stay so; the pixel shader
// divides after filtering.
//
// The menus' layer. The meshes the engine sends during a frame are noted, not drawn; end_frame draws
// them into a target of the menus' own (the layer), which then goes over the frame with one full-screen
// triangle. A frame whose meshes are the previous frame's (the same meshes at the same addresses, while
// the engine rebuilt no geometry, with no texture made or released and the target the same size) keeps
// the layer and only lays it over the new frame: a menu standing still costs one draw. Otherwise every
// mesh is copied into the frame's two upload buffers (vertices, 32-bit indices), meshes that may share a
// draw are drawn together, and the layer is drawn anew. A flat transform (moving, scaling, turning: z
// stays 0 and w 1) is applied to the positions as they are copied, so that it does not part a mesh from
// its neighbours' draw; any other goes to the device as the draw's matrix. The draws are recorded into a
// bundle, one per frame slot and kind of target (the image, the layer); a frame whose draws are those
// its slot last drew into that kind of target (the same batches of the same buffers, sets, scissors and
// matrices: only the vertices moved) replays the bundle and records nothing else. Menus whose parts
// only move cost one command a frame. Menus on the move skip the layer
// while it would not outlive its frame: a single-sampled frame drawn anew right after another drawn anew,
// with meshes other than that frame's, draws them straight over the image; the first frame whose meshes are
// the last frame's draws the layer again.
//
// The layer holds colours already multiplied by their alpha (meshes blend straight alpha over a
// transparent layer, which comes to the same), so it is laid over the frame with (one, one minus source
// alpha). Multisampling: when the device offers the sample count asked for (8 by default) on the target
// format, meshes go into a multisampled target that is resolved into the layer. A frame ended without a
// framebuffer is drawn straight into whatever the command list has bound, and nothing is kept.
//
// Frames in flight. The upload buffers and the release list (buffers outgrown and textures released
// during a frame) exist once per frame in flight. begin_frame takes the next slot, destroys what its
// release list holds and reuses its buffers: the caller guarantees that the frame begun
// `frames_in_flight` frames earlier has finished on the device (its fence was waited for), which the
// present routine does by waiting for every frame before recording the next. The layer is only written
// on the frame's own queue, after the previous frames' reads of it.
//
// Images. Any thread may queue an image by name (encoded PNG/DDS bytes or raw RGBA pixels);
// LoadTexture takes the queued images into a registry, first name wins, and builds textures from it.
// A source that is not registered is read as a file; one that is neither loads as the transparent
// 1x1 texture so the document shows nothing in its place.
//
// Threads: construction and destruction on the graphics thread (renderer set-up and end); everything
// else on the present thread, except the two queue_*_image functions, which any thread may call.
#pragma once

#include <concurrentqueue/concurrentqueue.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rhi/render_interface.h"
#include "rhi/textured_overlay.h"
#include "ui/engine/interfaces.h"

namespace recompui {

struct ImageFromBytes {
    enum Kind : uint32_t { Encoded = 0, Rgba32 = 1 };
    uint32_t kind = Encoded;
    uint32_t width = 0; // Rgba32 only
    uint32_t height = 0;
    std::string name;
    std::vector<uint8_t> bytes;
};

struct RmlRenderInterfaceDesc {
    // Format of the framebuffers handed to end_frame; UNKNOWN means B8G8R8A8_UNORM.
    rhi::RenderFormat target_format = rhi::RenderFormat::UNKNOWN;
    // Samples of the menus' own target; 0 means 8. Taken only when the device supports it for the
    // target format, else the menus draw single-sampled straight into the frame.
    uint32_t sample_count = 0;
    // Upload-buffer and release-list slots; 0 means 2.
    uint32_t frames_in_flight = 0;
};

class RmlRenderInterface_RO64_impl final : public Rml::RenderInterfaceCompatibility {
public:
    RmlRenderInterface_RO64_impl(rhi::RenderInterface* render_interface, rhi::RenderDevice* device,
                                 const RmlRenderInterfaceDesc& desc = {});
    ~RmlRenderInterface_RO64_impl() override;
    RmlRenderInterface_RO64_impl(const RmlRenderInterface_RO64_impl&) = delete;
    RmlRenderInterface_RO64_impl& operator=(const RmlRenderInterface_RO64_impl&) = delete;

    void begin_frame(rhi::RenderCommandList* command_list, int width, int height);
    void end_frame(rhi::RenderCommandList* command_list, const rhi::RenderFramebuffer* target);
    // A whole frame for when the engine would hand over what it handed over last (see
    // Rml::Context::IsRenderUnchanged): lays the kept layer over `target`, which the command list has
    // bound, and answers true. Answers false and records nothing when no layer is kept for that size
    // or a texture was made or released since; the caller then draws the frame the usual way.
    bool repeat_frame(rhi::RenderCommandList* command_list, const rhi::RenderFramebuffer* target, int width,
                      int height);

    void RenderGeometry(Rml::Vertex* vertices, int num_vertices, int* indices, int num_indices,
                        Rml::TextureHandle texture, const Rml::Vector2f& translation) override;
    void EnableScissorRegion(bool enable) override { scissor_enabled_ = enable; }
    void SetScissorRegion(int x, int y, int width, int height) override;
    bool LoadTexture(Rml::TextureHandle& handle, Rml::Vector2i& dimensions,
                     const Rml::String& source) override;
    bool GenerateTexture(Rml::TextureHandle& handle, const uint8_t* source,
                         const Rml::Vector2i& dimensions) override;
    bool GeneratePremultipliedTexture(Rml::TextureHandle& handle, const uint8_t* source,
                                      const Rml::Vector2i& dimensions) override;
    void ReleaseTexture(Rml::TextureHandle handle) override;
    void SetTransform(const Rml::Matrix4f* transform) override;

    // Any thread. Dropped silently when the queue cannot grow.
    void queue_encoded_image(const std::string& name, const void* bytes, size_t size);
    void queue_rgba32_image(const std::string& name, const void* bytes, size_t size, uint32_t width,
                            uint32_t height);
    // Moves every queued image into the registry (present thread); a name already there keeps its image.
    void take_queued_images();

    // For tests and diagnostics.
    uint32_t sample_count() const { return sample_count_; }
    uint64_t vertex_capacity() const { return slot().vertices.capacity; }
    uint64_t index_capacity() const { return slot().indices.capacity; }
    // Objects waiting, over every slot, for the frame that used them to finish.
    size_t pending_releases() const {
        size_t n = 0;
        for (const FrameSlot& s : slots_)
            n += s.releases.size();
        return n;
    }
    size_t texture_count() const { return textures_.size(); }
    bool has_texture(Rml::TextureHandle handle) const { return textures_.count(handle) != 0; }
    uint64_t staging_capacity() const { return staging_capacity_; }
    uint32_t last_row_pitch() const { return last_row_pitch_; }
    uint32_t last_block_copies() const { return last_block_copies_; }
    Rml::Matrix4f combined_matrix() const { return projection_ * transform_; }
    const Rml::Matrix4f& projection_matrix() const { return projection_; }
    bool valid() const { return valid_; }
    // Draws recorded since the last begin_frame (consecutive meshes of one texture and scissor share one
    // when their transforms are flat or the same; laying the layer over the frame is one), and the
    // meshes the engine handed over.
    uint32_t frame_draws() const { return frame_draws_; }
    uint32_t frame_meshes() const { return frame_meshes_; }
    // Whether the last frame laid the previous frame's layer over its image without drawing it anew.
    bool frame_reused_layer() const { return frame_reused_layer_; }
    // Whether the last frame drew its meshes by replaying the draws a bundle held, recording none.
    bool frame_replayed_bundle() const { return frame_replayed_bundle_; }

private:
    struct UploadBuffer {
        std::unique_ptr<rhi::RenderBuffer> buffer;
        uint64_t capacity = 0;
        uint64_t used = 0;
        uint8_t* mapped = nullptr;
        rhi::RenderBufferFlags flags = rhi::RenderBufferFlags::NONE;
    };
    struct TextureRecord {
        std::unique_ptr<rhi::RenderTexture> texture;
        std::unique_ptr<rhi::RenderDescriptorSet> set;
        bool shader_read = false;
        bool premultiplied = false; // colour multiplied by alpha (pictures)
    };
    // What a frame slot must keep alive until the device has finished the frame that used it.
    struct Release {
        std::unique_ptr<rhi::RenderBuffer> buffer;
        TextureRecord texture;
        std::unique_ptr<rhi::RenderPipeline> pipeline;
    };
    // A draw of meshes that follow one another in the frame's buffers, and all it draws with; its matrix
    // is one of the frame's `constants_`. Compared byte for byte with the batches a bundle holds: the
    // fields leave no padding, and one fills a cache line.
    struct Batch {
        rhi::RenderDescriptorSet* set;
        const rhi::RenderBuffer* vertices;
        const rhi::RenderBuffer* indices;
        uint32_t vertex_capacity;
        uint32_t index_capacity;
        rhi::RenderRect scissor;
        uint32_t constant;
        uint32_t first_index;
        uint32_t base_vertex;
        uint32_t index_count;
    };
    static_assert(sizeof(Batch) == 64);
    // Draws recorded once and replayed while a frame's batches are those it holds (the same buffers,
    // sets, scissors, matrices and ranges; vertices may have moved), with the same pipeline, textures
    // and target size. One per slot for each framebuffer kind the meshes are drawn into; a slot's
    // bundle is recorded anew only once the frame that last replayed it is done.
    struct Bundle {
        std::unique_ptr<rhi::RenderCommandList> list;
        bool recorded = false;
        const rhi::RenderPipeline* pipeline = nullptr;
        uint64_t texture_epoch = 0;
        int width = 0, height = 0;
        // The slot's batches it was recorded from.
        uint64_t batches_version = 0;
    };
    // How each of the frame's transforms is drawn: flat ones go into the positions and the batch's
    // matrix is the projection (the first of `constants_`); others are the batch's matrix, after the
    // projection. Compared byte for byte: the fields leave no padding.
    struct Placement {
        uint8_t identity = 1;
        uint8_t flat = 1;
        uint16_t unused = 0;
        uint32_t constant = 0;
    };
    struct FrameSlot {
        UploadBuffer vertices;
        UploadBuffer indices;
        std::vector<Release> releases;
        std::array<Bundle, 2> bundles;
        // What the buffers hold: the meshes of a sequence (none while 0), batched under these
        // placements and matrices into these batches, in so many bytes. The version counts new batches.
        uint64_t mesh_sequence = 0;
        uint64_t geometry_generation = 0;
        std::vector<Placement> placements;
        std::vector<Rml::Matrix4f> constants;
        std::vector<Batch> batches;
        uint64_t batches_version = 0;
        uint64_t layout_vertex_bytes = 0;
        uint64_t layout_index_bytes = 0;
    };

    // A mesh as the engine handed it over, with the state it was drawn under. Compared byte for byte with
    // the previous frame's: the fields leave no padding.
    struct MeshRecord {
        const Rml::Vertex* vertices;
        const int* indices;
        int32_t num_vertices;
        int32_t num_indices;
        Rml::TextureHandle texture;
        rhi::RenderDescriptorSet* set; // the texture's, kept alive by the release lists
        Rml::Vector2f translation;
        rhi::RenderRect scissor;
        uint32_t transform; // in the frame's transforms
        uint32_t premultiplied = 0;
    };
    static_assert(sizeof(MeshRecord) == 72);

    FrameSlot& slot() { return slots_[slot_index_]; }
    const FrameSlot& slot() const { return slots_[slot_index_]; }
    UploadBuffer make_upload_buffer(uint64_t capacity, rhi::RenderBufferFlags flags);
    // Reserves bytes in the buffer, growing it by half again over what the frame needs; returns the offset.
    uint64_t reserve(UploadBuffer& buffer, uint64_t bytes);
    bool create_texture_rgba(Rml::TextureHandle handle, const uint8_t* pixels, uint32_t width,
                             uint32_t height);
    bool create_texture(Rml::TextureHandle handle, const uint8_t* pixels, uint32_t width, uint32_t height,
                        rhi::RenderFormat format, bool premultiplied);
    bool generate(Rml::TextureHandle& handle, const uint8_t* source, const Rml::Vector2i& dimensions,
                  rhi::RenderFormat format, bool premultiplied);
    // Runs the copies waiting in the upload list and waits for them.
    void submit_uploads();
    void ensure_default_texture(Rml::TextureHandle handle);
    void resize_targets(int width, int height);
    // Whether the frame's meshes so far are the last frame's, all of them.
    bool same_meshes_as_kept() const;
    void forget_kept();
    void stop_matching();
    TextureRecord* find_texture(Rml::TextureHandle handle);
    // Draws `meshes` (the frame's) into the bound framebuffer with the given pipeline: through the slot's
    // bundle for that framebuffer (`framebuffer`, or one like it), or recorded into the list.
    enum class Bundled { No, OverTheImage, IntoTheLayer };
    void draw_meshes(const std::vector<MeshRecord>& meshes, rhi::RenderCommandList* list,
                     rhi::RenderPipeline* pipeline, Bundled into, const rhi::RenderFramebuffer* framebuffer);
    // Records the frame's batches, with everything they draw with, into a list or bundle.
    [[gnu::noinline]] void record_batches(rhi::RenderCommandList* list, rhi::RenderPipeline* pipeline);
    void draw_layer(const std::vector<MeshRecord>& meshes, rhi::RenderCommandList* list);
    // Draws the layer over the target; `bind` when the command list has another framebuffer bound.
    void lay_layer_over(rhi::RenderCommandList* list, const rhi::RenderFramebuffer* target, bool bind);
    // Takes the next frame slot and frees what it kept.
    void next_slot();
    void emit_mesh(const MeshRecord& mesh);
    // What a frame does only when its meshes or textures changed, out of the way of what every frame
    // does (a frame's cost is mostly the cache lines it touches, code as much as data).
    [[gnu::noinline, gnu::cold]] void make_textures_readable(rhi::RenderCommandList* list);
    // The place among `constants_` of the matrix that draws a transform that is not flat.
    [[gnu::noinline, gnu::cold]] uint32_t add_constant(const Rml::Matrix4f& transform);
    // Copies the meshes and their indices into the slot's buffers, batching them.
    [[gnu::noinline, gnu::cold]] void lay_out(const std::vector<MeshRecord>& meshes);
    [[gnu::noinline, gnu::cold]] void record_bundle(Bundle& bundle, rhi::RenderPipeline* pipeline);
    // Notes a mesh that is not the kept one it would stand for.
    [[gnu::noinline, gnu::cold]] void note_mesh(const MeshRecord& mesh);
    // A texture for a mesh of the frame, to be made readable before the meshes are drawn.
    [[gnu::noinline, gnu::cold]] TextureRecord* find_drawn_texture(Rml::TextureHandle handle);
    // The mesh's transform when it goes into the positions (flat, not the identity), else null.
    const float* flat_transform(const MeshRecord& mesh) const {
        const Placement& p = placements_[mesh.transform];
        return p.flat != 0 && p.identity == 0 ? transforms_[mesh.transform].m : nullptr;
    }
    // The word the vertex shader reads with the mesh's vertices.
    static uint32_t texture_word(const MeshRecord& mesh);

    rhi::RenderInterface* render_interface_;
    rhi::RenderDevice* device_;
    rhi::RenderFormat target_format_;
    uint32_t sample_count_ = 1;
    bool valid_ = false;

    struct {
        int x = 0, y = 0, width = 0, height = 0;
    } scissor_;
    bool scissor_enabled_ = false;
    int target_width_ = 0;
    int target_height_ = 0;
    Rml::Matrix4f projection_;
    Rml::Matrix4f transform_;

    std::unordered_map<Rml::TextureHandle, TextureRecord> textures_;
    Rml::TextureHandle next_handle_ = 2;

    std::vector<FrameSlot> slots_;
    size_t slot_index_ = 0;
    bool first_frame_ = true;

    std::unique_ptr<rhi::RenderSampler> sampler_;
    std::unique_ptr<rhi::RenderShader> vertex_shader_;
    std::unique_ptr<rhi::RenderShader> pixel_shader_;
    std::unique_ptr<rhi::TexturedOverlayPipeline> overlay_; // the menus' own draws
    std::unique_ptr<rhi::RenderPipeline> composite_pipeline_;
    std::unique_ptr<rhi::RenderTexture> ms_target_;
    std::unique_ptr<rhi::RenderTexture> layer_;
    // Where meshes are drawn: the multisampled target, or the layer itself.
    std::unique_ptr<rhi::RenderFramebuffer> mesh_framebuffer_;
    std::unique_ptr<rhi::RenderDescriptorSet> composite_set_;
    std::unique_ptr<rhi::RenderShader> composite_vertex_shader_;
    std::unique_ptr<rhi::RenderShader> composite_pixel_shader_;
    const rhi::RenderSampler* composite_sampler_ = nullptr;
    rhi::RenderDescriptorRange composite_ranges_[2]{};
    rhi::RenderDescriptorSetDesc composite_set_desc_{};
    std::unique_ptr<rhi::RenderPipelineLayout> composite_layout_;
    // The composite pipeline is made for the layer's size (its viewport is its own), with the layer.
    rhi::RenderGraphicsPipelineDesc composite_desc_;

    std::unique_ptr<rhi::RenderCommandQueue> copy_queue_;
    std::unique_ptr<rhi::RenderCommandList> upload_list_;
    std::unique_ptr<rhi::RenderCommandFence> upload_fence_;
    std::unique_ptr<rhi::RenderBuffer> staging_;
    uint64_t staging_capacity_ = 0;
    uint64_t staging_used_ = 0;
    uint32_t pending_uploads_ = 0;
    uint32_t last_row_pitch_ = 0;
    uint32_t last_block_copies_ = 0;

    rhi::RenderCommandList* command_list_ = nullptr;
    uint32_t frame_draws_ = 0;
    uint32_t frame_meshes_ = 0;
    bool frame_reused_layer_ = false;
    bool frame_replayed_bundle_ = false;
    // Batches being made, before they become the slot's.
    std::vector<Batch> batches_;
    // Counts the sequences of meshes the frames drew: a frame whose meshes are not all the kept ones
    // starts the next.
    uint64_t mesh_sequence_ = 0;
    // Whether an upload buffer grew while the frame's meshes were copied.
    bool grew_ = false;

    // The frame's meshes and the (element) transforms they use, and the last frame's (those the kept layer
    // was drawn from, when one is kept).
    std::vector<MeshRecord> meshes_;
    std::vector<Rml::Matrix4f> transforms_;
    std::vector<MeshRecord> kept_meshes_;
    std::vector<Rml::Matrix4f> kept_transforms_;
    bool layer_kept_ = false;
    bool meshes_kept_ = false;
    // Whether the last frame drew its meshes (into the layer or straight over the image).
    bool drawn_anew_ = false;
    // Whether the frame's meshes so far are the kept layer's first `matched_`.
    bool matching_ = false;
    size_t matched_ = 0;
    // The last two textures looked up (meshes alternate between plain ones and one atlas).
    struct TextureLookup {
        Rml::TextureHandle handle = 0;
        TextureRecord* record = nullptr;
    };
    std::array<TextureLookup, 2> recent_textures_{};
    uint64_t kept_geometry_generation_ = 0;
    uint64_t kept_texture_epoch_ = 0;
    // Counts textures made and released.
    uint64_t texture_epoch_ = 0;
    // Counts textures released; as it stood when the frame began, and when the frame that kept the kept
    // meshes began (their sets live while it stays so).
    uint64_t texture_releases_ = 0;
    uint64_t frame_releases_ = 0;
    uint64_t kept_releases_ = 0;
    // Textures first used this frame, to be made readable before the meshes are drawn.
    std::vector<rhi::RenderTexture*> pending_reads_;
    std::vector<rhi::RenderTextureBarrier> read_barriers_;

    // Meshes waiting to be drawn together: they follow one another in the frame's buffers.
    struct {
        bool active = false;
        rhi::RenderDescriptorSet* set = nullptr; // null while only untextured meshes joined
        rhi::RenderRect scissor;
        uint32_t constant = 0;
        uint32_t first_index = 0;
        uint32_t base_vertex = 0;
        uint32_t index_count = 0;
    } batch_;
    void flush_batch();
    rhi::RenderDescriptorSet* plain_set_ = nullptr;
    std::vector<Placement> placements_;
    std::vector<Rml::Matrix4f> constants_;
    // What the frame's command list has bound since begin_frame.
    struct {
        const rhi::RenderBuffer* vertices = nullptr;
        const rhi::RenderBuffer* indices = nullptr;
        const rhi::RenderDescriptorSet* set = nullptr;
        rhi::RenderRect scissor;
        bool scissor_set = false;
        uint32_t constant = 0;
        bool constants_set = false;
    } bound_;

    moodycamel::ConcurrentQueue<ImageFromBytes> image_queue_{1024};
    std::unordered_map<std::string, ImageFromBytes> image_registry_;
};

using RenderInterfaceHolder = std::unique_ptr<RmlRenderInterface_RO64_impl>;

void create_rml_render_interface(RenderInterfaceHolder& holder, rhi::RenderInterface* render_interface,
                                 rhi::RenderDevice* device, const RmlRenderInterfaceDesc& desc = {});
Rml::RenderInterface* get_rml_render_interface(RenderInterfaceHolder& holder);
void render_interface_begin_frame(RenderInterfaceHolder& holder, rhi::RenderCommandList* command_list,
                                  int width, int height);
void render_interface_end_frame(RenderInterfaceHolder& holder, rhi::RenderCommandList* command_list,
                                const rhi::RenderFramebuffer* target);
void destroy_rml_render_interface(RenderInterfaceHolder& holder);

} // namespace recompui
