// The engine's programming interface: plugins, instancers, custom parsers, tree operations,
// inner markup, local properties, geometry queries, document stacking and the document lock.
#include <algorithm>
#include <cstring>
#include <thread>

#include "tree_paths.h"
#include "ui/engine/headless_render_interface.h"
#include "ui/engine/image_loader.h"
#include "ui/engine/recycled_blocks.h"
#include "ui/engine/texture_database.h"
#include "ui_test_support.h"

namespace {

// These tests call the engine's public interface and check the outcome in the element tree, in
// computed values, in laid-out sizes or in the calls that small recording objects collect. The
// fixture supplies the context, the Load helper and the message list that tests use without
// declaring them. Several objects reach the engine by bare address, so they are static or are
// taken out again before they go. Changes to styles or scrolling are followed by Update where a
// check needs layout, and by Render where it needs drawing.
class CoreTest : public velto_ui_test::EngineTest {};

struct LoadCounter : Rml::Plugin {
    int loads = 0;
    // The returned mask selects document events, which is the class OnDocumentLoad belongs to.
    int GetEventClasses() override { return EVT_DOCUMENT; }
    void OnDocumentLoad(Rml::ElementDocument*) override { ++loads; }
};

TEST_F(CoreTest, PluginHearsEveryDocumentLoad) {
    static LoadCounter plugin; // registered plugins are dropped at shutdown, not deleted
    // The static outlives the test, so a repeated run in the same process would otherwise start
    // from the old count.
    plugin.loads = 0;
    Rml::RegisterPlugin(&plugin);
    context->CreateDocument();
    context->LoadDocumentFromMemory("<div/>");
    // A document created empty counts as a load just as one parsed from memory does: 1 + 1.
    EXPECT_EQ(plugin.loads, 2);
}

// A custom tag that colours its text from attribute flags, like the program's own colour element.
class ColourTag : public Rml::Element {
public:
    // The display is set on the element itself, so the tag is inline with no style sheet rule for
    // it; the test below reads it back from the computed values.
    explicit ColourTag(const std::string& tag) : Element(tag) { SetProperty("display", "inline"); }
    // The base class goes first so that the attributes it handles still take effect. Only the
    // presence of the key is looked at, which is why the markup can write primary without a value.
    void OnAttributeChange(const Rml::ElementAttributes& changed) override {
        Element::OnAttributeChange(changed);
        if (changed.count("primary"))
            SetProperty("color", "#102030");
    }
};

TEST_F(CoreTest, CustomInstancerAndAttributeHook) {
    // The factory is given only an address, so the instancer has to outlive this test's stack
    // frame.
    static Rml::ElementInstancerGeneric<ColourTag> instancer;
    Rml::Factory::RegisterElementInstancer("recomp-color", &instancer);
    Rml::ElementDocument* doc =
        Load("<p id='p'>Plain <recomp-color id='c' primary>Original</recomp-color></p>");
    Rml::Element* c = doc->GetElementById("c");
    // The cast fails if the factory fell back to a plain element, in which case the colour check
    // below would say little about the cause.
    ASSERT_NE(dynamic_cast<ColourTag*>(c), nullptr);
    EXPECT_EQ(c->GetComputedValues().color, Rml::Colourb(0x10, 0x20, 0x30));
    EXPECT_EQ(c->GetComputedValues().display, Rml::Style::Display::Inline);
}

// Theme names first, then the built-in forms.
struct ThemeParser : Rml::PropertyParser {
    // The theme name is compared exactly, case included, before the built-in forms are tried. On
    // failure the method returns before writing p. Both successful paths end in the same COLOUR
    // property, so a theme name cannot be told from a literal colour afterwards: Danger becomes
    // 200,10,10 and #00ff00 passes through ParseColour.
    bool ParseValue(Rml::Property& p, const std::string& value,
                    const std::map<std::string, int>&) const override {
        Rml::Colourb c;
        if (value == "Danger")
            c = {200, 10, 10};
        else if (!Rml::ParseColour(value, c))
            return false;
        p = Rml::Property(c, Rml::Property::COLOUR);
        return true;
    }
};

TEST_F(CoreTest, RegisteredColourParserExtendsColours) {
    static ThemeParser parser;
    // The registration has to come before Load, because the style sheet is parsed while the
    // document loads.
    Rml::StyleSheetSpecification::RegisterParser("color", &parser);
    Rml::ElementDocument* doc =
        Load("<style>#a { color: Danger; background-color: #00ff00; }</style><div id='a'></div>");
    // The parser is taken out as soon as the styles are parsed, so it does not affect later
    // documents. The checks that follow show that colours already parsed do not depend on it.
    Rml::StyleSheetSpecification::RegisterParser("color", nullptr);
    const auto& v = doc->GetElementById("a")->GetComputedValues();
    EXPECT_EQ(v.color, Rml::Colourb(200, 10, 10));
    EXPECT_EQ(v.background_color, Rml::Colourb(0, 255, 0));
}

TEST_F(CoreTest, TreeOperationsTransferOwnership) {
    Rml::ElementDocument* doc = Load("<div id='a'></div><div id='b'></div>");
    Rml::Element* a = doc->GetElementById("a");
    Rml::Element* b = doc->GetElementById("b");
    // InstanceElement returns an owning pointer that AppendChild takes over; the raw pointer that
    // comes back only observes, and is valid as long as some owner holds the element.
    Rml::Element* child = a->AppendChild(Rml::Factory::InstanceElement(a, "span", {}));
    child->SetId("c");
    EXPECT_EQ(child->GetParentNode(), a);
    // RemoveChild hands ownership back to the caller. While owned holds it the element is alive
    // but outside the document, so the lookup by id no longer finds it; dropping the result here
    // would destroy it.
    std::unique_ptr<Rml::Element> owned = a->RemoveChild(child);
    ASSERT_EQ(owned.get(), child);
    EXPECT_EQ(doc->GetElementById("c"), nullptr);
    b->AppendChild(std::move(owned));
    EXPECT_EQ(doc->GetElementById("c")->GetParentNode(), b);
    EXPECT_EQ(a->RemoveChild(child), nullptr); // not a child of a any more
    EXPECT_EQ(b->GetNumChildren(), 1);
}

TEST_F(CoreTest, InnerMarkupRoundTripAndLocalProperties) {
    Rml::ElementDocument* doc = Load("<div id='a'></div>");
    Rml::Element* a = doc->GetElementById("a");
    a->SetInnerRML("say &quot;hi&quot; &amp; <em>go</em><br/>&lt;now&gt;");
    // The four children are the text before the em, the em, the br and the text after it. The
    // entities are decoded into the text nodes and must be escaped again when the markup is read
    // back.
    EXPECT_EQ(a->GetNumChildren(), 4);
    EXPECT_EQ(a->GetInnerRML(), "say &quot;hi&quot; &amp; <em>go</em><br/>&lt;now&gt;");
    EXPECT_TRUE(a->SetProperty("width", "25dp"));
    ASSERT_NE(a->GetLocalProperty(Rml::PropertyId::Width), nullptr);
    EXPECT_EQ(a->GetLocalProperty(Rml::PropertyId::Width)->unit, Rml::Property::DP);
    EXPECT_EQ(a->GetProperty("width")->ToString(), "25dp");
    a->RemoveProperty("width");
    EXPECT_EQ(a->GetLocalProperty(Rml::PropertyId::Width), nullptr);
    // An invalid property id is refused by the return value. It comes before allow_messages is
    // set, whereas the unparsable width after it is expected to leave exactly one message.
    EXPECT_FALSE(a->SetProperty(Rml::PropertyId::Invalid, Rml::Property(1.f, Rml::Property::PX)));
    allow_messages = true;
    EXPECT_FALSE(a->SetProperty("width", "wide"));
    EXPECT_EQ(messages.size(), 1u);
}

// The id is read and written as any attribute is, though the element keeps it apart from the others.
TEST_F(CoreTest, IdIsAnAttribute) {
    Rml::ElementDocument* doc = Load("<div id='box'><p id='a' class='c' title='t'>x</p></div>");
    Rml::Element* box = doc->GetElementById("box");
    Rml::Element* a = doc->GetElementById("a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->HasAttribute("id"));
    EXPECT_EQ(a->GetAttribute("id"), "a");
    // Attributes are written in name order, class, id, title, although the markup gave the id
    // first. The id has to be merged into that order because it is stored separately.
    EXPECT_EQ(box->GetInnerRML(), "<p class=\"c\" id=\"a\" title=\"t\">x</p>") << "in its place by name";
    // SetAttribute and SetId must change the same value: after the first, GetId and the lookup by
    // id see b, and after the second, GetAttribute sees c.
    a->SetAttribute("id", "b");
    EXPECT_EQ(a->GetId(), "b");
    EXPECT_EQ(doc->GetElementById("b"), a);
    a->SetId("c");
    EXPECT_EQ(a->GetAttribute<std::string>("id", ""), "c");
    a->RemoveAttribute("id");
    EXPECT_FALSE(a->HasAttribute("id"));
    EXPECT_EQ(a->GetId(), "");
    // Once removed, the id reads as empty through GetId but as absent through GetAttribute, so the
    // caller's default comes back instead of an empty string.
    EXPECT_EQ(a->GetAttribute("id", std::string("none")), "none");
    EXPECT_EQ(box->GetInnerRML(), "<p class=\"c\" title=\"t\">x</p>");
}

// A menu closed and opened again takes the blocks its elements left, each of its own size class, and
// blocks of other sizes or too big to keep go on as before.
TEST_F(CoreTest, ElementsReuseTheBlocksOfThoseGone) {
    Rml::ElementDocument* doc = Load("<div id='a'></div>");
    Rml::Element* a = doc->GetElementById("a");
    // Each round makes 20 elements, 20 text nodes and, through the width, 20 property lists. That
    // gives the 60 reused blocks expected below.
    auto fill = [&] {
        for (int i = 0; i < 20; ++i) {
            Rml::Element* e = a->AppendChild(std::make_unique<Rml::Element>("div"));
            e->SetProperty(Rml::PropertyId::Width, Rml::Property(float(i), Rml::Property::PX));
            e->AppendChild(std::make_unique<Rml::ElementText>("text " + std::to_string(i)));
        }
    };
    fill();
    // The blocks must be given back before the first count is taken; the difference between the
    // two counts then covers the second round alone.
    a->RemoveAllChildren();
    const Rml::RecycledBlockCounts before = Rml::GetRecycledBlockCounts();
    fill();
    const Rml::RecycledBlockCounts after = Rml::GetRecycledBlockCounts();
    EXPECT_GE(after.reused - before.reused, 60u) << "elements, text nodes and property lists";
    // Reused blocks must hold properly built elements: child i has to show its own width and text,
    // with nothing left over from the element that had the block before.
    context->Update();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(a->GetChild(i)->GetComputedValues().width.value, float(i));
    EXPECT_EQ(a->GetChild(19)->GetInnerRML(), "text 19");

    void* big = Rml::TakeRecycledBlock(64 * 1024);
    Rml::GiveRecycledBlock(big, 64 * 1024);
    EXPECT_EQ(Rml::GetRecycledBlockCounts().kept, after.kept) << "too big to keep";
    // Sizes 40 and 60 share a class, so the block given back as 40 is the next one handed out for
    // 60. It can then be returned as 60, since either size leads to the same class.
    void* small = Rml::TakeRecycledBlock(40);
    Rml::GiveRecycledBlock(small, 40);
    EXPECT_EQ(Rml::TakeRecycledBlock(60), small) << "the same size class";
    Rml::GiveRecycledBlock(small, 60);
}

// Plain text is set without reading it as markup; what it leaves must be what markup would.
TEST_F(CoreTest, PlainInnerTextReplacesTheContent) {
    Rml::ElementDocument* doc = Load("<div id='a'><em>old</em></div>");
    Rml::Element* a = doc->GetElementById("a");
    // A lone closing bracket does not make this markup, so the string goes in as plain text; it is
    // still escaped when read back.
    a->SetInnerRML("first > last");
    ASSERT_EQ(a->GetNumChildren(), 1);
    Rml::Element* text = a->GetChild(0);
    EXPECT_TRUE(text->IsTextNode());
    EXPECT_EQ(a->GetInnerRML(), "first &gt; last");
    // When the only child is already a text node, its text is replaced in place, so pointers to
    // that node stay valid across the call.
    a->SetInnerRML("again");
    EXPECT_EQ(a->GetChild(0), text) << "the text node is kept";
    EXPECT_EQ(a->GetInnerRML(), "again");
    // Empty text leaves no child at all, not a text node with nothing in it.
    a->SetInnerRML("");
    EXPECT_EQ(a->GetNumChildren(), 0);
    // Real markup after plain text has to be parsed again, giving a text node and the b element.
    a->SetInnerRML("a &amp; <b>b</b>");
    EXPECT_EQ(a->GetNumChildren(), 2);
}

// A scroll container left out of the layout (in a hidden drop-down, say) gets its scrollbars when it is
// shown, and lays out with them as one shown from the start does.
TEST_F(CoreTest, HiddenScrollContainerGetsItsScrollbarsWhenShown) {
    Rml::ElementDocument* doc = Load("<style>div { display: block; } scrollbarvertical { width: 10px; }"
                                     " .s { width: 200px; height: 100px; overflow-y: auto; }"
                                     " .item { height: 150px; }</style>"
                                     "<div id='box' style='display: none'><div class='s' id='inner'><div "
                                     "class='item'></div></div></div>"
                                     "<div class='s' id='shown'><div class='item'></div></div>");
    context->Update();
    Rml::Element* box = doc->GetElementById("box");
    Rml::Element* inner = doc->GetElementById("inner");
    // Passing true also counts the children the engine adds itself, such as scrollbars, so equal
    // counts mean that there are none.
    EXPECT_EQ(inner->GetNumChildren(true), inner->GetNumChildren()) << "no scrollbars while hidden";
    box->SetProperty(Rml::PropertyId::Display,
                     Rml::Property(int(Rml::Style::Display::Block), Rml::Property::KEYWORD));
    context->Update();
    EXPECT_GT(inner->GetNumChildren(true), inner->GetNumChildren());
    // Both containers overflow, 150 of content in a height of 100, so both lose the 10 wide
    // scrollbar: 200 - 10 = 190.
    EXPECT_FLOAT_EQ(inner->GetClientWidth(), doc->GetElementById("shown")->GetClientWidth());
    EXPECT_FLOAT_EQ(inner->GetClientWidth(), 190); // less the scrollbar
}

TEST_F(CoreTest, GeometryQueriesAndScrollIntoView) {
    Rml::ElementDocument* doc = Load("<style>div { display: block; } scrollbarvertical { width: 10px; }"
                                     " #s { position: relative; width: 200px; height: 100px; overflow-y: "
                                     "auto; border: 2px solid red; padding: 3px; }"
                                     " .item { height: 40px; margin-bottom: 10px; }</style>"
                                     "<div id='s'><div class='item'></div><div class='item'></div><div "
                                     "class='item'></div><div id='last' class='item'></div></div>");
    Rml::Element* s = doc->GetElementById("s");
    Rml::Element* last = doc->GetElementById("last");
    // The padding box is 200 + 2 x 3 = 206 wide, less 10 for the scrollbar, which leaves 196. No
    // horizontal bar takes height, so the next line expects 100 + 6 = 106.
    EXPECT_FLOAT_EQ(s->GetClientWidth(), 196); // padding box minus the scrollbar
    EXPECT_FLOAT_EQ(s->GetClientHeight(), 106);
    EXPECT_FLOAT_EQ(s->GetClientTop(), 2);
    // Three items of 40 + 10 margin come first, after the top padding of 3: 3 + 3 x 50 = 153. The
    // border is not counted.
    EXPECT_FLOAT_EQ(last->GetOffsetTop(), 153); // from the positioned parent's padding edge
    EXPECT_FLOAT_EQ(last->GetOffsetHeight(), 40);
    Rml::ScrollIntoViewOptions nearest;
    last->ScrollIntoView(nearest);
    // Nearest: the bottom edge comes into view, no further.
    EXPECT_FLOAT_EQ(last->GetAbsoluteTop() + 40,
                    s->GetAbsoluteOffset(Rml::BoxArea::Padding).y + s->GetClientHeight());
    float before = s->GetScrollTop();
    last->ScrollIntoView(nearest); // already visible: nothing moves
    EXPECT_FLOAT_EQ(s->GetScrollTop(), before);
}

// A clock the test moves by hand.
struct ManualClock : Rml::SystemInterface {
    double now = 0;
    // Time stands still between writes to now, so an animation can be checked at an exact point of
    // its run.
    double GetElapsedTime() override { return now; }
};

class SmoothScrollTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The clock goes in after the base set-up, so nothing done there can replace it.
        Rml::SetSystemInterface(&clock);
    }
    void TearDown() override {
        // The engine holds only the address of a member of this fixture, so it is taken out before
        // the fixture is destroyed.
        Rml::SetSystemInterface(nullptr);
        CoreTest::TearDown();
    }
    ManualClock clock;
};

TEST_F(SmoothScrollTest, ScrollIntoViewMovesOverTimeAndYieldsToOtherScrolls) {
    Rml::ElementDocument* doc =
        Load("<style>div { display: block; } #s { width: 200px; height: 100px; overflow-y: "
             "auto; } .item { height: 80px; }</style><div id='s'><div id='first' "
             "class='item'></div><div class='item'></div><div class='item'></div><div "
             "id='last' class='item'></div></div>");
    Rml::Element* s = doc->GetElementById("s");
    Rml::Element* last = doc->GetElementById("last");
    // An instant scroll first finds where the smooth one must end; the container is then put back
    // to 0 so the same distance can be covered over time.
    last->ScrollIntoView(Rml::ScrollIntoViewOptions{});
    const float target = s->GetScrollTop();
    ASSERT_EQ(target, 220); // 4 x 80 - 100
    s->SetScrollTop(0);

    Rml::ScrollIntoViewOptions smooth;
    smooth.behavior = Rml::ScrollIntoViewOptions::Behavior::Smooth;
    last->ScrollIntoView(smooth);
    EXPECT_EQ(s->GetScrollTop(), 0); // nothing moves before the next update
    clock.now = Rml::Context::kSmoothScrollSeconds / 2;
    context->Update();
    EXPECT_GT(s->GetScrollTop(), target / 2); // easing out: more than half way at half time
    EXPECT_LT(s->GetScrollTop(), target);
    // Well past the end of the movement, the position must stop exactly at the target and not run
    // on beyond it.
    clock.now = Rml::Context::kSmoothScrollSeconds * 2;
    context->Update();
    EXPECT_EQ(s->GetScrollTop(), target);
    EXPECT_FALSE(context->IsScrollingSmoothly());

    // Back to the top; a scroll from elsewhere midway (the wheel) wins.
    doc->GetElementById("first")->ScrollIntoView(smooth);
    // The clock is moved on from its current value, because this movement starts at the time the
    // previous check left.
    clock.now += Rml::Context::kSmoothScrollSeconds / 4;
    context->Update();
    EXPECT_LT(s->GetScrollTop(), target);
    // A direct scroll cancels the movement. Another full duration passes below and the position
    // must still be 100, not carried on to the top.
    s->SetScrollTop(100);
    clock.now += Rml::Context::kSmoothScrollSeconds;
    context->Update();
    EXPECT_EQ(s->GetScrollTop(), 100);
    EXPECT_FALSE(context->IsScrollingSmoothly());

    // A container that goes away takes its movement along.
    last->ScrollIntoView(smooth);
    EXPECT_TRUE(context->IsScrollingSmoothly());
    // The returned owner is discarded, so the container and its items are destroyed here, and s
    // and last must not be used afterwards. The Update that follows would reach a dead element if
    // the movement were still listed.
    s->GetParentNode()->RemoveChild(s);
    EXPECT_FALSE(context->IsScrollingSmoothly());
    context->Update();
}

TEST_F(CoreTest, ScrollIntoViewThroughNestedContainers) {
    Rml::ElementDocument* doc = Load("<style>div { display: block; } .box { width: 200px; height: 100px; "
                                     "overflow-y: auto; } .spacer { height: 150px; }</style>"
                                     "<div id='outer' class='box'><div class='spacer'></div>"
                                     "<div id='inner' class='box'><div class='spacer'></div>"
                                     "<div id='target' style='height: 20px;'></div></div></div>");
    Rml::Element* outer = doc->GetElementById("outer");
    Rml::Element* inner = doc->GetElementById("inner");
    Rml::Element* target = doc->GetElementById("target");
    target->ScrollIntoView(Rml::ScrollIntoViewOptions{});
    context->Update();
    // Compares the target's top and its bottom, 20 lower, with the box's padding area. Half a
    // pixel of slack on either side absorbs rounding.
    const auto visible_in = [&](Rml::Element* box) {
        const float top = box->GetAbsoluteOffset(Rml::BoxArea::Padding).y;
        return target->GetAbsoluteTop() >= top - 0.5f &&
               target->GetAbsoluteTop() + 20 <= top + box->GetClientHeight() + 0.5f;
    };
    // The inner content is 150 + 20 = 170 high in a box of 100, so it scrolls by 70. The target
    // then lies at 230 to 250 in the outer content, which has to scroll as well before it is
    // visible there.
    EXPECT_EQ(inner->GetScrollTop(), 70);
    EXPECT_TRUE(visible_in(inner));
    EXPECT_TRUE(visible_in(outer)) << outer->GetScrollTop();
}

// Counts what the engine asks of the render interface for textures loaded by source.
struct CountingRenderInterface : Rml::HeadlessRenderInterface {
    CountingRenderInterface() : HeadlessRenderInterface(64, 64) {}
    // Sources containing missing fail before they are recorded, so loads lists only requests that
    // went on to make a texture. Whatever the source, the picture is 2 x 2 opaque red pixels, 16
    // bytes.
    bool LoadTexture(Rml::TextureHandle& handle, Rml::Vector2i& dims, const std::string& source) override {
        if (source.find("missing") != std::string::npos)
            return false;
        loads.push_back(source);
        const uint8_t pixels[4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
        dims = {2, 2};
        return GenerateTexture(handle, pixels, dims);
    }
    void ReleaseTexture(Rml::TextureHandle handle) override {
        released.push_back(handle);
        HeadlessRenderInterface::ReleaseTexture(handle);
    }
    void RenderGeometry(Rml::Vertex* v, int nv, int* i, int ni, Rml::TextureHandle texture,
                        const Rml::Vector2f& translation) override {
        // Handle 0 stands for geometry without a texture and is left out of the record.
        if (texture != 0)
            drawn.push_back(texture);
        HeadlessRenderInterface::RenderGeometry(v, nv, i, ni, texture, translation);
    }
    std::vector<std::string> loads;
    std::vector<Rml::TextureHandle> released;
    std::vector<Rml::TextureHandle> drawn;
};

TEST_F(CoreTest, ImagesShareTexturesBySourceAndReloadAfterRelease) {
    // The context draws through this local object, so RemoveContext has to run before the test
    // returns.
    CountingRenderInterface ri;
    Rml::Context* images = Rml::CreateContext("images", {64, 64}, &ri);
    Rml::ElementDocument* doc = images->LoadDocumentFromMemory(
        "<style>img { display: block; }</style><img id='a1' src='a.png'/><img id='a2' src='a.png'/><img "
        "id='b' src='b.png'/>");
    doc->Show();
    images->Update();
    images->Render();
    // Three images give two loads, because the two that name a.png share one texture.
    EXPECT_EQ(ri.loads, (std::vector<std::string>{"a.png", "b.png"}));
    EXPECT_EQ(Rml::TextureDatabase::LiveCount(), 2u);

    // Released by source: the texture goes back at once and both images load the name again, once.
    ri.drawn.clear();
    Rml::ReleaseTexture("a.png");
    ASSERT_EQ(ri.released.size(), 1u);
    const Rml::TextureHandle old_a = ri.released[0];
    // There is no Update in between: rendering alone must notice that the texture is gone and load
    // it again, once for both images.
    images->Render();
    EXPECT_EQ(ri.loads, (std::vector<std::string>{"a.png", "b.png", "a.png"}));
    EXPECT_EQ(std::count(ri.drawn.begin(), ri.drawn.end(), old_a), 0);
    Rml::ReleaseTexture("never-loaded.png"); // nothing to do

    // A second image of a source takes the loaded texture; the last holder hands it back.
    doc->GetElementById("a1")->SetAttribute("src", "b.png");
    // With both images moved on, nothing holds a.png and it is released. Since b.png is already
    // loaded, the load count stays at 3.
    doc->GetElementById("a2")->SetAttribute("src", "b.png");
    images->Update();
    images->Render();
    EXPECT_EQ(ri.loads.size(), 3u);
    EXPECT_EQ(ri.released.size(), 2u); // the reloaded a.png
    doc->Close();
    images->Update();
    Rml::RemoveContext("images");
    EXPECT_EQ(ri.released.size(), 3u); // b.png
    EXPECT_EQ(Rml::TextureDatabase::LiveCount(), 0u);
}

TEST_F(CoreTest, SvgPicturesOfOneFileAndSizeShareATexture) {
    CountingRenderInterface ri;
    Rml::Context* pictures = Rml::CreateContext("pictures", {64, 64}, &ri);
    // The path is built from the source folder found at run time, so it does not depend on the
    // directory the test is started from.
    const std::string star = std::string(VELTO_SOURCE_DIR) + "/tests/ui/render/star.svg";
    Rml::ElementDocument* doc = pictures->LoadDocumentFromMemory(
        "<style>svg { display: block; width: 16px; height: 16px; } #big { width: 20px; }</style><svg src='" +
        star + "'/><svg src='" + star + "'/><svg id='big' src='" + star + "'/>");
    doc->Show();
    pictures->Update();
    pictures->Render();
    // The size is part of what identifies a picture: the first two share one texture, while the
    // wider one needs its own although the file is the same.
    EXPECT_EQ(Rml::TextureDatabase::LiveCount(), 2u); // 16 x 16 once, 20 x 16 once
    Rml::RemoveContext("pictures");
    EXPECT_EQ(Rml::TextureDatabase::LiveCount(), 0u);
}

TEST_F(CoreTest, FontWeightPicksTheClosestFace) {
    // The bold file adds another weight to the same family. The span with no weight given must
    // keep the regular face, which shows as a width at least 3 pixels smaller than the bold one.
    ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"));
    Rml::ElementDocument* doc = Load("<style>span { font-family: 'DejaVu Sans'; font-size: 20px; } #b { "
                                     "font-weight: 700; } #s { font-weight: 600; }</style>"
                                     "<div><span id='r'>Weight</span></div><div><span "
                                     "id='b'>Weight</span></div><div><span id='s'>Weight</span></div>");
    float regular = doc->GetElementById("r")->GetOffsetWidth();
    float bold = doc->GetElementById("b")->GetOffsetWidth();
    EXPECT_GT(bold, regular + 3);
    EXPECT_FLOAT_EQ(doc->GetElementById("s")->GetOffsetWidth(), bold); // 600 is nearer 700 than 400
}

TEST_F(CoreTest, FontFamilyGivenAtLoadNamesTheFaceBesidesItsOwnName) {
    const char* inter = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";
    // The file is opened only to see whether it is there; without the font the test is skipped,
    // not failed.
    if (std::FILE* f = std::fopen(inter, "rb"))
        std::fclose(f);
    else
        GTEST_SKIP() << "fonts-inter-variable is not installed";
    ASSERT_TRUE(Rml::LoadFontFace(inter, false, 0, "Inter Variable"));
    // The file calls itself "Inter"; documents written for the program say "Inter Variable".
    Rml::ElementDocument* doc = Load("<style>span { font-size: 20px; } #v { font-family: 'Inter Variable'; }"
                                     " #i { font-family: Inter; } #d { font-family: 'DejaVu Sans'; }</style>"
                                     "<div><span id='v'>Wide words</span></div><div><span id='i'>Wide "
                                     "words</span></div><div><span id='d'>Wide words</span></div>");
    const float registered = doc->GetElementById("v")->GetOffsetWidth();
    EXPECT_GT(registered, 0);
    EXPECT_FLOAT_EQ(registered, doc->GetElementById("i")->GetOffsetWidth());
    EXPECT_NE(registered, doc->GetElementById("d")->GetOffsetWidth()) << "not the DejaVu face";
    allow_messages = true;
}

TEST(ImageLoader, BadImagesAreRefused) {
    // Builds a DDS header, 4 bytes of magic and 124 of header, for an uncompressed 4 x 4 picture
    // at 32 bits a pixel. The cases then break one thing at a time, so each refusal has a single
    // cause.
    std::vector<uint8_t> header(128, 0);
    std::memcpy(header.data(), "DDS ", 4);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&header[at], &v, 4); };
    put(4, 124);
    put(12, 4);
    put(16, 4);
    put(80, 0x41);
    put(88, 32);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated header", std::vector<uint8_t>(header.begin(), header.begin() + 60)},
        {"pixels missing", header},
        {"not an image", std::vector<uint8_t>(64, 7)},
    };
    std::vector<uint8_t> compressed = header;
    std::memcpy(&compressed[80], "\x04\0\0\0", 4); // four-cc compressed
    for (auto& c : cases) {
        std::vector<uint8_t> px;
        Rml::Vector2i size;
        std::string error;
        // A refusal must come with an error text as well as the false result. The outputs are
        // fresh for each case, so a text left by an earlier one cannot pass.
        EXPECT_FALSE(Rml::ImageLoader::DecodeRGBA(c.bytes.data(), c.bytes.size(), px, size, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::vector<uint8_t> px;
    Rml::Vector2i size;
    std::string error;
    // Room is made for all 4 x 4 x 4 = 64 pixel bytes, so the refusal comes from the format and
    // not from missing data.
    compressed.resize(128 + 64);
    EXPECT_FALSE(Rml::ImageLoader::DecodeRGBA(compressed.data(), compressed.size(), px, size, error));
}

// Removes another listener while an event is being delivered.
struct Remover : Rml::EventListener {
    Rml::EventListener* victim = nullptr;
    int calls = 0;
    void ProcessEvent(Rml::Event& e) override {
        ++calls;
        // The current element is the one whose listeners are being called, so this changes the
        // very list that is being delivered.
        e.GetCurrentElement()->RemoveEventListener(Rml::EventId::Click, victim);
    }
};
struct Counter : Rml::EventListener {
    int calls = 0;
    void ProcessEvent(Rml::Event&) override { ++calls; }
};

TEST_F(CoreTest, ListenerRemovedDuringDispatchIsNotCalled) {
    static Remover remover;
    static Counter counter;
    Rml::ElementDocument* doc = Load("<div id='a'></div>");
    Rml::Element* a = doc->GetElementById("a");
    remover.victim = &counter;
    // The order matters: listeners run as they were added, so the remover must go in first to take
    // the counter out before its turn.
    a->AddEventListener(Rml::EventId::Click, &remover);
    a->AddEventListener(Rml::EventId::Click, &counter);
    a->Click();
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(counter.calls, 0);
    // The counter is already gone, so this leaves the element with no pointer to either listener.
    a->RemoveEventListener(Rml::EventId::Click, &remover);
}

TEST_F(CoreTest, DocumentStackingOrder) {
    Rml::ElementDocument* a = context->LoadDocumentFromMemory("<div/>");
    Rml::ElementDocument* b = context->LoadDocumentFromMemory("<div/>");
    a->Show();
    b->Show();
    // The last child of the root is the front document and child 0 the rearmost, so stacking can
    // be read from the order of the children.
    EXPECT_EQ(context->GetRootElement()->GetLastChild(), b);
    a->PullToFront();
    EXPECT_EQ(context->GetRootElement()->GetLastChild(), a);
    a->PushToBack();
    EXPECT_EQ(context->GetRootElement()->GetChild(0), a);
    b->Close();
    // A closed document leaves the count at once, with no Update needed.
    EXPECT_EQ(context->GetNumDocuments(), 1);
    // A document made in code resolves relative sources against its header's source.
    Rml::DocumentHeader header;
    header.source = "/assets/";
    a->ProcessHeader(&header);
    EXPECT_EQ(a->ResolvePath("icons/x.svg"), "/assets/icons/x.svg");
    EXPECT_EQ(a->ResolvePath("/abs/y.png"), "/abs/y.png");
}

TEST_F(CoreTest, DocumentLockSerialisesWritersWithFrames) {
    Rml::HeadlessRenderInterface ri(64, 64);
    // The pointer is to a local object, so it is set back to null at the end, after the writer has
    // joined and the last frame is done.
    Rml::SetRenderInterface(&ri);
    Rml::ElementDocument* doc = Load("<style>div { display: block; height: 4px; }</style><div id='a'></div>");
    Rml::Element* a = doc->GetElementById("a");
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            // The lock is taken anew for each write, which lets frames run in between. The frame
            // loop below takes none itself, so the test relies on Update and Render to do so.
            std::lock_guard lock(Rml::GetDocumentLock());
            a->SetProperty("width", std::to_string(i % 50) + "px");
            // Every twentieth write also replaces the children, so elements are destroyed and made
            // while the other thread lays out and draws.
            if (i % 20 == 0)
                a->SetInnerRML("<span>" + std::to_string(i) + "</span>");
        }
    });
    for (int i = 0; i < 200; ++i) {
        context->Update();
        context->Render();
    }
    // The join comes before the last Update so that the final write is included: 199 % 50 = 49.
    writer.join();
    context->Update();
    EXPECT_FLOAT_EQ(a->GetOffsetWidth(), 49);
    Rml::SetRenderInterface(nullptr);
}

} // namespace
