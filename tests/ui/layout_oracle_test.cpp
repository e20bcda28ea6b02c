// Box geometry of the layout fixtures against boxes measured in a reference browser.
//
// Each fixture in layout/ is an HTML subset that both the engine and the browser read; the
// .boxes file beside it holds the browser's border boxes of every element in document order
// (regenerate with scripts/ui-goldens). Boxes match within 0.5 px.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tree_paths.h"
#include "ui_test_support.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDir = UI_LAYOUT_FIXTURES;
constexpr float kTolerance = 0.5f;

std::string ReadFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<std::string> FixtureNames() {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(kDir))
        if (e.path().extension() == ".html")
            names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct BoxLine {
    std::string tag;
    float x, y, w, h;
};

void Collect(Rml::Element* e, std::vector<BoxLine>& out) {
    for (int i = 0; i < e->GetNumChildren(); ++i) {
        Rml::Element* c = e->GetChild(i);
        if (c->IsTextNode())
            continue;
        if (c->GetTagName() != "br") {
            Rml::Vector2f p = c->GetAbsoluteOffset(Rml::BoxArea::Border);
            Rml::Vector2f s = c->GetBox().GetSize(Rml::BoxArea::Border);
            out.push_back({c->GetTagName(), p.x, p.y, s.x, s.y});
        }
        Collect(c, out);
    }
}

class LayoutOracle : public velto_ui_test::EngineTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(LayoutOracle, BoxesMatchReference) {
    const std::string name = GetParam();
    std::string fixture = ReadFile(kDir / (name + ".html"));
    std::string prelude = ReadFile(kDir / "prelude.css");
    // The engine reads the same prelude; scrollbars get the browser's thickness.
    std::string rml = "<style>" + prelude +
                      "scrollbarvertical { width: 12px; } scrollbarhorizontal { height: 12px; }</style>" +
                      fixture;
    Rml::ElementDocument* doc = Load(rml);
    std::vector<BoxLine> got;
    Collect(doc, got);

    std::istringstream golden(ReadFile(kDir / (name + ".boxes")));
    std::vector<BoxLine> want;
    BoxLine b;
    while (golden >> b.tag >> b.x >> b.y >> b.w >> b.h)
        want.push_back(b);
    ASSERT_FALSE(want.empty()) << "no golden boxes for " << name;
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(name + " element " + std::to_string(i) + " <" + want[i].tag + ">");
        EXPECT_EQ(got[i].tag, want[i].tag);
        EXPECT_NEAR(got[i].x, want[i].x, kTolerance);
        EXPECT_NEAR(got[i].y, want[i].y, kTolerance);
        EXPECT_NEAR(got[i].w, want[i].w, kTolerance);
        EXPECT_NEAR(got[i].h, want[i].h, kTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LayoutOracle, ::testing::ValuesIn(FixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

} // namespace
