// The program's own assets: the style file parses without a warning and its rules reach a document
// behind the generated layers; the prompt font draws every code point the input mapping names its
// keys, buttons and axes with, none as its .notdef box; the fonts taken from the system are found; the assets
// folder is found beside the executable or in the install prefix; a font that cannot load leaves its text in
// the primary face.
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "input/input.h"
#include "tree_paths.h"
#include "ui/engine/font_engine.h"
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

// Every code point of every name the input mapping gives a key, a button or an axis.
std::vector<char32_t> input_mapping_code_points() {
    std::vector<char32_t> codes;
    const auto add = [&](const std::string& name) {
        if (name == "UNKNOWN")
            return;
        for (size_t i = 0; i < name.size();) {
            const auto byte = uint8_t(name[i]);
            const int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
            char32_t code = byte & (extra == 0 ? 0x7F : 0x3F >> extra);
            for (int k = 1; k <= extra; ++k)
                code = (code << 6) | (uint8_t(name[i + size_t(k)]) & 0x3F);
            i += size_t(extra) + 1;
            if (std::find(codes.begin(), codes.end(), code) == codes.end())
                codes.push_back(code);
        }
    };
    using recompinput::InputType;
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode)
        add(recompinput::InputField{uint32_t(InputType::Keyboard), scancode}.to_string());
    for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button)
        add(recompinput::InputField{uint32_t(InputType::ControllerDigital), button}.to_string());
    for (int axis = 1; axis <= 6; ++axis)
        for (int half : {axis, -axis})
            add(recompinput::InputField{uint32_t(InputType::ControllerAnalog), half}.to_string());
    return codes;
}

std::string utf8(char32_t code) {
    if (code < 0x80)
        return std::string(1, char(code));
    if (code < 0x800)
        return {char(0xC0 | (code >> 6)), char(0x80 | (code & 0x3F))};
    return {char(0xE0 | (code >> 12)), char(0x80 | ((code >> 6) & 0x3F)), char(0x80 | (code & 0x3F))};
}

// Each glyph a name of the input mapping uses comes from the prompt font itself (not from a fallback
// face) and is drawn, not the font's .notdef box: its pixels, each in a cell of its own, differ from
// those of a code point the font lacks.
TEST_F(Assets, PromptFontDrawsEveryGlyphTheInputMappingNames) {
    const std::vector<char32_t> codes = input_mapping_code_points();
    ASSERT_GT(codes.size(), 100u) << "the keys, buttons and axes all have names";
    ASSERT_TRUE(Rml::LoadFontFace(recompui::get_asset_path("promptfont/promptfont.ttf").string(), false));
    constexpr char32_t kAbsent = 0xE000; // in no face: the prompt font's .notdef
    constexpr int kCell = 48;
    constexpr int kColumns = 800 / kCell;
    Rml::FontFaceHandle* font =
        Rml::FontEngine::GetFaceHandle("promptfont", Rml::Style::FontStyle::Normal, 400, 40);
    ASSERT_NE(font, nullptr);
    const Rml::FontFace* prompt_face = font->GetGlyph(kAbsent).face;
    std::string body;
    const auto cell = [&](size_t index, char32_t code) {
        body += "<div style='position: absolute; left: " + std::to_string(int(index) % kColumns * kCell) +
                "px; top: " + std::to_string(int(index) / kColumns * kCell) +
                "px; font-family: promptfont; font-size: 40px; line-height: 40px;'>" + utf8(code) + "</div>";
    };
    cell(0, kAbsent);
    for (size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(font->GetGlyph(codes[i]).face, prompt_face) << "U+" << std::hex << uint32_t(codes[i]);
        cell(i + 1, codes[i]);
    }
    ASSERT_LE(codes.size() + 1, size_t(kColumns * (600 / kCell)));
    Rml::ElementDocument* document = load("<rml><body>" + body + "</body></rml>");
    frame->raster.Clear({0, 0, 0, 0});
    recompui::ui_state()->context->Render();
    const std::vector<uint8_t>& pixels = frame->raster.GetPixels();
    const auto alpha = [&](size_t index, int x, int y) {
        const int px = int(index) % kColumns * kCell + x, py = int(index) / kColumns * kCell + y;
        return pixels[(size_t(py) * 800 + size_t(px)) * 4 + 3] > 128;
    };
    for (size_t i = 0; i < codes.size(); ++i) {
        int inked = 0, unlike_the_box = 0;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) {
                inked += alpha(i + 1, x, y);
                unlike_the_box += alpha(i + 1, x, y) != alpha(0, x, y);
            }
        EXPECT_GT(inked, 40) << "U+" << std::hex << uint32_t(codes[i]) << " draws nothing";
        EXPECT_GT(unlike_the_box, 60) << "U+" << std::hex << uint32_t(codes[i]) << " draws the .notdef box";
    }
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
