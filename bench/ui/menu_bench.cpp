// Frame costs of the menu framework drawn through the rhi on lavapipe (CPU time of recording), each
// against the engine alone on the same tree in the same run (the engine's Update and Render with a render
// interface that takes no geometry, as a null one would). What is timed is the menus' part of a frame:
// the per-frame hook, called with a command list the frame has begun and its framebuffer bound; the
// frame's own begin, end and submission are not.
//   - a shown modal of about 500 elements: one pump pass (queued updates, update, render recorded into
//     the command list) against the engine's unchanged frame of that tree; allocations per pass after
//     warm-up are reported as allocs_per_frame. The same with one row's colour changing every frame
//     shows what a frame costs that must draw the menus anew;
//   - the unchanged frame with the modal's column scrolled halfway down, against it unscrolled;
//   - opening a 40-row settings-like modal (building it and its first pass) against a full relayout
//     and render of the finished tree.
//
// The program first prints the two targets, each side measured the same way in alternating rounds:
// every timed pass of either side follows a device frame (recorded, submitted and waited for), as a
// menu frame does in the renderer, so both start with the caches the device's work left. For the
// unchanged frame that is the same work on both sides: a frame laying the kept menus over the image. The
// figure is the median over rounds of the ratio of the rounds' medians. Reading the thread's CPU clock costs
// about a microsecond on some machines, as much as the engine's frame itself: that cost, measured the
// same way, is taken off both sides before they are compared. The Google Benchmark cases that follow
// break the figures down. --targets-only stops after the targets; --target=frame, =scrolled or =open
// measures that one target alone and stops; --no-targets skips them.
// Run: build-release/bench/ui/bench_ui_menus (Release build; under xvfb-run -a where no display exists).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "allocation_counter.h"
#include "best_of_rounds.h"

#include "offscreen_target.h"
#include "tree_paths.h"
#include "ui/core/document.h"
#include "ui/core/program.h"
#include "ui/core/services.h"
#include "ui/core/ui_context.h"
#include "ui/engine/rml.h"
#include "ui/render/ui_renderer.h"
#include "ui/widgets/basic.h"
#include "ui/widgets/choice.h"
#include "ui/widgets/slider.h"

namespace {

using namespace recompui;

// The calling thread's CPU time in seconds: the machine is shared, and wall time would count the
// moments the thread was not running.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;

struct Device : bench::OffscreenTarget {
    ContextId modal = ContextId::null();
    ContextId settings = ContextId::null();
    int elements = 0;

    Device() : OffscreenTarget(kWidth, kHeight) {
        set_asset_root(VELTO_SOURCE_DIR); // the menus' icons and style file
        register_primary_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans");
        MenuServices services;
        services.is_game_started = [] { return true; };
        set_menu_services(services);
        RmlRenderInterfaceDesc desc;
        desc.target_format = rhi::RenderFormat::R8G8B8A8_UNORM;
        desc.sample_count = 1;
        set_render_interface_desc(desc);
        install_render_hooks();
        get_render_init_hook()(api.get(), device.get());

        // About 500 elements: a scrolling column of 100 rows, each a row container with a marker, a
        // label and a value.
        modal = create_context();
        modal.open();
        column = modal.create_element<Container>(modal.get_root_element(), FlexDirection::Column,
                                                 JustifyContent::FlexStart, 0u);
        column->set_width(900);
        column->set_height(680);
        column->set_overflow_y(Overflow::Auto);
        column->set_background_color(Color{20, 24, 40, 240});
        for (int i = 0; i < 100; ++i) {
            auto* row =
                modal.create_element<Container>(column, FlexDirection::Row, JustifyContent::SpaceBetween, 0u);
            if (i == 0)
                first_row = row;
            row->set_height(40);
            row->set_padding(6);
            row->set_border_radius(6);
            row->set_background_color(Color{40, 44, 70, 255});
            auto* dot = modal.create_element<Element>(row, 0u, "div", false);
            dot->set_width(12);
            dot->set_height(12);
            dot->set_border_radius(6);
            dot->set_background_color(Color{60, 200, 90, 255});
            modal.create_element<Label>(row, "Option " + std::to_string(i), LabelStyle::Normal);
            modal.create_element<Label>(row, std::to_string(i * 7), LabelStyle::Small);
        }
        modal.close();
        elements = 1 + 1 + 100 * 4;
        settings = create_context();
        show_context(modal);
        frame();
        frame();
    }

    // One presented frame: the frame begins, the menus' hook records into it, the frame ends; the list
    // runs and is waited for. Answers the seconds the hook took.
    double record() {
        begin();
        // The frame's own drawing (the game's image) has the framebuffer's render pass open.
        list->clearColor(0, rhi::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
        const double start = thread_seconds();
        get_render_draw_hook()(list.get(), framebuffer.get());
        const double end = thread_seconds();
        OffscreenTarget::end();
        return end - start;
    }
    void frame() {
        record();
        submit();
    }
    // A frame of the device alone (the menus' hook not called).
    void device_frame() {
        begin();
        list->clearColor(0, rhi::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
        OffscreenTarget::end();
        submit();
    }
    // The device work that precedes a standing menu's pass: the previous frame laid the kept picture
    // over the image. lavapipe runs that on the CPU's cores, and what its threads leave in the caches
    // slows whatever runs next several times over, so a pass compared with the menus' must follow the
    // same work. The engine's pass outside a frame drops the kept picture; the first frame draws it
    // again, the second lays it over as a standing menu's frame does.
    void standing_menu_device_frame() {
        frame();
        frame();
    }
    uint32_t draws() {
        auto* renderer = dynamic_cast<RhiFrameRenderer*>(ui_state()->renderer.get());
        return renderer ? renderer->render_interface()->frame_draws() : 0;
    }
    uint32_t meshes() {
        auto* renderer = dynamic_cast<RhiFrameRenderer*>(ui_state()->renderer.get());
        return renderer ? renderer->render_interface()->frame_meshes() : 0;
    }
    // Scrolls the 100-row column, as the wheel or the focus does, and lets two frames draw and keep it.
    void scroll_column_to(float top) {
        modal.open();
        column->get_base()->SetScrollTop(top);
        modal.close();
        frame();
        frame();
    }
    Element* first_row = nullptr;
    Container* column = nullptr;
};

Device& scene() {
    static Device* d = new Device(); // lives to the end: the engine and device go with the process
    return *d;
}

// `changing`: one row's colour changes every frame, so every frame draws the menus anew.
void menu_frames(benchmark::State& state, bool changing) {
    Device& d = scene();
    d.frame();
    d.frame();
    long before = bench::allocations();
    long frames = 0;
    for (auto _ : state) {
        if (changing) {
            d.modal.open();
            d.first_row->set_background_color(frames % 2 ? Color{40, 44, 70, 255} : Color{70, 44, 40, 255});
            d.modal.close();
        }
        state.SetIterationTime(d.record());
        d.submit();
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocations() - before) / double(frames);
    state.counters["elements"] = d.elements;
    state.counters["meshes"] = d.meshes();
    state.counters["draws"] = d.draws();
}

void BM_MenuFrameThroughRhi(benchmark::State& state) {
    menu_frames(state, false);
}
BENCHMARK(BM_MenuFrameThroughRhi)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

void BM_MenuFrameThroughRhi_OneRowChanging(benchmark::State& state) {
    menu_frames(state, true);
}
BENCHMARK(BM_MenuFrameThroughRhi_OneRowChanging)
    ->UseManualTime()
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

// The part of a standing menu's frame that is the device's: laying the kept layer over the frame (a
// pipeline, a set, viewport, scissor and one draw recorded through the rhi), without the pump or the
// engine. On lavapipe each recorded command costs the driver an allocation.
void BM_Part_LayKeptLayerOver(benchmark::State& state) {
    Device& d = scene();
    d.frame();
    d.frame();
    RmlRenderInterface_RO64_impl* ri =
        dynamic_cast<RhiFrameRenderer*>(ui_state()->renderer.get())->render_interface();
    for (auto _ : state) {
        d.begin();
        d.list->clearColor(0, rhi::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
        const double start = thread_seconds();
        const bool laid = ri->repeat_frame(d.list.get(), d.framebuffer.get(), int(kWidth), int(kHeight));
        state.SetIterationTime(thread_seconds() - start);
        d.list->end();
        d.submit();
        if (!laid) {
            state.SkipWithError("no layer kept");
            break;
        }
    }
}
BENCHMARK(BM_Part_LayKeptLayerOver)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

// The same tree, the engine alone: update and render with nothing drawn (outside a frame the render
// interface takes no geometry).
void BM_Reference_EngineUnchangedFrame(benchmark::State& state) {
    Device& d = scene();
    Rml::Context* context = ui_state()->context;
    context->Update();
    context->Render();
    long before = bench::allocations();
    long frames = 0;
    for (auto _ : state) {
        const double start = thread_seconds();
        context->Update();
        context->Render();
        state.SetIterationTime(thread_seconds() - start);
        ++frames;
    }
    state.counters["allocs_per_frame"] = double(bench::allocations() - before) / double(frames);
    state.counters["elements"] = d.elements;
}
BENCHMARK(BM_Reference_EngineUnchangedFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same as above, each pass timed where a standing menu's frame is: right after a frame that laid the
// menus over the image was recorded, submitted and waited for (the device's threads ran meanwhile, and
// the caches hold their work, not the menus').
void BM_Reference_EngineUnchangedFrameBetweenFrames(benchmark::State& state) {
    Device& d = scene();
    Rml::Context* context = ui_state()->context;
    context->Update();
    context->Render();
    for (auto _ : state) {
        d.standing_menu_device_frame();
        const double start = thread_seconds();
        context->Update();
        context->Render();
        state.SetIterationTime(thread_seconds() - start);
    }
    state.counters["elements"] = d.elements;
}
BENCHMARK(BM_Reference_EngineUnchangedFrameBetweenFrames)
    ->UseManualTime()
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

// The recording floor: as many meshes as the menu hands over, recorded through a render interface of
// its own without the framework or the engine. All share one texture, so they make one draw; the menu's
// meshes alternate between textures (boxes, two glyph atlases) and make "draws" draws.
void BM_Reference_RecordSameDrawsThroughRhi(benchmark::State& state) {
    Device& d = scene();
    const uint32_t draws = d.meshes();
    RmlRenderInterfaceDesc desc;
    desc.target_format = rhi::RenderFormat::R8G8B8A8_UNORM;
    desc.sample_count = 1;
    RmlRenderInterface_RO64_impl ri(d.api.get(), d.device.get(), desc);
    Rml::Vertex quad[4] = {{{0, 0}, {255, 255, 255, 255}, {0, 0}},
                           {{8, 0}, {255, 255, 255, 255}, {1, 0}},
                           {{8, 8}, {255, 255, 255, 255}, {1, 1}},
                           {{0, 8}, {255, 255, 255, 255}, {0, 1}}};
    int indices[6] = {0, 1, 2, 0, 2, 3};
    // Each frame moves the meshes, so each is drawn anew.
    uint32_t frame = 0;
    auto record = [&] {
        d.begin();
        const double start = thread_seconds();
        ri.begin_frame(d.list.get(), int(kWidth), int(kHeight));
        for (uint32_t i = 0; i < draws; ++i)
            ri.RenderGeometry(quad, 4, indices, 6, 0,
                              {float(i % 100) * 10, float(i / 100) * 10 + float(frame % 2)});
        ri.end_frame(d.list.get(), d.framebuffer.get());
        const double end = thread_seconds();
        d.list->end();
        ++frame;
        return end - start;
    };
    record();
    d.submit();
    for (auto _ : state) {
        state.SetIterationTime(record());
        d.submit();
    }
    state.counters["meshes"] = draws;
    state.counters["draws"] = ri.frame_draws();
}
BENCHMARK(BM_Reference_RecordSameDrawsThroughRhi)
    ->UseManualTime()
    ->Iterations(3000)
    ->Unit(benchmark::kMicrosecond);

Element* build_settings(ContextId ctx) {
    ctx.open();
    auto* page = ctx.create_element<Container>(ctx.get_root_element(), FlexDirection::Column,
                                               JustifyContent::FlexStart, 0u);
    page->set_width(1000);
    page->set_background_color(Color{20, 24, 40, 240});
    for (int i = 0; i < 40; ++i) {
        auto* row = ctx.create_element<Container>(page, FlexDirection::Row, JustifyContent::SpaceBetween, 0u);
        row->set_height(48);
        row->set_padding(8);
        ctx.create_element<Label>(row, "Setting " + std::to_string(i), LabelStyle::Normal);
        switch (i % 3) {
        case 0:
            ctx.create_element<Toggle>(row);
            break;
        case 1:
            ctx.create_element<Slider>(row, SliderType::Percent)->set_width(300);
            break;
        default:
            ctx.create_element<Select>(row, std::vector<SelectOption>{{"Low", "low"}, {"High", "high"}},
                                       "low");
            break;
        }
    }
    ctx.close();
    return page;
}

void BM_OpenSettingsModalAndFirstFrame(benchmark::State& state) {
    Device& d = scene();
    hide_context(d.modal);
    for (auto _ : state) {
        const double start = thread_seconds();
        Element* page = build_settings(d.settings);
        show_context(d.settings);
        const double opened = thread_seconds() - start;
        state.SetIterationTime(opened + d.record());
        d.submit();
        hide_context(d.settings);
        d.settings.open();
        d.settings.get_root_element()->remove_child(page->get_resource_id(), true);
        d.settings.close();
    }
    show_context(d.modal);
}
BENCHMARK(BM_OpenSettingsModalAndFirstFrame)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

void BM_Reference_SettingsFullRelayoutAndRender(benchmark::State& state) {
    Device& d = scene();
    hide_context(d.modal);
    Element* page = build_settings(d.settings);
    show_context(d.settings);
    d.frame();
    Rml::Context* context = ui_state()->context;
    Rml::ElementDocument* document = d.settings.get_document();
    for (auto _ : state) {
        const double start = thread_seconds();
        document->MarkLayoutDirty();
        context->Update();
        context->Render();
        state.SetIterationTime(thread_seconds() - start);
    }
    hide_context(d.settings);
    d.settings.open();
    d.settings.get_root_element()->remove_child(page->get_resource_id(), true);
    d.settings.close();
    show_context(d.modal);
}
BENCHMARK(BM_Reference_SettingsFullRelayoutAndRender)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- the targets, in alternating rounds

// The cost of reading the clock twice around nothing, where the passes read it.
double timer_cost(Device& d) {
    d.frame();
    const double start = thread_seconds();
    return thread_seconds() - start;
}

void report_frame_target(int rounds, int passes) {
    Device& d = scene();
    Rml::Context* context = ui_state()->context;
    std::vector<double> ours, engine, timer, ratios;
    long allocations = 0, counted = 0;
    for (int round = 0; round < rounds; ++round) {
        // The engine's pass outside a frame leaves the menus without a kept picture: one frame draws it
        // again before the menus' passes are timed.
        d.frame();
        d.frame();
        std::vector<double> a, b, t;
        // Room first: the timings' own growth would count as the menus' allocations.
        a.reserve(size_t(passes));
        b.reserve(size_t(passes));
        t.reserve(size_t(passes));
        const long before = bench::allocations();
        for (int i = 0; i < passes; ++i)
            a.push_back(d.record()), d.submit();
        allocations += bench::allocations() - before;
        counted += passes;
        for (int i = 0; i < passes; ++i) {
            d.standing_menu_device_frame();
            const double start = thread_seconds();
            context->Update();
            context->Render();
            b.push_back(thread_seconds() - start);
        }
        for (int i = 0; i < passes; ++i)
            t.push_back(timer_cost(d));
        const double clock = bench::median_of(t);
        ours.push_back(bench::median_of(a) - clock);
        engine.push_back(bench::median_of(b) - clock);
        timer.push_back(clock);
        ratios.push_back(ours.back() / engine.back());
    }
    const double ratio = bench::median_of(ratios);
    std::printf("menu frame, ~500-element modal unchanged: %.2f us (rhi, lavapipe) vs engine unchanged frame "
                "%.2f us (null render interface): %.2fx, target <= 1.50x: %s\n"
                "  medians of %d alternating rounds of %d passes, each after a device frame laying the menus "
                "over the image, thread CPU time less the clock's own %.2f us; %.2f allocations per menu "
                "frame\n",
                bench::median_of(ours) * 1e6, bench::median_of(engine) * 1e6, ratio,
                ratio <= 1.5 ? "met" : "MISSED", rounds, passes, bench::median_of(timer) * 1e6,
                double(allocations) / double(counted));
}

// The same standing frame with the column scrolled halfway down its 100 rows against it unscrolled, in
// alternating rounds: a scrolled page must cost no more than the page at its top.
void report_scrolled_target(int rounds, int passes) {
    Device& d = scene();
    std::vector<double> scrolled, top, ratios;
    const auto frames = [&](float scroll_top) {
        d.scroll_column_to(scroll_top);
        std::vector<double> a;
        a.reserve(size_t(passes));
        for (int i = 0; i < passes; ++i)
            a.push_back(d.record()), d.submit();
        return bench::median_of(a) - timer_cost(d);
    };
    for (int round = 0; round < rounds; ++round) {
        top.push_back(frames(0));
        scrolled.push_back(frames(2000));
        ratios.push_back(scrolled.back() / top.back());
    }
    d.scroll_column_to(0);
    const double ratio = bench::median_of(ratios);
    std::printf("menu frame, the modal's 100-row column scrolled halfway: %.2f us vs the same frame "
                "unscrolled %.2f us: %.2fx, target <= 1.10x: %s\n"
                "  medians of %d alternating rounds of %d passes, thread CPU time less the clock's own\n",
                bench::median_of(scrolled) * 1e6, bench::median_of(top) * 1e6, ratio,
                ratio <= 1.1 ? "met" : "MISSED", rounds, passes);
}

void report_open_target(int rounds, int passes) {
    Device& d = scene();
    hide_context(d.modal);
    Rml::Context* context = ui_state()->context;
    std::vector<double> ours, engine, ratios;
    long allocations = 0, opens = 0;
    auto remove = [&](Element* page) {
        hide_context(d.settings);
        d.settings.open();
        d.settings.get_root_element()->remove_child(page->get_resource_id(), true);
        d.settings.close();
    };
    for (int round = 0; round < rounds; ++round) {
        std::vector<double> a, b;
        for (int i = 0; i < passes; ++i) {
            d.device_frame();
            const long before = bench::allocations();
            const double start = thread_seconds();
            Element* page = build_settings(d.settings);
            show_context(d.settings);
            const double opened = thread_seconds() - start;
            a.push_back(opened + d.record());
            allocations += bench::allocations() - before;
            ++opens;
            d.submit();
            remove(page);
        }
        Element* page = build_settings(d.settings);
        show_context(d.settings);
        d.frame();
        Rml::ElementDocument* document = d.settings.get_document();
        for (int i = 0; i < passes; ++i) {
            d.device_frame();
            const double start = thread_seconds();
            document->MarkLayoutDirty();
            context->Update();
            context->Render();
            b.push_back(thread_seconds() - start);
        }
        remove(page);
        ours.push_back(bench::median_of(a));
        engine.push_back(bench::median_of(b));
        ratios.push_back(ours.back() / engine.back());
    }
    show_context(d.modal);
    const double ratio = bench::median_of(ratios);
    std::printf(
        "open a 40-row settings modal + first frame: %.0f us vs engine full relayout and render of "
        "the finished tree %.0f us: %.2fx, target <= 3.00x: %s\n"
        "  medians of %d alternating rounds of %d passes, each after a device frame, thread CPU time; %.0f "
        "allocations per opening\n",
        bench::median_of(ours) * 1e6, bench::median_of(engine) * 1e6, ratio, ratio <= 3.0 ? "met" : "MISSED",
        rounds, passes, double(allocations) / double(opens));
}

// `only`: the one target to measure ("frame", "scrolled" or "open"), or null for all three.
void report_targets(const char* only) {
    double load[3] = {0, 0, 0};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = load[1] = load[2] = -1;
        std::fclose(f);
    }
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    const auto wanted = [&](const char* name) { return only == nullptr || std::strcmp(only, name) == 0; };
    if (wanted("frame"))
        report_frame_target(11, 100);
    if (wanted("scrolled"))
        report_scrolled_target(11, 100);
    if (wanted("open"))
        report_open_target(9, 10);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    bool targets = true, cases = true;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--targets-only") == 0)
            cases = false;
        else if (std::strncmp(argv[i], "--target=", 9) == 0)
            only = argv[i] + 9, cases = false;
        else if (std::strcmp(argv[i], "--no-targets") == 0)
            targets = false;
    }
    if (targets)
        report_targets(only);
    if (!cases)
        return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
