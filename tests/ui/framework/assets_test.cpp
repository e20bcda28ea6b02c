// The program's own assets: the style file parses without a warning and its rules reach a document
// behind the generated layers; the prompt font answers every code point the input mapping names its
// buttons and axes with, each drawn as ink; the fonts taken from the system are found; the assets folder
// is found beside the executable or in the install prefix; a font that cannot load leaves its text in
// the primary face.
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "tree_paths.h"
#include "ui/framework/framework_fixture.h"
#include "ui/render/base_styles.h"

namespace {

using framework_test::FrameworkTest;

class RecordingSystem final : public Rml::SystemInterface {
public:
    bool LogMessage(Rml::Log::Type type, const Rml::String& message) override {
        if (type <= Rml::Log::LT_WARNING)
            problems += message + "\n";
        return false;
    }
    std::string problems;
};

class Assets : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        previous = Rml::GetSystemInterface();
        Rml::SetSystemInterface(&system);
    }
    void TearDown() override {
        recompui::unload_base_styles();
        Rml::SetSystemInterface(previous);
        FrameworkTest::TearDown();
    }

    Rml::ElementDocument* load(const std::string& rml) {
        Rml::ElementDocument* document =
            recompui::ui_state()->context->LoadDocumentFromMemory(rml, "assets test");
        document->Show();
        recompui::ui_state()->context->Update();
        return document;
    }

    // Renders the shown documents and counts the clearly inked pixels.
    int render_inked_pixels() {
        frame->raster.Clear({0, 0, 0, 0});
        recompui::ui_state()->context->Render();
        int inked = 0;
        const std::vector<uint8_t>& pixels = frame->raster.GetPixels();
        for (size_t i = 3; i < pixels.size(); i += 4)
            inked += pixels[i] > 128;
        return inked;
    }

    RecordingSystem system;
    Rml::SystemInterface* previous = nullptr;
};

TEST_F(Assets, StyleFileParsesAndReachesDocuments) {
    recompui::load_base_styles(recompui::get_asset_path("recomp.rcss"));
    EXPECT_EQ(system.problems, "");
    const float dp = recompui::ui_state()->context->GetDensityIndependentPixelRatio();
    Rml::ElementDocument* document = load("<rml><body><h1 id='title'>Title</h1><p id='text'>Body</p>"
                                          "<div id='off' class='hidden'>x</div></body></rml>");
    const auto& title = document->GetElementById("title")->GetComputedValues();
    EXPECT_FLOAT_EQ(title.font_size, 36 * dp);
    EXPECT_EQ(title.display, Rml::Style::Display::Block); // from the standard-tag layer
    EXPECT_FLOAT_EQ(document->GetElementById("text")->GetComputedValues().font_size, 20 * dp); // body rule
    EXPECT_EQ(document->GetElementById("off")->GetComputedValues().display, Rml::Style::Display::None);
    document->Close();
}

TEST_F(Assets, PromptFontDrawsEveryControllerGlyph) {
    // The input mapping's buttons, then its axes (positive half, negative half).
    const char32_t codes[] = {0x21A7, 0x21A6, 0x21A4, 0x21A5, 0x21FA, 0x21F9, 0x21FB, 0x21BA, 0x21BB,
                              0x2198, 0x2199, 0x219F, 0x21A1, 0x219E, 0x21A0, 0x21E5, 0x2276, 0x2277,
                              0x2278, 0x2279, 0x21E7, 0x21C0, 0x21BC, 0x21C2, 0x21BE, 0x21C1, 0x21BD,
                              0x21C3, 0x21BF, 0x2196, 0x21DC, 0x2197, 0x21DD};
    ASSERT_TRUE(Rml::LoadFontFace(recompui::get_asset_path("promptfont/promptfont.ttf").string(), false));
    std::string body;
    for (char32_t code : codes) {
        // Three-byte UTF-8: every code point is in U+0800..U+FFFF.
        std::string glyph{char(0xE0 | (code >> 12)), char(0x80 | ((code >> 6) & 0x3F)),
                          char(0x80 | (code & 0x3F))};
        body += "<span id='g" + std::to_string(body.size()) +
                "' style='font-family: promptfont; font-size: 40px; line-height: 40px;'>" + glyph + "</span>";
    }
    Rml::ElementDocument* document = load("<rml><body>" + body + "</body></rml>");
    int index = 0;
    for (size_t offset = body.find("id='g"); offset != std::string::npos;
         offset = body.find("id='g", offset + 1)) {
        const std::string id = body.substr(offset + 4, body.find('\'', offset + 4) - offset - 4);
        Rml::Element* span = document->GetElementById(id);
        ASSERT_NE(span, nullptr) << id;
        // A glyph the font lacks would come from another face (or none) with another advance.
        EXPECT_NEAR(span->GetBox().GetSize().x, 40.0f, 0.5f) << "glyph " << index;
        ++index;
    }
    EXPECT_EQ(index, int(std::size(codes)));
    const int inked = render_inked_pixels();
    EXPECT_GT(inked, int(std::size(codes)) * 100);
    document->Close();
}

TEST(AssetPaths, SystemFontsStandInForMissingAssets) {
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "asset-root-without-fonts";
    std::filesystem::create_directories(empty / "assets");
    recompui::set_asset_root(empty);
    const std::filesystem::path symbols = "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf";
    if (std::filesystem::exists(symbols)) {
        EXPECT_EQ(recompui::get_asset_path("NotoEmoji-Regular.ttf"), symbols);
    }
    EXPECT_EQ(recompui::get_asset_path("recomp.rcss"), empty / "assets" / "recomp.rcss");
    recompui::set_asset_root(VELTO_SOURCE_DIR);
    EXPECT_EQ(recompui::get_asset_path("recomp.rcss"),
              std::filesystem::path(VELTO_SOURCE_DIR) / "assets" / "recomp.rcss");
    recompui::set_asset_root({});
    std::filesystem::remove_all(empty);
}

} // namespace

namespace {

TEST(AssetPaths, FoundBesideTheExecutableOrInTheInstallPrefix) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("asset-layouts-" + std::to_string(::getpid()));
    const struct {
        const char* name;
        std::vector<const char*> folders;
        const char* expected; // relative to the case's folder
    } cases[] = {
        {"build tree", {"bin/assets", "share/velto/assets"}, "bin/assets"},
        {"install prefix", {"bin", "share/velto/assets"}, "share/velto/assets"},
        {"neither", {"bin"}, "bin/assets"},
    };
    for (const auto& c : cases) {
        const fs::path base = root / c.name;
        for (const char* folder : c.folders)
            fs::create_directories(base / folder);
        EXPECT_EQ(recompui::asset_folder_for_executable(base / "bin").lexically_normal(),
                  (base / c.expected).lexically_normal())
            << c.name;
    }
    fs::remove_all(root);
}

// A registered face whose file cannot be read is reported under its path, and its text is drawn in
// the primary face instead of staying invisible.
TEST_F(Assets, TextOfAFontThatCannotLoadUsesThePrimaryFace) {
    FrameworkTest::TearDown();
    recompui::register_extra_font("Missing Face.ttf");
    testing::internal::CaptureStderr();
    FrameworkTest::SetUp();
    const std::string errors = testing::internal::GetCapturedStderr();
    recompui::forget_extra_fonts();
    EXPECT_NE(errors.find("Missing Face.ttf"), std::string::npos) << errors;
    EXPECT_NE(errors.find((std::filesystem::path(VELTO_SOURCE_DIR) / "assets" / "Missing Face.ttf").string()),
              std::string::npos)
        << errors;
    Rml::SetSystemInterface(&system);

    Rml::ElementDocument* document = load("<rml><body><p id='t' style='font-family: \"Missing Face\"; "
                                          "font-size: 40px;'>Hello</p></body></rml>");
    Rml::Element* text = document->GetElementById("t");
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->GetBox().GetSize().y, 30.0f);
    const int inked = render_inked_pixels();
    EXPECT_GT(inked, 100);
    document->Close();
}

} // namespace
