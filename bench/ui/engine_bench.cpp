// Frame costs of the document engine with about 500 elements: an unchanged frame (update and
// render), a full relayout, and a full restyle; the reference is a plain walk over the same tree.
// Allocations during an unchanged frame are counted and reported as allocs_per_frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "allocation_counter.h"
#include "ui/engine/rml.h"

namespace {

// Accepts geometry and does nothing with it, so only the engine's own work is measured.
class NullRenderInterface : public Rml::RenderInterface {
public:
    void RenderGeometry(Rml::Vertex*, int, int*, int num_indices, Rml::TextureHandle,
                        const Rml::Vector2f&) override {
        // Three indices make a triangle, so a quad's 6 indices add 2.
        triangles += num_indices / 3;
    }
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(int, int, int, int) override {}
    // The bench document names no image files, so refusing every load costs it nothing.
    bool LoadTexture(Rml::TextureHandle&, Rml::Vector2i&, const Rml::String&) override { return false; }
    bool GenerateTexture(Rml::TextureHandle& h, const uint8_t*, const Rml::Vector2i&) override {
        // Incremented before use, so the first handle is 1 and none is 0, the value RmlUi reads as
        // "no texture".
        h = ++next;
        return true;
    }
    void ReleaseTexture(Rml::TextureHandle) override {}
    void SetTransform(const Rml::Matrix4f*) override {}
    long triangles = 0;
    Rml::TextureHandle next = 0;
};

// Owns the engine's lifetime along with the one document that the benchmarks share. The engine
// keeps a pointer to `ri`, which stays valid through Shutdown because members are destroyed only
// after the destructor's body has run.
struct Scene {
    NullRenderInterface ri;
    Rml::Context* context = nullptr;
    Rml::ElementDocument* doc = nullptr;
    int elements = 0;
    Scene() {
        // Must come before Initialise, which needs the render interface in place.
        Rml::SetRenderInterface(&ri);
        Rml::Initialise();
        Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        context = Rml::CreateContext("bench", {1280, 720});
        std::string rml =
            "<style>body { display: block; font-family: 'DejaVu Sans'; font-size: 14px; color: #ffffff; }"
            " .list { display: flex; flex-direction: column; width: 600px; height: 700px; overflow-y: auto; "
            "gap: 4px; }"
            " .row { display: flex; align-items: center; height: 28px; padding: 0 8px; background-color: "
            "#202020; border-radius: 4px; }"
            " .row:hover { background-color: #303030; } .label { flex: 1; } .value { width: 80px; "
            "text-align: right; }"
            " .dot { width: 10px; height: 10px; border-radius: 5px; background-color: #40c040; margin-right: "
            "6px; }"
            " scrollbarvertical { width: 10px; } sliderbar { background-color: #808080; }</style><div "
            "class='list'>";
        // Each row is 4 elements (row, dot, label, value), so the loop adds 400 to the document
        // and its list.
        for (int i = 0; i < 100; ++i)
            rml += "<div class='row'><div class='dot'></div><div class='label'>Option " + std::to_string(i) +
                   "</div><div class='value'>" + std::to_string(i * 7) + "</div></div>";
        rml += "</div>";
        doc = context->LoadDocumentFromMemory(rml);
        doc->Show();
        // The first frame's styling, layout and geometry are paid for here, outside every timed
        // loop.
        context->Update();
        context->Render();
        // A std::function, since a plain lambda cannot name itself to recurse. Passing true to
        // GetNumChildren includes children the engine adds itself, such as scrollbars, so the
        // total can exceed the markup's own.
        std::function<void(Rml::Element*)> count = [&](Rml::Element* e) {
            ++elements;
            for (int i = 0; i < e->GetNumChildren(true); ++i)
                count(e->GetChild(i));
        };
        count(doc);
    }
    ~Scene() { Rml::Shutdown(); }
};

Scene& GetScene() {
    // Built on the first call, which each benchmark makes before its timed loop, so any of them
    // can be run alone through a filter.
    static Scene scene;
    return scene;
}

void BM_Reference_TreeWalk(benchmark::State& state) {
    Scene& s = GetScene();
    float sum = 0;
    std::function<void(Rml::Element*)> walk = [&](Rml::Element* e) {
        sum += e->layout().absolute.x;
        for (int i = 0; i < e->GetNumChildren(true); ++i)
            walk(e->GetChild(i));
    };
    for (auto _ : state) {
        walk(s.doc);
        // Keeps the compiler from discarding the walk, whose sum is otherwise unused.
        benchmark::DoNotOptimize(sum);
    }
    state.counters["elements"] = s.elements;
}
BENCHMARK(BM_Reference_TreeWalk);

void BM_UnchangedFrame(benchmark::State& state) {
    Scene& s = GetScene();
    // Absorbs work left pending by an earlier benchmark, so the counted frames start with nothing
    // dirty.
    s.context->Update();
    s.context->Render();
    long before = bench::allocations();
    long frames = 0;
    for (auto _ : state) {
        s.context->Update();
        s.context->Render();
        ++frames;
    }
    // An average: 3000 allocations over 1000 frames gives 3.0.
    state.counters["allocs_per_frame"] = double(bench::allocations() - before) / double(frames);
    state.counters["elements"] = s.elements;
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

void BM_FullRelayout(benchmark::State& state) {
    Scene& s = GetScene();
    for (auto _ : state) {
        // Marked again in every iteration, because Update clears the mark and later passes would
        // otherwise time an unchanged frame.
        s.doc->MarkLayoutDirty();
        s.context->Update();
    }
    state.counters["elements"] = s.elements;
}
BENCHMARK(BM_FullRelayout)->Unit(benchmark::kMicrosecond);

void BM_FullRelayoutAndRender(benchmark::State& state) {
    Scene& s = GetScene();
    for (auto _ : state) {
        s.doc->MarkLayoutDirty();
        // The same work as BM_FullRelayout, so the difference between the two results is the cost
        // of Render.
        s.context->Update();
        s.context->Render();
    }
}
BENCHMARK(BM_FullRelayoutAndRender)->Unit(benchmark::kMicrosecond);

void BM_FullRestyle(benchmark::State& state) {
    Scene& s = GetScene();
    for (auto _ : state) {
        // Repeated for the same reason as the layout mark; Update then resolves the styles, and
        // nothing is rendered.
        s.doc->DirtyStyle();
        s.context->Update();
    }
}
BENCHMARK(BM_FullRestyle)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
