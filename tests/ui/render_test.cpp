// Pixels from the headless render interface: rounded borders, opacity, clipping, transforms,
// text, SVG and images. Scenes are checked at chosen points and against golden images
// (render/*.png) within a tolerance: each channel within 3, at most 0.5% of pixels off by more.
// VELTO_UPDATE_UI_GOLDENS=1 rewrites the golden images.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "ui/engine/controls.h"
#include "ui/engine/debug_dump.h"
#include "ui/engine/geometry.h"
#include "ui/engine/headless_render_interface.h"
#include "ui/engine/image_loader.h"
#include "ui_test_support.h"

namespace {

namespace fs = std::filesystem;
const fs::path kRenderDir = UI_RENDER_FIXTURES;

class RenderTest : public velto_ui_test::EngineTest {
protected:
    void SetUp() override {
        Rml::SetRenderInterface(&ri);
        EngineTest::SetUp();
    }
    Rml::ElementDocument* Draw(const std::string& rml) {
        Rml::ElementDocument* doc = context->LoadDocumentFromMemory(rml, kRenderDir.string() + "/");
        doc->Show();
        context->Update();
        ri.Clear({0, 0, 0, 255});
        context->Render();
        return doc;
    }
    void ExpectPixel(int x, int y, Rml::Colourb want, int tolerance = 2) {
        Rml::Colourb got = ri.GetPixel(x, y);
        EXPECT_NEAR(got.red, want.red, tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(got.green, want.green, tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(got.blue, want.blue, tolerance) << "at " << x << "," << y;
    }
    void CompareGolden(const std::string& name, int w, int h) {
        fs::path path = kRenderDir / (name + ".png");
        std::vector<uint8_t> crop(size_t(w) * size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            std::memcpy(&crop[size_t(y) * size_t(w) * 4],
                        &ri.GetPixels()[size_t(y) * size_t(ri.GetWidth()) * 4], size_t(w) * 4);
        const char* update = std::getenv("VELTO_UPDATE_UI_GOLDENS");
        if (update && *update == '1') {
            ASSERT_TRUE(stbi_write_png(path.c_str(), w, h, 4, crop.data(), w * 4));
            return;
        }
        std::vector<uint8_t> golden;
        Rml::Vector2i size;
        std::string error;
        ASSERT_TRUE(Rml::ImageLoader::LoadRGBA(path.string(), golden, size, error)) << path << ": " << error;
        ASSERT_EQ(size, Rml::Vector2i(w, h));
        size_t off = 0;
        for (size_t i = 0; i < crop.size(); i += 4)
            for (int c = 0; c < 4; ++c)
                if (std::abs(int(crop[i + size_t(c)]) - int(golden[i + size_t(c)])) > 3) {
                    ++off;
                    break;
                }
        EXPECT_LE(off, size_t(w) * size_t(h) / 200) << name << ": " << off << " pixels differ";
    }
    Rml::HeadlessRenderInterface ri{320, 240};
};

TEST_F(RenderTest, RoundedBordersAndBackground) {
    Draw("<style>#b { display: block; position: absolute; left: 10px; top: 10px; width: 100px; height: 60px;"
         " background-color: #00ff00; border: 4px solid #ff0000; border-radius: 20px; }</style><div "
         "id='b'></div>");
    ExpectPixel(60, 40, {0, 255, 0}); // inside
    ExpectPixel(60, 12, {255, 0, 0}); // top border
    ExpectPixel(11, 11, {0, 0, 0});   // cut-off corner
    ExpectPixel(14, 40, {0, 255, 0}); // inside the left border
    CompareGolden("rounded", 130, 90);
}

TEST_F(RenderTest, GroupOpacityAndClipping) {
    Draw("<style>div { display: block; position: absolute; }"
         " #o { left: 0; top: 0; width: 100px; height: 100px; opacity: 0.5; } #o div { left: 0; top: 0; "
         "width: 50px; height: 50px; background-color: #ffffff; }"
         " #c { left: 120px; top: 0; width: 40px; height: 40px; overflow: hidden; } #c div { left: 20px; "
         "top: 20px; width: 60px; height: 60px; background-color: #0000ff; }"
         "</style><div id='o'><div></div></div><div id='c'><div></div></div>");
    ExpectPixel(10, 10, {128, 128, 128}); // white at half opacity from the parent
    ExpectPixel(150, 30, {0, 0, 255});    // inside the clip
    ExpectPixel(170, 30, {0, 0, 0});      // clipped away
    CompareGolden("opacity-clip", 200, 100);
}

TEST_F(RenderTest, TransformsComposeAboutTheCentre) {
    Draw("<style>div { display: block; position: absolute; width: 40px; height: 20px; background-color: "
         "#ffff00; }"
         " #t { left: 10px; top: 10px; transform: translate(50%, 10px); }"
         " #r { left: 100px; top: 100px; transform: rotate(90deg); }"
         " #s { left: 200px; top: 100px; transform: scale(2); }</style><div id='t'></div><div "
         "id='r'></div><div id='s'></div>");
    ExpectPixel(12, 25, {0, 0, 0}); // moved right by half its width
    ExpectPixel(45, 25, {255, 255, 0});
    ExpectPixel(120, 93, {255, 255, 0}); // rotated: now 20 wide, 40 tall about (120, 110)
    ExpectPixel(102, 105, {0, 0, 0});
    ExpectPixel(185, 95, {255, 255, 0}); // scaled about its centre (220, 110)
    CompareGolden("transforms", 320, 160);
}

TEST_F(RenderTest, TextAndImages) {
    // A DDS of our own layout: 2x2 pixels, uncompressed BGRA.
    fs::path dds = fs::temp_directory_path() / "velto_ui_test.dds";
    {
        std::vector<uint8_t> d(128 + 16, 0);
        std::memcpy(d.data(), "DDS ", 4);
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); };
        put(4, 124);
        put(12, 2);
        put(16, 2);
        put(80, 0x41); // alpha pixels + RGB
        put(88, 32);
        put(92, 0x00FF0000);
        put(96, 0x0000FF00);
        put(100, 0x000000FF);
        put(104, 0xFF000000);
        for (int i = 0; i < 4; ++i)
            put(128 + size_t(i) * 4, 0xFFFF0000); // red
        std::ofstream(dds, std::ios::binary)
            .write(reinterpret_cast<char*>(d.data()), std::streamsize(d.size()));
    }
    Draw("<style>body { font-family: 'DejaVu Sans'; font-size: 20px; color: #ffffff; }"
         " p { display: block; position: absolute; left: 4px; top: 0; line-height: 24px; }"
         " svg { display: block; position: absolute; left: 10px; top: 40px; width: 40px; height: 40px; "
         "image-color: #00ffff; }"
         " img { display: block; position: absolute; left: 80px; top: 40px; width: 20px; height: 20px; "
         "}</style>"
         "<p>Hello</p><svg src='star.svg'/><img src='" +
         dds.string() + "'/>");
    // Text puts some light pixels inside its line.
    int lit = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 80; ++x)
            lit += ri.GetPixel(x, y).red > 128;
    EXPECT_GT(lit, 60);
    ExpectPixel(30, 60, {0, 255, 255}); // SVG tinted by image-color
    ExpectPixel(90, 50, {255, 0, 0});   // DDS image
    CompareGolden("text-images", 120, 90);
    fs::remove(dds);
}

TEST_F(RenderTest, MissingResourcesLeaveElementsEmptyWithOneLine) {
    allow_messages = true;
    Draw("<style>img, svg { display: block; width: 10px; height: 10px; }</style><img src='missing.png'/><svg "
         "src='missing.svg'/>");
    context->Update();
    context->Render();
    EXPECT_EQ(messages.size(), 2u);
    messages.clear();
    EXPECT_FALSE(Rml::LoadFontFace("/nonexistent/font.ttf"));
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(RenderTest, UnchangedFrameReplaysCachedGeometry) {
    Rml::ElementDocument* doc = Draw("<style>div { display: block; height: 10px; background-color: #ffffff; "
                                     "}</style><div id='a'></div><div></div>");
    int calls = ri.GetNumDrawCalls();
    const uint64_t generation = Rml::GetGeometryGeneration();
    context->Update();
    context->Render();
    EXPECT_EQ(ri.GetNumDrawCalls(), calls * 2);
    EXPECT_EQ(Rml::GetGeometryGeneration(), generation) << "nothing was rebuilt";
    doc->GetElementById("a")->SetProperty("background-color", "#ff0000");
    context->Update();
    ri.Clear({0, 0, 0, 255});
    context->Render();
    ExpectPixel(5, 5, {255, 0, 0});
    EXPECT_GT(Rml::GetGeometryGeneration(), generation) << "a repaint rebuilds";
    std::string dump = Rml::Debug::DumpTree(doc);
    EXPECT_NE(dump.find("div#a"), std::string::npos) << dump;
}

// A renderer that shows its picture of the last frame again relies on this answer: each change that
// alters what Render hands over must make it false until the next Render.
TEST_F(RenderTest, RenderUnchangedUntilSomethingDrawnChanges) {
    const char* kMarkup = "<style>div { display: block; height: 10px; background-color: #ffffff; }</style>"
                          "<div id='a'></div>";
    struct Case {
        const char* change;
        std::function<void(Rml::ElementDocument* doc, Rml::ElementDocument* other)> apply;
    };
    const Case cases[] = {
        {"paint",
         [](auto* doc, auto*) { doc->GetElementById("a")->SetProperty("background-color", "#ff0000"); }},
        {"layout", [](auto* doc, auto*) { doc->GetElementById("a")->SetProperty("height", "20px"); }},
        {"scroll", [](auto* doc, auto*) { doc->MarkPositionDirty(); }},
        {"hidden", [](auto* doc, auto*) { doc->Hide(); }},
        {"another shown", [](auto*, auto* other) { other->Show(); }},
        {"order",
         [](auto* doc, auto* other) {
             other->Show();
             doc->PullToFront();
         }},
        {"unloaded", [this](auto*, auto* other) { context->UnloadDocument(other); }},
        {"size",
         [this](auto*, auto*) {
             context->SetDimensions({200, 100});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        context->UnloadAllDocuments();
        context->SetDimensions({320, 240});
        Rml::ElementDocument* other = context->LoadDocumentFromMemory(kMarkup);
        if (std::string(c.change) == "unloaded")
            other->Show();
        Rml::ElementDocument* doc = Draw(kMarkup);
        if (std::string(c.change) == "order")
            doc->PullToFront();
        context->Update();
        context->Render();
        context->Update();
        EXPECT_TRUE(context->IsRenderUnchanged()) << "nothing changed since the last Render";
        c.apply(doc, other);
        context->Update();
        EXPECT_FALSE(context->IsRenderUnchanged());
        context->Render();
        context->Update();
        EXPECT_TRUE(context->IsRenderUnchanged()) << "a Render takes the change in";
    }
}

} // namespace
