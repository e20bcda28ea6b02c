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

#include "tree_paths.h"
#include "ui/engine/controls.h"
#include "ui/engine/debug_dump.h"
#include "ui/engine/geometry.h"
#include "ui/engine/headless_render_interface.h"
#include "ui/engine/image_loader.h"
#include "ui_test_support.h"

namespace {

namespace fs = std::filesystem;
// Holds the golden images, and is also the base for relative sources in the markup, such as
// star.svg.
const fs::path kRenderDir = UI_RENDER_FIXTURES;

// Draws into a 320 by 240 pixel buffer in memory that belongs to the test, so each test starts
// with its own pixels and its own count of draw calls.
class RenderTest : public velto_ui_test::EngineTest {
protected:
    void SetUp() override {
        // Set before the base fixture starts, so the interface is already in place when the engine
        // is brought up.
        Rml::SetRenderInterface(&ri);
        EngineTest::SetUp();
    }
    // Loads, shows, lays out and draws one document. Documents loaded before stay in the context,
    // so tests that loop over cases unload them first.
    Rml::ElementDocument* Draw(const std::string& rml) {
        Rml::ElementDocument* doc = context->LoadDocumentFromMemory(rml, kRenderDir.string() + "/");
        doc->Show();
        context->Update();
        // Rendering draws over what the buffer holds, so it is cleared to opaque black first. That
        // is why the tests expect 0, 0, 0 wherever nothing is drawn.
        ri.Clear({0, 0, 0, 255});
        context->Render();
        return doc;
    }
    // Compares red, green and blue but not alpha. The small tolerance takes up rounding: half of
    // 255 may come out as 127 or 128.
    void ExpectPixel(int x, int y, Rml::Colourb want, int tolerance = 2) {
        Rml::Colourb got = ri.GetPixel(x, y);
        EXPECT_NEAR(got.red, want.red, tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(got.green, want.green, tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(got.blue, want.blue, tolerance) << "at " << x << "," << y;
    }
    // Compares the top left w by h pixels of the buffer with a golden image. The area must fit
    // into the 320 by 240 buffer, since rows are copied from it without a bounds check.
    void CompareGolden(const std::string& name, int w, int h) {
        fs::path path = kRenderDir / (name + ".png");
        std::vector<uint8_t> crop(size_t(w) * size_t(h) * 4);
        // Rows are copied one by one because the widths differ: a buffer row takes 1280 bytes,
        // while a crop 130 pixels wide takes 520.
        for (int y = 0; y < h; ++y)
            std::memcpy(&crop[size_t(y) * size_t(w) * 4],
                        &ri.GetPixels()[size_t(y) * size_t(ri.GetWidth()) * 4], size_t(w) * 4);
        // In update mode the picture is written and the function returns, so such a run compares
        // nothing with the goldens.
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
                    // Counts pixels, not channels: one channel too far off is enough, and the
                    // break keeps the others from counting the same pixel again.
                    ++off;
                    break;
                }
        // Dividing by 200 gives the half percent, rounded down: a crop of 130 by 90 has 11700
        // pixels, of which 58 may differ.
        EXPECT_LE(off, size_t(w) * size_t(h) / 200) << name << ": " << off << " pixels differ";
    }
    Rml::HeadlessRenderInterface ri{320, 240};
};

// The corner's circle has its centre at (30, 30) and a radius of 20. The point (11, 11) is about
// 26 away from it, so it stays black although it lies within the element's rectangle.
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

// The opacity is set on the parent, but the white comes from the child, so it must reach
// descendants. The clip box spans 120 to 160 and its child 140 to 200, so x = 150 lies in both and
// x = 170 only in the child.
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

// Percentages refer to the element's own size: 50% of 40 is 20, so the first box covers 30 to 70
// across and 20 to 40 down. The points for the other two are chosen where the transformed and the
// plain box differ: (120, 93) lies above the unrotated box, and (185, 95) outside the unscaled
// one.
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
        // A header of 128 bytes, counting the four letters at the start, followed by four pixels
        // of 4 bytes each. Everything not set below stays zero.
        std::vector<uint8_t> d(128 + 16, 0);
        std::memcpy(d.data(), "DDS ", 4);
        // Writes a 32-bit value at a byte offset in the machine's own byte order, which matches
        // the file format on a little-endian machine.
        auto put = [&](size_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); };
        put(4, 124);
        put(12, 2);
        put(16, 2);
        put(80, 0x41); // alpha pixels + RGB
        put(88, 32);
        // The four masks say which bits of a pixel hold red, green, blue and alpha. With them,
        // 0xFFFF0000 is opaque red.
        put(92, 0x00FF0000);
        put(96, 0x0000FF00);
        put(100, 0x000000FF);
        put(104, 0xFF000000);
        for (int i = 0; i < 4; ++i)
            put(128 + size_t(i) * 4, 0xFFFF0000); // red
        // The stream is a temporary, so it is flushed and closed at the end of this statement, and
        // the file is complete before Draw reads it.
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
    // This area is the paragraph's 24 pixel line. The SVG and the image start at y = 40, so they
    // cannot add to the count.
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
    // The missing files make the engine write messages, which this test causes on purpose and
    // counts.
    allow_messages = true;
    Draw("<style>img, svg { display: block; width: 10px; height: 10px; }</style><img src='missing.png'/><svg "
         "src='missing.svg'/>");
    // A second frame is drawn before counting, so two messages for two sources also show that a
    // failed load is not reported again on each frame.
    context->Update();
    context->Render();
    EXPECT_EQ(messages.size(), 2u);
    // Emptied so that the font's message is counted by itself.
    messages.clear();
    EXPECT_FALSE(Rml::LoadFontFace("/nonexistent/font.ttf"));
    EXPECT_EQ(messages.size(), 1u);
}

// A frame without changes must hand over the same geometry again instead of building it. The
// generation number shows the difference: it stays the same for a replay and grows with a build.
TEST_F(RenderTest, UnchangedFrameReplaysCachedGeometry) {
    Rml::ElementDocument* doc = Draw("<style>div { display: block; height: 10px; background-color: #ffffff; "
                                     "}</style><div id='a'></div><div></div>");
    int calls = ri.GetNumDrawCalls();
    const uint64_t generation = Rml::GetGeometryGeneration();
    context->Update();
    context->Render();
    // The counter runs on across frames, so a second frame equal to the first doubles it.
    EXPECT_EQ(ri.GetNumDrawCalls(), calls * 2);
    EXPECT_EQ(Rml::GetGeometryGeneration(), generation) << "nothing was rebuilt";
    doc->GetElementById("a")->SetProperty("background-color", "#ff0000");
    context->Update();
    ri.Clear({0, 0, 0, 255});
    context->Render();
    // The first div is 10 pixels high, so this point lies inside it and shows the new colour.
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
    // One kind of change. The function gets the document being drawn and a second one that is
    // loaded but hidden, except in the row that unloads it.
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
             // Showing the other document puts a second one into the picture, then the first is
             // pulled in front of it, so the change ends with two visible documents in a given
             // order.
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
        // Each row starts anew: earlier rows leave documents loaded, and the size row leaves the
        // context at 200 by 100.
        context->UnloadAllDocuments();
        context->SetDimensions({320, 240});
        Rml::ElementDocument* other = context->LoadDocumentFromMemory(kMarkup);
        // Unloading a document that was never shown would not alter the picture, so this row needs
        // it visible beforehand.
        if (std::string(c.change) == "unloaded")
            other->Show();
        Rml::ElementDocument* doc = Draw(kMarkup);
        if (std::string(c.change) == "order")
            doc->PullToFront();
        // This frame takes in whatever the setup changed after Draw, such as the pull to the
        // front. The Update after it finds nothing new, so the answer must be true before the
        // change is applied.
        context->Update();
        context->Render();
        context->Update();
        EXPECT_TRUE(context->IsRenderUnchanged()) << "nothing changed since the last Render";
        c.apply(doc, other);
        context->Update();
        EXPECT_FALSE(context->IsRenderUnchanged());
        // The answer must turn true again after one Render; if it stayed false, the renderer could
        // never reuse its picture.
        context->Render();
        context->Update();
        EXPECT_TRUE(context->IsRenderUnchanged()) << "a Render takes the change in";
    }
}

} // namespace

namespace {

// Moving transformed elements keeps the document's meshes and works out their matrices again; what is
// drawn must be what building the geometry anew draws, and anything a transform had left out (off the
// view, scaled flat) that a move brings back needs the build.
TEST_F(RenderTest, TransformMovesKeepMeshesAndDrawWhatABuildDraws) {
    // The elements cover the different starting points: #a and #e with equal matrices, #c moved
    // past the 320 pixel view, #d scaled to nothing, #p without a transform, and all of them
    // inside #layer, which has a transform of its own.
    const char* kMarkup =
        "<style>div { display: block; position: absolute; width: 20px; height: 20px; }"
        " #layer { left: 0; top: 0; width: 320px; height: 240px; transform: scale(1); }"
        " #a { left: 10px; top: 10px; background-color: #ff0000; transform: translate(0px, 0px); }"
        " #e { left: 40px; top: 10px; background-color: #00ff00; transform: translate(0px, 0px); }"
        " #c { left: 10px; top: 60px; background-color: #0000ff; transform: translate(1000px, 0px); }"
        " #d { left: 40px; top: 60px; background-color: #ffffff; transform: scale(0); }"
        " #p { left: 70px; top: 60px; background-color: #ffff00; }</style>"
        "<div id='layer'><div id='a'></div><div id='e'></div><div id='c'></div><div id='d'></div>"
        "<div id='p'></div></div>";
    // Replaces the whole transform with a move followed by a scale. As the scale is 1 unless
    // given, moving #d also undoes its scale of 0.
    auto move = [](Rml::Element* e, float x, float y, float scale = 1) {
        e->SetProperty(
            Rml::PropertyId::Transform,
            Rml::Property(Rml::Transform::MakeProperty(
                              {Rml::Transforms::Translate2D{{x, Rml::Property::PX}, {y, Rml::Property::PX}},
                               Rml::Transforms::Scale2D{scale, scale}}),
                          Rml::Property::TRANSFORM));
    };
    // The builds flag says whether the geometry may be built anew. It is checked both ways, so a
    // needless build fails a row just as a missing one does.
    struct Case {
        const char* change;
        std::function<void(Rml::ElementDocument*)> apply;
        bool builds;
        int x, y; // a pixel the change paints
        Rml::Colourb colour;
    };
    // The expected pixels follow from the start positions: #a covers 10 to 30 both ways, so a move
    // by 100 to the right puts it at 110 to 130, where (115, 15) is red. Moving the layer down by
    // 100 takes #e to 110 to 130 down, which (45, 115) hits.
    const Case cases[] = {
        // #a and #e start with equal matrices: moving one leaves the other.
        {"one of two alike moves",
         [&](auto* d) { move(d->GetElementById("a"), 100, 0); },
         false,
         115,
         15,
         {255, 0, 0}},
        {"a parent moves",
         [&](auto* d) { move(d->GetElementById("layer"), 0, 100); },
         false,
         45,
         115,
         {0, 255, 0}},
        {"moved off the view",
         [&](auto* d) { move(d->GetElementById("a"), 1000, 0); },
         false,
         15,
         15,
         {0, 0, 0}},
        {"set as text",
         [](auto* d) { d->GetElementById("e")->SetProperty("transform", "translate(0px, 30px)"); },
         false,
         45,
         45,
         {0, 255, 0}},
        {"brought into the view",
         [&](auto* d) { move(d->GetElementById("c"), 0, 0); },
         true,
         15,
         65,
         {0, 0, 255}},
        {"no longer flat",
         [&](auto* d) { move(d->GetElementById("d"), 0, 0); },
         true,
         45,
         65,
         {255, 255, 255}},
        {"first transform",
         [](auto* d) { d->GetElementById("p")->SetProperty("transform", "translate(0px, 30px)"); },
         true,
         75,
         95,
         {255, 255, 0}},
        {"moved and repainted",
         [&](auto* d) {
             // The move alone would keep the meshes; the new colour is what makes the build
             // necessary.
             move(d->GetElementById("a"), 0, 100);
             d->GetElementById("a")->SetProperty("background-color", "#00ffff");
         },
         true,
         15,
         115,
         {0, 255, 255}},
        // An animation's path: the second move changes the element's own transform where it is.
        {"moved twice in place",
         [&](auto* d) {
             // The Update between the two calls takes the first move in, so the second finds a
             // transform already in use. If it got lost, #a would stay at 60 to 80 and the point
             // at 115 would be black.
             d->GetElementById("a")->SetTransform(
                 {Rml::Transforms::Translate2D{{50, Rml::Property::PX}, {}}});
             context->Update();
             d->GetElementById("a")->SetTransform(
                 {Rml::Transforms::Translate2D{{100, Rml::Property::PX}, {}}});
         },
         false,
         115,
         15,
         {255, 0, 0}},
        // Frames moving different elements: each keeps where the last move of its own put it.
        {"moved in turn",
         [&](auto* d) {
             // The second frame moves only #e, but the pixel checked is on #a: it must still be
             // where the frame before put it.
             d->GetElementById("a")->SetTransform(
                 {Rml::Transforms::Translate2D{{100, Rml::Property::PX}, {}}});
             context->Update();
             d->GetElementById("e")->SetTransform(
                 {Rml::Transforms::Translate2D{{}, {30, Rml::Property::PX}}});
         },
         false,
         115,
         15,
         {255, 0, 0}},
        {"a parent moved, then one of its elements",
         [&](auto* d) {
             // The pixel is on #e, which is never moved itself. It must keep its parent's move
             // when the next frame works out the matrix of #a alone.
             d->GetElementById("layer")->SetTransform(
                 {Rml::Transforms::Translate2D{{}, {100, Rml::Property::PX}}});
             context->Update();
             d->GetElementById("a")->SetTransform(
                 {Rml::Transforms::Translate2D{{100, Rml::Property::PX}, {}}});
         },
         false,
         45,
         115,
         {0, 255, 0}},
        {"a parent moved in place, then repainted",
         [&](auto* d) {
             // The first call sets a transform that changes nothing on screen, so that the second
             // one alters it in place. The repaint then forces a build, which must use the new
             // position; #e is drawn over the layer's grey background.
             d->GetElementById("layer")->SetTransform({Rml::Transforms::Scale2D{1, 1}});
             context->Update();
             d->GetElementById("layer")->SetTransform(
                 {Rml::Transforms::Translate2D{{}, {100, Rml::Property::PX}}});
             d->GetElementById("layer")->SetProperty("background-color", "#404040");
         },
         true,
         45,
         115,
         {0, 255, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        context->UnloadAllDocuments();
        Rml::ElementDocument* doc = Draw(kMarkup);
        // The four points check the start picture of each row, so a wrong result below can be put
        // down to the change and not to something left over from the row before.
        ExpectPixel(15, 15, {255, 0, 0});
        ExpectPixel(45, 15, {0, 255, 0});
        ExpectPixel(15, 65, {0, 0, 0}); // #c off the view, #d flat
        ExpectPixel(45, 65, {0, 0, 0});
        // Read after the first draw has built the geometry, so a different number later can only
        // come from the change.
        const uint64_t generation = Rml::GetGeometryGeneration();
        c.apply(doc);
        context->Update();
        EXPECT_FALSE(context->IsRenderUnchanged());
        ri.Clear({0, 0, 0, 255});
        context->Render();
        // Compared before the forced build further down, which would change the number in every
        // row.
        EXPECT_EQ(Rml::GetGeometryGeneration() != generation, c.builds);
        ExpectPixel(c.x, c.y, c.colour);
        context->Update();
        EXPECT_TRUE(context->IsRenderUnchanged());
        // A copy of the picture as drawn after the move. The document is then made to build
        // everything anew and draws again on the same black, and the two must match to the byte,
        // without a tolerance.
        const std::vector<uint8_t> moved = ri.GetPixels();
        doc->MarkGeometryDirty();
        ri.Clear({0, 0, 0, 255});
        context->Render();
        EXPECT_TRUE(ri.GetPixels() == moved) << "a build draws something else";
    }
}

// A transform set for an animation is changed where it is only while the element alone holds it: a
// copy taken of the property keeps what it was, and an element leaving its document with a move still to
// be taken in is forgotten by it.
TEST_F(RenderTest, TransformSetInPlaceKeepsCopiesAndLeavesWithItsElement) {
    Rml::ElementDocument* doc =
        Draw("<style>div { display: block; position: absolute; left: 10px; top: 10px; width: 20px; height: "
             "20px; background-color: #ff0000; }</style><div id='a'></div><div id='b'></div>");
    Rml::Element* a = doc->GetElementById("a");
    auto moved_by = [](float x) { return Rml::Transforms::Translate2D{{x, Rml::Property::PX}, {}}; };
    a->SetTransform({moved_by(100)});
    context->Update();
    // The copied property shares the transform with the element, so the element is no longer its
    // only holder. The next SetTransform must therefore give the element a transform of its own
    // instead of writing into the shared one.
    const Rml::Property copy = *a->GetLocalProperty(Rml::PropertyId::Transform);
    a->SetTransform({moved_by(200)});
    context->Update();
    ri.Clear({0, 0, 0, 255});
    context->Render();
    // The element starts at 10, so a move by 200 puts it at 210 to 230. The place of the first
    // move, 110 to 130, must be empty, while the copy still says 100.
    ExpectPixel(215, 15, {255, 0, 0});
    ExpectPixel(115, 15, {0, 0, 0});
    EXPECT_EQ(copy.Get<Rml::TransformPtr>()->GetPrimitives()[0].translate.x.number, 100);

    Rml::Element* b = doc->GetElementById("b");
    b->SetTransform({moved_by(50)});
    context->Update();
    // No Update follows this move, so it is still waiting when the element goes. RemoveChild hands
    // over ownership and the reset destroys the element at once, so the next Update would reach
    // freed memory if the document still kept the element on its list.
    b->SetTransform({moved_by(60)});
    doc->RemoveChild(b).reset();
    context->Update();
    ri.Clear({0, 0, 0, 255});
    context->Render();
    EXPECT_TRUE(context->IsRenderUnchanged());
    // The point lies inside the box for a move by 50 as well as by 60, so black here means that #b
    // is not drawn at either place.
    ExpectPixel(75, 15, {0, 0, 0});
}

} // namespace
