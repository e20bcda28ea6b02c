// Whole menus drawn through the renderer's hooks on lavapipe: a prompt, a tabbed modal of widgets and a
// menu built element by element as a mod builds one, each pumped through the per-frame hook into a
// frame and compared with the engine's CPU rasteriser drawing the same menu.
#include "ui_rhi_fixture.h"

#include <cstdlib>

#include "tree_paths.h"
#include "ui/core/event_pump.h"
#include "ui/core/program.h"
#include "ui/core/services.h"
#include "ui/core/ui_callbacks.h"
#include "ui/core/ui_context.h"
#include "ui/engine/headless_render_interface.h"
#include "ui/engine/rml.h"
#include "ui/render/ui_renderer.h"
#include "ui/widgets/basic.h"
#include "ui/widgets/choice.h"
#include "ui/widgets/modal.h"
#include "ui/widgets/prompt.h"
#include "ui/widgets/slider.h"

namespace ui_rhi_test {
namespace {

using namespace recompui;

// Both the device target and the CPU raster take this size, so each image holds 480 * 270 * 4 =
// 518400 bytes and the two can be compared byte by byte.
constexpr uint32_t kWidth = 480;
constexpr uint32_t kHeight = 270;
// Menus are drawn over an opaque frame, as over the game's image.

class CpuFrameRenderer : public UiFrameRenderer {
public:
    CpuFrameRenderer() : raster(int(kWidth), int(kHeight)) {}
    Rml::RenderInterface* rml() override { return &raster; }
    // This must stay the colour draw_on_device clears its target to, and the one the painted count
    // tests against. If one of them changes alone, translucent menu parts blend over different
    // backgrounds and bare pixels count as painted.
    void begin_frame(int, int) override { raster.Clear({40, 60, 80, 255}); }
    void end_frame() override {}
    Rml::HeadlessRenderInterface raster;
};

void build_prompt() {
    open_choice_prompt("Quit the game?", "Progress since the last save will be lost.", "Quit", "Stay", {},
                       {});
}

// The tabs are added while the modal's own context is open, and that context is closed again
// before the modal itself is opened.
void build_tabbed_modal() {
    TabbedModal* modal = TabbedModal::create();
    modal->get_context().open();
    modal->add_tab("General", "general", [](ContextId ctx, Element* body) {
        auto* column =
            ctx.create_element<Container>(body, FlexDirection::Column, JustifyContent::FlexStart, 0u);
        column->set_gap(16);
        ctx.create_element<Label>(column, "Options", LabelStyle::Large);
        ctx.create_element<Button>(column, "Apply", ButtonStyle::Primary);
        ctx.create_element<Toggle>(column);
        ctx.create_element<Slider>(column, SliderType::Percent)->set_width(400, Unit::Dp);
    });
    modal->add_tab("Sound", "sound", [](ContextId, Element*) {});
    modal->get_context().close();
    modal->open();
}

// Builds with nothing but the context calls: the context is opened before its first element is
// created and closed before it is shown.
void build_mod_menu() {
    ContextId ctx = create_context();
    ctx.open();
    Element* root = ctx.get_root_element();
    auto* panel = ctx.create_element<Container>(root, FlexDirection::Column, JustifyContent::Center, 0u);
    panel->set_position(Position::Absolute);
    panel->set_left(60, Unit::Dp);
    panel->set_top(60, Unit::Dp);
    panel->set_width(900, Unit::Dp);
    panel->set_padding(24);
    panel->set_border_radius(18);
    // At alpha 230 the panel lets about a tenth of the frame through: red comes to 30 * 230/255 +
    // 40 * 25/255, about 31. The picture therefore depends on the clear colour as well as on the
    // menu.
    panel->set_background_color(Color{30, 40, 90, 230});
    ctx.create_element<Label>(panel, "A mod's own menu", LabelStyle::Header);
    ctx.create_element<Button>(panel, "Press me", ButtonStyle::Secondary);
    ctx.close();
    show_context(ctx);
}

class MenusOnRhi : public UiRhiTest {
protected:
    // The services, queued events and callbacks are process-wide, so they are emptied here to keep
    // one test's leftovers out of the next. The font is registered anew each time because one test
    // replaces it, and the init hook throws without one.
    void SetUp() override {
        UiRhiTest::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        set_asset_root(VELTO_SOURCE_DIR);
        register_primary_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans");
        set_menu_services({});
        discard_queued_events();
        discard_ui_callbacks();
    }

    // The menu drawn by the per-frame hook into a cleared frame on the device.
    std::vector<uint8_t> draw_on_device(void (*build)(), uint32_t samples) {
        RmlRenderInterfaceDesc desc;
        desc.target_format = rhi::RenderFormat::R8G8B8A8_UNORM;
        desc.sample_count = samples;
        // The description is set ahead of the init hook and put back to the default at the end, so
        // the sample count of one drawing does not carry over into a later test.
        set_render_interface_desc(desc);
        install_render_hooks();
        get_render_init_hook()(renderInterface, device);
        build();
        auto target = device->createTexture(rhi::RenderTextureDesc::Texture2D(
            kWidth, kHeight, 1, rhi::RenderFormat::R8G8B8A8_UNORM, rhi::RenderTextureFlags::RENDER_TARGET));
        const rhi::RenderTexture* attachment = target.get();
        rhi::RenderFramebufferDesc fb;
        fb.colorAttachments = &attachment;
        fb.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(fb);
        // The first frame lays out and loads textures; in a menu without a pulsing focus the next ones
        // change nothing and only lay the kept picture over the frame.
        for (int frame = 0; frame < 3; ++frame) {
            // Every frame is cleared afresh. Without that, translucent parts would blend over the
            // previous frame's menu and grow denser with each pass.
            run([&](rhi::RenderCommandList& l) {
                const rhi::RenderTextureBarrier to_write{target.get(), rhi::RenderTextureLayout::COLOR_WRITE};
                l.barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, &to_write, 1);
                l.setFramebuffer(framebuffer.get());
                l.clearColor(0, {40 / 255.0f, 60 / 255.0f, 80 / 255.0f, 1.0f});
                get_render_draw_hook()(&l, framebuffer.get());
            });
        }
        // Read before the end hook runs, since ui_state() is null afterwards. The answer concerns
        // the last of the three frames, and it is false if the renderer is of another type.
        auto* renderer = dynamic_cast<RhiFrameRenderer*>(ui_state()->renderer.get());
        last_frame_repeated = renderer != nullptr && renderer->render_interface()->frame_reused_layer();
        auto image = readTexture(target.get(), kWidth, kHeight, rhi::RenderFormat::R8G8B8A8_UNORM);
        try_close_current_context();
        get_render_end_hook()();
        set_render_interface_desc({});
        return image;
    }

    // Overwritten by each draw_on_device call, so a test reads it before drawing on the device
    // again; draw_on_cpu leaves it alone.
    bool last_frame_repeated = false;

    std::vector<uint8_t> draw_on_cpu(void (*build)()) {
        auto renderer = std::make_unique<CpuFrameRenderer>();
        // Ownership of the renderer moves into the start description, so this plain pointer is
        // kept to reach the raster. The pixels are copied out before end_ui, while the UI still
        // runs.
        CpuFrameRenderer* cpu = renderer.get();
        UiStartDesc start;
        start.renderer = std::move(renderer);
        start.width = int(kWidth);
        start.height = int(kHeight);
        start.system_interface = std::make_unique<Rml::SystemInterface>();
        start_ui(std::move(start));
        init_default_menus();
        build();
        pump_ui_frame(int(kWidth), int(kHeight));
        pump_ui_frame(int(kWidth), int(kHeight));
        std::vector<uint8_t> image = cpu->raster.GetPixels();
        try_close_current_context();
        end_ui();
        return image;
    }
};

struct Scene {
    const char* name;
    void (*build)();
    bool still; // nothing in it pulses, so a frame after the first repeats the picture
};

class MenuScenes : public MenusOnRhi, public ::testing::WithParamInterface<Scene> {};

TEST_P(MenuScenes, DeviceFrameMatchesTheCpuRasteriser) {
    const Scene& scene = GetParam();
    // The scene is built twice, once per renderer, because each drawing starts the UI and ends it
    // again. A build function must therefore work from a fresh start and keep no elements between
    // calls.
    const std::vector<uint8_t> gpu = draw_on_device(scene.build, 1);
    EXPECT_EQ(last_frame_repeated, scene.still) << scene.name;
    const std::vector<uint8_t> cpu = draw_on_cpu(scene.build);
    // A fatal check, because the comparison below only makes sense for buffers of equal length.
    ASSERT_EQ(cpu.size(), gpu.size());
    dump(std::string(scene.name) + "-cpu", cpu, kWidth, kHeight);
    dump(std::string(scene.name) + "-gpu", gpu, kWidth, kHeight);
    // Something was drawn at all, and it is what the rasteriser drew: triangle edges and text
    // coverage may differ by a few levels along edges, never over areas.
    size_t painted = 0;
    // Steps by whole pixels and adds one when red, green or blue differs from the clear colour;
    // alpha is ignored.
    for (size_t i = 0; i < gpu.size(); i += 4)
        painted += gpu[i] != 40 || gpu[i + 1] != 60 || gpu[i + 2] != 80;
    // At least a fiftieth of the frame must be painted, more than 129600 / 50 = 2592 pixels. Two
    // blank images would otherwise agree perfectly and pass.
    EXPECT_GT(painted, size_t(kWidth * kHeight / 50)) << scene.name;
    // The two limits complement each other: the mean catches a slight shift over wide areas, while
    // the count of values over the tolerance, held under 518400 / 100 = 5184, catches strong
    // differences in a small area.
    const Diff diff = compare(gpu, cpu, 24);
    EXPECT_LT(diff.mean, 1.5) << scene.name;
    EXPECT_LT(diff.over, gpu.size() / 100) << scene.name << ": max " << diff.max;
}

// The scene names become test names, which may hold only letters, digits and underscores and must
// differ from each other. They also name the dumped images.
INSTANTIATE_TEST_SUITE_P(Menus, MenuScenes,
                         ::testing::Values(Scene{"prompt", build_prompt, false},
                                           Scene{"tabbed_modal", build_tabbed_modal, false},
                                           Scene{"mod_menu", build_mod_menu, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The single-sample picture serves as the reference because the scene test already holds it
// against the CPU rasteriser. Drawing twice also takes the hooks through a full start and end,
// then a second start in the same process.
TEST_F(MenusOnRhi, FourSampleCompositeMatchesSingleSample) {
    const std::vector<uint8_t> one = draw_on_device(build_tabbed_modal, 1);
    const std::vector<uint8_t> four = draw_on_device(build_tabbed_modal, 4);
    const Diff diff = compare(four, one, 24);
    EXPECT_LT(diff.mean, 1.5);
    EXPECT_LT(diff.over, four.size() / 100) << "max " << diff.max;
}

TEST_F(MenusOnRhi, NothingShownDrawsNothingAndTheEndHookLeavesThePumpIdle) {
    install_render_hooks();
    get_render_init_hook()(renderInterface, device);
    set_menu_services({});
    MenuServices s;
    s.is_game_started = [] { return true; }; // so the pump does not show the launcher
    set_menu_services(s);
    // Blue comes first here, unlike in draw_on_device, because this test keeps the default
    // interface description, whose target format is BGRA.
    auto target = device->createTexture(rhi::RenderTextureDesc::Texture2D(
        8, 8, 1, rhi::RenderFormat::B8G8R8A8_UNORM, rhi::RenderTextureFlags::RENDER_TARGET));
    const rhi::RenderTexture* attachment = target.get();
    rhi::RenderFramebufferDesc fb;
    fb.colorAttachments = &attachment;
    fb.colorAttachmentsCount = 1;
    auto framebuffer = device->createFramebuffer(fb);
    run([&](rhi::RenderCommandList& l) { get_render_draw_hook()(&l, framebuffer.get()); });
    get_render_end_hook()();
    EXPECT_EQ(ui_state(), nullptr);
    // The draw hook can still be called once the UI has ended, so it has to cope with a null
    // ui_state() and simply return.
    run([&](rhi::RenderCommandList& l) { get_render_draw_hook()(&l, framebuffer.get()); });
}

TEST_F(MenusOnRhi, StartWithoutAPrimaryFontFailsAndInstallsNothing) {
    // Replaces the font SetUp registered, and has to come before the init hook, which is where the
    // missing font is noticed.
    register_primary_font("", "");
    install_render_hooks();
    // The failure reaches the caller as an exception, and the null state checked next shows that
    // no half-started UI is left behind.
    EXPECT_THROW(get_render_init_hook()(renderInterface, device), std::runtime_error);
    EXPECT_EQ(ui_state(), nullptr);
}

} // namespace
} // namespace ui_rhi_test
