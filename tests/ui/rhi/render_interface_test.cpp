// The menus' render interface on lavapipe: meshes, scissors, textures and images drawn through the rhi
// and read back, the multisampled composite against the direct path, and the bookkeeping of upload
// buffers, handles and staging.
#include "ui_rhi_fixture.h"

#include <cstring>
#include <deque>
#include <functional>

namespace ui_rhi_test {
namespace {

using recompui::RmlRenderInterface_RO64_impl;

// A quad from (x0, y0) to (x1, y1) in one colour.
struct Quad {
    std::vector<Rml::Vertex> vertices;
    std::vector<int> indices{0, 1, 2, 0, 2, 3};
    Quad(float x0, float y0, float x1, float y1, Rml::Colourb c, float u1 = 1.0f, float v1 = 1.0f) {
        vertices = {
            {{x0, y0}, c, {0, 0}}, {{x1, y0}, c, {u1, 0}}, {{x1, y1}, c, {u1, v1}}, {{x0, y1}, c, {0, v1}}};
    }
    // Like the engine's cached geometry, the mesh handed over stays alive past the frame's end (here for
    // the rest of the test program).
    void draw(RmlRenderInterface_RO64_impl& ri, Rml::TextureHandle texture = 0, Rml::Vector2f at = {}) const {
        static std::deque<Quad> held;
        Quad& kept = held.emplace_back(*this);
        ri.RenderGeometry(kept.vertices.data(), int(kept.vertices.size()), kept.indices.data(),
                          int(kept.indices.size()), texture, at);
    }
};

using UiRenderInterface = UiRhiTest;

TEST_F(UiRenderInterface, UntexturedMeshesUseTheWhiteTextureAndHonourTranslationAndScissor) {
    RmlRenderInterface_RO64_impl ri(renderInterface, device, direct());
    EXPECT_TRUE(ri.valid());
    EXPECT_FALSE(ri.has_texture(0));
    Quad quad(0, 0, 16, 16, {255, 0, 0, 255});
    const auto image = draw_frame(ri, {0, 0, 255, 255}, [&] {
        quad.draw(ri);              // (0,0)-(16,16) red, through the white 1x1 texture made now
        quad.draw(ri, 0, {32, 32}); // (32,32)-(48,48)
        ri.EnableScissorRegion(true);
        ri.SetScissorRegion(-10, 40, 30, 8); // off the left edge: clipped to (0,40)-(20,48)
        Quad(0, 0, 64, 64, {0, 255, 0, 255}).draw(ri);
        ri.EnableScissorRegion(false);
    });
    EXPECT_TRUE(ri.has_texture(0));
    EXPECT_EQ(at(image, 8, 8), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(image, 40, 36), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(image, 24, 24), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(image, 5, 44), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(at(image, 25, 44), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(at(image, 5, 50), (Rgba{0, 0, 255, 255}));
}

TEST_F(UiRenderInterface, TransformsApplyAndNullRestoresTheProjectionAlone) {
    RmlRenderInterface_RO64_impl ri(renderInterface, device, direct());
    const Rml::Matrix4f shift = Rml::Matrix4f::Translate(40, 0);
    const auto image = draw_frame(ri, {0, 0, 0, 255}, [&] {
        ri.SetTransform(&shift);
        Quad(0, 0, 8, 8, {255, 255, 255, 255}).draw(ri);
        ri.SetTransform(nullptr);
        Quad(0, 56, 8, 64, {255, 255, 0, 255}).draw(ri);
    });
    EXPECT_EQ(at(image, 44, 4), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(image, 4, 4), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(at(image, 4, 60), (Rgba{255, 255, 0, 255}));
    EXPECT_TRUE(ri.combined_matrix() == ri.projection_matrix());
    // Projection for 64 x 64: x' = 2x/w - 1, y' = 1 - 2y/h.
    EXPECT_FLOAT_EQ(ri.projection_matrix().m[0], 2.0f / 64);
    EXPECT_FLOAT_EQ(ri.projection_matrix().m[5], -2.0f / 64);
    EXPECT_FLOAT_EQ(ri.projection_matrix().m[12], -1.0f);
    EXPECT_FLOAT_EQ(ri.projection_matrix().m[13], 1.0f);
}

// Meshes each moved, scaled or turned their own way land where their transforms put them and share one
// draw; a transform that reaches into depth or perspective is drawn on its own, where the device puts it.
TEST_F(UiRenderInterface, FlatTransformsShareADrawAndOthersLandWhereTheMatrixSays) {
    Rml::Matrix4f perspective = Rml::Matrix4f::Translate(32, 32);
    perspective.m[3] = 0.01f; // w = 1 + (x + y) / 100: the corner (8, 8) lands at 40 / 1.16 = 34.5
    perspective.m[7] = 0.01f;
    Rml::Matrix4f deep = Rml::Matrix4f::Translate(32, 0);
    deep.m[14] = -1.0f;
    struct Case {
        const char* name;
        Rml::Matrix4f transform;
        Rgba colour;
        uint32_t x, y; // a point inside where the 8x8 quad at the origin lands
    };
    const Case cases[] = {
        {"moved", Rml::Matrix4f::Translate(40, 4), {255, 0, 0, 255}, 44, 8},
        {"scaled", Rml::Matrix4f::Translate(4, 40) * Rml::Matrix4f::Scale(2, 1.5f), {0, 255, 0, 255}, 18, 50},
        // A quarter turn: (x, y) -> (-y, x), moved right by 24: the quad covers (16..24, 0..8).
        {"turned",
         Rml::Matrix4f::Translate(24, 0) * Rml::Matrix4f::Rotate(1.5707964f),
         {255, 255, 0, 255},
         20,
         4},
        {"in perspective", perspective, {255, 0, 255, 255}, 33, 33},
        {"deep", deep, {0, 255, 255, 255}, 36, 4},
    };
    RmlRenderInterface_RO64_impl ri(renderInterface, device, direct());
    const Rgba background{0, 0, 0, 255};
    const auto image = draw_frame(ri, background, [&] {
        for (const Case& c : cases) {
            ri.SetTransform(&c.transform);
            Quad(0, 0, 8, 8, {c.colour.r, c.colour.g, c.colour.b, c.colour.a}).draw(ri);
        }
        ri.SetTransform(nullptr);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(at(image, c.x, c.y), c.colour);
    }
    EXPECT_EQ(at(image, 4, 20), background);
    EXPECT_EQ(at(image, 36, 36), background) << "the perspective quad is smaller than 8x8";
    // The three flat ones in one draw, the two others one each, and the layer laid over.
    EXPECT_EQ(ri.frame_draws(), 4u);
}

TEST_F(UiRenderInterface, GeneratedTexturesAreSampledAndStagedAtAlignedPitches) {
    RmlRenderInterface_RO64_impl ri(renderInterface, device, direct());
    Rml::TextureHandle handle = 99;
    EXPECT_TRUE(ri.GenerateTexture(handle, nullptr, {0, 16}));
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(ri.texture_count(), 0u);

    struct Case {
        int width;
        uint32_t pitch;
        uint32_t block_copies;
    };
    for (const Case& c : {Case{100, 512, 8}, Case{64, 256, 1}}) {
        std::vector<uint8_t> pixels(size_t(c.width) * 8 * 4, 0x80);
        ASSERT_TRUE(ri.GenerateTexture(handle, pixels.data(), {c.width, 8}));
        EXPECT_GE(handle, 2u);
        EXPECT_EQ(ri.last_row_pitch(), c.pitch) << c.width;
        EXPECT_EQ(ri.last_block_copies(), c.block_copies) << c.width;
    }
    // The staging buffer only grows, by half again over the largest texture.
    EXPECT_EQ(ri.staging_capacity(), 512u * 8 * 3 / 2);

    // A 2x1 texture, left texel cyan and right texel magenta, stretched over the target.
    const uint8_t texels[8] = {0, 255, 255, 255, 255, 0, 255, 255};
    ASSERT_TRUE(ri.GenerateTexture(handle, texels, {2, 1}));
    const auto image = draw_frame(ri, {0, 0, 0, 255}, [&] {
        Quad(0, 0, 64, 64, {255, 255, 255, 255}).draw(ri, handle);
    });
    EXPECT_EQ(at(image, 4, 30), (Rgba{0, 255, 255, 255}));
    EXPECT_EQ(at(image, 60, 30), (Rgba{255, 0, 255, 255}));
}

TEST_F(UiRenderInterface, ReleasedTexturesOutliveTheFramesThatMayStillSampleThem) {
    RmlRenderInterface_RO64_impl ri(renderInterface, device, direct());
    const uint8_t white[4] = {255, 255, 255, 255};
    Rml::TextureHandle handle = 0;
    ASSERT_TRUE(ri.GenerateTexture(handle, white, {1, 1}));
    const auto image = draw_frame(ri, {0, 0, 0, 255}, [&] {
        Quad(0, 0, 8, 8, {255, 255, 255, 255}).draw(ri, handle);
        Quad(8, 8, 16, 16, {255, 255, 255, 255}).draw(ri, 0);
        ri.ReleaseTexture(handle); // after its mesh was handed over, before the frame is drawn
        ri.ReleaseTexture(0);
        ri.ReleaseTexture(1);
    });
    EXPECT_EQ(at(image, 4, 4), (Rgba{255, 255, 255, 255})) << "the mesh still sampled it";
    EXPECT_FALSE(ri.has_texture(handle));
    EXPECT_TRUE(ri.has_texture(0)) << "the default textures stay";
    EXPECT_EQ(ri.pending_releases(), 1u);
    draw_frame(ri, {0, 0, 0, 255}, [] {});
    EXPECT_EQ(ri.pending_releases(), 1u) << "two frames in flight: freed when its slot comes round again";
    draw_frame(ri, {0, 0, 0, 255}, [] {});
    EXPECT_EQ(ri.pending_releases(), 0u);
}

// The same meshes handed over frame after frame, one of them naming a texture released during the
// frame that drew it last: from the next frame on that mesh is not drawn, and nothing samples the
// released texture after its frames are done.
TEST_F(UiRenderInterface, AMeshRepeatedAfterItsTextureWasReleasedIsNotDrawn) {
    RmlRenderInterface_RO64_impl ri(renderInterface, device, direct());
    const uint8_t white[4] = {255, 255, 255, 255};
    Rml::TextureHandle handle = 0;
    ASSERT_TRUE(ri.GenerateTexture(handle, white, {1, 1}));
    Quad textured(0, 0, 8, 8, {255, 255, 255, 255});
    Quad plain(8, 8, 16, 16, {255, 255, 255, 255});
    auto hand_over = [&](Quad& q, Rml::TextureHandle texture) {
        ri.RenderGeometry(q.vertices.data(), int(q.vertices.size()), q.indices.data(), int(q.indices.size()),
                          texture, {});
    };
    auto frame = [&](bool release) {
        return draw_frame(ri, {0, 0, 0, 255}, [&] {
            hand_over(textured, handle);
            hand_over(plain, 0);
            if (release)
                ri.ReleaseTexture(handle);
        });
    };
    frame(false);
    EXPECT_EQ(at(frame(true), 4, 4), (Rgba{255, 255, 255, 255})) << "released after its mesh was handed over";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto image = frame(false);
        EXPECT_EQ(at(image, 4, 4), (Rgba{0, 0, 0, 255}));
        EXPECT_EQ(at(image, 12, 12), (Rgba{255, 255, 255, 255}));
    }
}

TEST_F(UiRenderInterface, UploadBuffersGrowByHalfAgainAndKeepTheOldOneUntilItsFrameIsDone) {
    RmlRenderInterface_RO64_impl ri(renderInterface, device, direct());
    EXPECT_EQ(ri.vertex_capacity(), 10240u);
    EXPECT_EQ(ri.index_capacity(), 4096u);
    // 1500 vertices = 36000 bytes as drawn (24 each); 1500 indices = 6000 bytes.
    std::vector<Rml::Vertex> vertices(1500, Rml::Vertex{{0, 0}, {255, 255, 255, 255}, {0, 0}});
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i].position = {float(i % 3 == 1 ? 64 : 0), float(i % 3 == 2 ? 64 : 0)};
    std::vector<int> indices(1500);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = int(i);
    const auto image = draw_frame(
        ri, {0, 0, 0, 255}, [&] { ri.RenderGeometry(vertices.data(), 1500, indices.data(), 1500, 0, {}); });
    EXPECT_EQ(ri.vertex_capacity(), 54000u);
    EXPECT_EQ(ri.index_capacity(), 9000u);
    EXPECT_EQ(ri.pending_releases(), 2u);
    EXPECT_EQ(at(image, 4, 4), (Rgba{255, 255, 255, 255}));
    draw_frame(ri, {0, 0, 0, 255}, [] {});
    draw_frame(ri, {0, 0, 0, 255}, [] {});
    EXPECT_EQ(ri.pending_releases(), 0u);
    EXPECT_EQ(ri.vertex_capacity(), 54000u) << "a steady menu keeps its grown buffer";
}

// A menu standing still is drawn into the layer once and then only laid over each new frame; whatever
// changes what its meshes show draws the layer anew.
TEST_F(UiRenderInterface, TheLayerIsKeptOnlyWhileTheMeshesStayTheSame) {
    const uint8_t white[4] = {255, 255, 255, 255};
    struct Case {
        const char* change;
        uint32_t width;
        // What the changed frame draws; the frames before draw `red` at the origin and `green`.
        std::function<void(RmlRenderInterface_RO64_impl&, const Quad& red, const Quad& green,
                           Rml::TextureHandle texture)>
            draw;
        uint32_t x, y;
        Rgba expected;
    };
    auto mesh = [](RmlRenderInterface_RO64_impl& ri, const Quad& q, Rml::TextureHandle texture,
                   Rml::Vector2f at = {}) {
        ri.RenderGeometry(const_cast<Rml::Vertex*>(q.vertices.data()), int(q.vertices.size()),
                          const_cast<int*>(q.indices.data()), int(q.indices.size()), texture, at);
    };
    const Rgba background{0, 0, 255, 255};
    const Case cases[] = {
        {"moved",
         64,
         [&](auto& ri, const Quad& red, const Quad& green, auto texture) {
             mesh(ri, red, texture, {20, 0});
             mesh(ri, green, 0);
         },
         24,
         8,
         {255, 0, 0, 255}},
        {"one mesh fewer", 64,
         [&](auto& ri, const Quad& red, const Quad&, auto texture) { mesh(ri, red, texture); }, 40, 40,
         background},
        {"clipped", 64,
         [&](auto& ri, const Quad& red, const Quad& green, auto texture) {
             ri.EnableScissorRegion(true);
             ri.SetScissorRegion(0, 0, 8, 8);
             mesh(ri, red, texture);
             mesh(ri, green, 0);
             ri.EnableScissorRegion(false);
         },
         12, 12, background},
        {"transformed",
         64,
         [&](auto& ri, const Quad& red, const Quad& green, auto texture) {
             const Rml::Matrix4f shift = Rml::Matrix4f::Translate(0, 20);
             ri.SetTransform(&shift);
             mesh(ri, red, texture);
             ri.SetTransform(nullptr);
             mesh(ri, green, 0);
         },
         8,
         28,
         {255, 0, 0, 255}},
        {"texture made",
         64,
         [&](auto& ri, const Quad& red, const Quad& green, auto) {
             // Blue under a red mesh: black.
             const uint8_t blue[4] = {0, 0, 255, 255};
             Rml::TextureHandle other = 0;
             ASSERT_TRUE(ri.GenerateTexture(other, blue, {1, 1}));
             mesh(ri, red, other);
             mesh(ri, green, 0);
         },
         8,
         8,
         {0, 0, 0, 255}},
        {"resized",
         48,
         [&](auto& ri, const Quad& red, const Quad& green, auto texture) {
             mesh(ri, red, texture);
             mesh(ri, green, 0);
         },
         40,
         40,
         {0, 255, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        RmlRenderInterface_RO64_impl ri(renderInterface, device, direct());
        Rml::TextureHandle texture = 0;
        ASSERT_TRUE(ri.GenerateTexture(texture, white, {1, 1}));
        const Quad red(0, 0, 16, 16, {255, 0, 0, 255});
        const Quad green(32, 32, 48, 48, {0, 255, 0, 255});
        auto still = [&] {
            mesh(ri, red, texture);
            mesh(ri, green, 0);
        };
        draw_frame(ri, {0, 0, 0, 255}, still);
        EXPECT_FALSE(ri.frame_reused_layer());
        // Over a frame of another colour: the kept layer goes over it as drawn.
        const auto kept = draw_frame(ri, background, still);
        EXPECT_TRUE(ri.frame_reused_layer());
        EXPECT_EQ(ri.frame_draws(), 1u);
        EXPECT_EQ(at(kept, 8, 8), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(at(kept, 40, 40), (Rgba{0, 255, 0, 255}));
        EXPECT_EQ(at(kept, 24, 24), background);

        const auto changed = draw_frame(
            ri, background, [&] { c.draw(ri, red, green, texture); }, c.width, c.width);
        EXPECT_FALSE(ri.frame_reused_layer());
        EXPECT_EQ(at(changed, c.x, c.y, c.width), c.expected);
    }
}

// A frame the engine says is the last one again: only the kept layer is laid over the frame, and only
// while it is still the picture of those meshes at that size.
TEST_F(UiRenderInterface, ARepeatedFrameLaysTheKeptLayerOverOrRefuses) {
    RmlRenderInterface_RO64_impl ri(renderInterface, device, direct());
    const Quad red(0, 0, 16, 16, {255, 0, 0, 128});
    // Over a cleared frame of `size`, the repeat alone; its pixels, and whether it laid the layer.
    auto repeat = [&](Rgba background, uint32_t size, bool& laid) {
        return record_over_cleared(background, size, size, rhi::RenderFormat::R8G8B8A8_UNORM,
                                   [&](rhi::RenderCommandList& l, const rhi::RenderFramebuffer* framebuffer) {
                                       laid = ri.repeat_frame(&l, framebuffer, int(size), int(size));
                                   });
    };
    bool laid = true;
    repeat({0, 0, 255, 255}, 64, laid);
    EXPECT_FALSE(laid) << "no layer kept yet";

    const auto drawn = draw_frame(ri, {0, 0, 0, 255}, [&] { red.draw(ri); });
    const auto again = repeat({0, 0, 0, 255}, 64, laid);
    ASSERT_TRUE(laid);
    EXPECT_TRUE(ri.frame_reused_layer());
    EXPECT_EQ(ri.frame_draws(), 1u);
    EXPECT_EQ(compare(again, drawn, 0).over, 0u) << "the same picture as the frame that drew it";
    // Over another frame: the half-transparent red blends over what is there.
    const auto over_blue = repeat({0, 0, 255, 255}, 64, laid);
    EXPECT_NEAR(at(over_blue, 8, 8).r, 128, 2);
    EXPECT_NEAR(at(over_blue, 8, 8).b, 127, 2);
    EXPECT_EQ(at(over_blue, 40, 40), (Rgba{0, 0, 255, 255}));

    repeat({0, 0, 255, 255}, 48, laid);
    EXPECT_FALSE(laid) << "another size";
    Rml::TextureHandle texture = 0;
    const uint8_t white[4] = {255, 255, 255, 255};
    ASSERT_TRUE(ri.GenerateTexture(texture, white, {1, 1}));
    repeat({0, 0, 255, 255}, 64, laid);
    EXPECT_FALSE(laid) << "a texture made since";
    draw_frame(ri, {0, 0, 0, 255}, [&] { red.draw(ri); });
    red.draw(ri); // outside a frame: the layer no longer shows the last meshes handed over
    repeat({0, 0, 255, 255}, 64, laid);
    EXPECT_FALSE(laid) << "meshes handed over outside a frame";

    // After a resize the layer is laid over at the new size, as the frame that drew it there shows it.
    const auto drawn_smaller = draw_frame(
        ri, {0, 0, 0, 255}, [&] { red.draw(ri); }, 48, 48);
    const auto again_smaller = repeat({0, 0, 0, 255}, 48, laid);
    ASSERT_TRUE(laid);
    EXPECT_EQ(compare(again_smaller, drawn_smaller, 0).over, 0u);
    EXPECT_EQ(at(again_smaller, 20, 20, 48), (Rgba{0, 0, 0, 255})) << "not stretched to the old size";
}

// Menus on the move skip the layer from their second moving frame on; they show as the layer would
// show them, and the first frame standing still draws the layer again for the frames after it. A frame
// whose draws are those its frame slot last drew the same way (only the vertices moved) replays them.
TEST_F(UiRenderInterface, MovingMenusGoStraightOverTheImageUntilTheyStandStill) {
    RmlRenderInterface_RO64_impl ri(renderInterface, device, direct());
    const Rgba background{0, 0, 255, 255};
    const Quad under(0, 0, 40, 40, {255, 0, 0, 160});
    const Quad over(8, 8, 24, 24, {0, 255, 0, 96});
    // The same meshes every frame (as the engine's cached geometry), moved by their translation.
    auto mesh = [](RmlRenderInterface_RO64_impl& r, const Quad& q, float x) {
        r.RenderGeometry(const_cast<Rml::Vertex*>(q.vertices.data()), int(q.vertices.size()),
                         const_cast<int*>(q.indices.data()), int(q.indices.size()), 0, {x, 0});
    };
    auto frame_at = [&](RmlRenderInterface_RO64_impl& r, float x) {
        return draw_frame(r, background, [&] {
            mesh(r, under, x);
            mesh(r, over, x);
        });
    };
    // The same meshes drawn by a render interface of their own, through its layer.
    auto layered = [&](float x) {
        RmlRenderInterface_RO64_impl fresh(renderInterface, device, direct());
        return frame_at(fresh, x);
    };
    struct Step {
        float x;
        bool reused;
        uint32_t draws; // laying the layer over is one
        bool replayed;
    };
    // Frames take the two frame slots in turn, the first the first slot.
    const Step steps[] = {
        {0, false, 2, false}, // the first frame draws the layer
        {4, false, 1, false}, // moved after a frame drawn anew: straight over the image
        {8, false, 1, false}, // and again
        {8, false, 2, false}, // standing still: the layer is drawn
        {8, true, 1, false},  // and laid over
        {12, false, 2, true}, // moved after a frame that laid the layer over: the layer again, as the
                              // slot drew it three frames before
        {16, false, 1, true}, // straight over the image, as the slot did four frames before
        {20, false, 1, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto image = frame_at(ri, s.x);
        EXPECT_EQ(ri.frame_reused_layer(), s.reused);
        EXPECT_EQ(ri.frame_draws(), s.draws);
        EXPECT_EQ(ri.frame_replayed_bundle(), s.replayed);
        const Diff d = compare(image, layered(s.x), 1);
        EXPECT_EQ(d.over, 0u) << "channels apart by up to " << d.max;
    }
}

// Menus whose parts move by their transforms hand over the same meshes frame after frame: each frame
// shows what a render interface of its own draws from those meshes, whether the frame slot's buffers
// are written anew (other meshes, a transform that stopped being flat, buffers that grew) or only
// their vertices. A frame slot whose batches are those it drew before replays its bundle.
TEST_F(UiRenderInterface, MeshesMovedByTheirTransformsShowWhereTheTransformsPutThem) {
    const Rgba background{0, 0, 64, 255};
    const Quad under(0, 0, 40, 40, {255, 0, 0, 160});
    const Quad sprite(0, 0, 12, 12, {255, 255, 255, 255});
    const Quad over(30, 30, 50, 50, {0, 255, 0, 96});
    // The same quad 150 times over: more vertices than the upload buffers first hold.
    Quad many(44, 4, 60, 20, {255, 255, 0, 255});
    {
        const Quad one = many;
        for (int i = 1; i < 150; ++i) {
            many.vertices.insert(many.vertices.end(), one.vertices.begin(), one.vertices.end());
            for (int index : one.indices)
                many.indices.push_back(index + 4 * i);
        }
    }
    const uint8_t pixel[4] = {0, 200, 255, 255};
    auto mesh = [](RmlRenderInterface_RO64_impl& r, const Quad& q, Rml::TextureHandle texture) {
        r.RenderGeometry(const_cast<Rml::Vertex*>(q.vertices.data()), int(q.vertices.size()),
                         const_cast<int*>(q.indices.data()), int(q.indices.size()), texture, {});
    };
    auto frame = [&](RmlRenderInterface_RO64_impl& r, Rml::TextureHandle texture, const Rml::Matrix4f& t,
                     bool with_many) {
        return draw_frame(r, background, [&] {
            mesh(r, under, 0);
            r.SetTransform(&t);
            mesh(r, sprite, texture);
            r.SetTransform(nullptr);
            mesh(r, over, 0);
            if (with_many)
                mesh(r, many, 0);
        });
    };
    Rml::Matrix4f deep = Rml::Matrix4f::Translate(20, 20);
    deep.m[14] = -1.0f;
    struct Step {
        Rml::Matrix4f transform;
        bool with_many;
        bool replayed;
    };
    const Step steps[] = {
        {Rml::Matrix4f::Translate(4, 4), false, false},  // drawn into the layer
        {Rml::Matrix4f::Translate(8, 4), false, false},  // straight over the image, in the other slot
        {Rml::Matrix4f::Translate(12, 4), false, false}, // over the image: the first slot's first time so
        {Rml::Matrix4f::Translate(16, 6), false, true},
        {Rml::Matrix4f::Translate(20, 6) * Rml::Matrix4f::Rotate(0.5f), false, true}, // turned: still flat
        {deep, false, false},                            // not flat: a draw of its own
        {Rml::Matrix4f::Translate(24, 8), false, true},  // that slot last drew it flat
        {Rml::Matrix4f::Translate(28, 8), false, false}, // and this one not
        {Rml::Matrix4f::Translate(30, 8), false, true},
        {Rml::Matrix4f::Translate(30, 10), true, false}, // another mesh: the buffers grow
        {Rml::Matrix4f::Translate(30, 12), true, false}, // and grow in the other slot
        {Rml::Matrix4f::Translate(30, 14), true, false}, // batches no longer split by the growing
        {Rml::Matrix4f::Translate(30, 16), true, false},
        {Rml::Matrix4f::Translate(30, 18), true, true},
        {Rml::Matrix4f::Translate(30, 20), true, true},
    };
    RmlRenderInterface_RO64_impl ri(renderInterface, device, direct());
    Rml::TextureHandle texture = 0;
    ASSERT_TRUE(ri.GenerateTexture(texture, pixel, {1, 1}));
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto image = frame(ri, texture, s.transform, s.with_many);
        EXPECT_EQ(ri.frame_replayed_bundle(), s.replayed);
        RmlRenderInterface_RO64_impl fresh(renderInterface, device, direct());
        Rml::TextureHandle fresh_texture = 0;
        ASSERT_TRUE(fresh.GenerateTexture(fresh_texture, pixel, {1, 1}));
        const Diff d = compare(image, frame(fresh, fresh_texture, s.transform, s.with_many), 1);
        EXPECT_EQ(d.over, 0u) << "channels apart by up to " << d.max;
    }
}

TEST_F(UiRenderInterface, MultisampledCompositeMatchesTheDirectPicture) {
    // Semi-transparent meshes over an opaque frame: the composite must blend the resolved menus as
    // premultiplied colour, or the translucent parts come out darker than drawn directly.
    auto scene = [](RmlRenderInterface_RO64_impl& ri) {
        Quad(4, 4, 40, 40, {255, 255, 255, 128}).draw(ri);
        Quad(20, 20, 60, 60, {255, 0, 0, 191}).draw(ri);
        Quad(8, 44, 30, 60, {0, 255, 0, 255}).draw(ri);
        // A thin diagonal sliver, so edges are actually multisampled.
        static Rml::Vertex tri[3] = {{{0, 64}, {255, 255, 0, 255}, {}},
                                     {{64, 0}, {255, 255, 0, 255}, {}},
                                     {{64, 4}, {255, 255, 0, 255}, {}}};
        static int idx[3] = {0, 1, 2};
        ri.RenderGeometry(tri, 3, idx, 3, 0, {});
    };
    RmlRenderInterface_RO64_impl one(renderInterface, device, direct());
    const auto direct_image = draw_frame(one, {0, 0, 96, 255}, [&] { scene(one); });
    recompui::RmlRenderInterfaceDesc four = direct();
    four.sample_count = 4;
    RmlRenderInterface_RO64_impl ms(renderInterface, device, four);
    ASSERT_EQ(ms.sample_count(), 4u);
    const auto composite = draw_frame(ms, {0, 0, 96, 255}, [&] { scene(ms); });
    EXPECT_NEAR(at(composite, 10, 10).r, at(direct_image, 10, 10).r, 2);
    EXPECT_NEAR(at(composite, 10, 10).b, at(direct_image, 10, 10).b, 2);
    EXPECT_NEAR(at(composite, 30, 30).r, at(direct_image, 30, 30).r, 2);
    EXPECT_NEAR(at(composite, 30, 30).g, at(direct_image, 30, 30).g, 2);
    EXPECT_EQ(at(composite, 50, 50).a, 255);
    // Interiors agree within 2 levels; only edge pixels may differ (coverage against a hard edge).
    const Diff diff = compare(composite, direct_image, 2);
    EXPECT_LT(diff.over, 64u * 64 * 4 / 10) << "max " << diff.max;
    EXPECT_LT(diff.mean, 2.0);
    // A second frame at a new size recreates the targets without complaint.
    draw_frame(
        ms, {0, 0, 0, 255}, [&] { scene(ms); }, 48, 32);
}

TEST_F(UiRenderInterface, DefaultTargetFormatIsTheSwapChainsBgra) {
    RmlRenderInterface_RO64_impl ri(renderInterface, device);
    EXPECT_EQ(ri.sample_count(), 1u)
        << "lavapipe offers no 8 samples: the menus draw straight into the frame";
    const auto image = draw_frame(
        ri, {0, 0, 0, 255},
        [&] {
            Quad(0, 0, 64, 64, {255, 128, 0, 255}).draw(ri);
        },
        64, 64, rhi::RenderFormat::B8G8R8A8_UNORM);
    EXPECT_EQ(at(image, 30, 30), (Rgba{255, 128, 0, 255}));
}

TEST_F(UiRenderInterface, ImagesByNameLoadFromTheRegistryFirstRegisteredWins) {
    RmlRenderInterface_RO64_impl ri(renderInterface, device, direct());
    Rml::TextureHandle handle = 0;
    Rml::Vector2i size;
    // Nothing registered and no such file: the transparent stand-in.
    EXPECT_TRUE(ri.LoadTexture(handle, size, "nothing-here"));
    EXPECT_EQ(handle, 1u);
    EXPECT_EQ(size, (Rml::Vector2i{1, 1}));

    const std::vector<uint8_t> red(3 * 2 * 4, 0), blue(3 * 2 * 4, 0);
    std::vector<uint8_t> first(24), second(24);
    for (size_t i = 0; i < 24; i += 4) {
        first[i] = 255, first[i + 3] = 255;
        second[i + 2] = 255, second[i + 3] = 255;
    }
    ri.queue_rgba32_image("pic", first.data(), first.size(), 3, 2);
    ri.queue_rgba32_image("pic", second.data(), second.size(), 3, 2);
    ri.queue_rgba32_image("short", first.data(), 23, 3, 2);
    ri.queue_rgba32_image("wrapping", first.data(), 24, 0x80000000u, 0x80000000u);
    ri.queue_encoded_image("garbage", "not an image", 12);
    ASSERT_TRUE(ri.LoadTexture(handle, size, "pic"));
    EXPECT_EQ(size, (Rml::Vector2i{3, 2}));
    const Rml::TextureHandle first_handle = handle;
    const auto image = draw_frame(ri, {0, 0, 0, 255}, [&] {
        Quad(0, 0, 64, 64, {255, 255, 255, 255}).draw(ri, handle);
    });
    EXPECT_EQ(at(image, 32, 32), (Rgba{255, 0, 0, 255})) << "the first image under a name stays";
    ri.ReleaseTexture(handle);
    ASSERT_TRUE(ri.LoadTexture(handle, size, "pic"));
    EXPECT_NE(handle, first_handle) << "every load makes a new handle";

    Rml::TextureHandle untouched = 77;
    for (const char* refused : {"short", "wrapping", "garbage"}) {
        EXPECT_FALSE(ri.LoadTexture(untouched, size, refused)) << refused;
        EXPECT_EQ(untouched, 77u);
    }
}

TEST_F(UiRenderInterface, EncodedPngsAndDdsFilesDecodeAsImageMagickReadsThem) {
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string dir = ::testing::TempDir();
    const std::string png = dir + "ui-rhi-alpha.png", dds = dir + "ui-rhi-plain.dds";
    // A 4x4 gradient with alpha, and the same as an uncompressed DDS.
    const std::string make = "convert -size 4x4 gradient:'rgba(255,0,0,0.25)-rgba(0,0,255,1.0)' ";
    ASSERT_EQ(std::system((make + png).c_str()), 0);
    ASSERT_EQ(std::system((make + "-define dds:compression=none " + dds).c_str()), 0);
    for (const std::string& file : {png, dds}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> expected = run_for_bytes("convert " + file + " -depth 8 rgba:-");
        ASSERT_EQ(expected.size(), 64u);
        RmlRenderInterface_RO64_impl ri(renderInterface, device, direct());
        ri.queue_encoded_image("img", read_file(file).data(), read_file(file).size());
        Rml::TextureHandle handle = 0;
        Rml::Vector2i size;
        ASSERT_TRUE(ri.LoadTexture(handle, size, "img"));
        EXPECT_EQ(size, (Rml::Vector2i{4, 4}));
        // One texel per 16x16 block; sample block centres over a black frame with blending off the
        // table: compare the blended result against ImageMagick's pixels blended the same way.
        const auto image = draw_frame(ri, {0, 0, 0, 255}, [&] {
            Quad(0, 0, 64, 64, {255, 255, 255, 255}).draw(ri, handle);
        });
        for (int ty = 0; ty < 4; ++ty)
            for (int tx = 0; tx < 4; ++tx) {
                const uint8_t* e = &expected[size_t(ty * 4 + tx) * 4];
                const Rgba got = at(image, uint32_t(tx * 16 + 8), uint32_t(ty * 16 + 8));
                EXPECT_NEAR(got.r, e[0] * e[3] / 255, 6) << tx << "," << ty;
                EXPECT_NEAR(got.b, e[2] * e[3] / 255, 6) << tx << "," << ty;
            }
    }
}

} // namespace
} // namespace ui_rhi_test
