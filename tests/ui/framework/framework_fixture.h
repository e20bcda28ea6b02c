// Shared set-up for the menu framework's tests: the engine started through the framework with the
// test font and a CPU rasteriser, SDL on its dummy video driver, and helpers to build inside a context.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/program_named.h"
#include "tree_paths.h"
#include "ui/core/document.h"
#include "ui/core/event_pump.h"
#include "ui/core/program.h"
#include "ui/core/services.h"
#include "ui/core/ui_callbacks.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"
#include "ui/engine/headless_render_interface.h"
#include "ui/engine/rml.h"

namespace framework_test {

inline const char* kTestFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class HeadlessFrameRenderer : public recompui::UiFrameRenderer {
public:
    HeadlessFrameRenderer(int w, int h) : raster(w, h) {}
    Rml::RenderInterface* rml() override { return &raster; }
    void begin_frame(int, int) override {
        ++frames;
        raster.Clear({0, 0, 0, 0});
    }
    void end_frame() override {}
    Rml::HeadlessRenderInterface raster;
    int frames = 0;
};

class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        recompui::set_asset_root(VELTO_SOURCE_DIR);
        recompui::register_primary_font(kTestFont, "DejaVu Sans");
        recompui::set_menu_services({});
        recompui::discard_queued_events();
        recompui::discard_ui_callbacks();
        auto renderer = std::make_unique<HeadlessFrameRenderer>(width, height);
        frame = renderer.get();
        recompui::UiStartDesc desc;
        desc.renderer = std::move(renderer);
        desc.width = width;
        desc.height = height;
        desc.system_interface = std::make_unique<Rml::SystemInterface>();
        recompui::start_ui(std::move(desc));
    }
    void TearDown() override {
        recompui::try_close_current_context();
        recompui::end_ui();
        recompui::set_ui_clock(nullptr);
        recompui::set_render_predicate(nullptr);
        recompui::discard_ui_callbacks();
    }
    // Runs one pump pass at the test's size.
    void frame_pass() { recompui::pump_ui_frame(width, height); }

    int width = 800;
    int height = 600;
    HeadlessFrameRenderer* frame = nullptr;
};

// The fixture above with one new context open on the test's thread.
class OpenContextTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        ctx = recompui::create_context();
        ctx.open();
        root = ctx.get_root_element();
    }
    void TearDown() override {
        recompui::try_close_current_context();
        FrameworkTest::TearDown();
    }

    recompui::ContextId ctx;
    recompui::Document* root = nullptr;
};

// An element that records every UI event its class handler receives.
class Recorder : public recompui::Element {
public:
    Recorder(recompui::ResourceId id, recompui::Element* parent, uint32_t mask = 0xFFFFFFFE,
             const char* tag = "div")
        : Element(id, parent, mask, tag, false) {}
    void process_event(const recompui::Event& e) override { events.push_back(e); }
    std::vector<recompui::Event> events;
    int count(recompui::EventType t) const {
        int n = 0;
        for (auto& e : events)
            n += e.type == t;
        return n;
    }
};

} // namespace framework_test
