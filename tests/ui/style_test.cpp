// Selector matching, specificity, cascade, inheritance, shorthands, colours and malformed sheets.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ui/engine/headless_render_interface.h"
#include "ui_test_support.h"

namespace {

using velto_ui_test::EngineTest;

// Loads small sheets and bodies, changes something, and compares computed values, layout counts or
// dirty flags with numbers worked out by hand from the cascade; other tests call the selector,
// declaration, colour and sheet parsers directly. Many tests are tables of cases run through one
// loop, which prints the case's text when it fails. Tests of restyling depend on order: where a
// stale result is the thing to catch, the document is updated once before the change and again
// after it, because a change made before the first match would have nothing stale to expose.
class StyleTest : public EngineTest {};

// One selector tried on one element. A row with matches false still needs a selector that parses;
// only the match itself may fail.
struct SelectorCase {
    const char* selector;
    const char* id; // element that must match
    bool matches;
};

TEST_F(StyleTest, SelectorMatching) {
    Rml::ElementDocument* doc = Load(
        "<div id='outer' class='panel wide' data-x='1'><p id='para'><span id='inner' class='hot'>t</span></p>"
        "<input id='field' type='text'/><input id='pw' type='password' disabled/></div>");
    // The rows come in near pairs, so a matcher that ignores part of a selector fails one of them:
    // "div span" accepts any depth while "div > span" must refuse the p in between. The input has
    // no class attribute, so "input.text" matches through its type.
    const SelectorCase cases[] = {
        {"*", "inner", true},
        {"span", "inner", true},
        {"div", "inner", false},
        {".hot", "inner", true},
        {".panel.wide", "outer", true},
        {".panel.narrow", "outer", false},
        {"#para", "para", true},
        {"[data-x]", "outer", true},
        {"[data-x=1]", "outer", true},
        {"[data-x=2]", "outer", false},
        {"div span", "inner", true},
        {"div > span", "inner", false},
        {"p > span", "inner", true},
        {"input.text", "field", true},
        {"input.password", "field", false},
        {"input:disabled", "pw", true},
        {"span:not(.cold)", "inner", true},
        {"span:not(.hot)", "inner", false},
        {"span:hover", "inner", false},
        {"span:before", "inner", false},
    };
    for (const auto& c : cases) {
        std::vector<Rml::ComplexSelector> list;
        // Parsing is asserted for the false rows too, otherwise a selector that failed to parse
        // could pass for one that did not match. No row holds a comma, so list[0] is the whole
        // selector.
        ASSERT_TRUE(Rml::ParseSelectorList(c.selector, list)) << c.selector;
        Rml::Element* e = doc->GetElementById(c.id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(list[0].Matches(*e), c.matches) << c.selector;
    }
}

TEST_F(StyleTest, SpecificityCascadeAndLocalProperties) {
    Rml::ElementDocument* doc = Load("<style>#x { width: 10px; } .c { width: 20px; height: 5px; } div { "
                                     "width: 30px; height: 6px; opacity: 0.5; }"
                                     " div.c { height: 7px; } .c { opacity: 0.25; } .c { opacity: 0.75; "
                                     "}</style><div id='x' class='c'></div>");
    // The element matches all five rules, so each property has several candidates. Height is 5
    // from .c, 6 from div and 7 from div.c, and the most specific wins although it is neither
    // first nor the only one.
    Rml::Element* x = doc->GetElementById("x");
    const auto& v = x->GetComputedValues();
    EXPECT_EQ(v.width.value, 10);      // id beats class and type
    EXPECT_EQ(v.height.value, 7);      // class + type beats class
    EXPECT_FLOAT_EQ(v.opacity, 0.75f); // later rule of equal specificity wins
    x->SetProperty("width", "99px");
    // There is no context Update between the change and this read, so GetComputedValues itself
    // must deliver the new value.
    EXPECT_EQ(x->GetComputedValues().width.value, 99); // local beats every sheet rule
    EXPECT_FLOAT_EQ(x->GetProperty(Rml::PropertyId::Width)->Get<float>(), 99);
    EXPECT_FLOAT_EQ(x->GetProperty(Rml::PropertyId::Height)->Get<float>(),
                    7); // the sheet's where none is local
    // Removing the local value must uncover the sheet's again: 99 goes back to the 10 of the id
    // rule, not to a default.
    x->RemoveProperty("width");
    EXPECT_EQ(x->GetComputedValues().width.value, 10);
    EXPECT_FLOAT_EQ(x->GetProperty(Rml::PropertyId::Width)->Get<float>(), 10);
}

// Counts the layouts it takes part in.
class CountingElement : public Rml::Element {
public:
    // Takes the div tag so that the sheet's div rule applies to it as to any other div.
    CountingElement() : Rml::Element("div") {}
    void OnLayout() override { ++layouts; }
    // Compared only with an earlier reading of itself, so how many layouts one update takes does
    // not matter.
    int layouts = 0;
};

// One change to an element that has already been laid out and drawn, with what the next update
// must do about it. The applied check proves that the change reached the computed values, so a
// case expecting no layout cannot pass just because the change was lost.
struct RestyleCase {
    const char* what;
    std::function<void(Rml::Element&)> change;
    bool relayout, redraw;
    std::function<bool(const Rml::ComputedValues&)> applied;
};

// A change of paint alone restyles and redraws without a layout; anything that can move or size a box
// lays the document out again. Local changes keep the sheet's matches; class changes match anew.
TEST_F(StyleTest, PaintChangesSkipLayout) {
    // The opacity row also checks that width is still 20: the value comes from .box, so a restyle
    // for a local property must not lose what the sheet matched.
    const RestyleCase cases[] = {
        {"opacity", [](Rml::Element& e) { e.SetProperty("opacity", "0.5"); }, false, true,
         [](const Rml::ComputedValues& v) { return v.opacity == 0.5f && v.width.value == 20; }},
        {"transform", [](Rml::Element& e) { e.SetProperty("transform", "rotate(10deg)"); }, false, true,
         [](const Rml::ComputedValues& v) { return v.transform != nullptr; }},
        {"colours",
         [](Rml::Element& e) {
             e.SetProperty("background-color", "#ff0000");
             e.SetProperty("color", "#00ff00");
         },
         false, true,
         [](const Rml::ComputedValues& v) { return v.background_color == Rml::Colourb(255, 0, 0); }},
        {"visibility", [](Rml::Element& e) { e.SetProperty("visibility", "hidden"); }, false, true,
         [](const Rml::ComputedValues& v) { return v.visibility == Rml::Style::Visibility::Hidden; }},
        {"width", [](Rml::Element& e) { e.SetProperty("width", "50px"); }, true, true,
         [](const Rml::ComputedValues& v) { return v.width.value == 50; }},
        {"padding", [](Rml::Element& e) { e.SetProperty("padding", "3px"); }, true, true,
         [](const Rml::ComputedValues& v) { return v.padding[0].value == 3; }},
        {"font size", [](Rml::Element& e) { e.SetProperty("font-size", "30px"); }, true, true,
         [](const Rml::ComputedValues& v) { return v.font_size == 30; }},
        {"class", [](Rml::Element& e) { e.SetClass("wide", true); }, true, true,
         [](const Rml::ComputedValues& v) { return v.width.value == 40; }},
        {"local then class",
         [](Rml::Element& e) {
             // The update in the middle settles the local opacity first. Dropping the class then
             // forces a new match, after which width falls back to auto because no other rule sets
             // it, while the local 0.5 must stay.
             e.SetProperty("opacity", "0.5");
             e.GetOwnerDocument()->UpdateDocument();
             e.SetClass("box", false);
         },
         true, true, [](const Rml::ComputedValues& v) { return v.width.IsAuto() && v.opacity == 0.5f; }},
        {"same value again",
         [](Rml::Element& e) {
             // The loop below already set this height of 8px, so setting it again must cause
             // neither a layout nor a redraw.
             e.SetProperty(Rml::PropertyId::Height, Rml::Property(8.f, Rml::Property::PX));
         },
         false, false, [](const Rml::ComputedValues& v) { return v.height.value == 8; }},
    };
    // Lives on the stack while the engine holds a pointer to it, which is why the pointer is set
    // back to null before the test returns.
    Rml::HeadlessRenderInterface ri(64, 64);
    Rml::SetRenderInterface(&ri);
    for (const RestyleCase& c : cases) {
        Rml::ElementDocument* doc =
            Load("<style>div { display: block; } .box { width: 20px; } .box.wide { width: 40px; }</style>");
        // The cast holds because the child handed over was made as a CountingElement; the document
        // owns it from here on, and e is only borrowed until the document is closed.
        auto* e = static_cast<CountingElement*>(doc->AppendChild(std::make_unique<CountingElement>()));
        e->SetClass("box", true);
        e->SetProperty(Rml::PropertyId::Height, Rml::Property(8.f, Rml::Property::PX));
        // Update and Render bring the document to a settled state, so any layout or dirty geometry
        // seen later comes from the change alone.
        context->Update();
        context->Render();
        const int before = e->layouts;
        // Without this, an OnLayout that was never called would let every case that expects no
        // layout pass.
        ASSERT_GT(before, 0) << c.what;
        c.change(*e);
        context->Update();
        EXPECT_EQ(e->layouts > before, c.relayout) << c.what;
        EXPECT_TRUE(c.applied(e->GetComputedValues())) << c.what;
        // Read before any further Render, while the flag still shows what the update left to be
        // drawn.
        EXPECT_EQ(doc->HasDirtyGeometry(), c.redraw) << c.what;
        doc->Close();
    }
    context->Update();
    Rml::SetRenderInterface(nullptr);
}

// A change of state restyles what reads it and no more; each case checks the element whose rules read
// the state, wherever it sits, and that rules found through any key apply in cascade order.
TEST_F(StyleTest, StateChangesRestyleTheElementsWhoseRulesReadThem) {
    // The div rule's width of 1px is the mark of "no class rule applies". The two #list rules are
    // equally specific, so an element that is both first and last child gets 7px from the later
    // one.
    const char* kSheet =
        "<style>div { display: block; width: 1px; } .label { width: 10px; }"
        ".row:hover .label { width: 30px; } .on { width: 20px; } .lit > .child { width: 40px; }"
        "#list > div:first-child { height: 5px; } #list > div:last-child { height: 7px; }"
        ".text { height: 9px; } input.text { width: 11px; } #field { width: 12px; }</style>";
    const char* kBody = "<div class='row' id='row'><div class='label' id='label'></div></div>"
                        "<div id='parent'><div class='child' id='child'></div></div><div id='plain'></div>"
                        "<div id='list'><div id='one'></div><div id='two'></div></div>"
                        "<input id='field' type='text'/><input id='other' type='text'/>";
    struct Case {
        const char* change;
        std::function<void(Rml::ElementDocument*)> apply;
        const char* id;
        // Zero cannot mean "not checked", because one case expects a height of 0.
        float width, height; // < 0: not checked
    };
    // Each id names the element whose values must change, which is often not the one touched:
    // hovering #row has to restyle #label, where the longer selector lifts the width from 10 to
    // 30.
    const Case cases[] = {
        {"pseudo-class read of an ancestor",
         [](auto* d) { d->GetElementById("row")->SetPseudoClass("hover", true); }, "label", 30, -1},
        {"class read of a parent", [](auto* d) { d->GetElementById("parent")->SetClass("lit", true); },
         "child", 40, -1},
        {"class read of the element", [](auto* d) { d->GetElementById("plain")->SetClass("on", true); },
         "plain", 20, -1},
        {"class taken away",
         [](auto* d) {
             // The update lets the class take effect first. Without it, adding and removing would
             // cancel out and the case would not show that a matched rule is given up.
             d->GetElementById("plain")->SetClass("on", true);
             d->GetContext()->Update();
             d->GetElementById("plain")->SetClass("on", false);
         },
         "plain", 1, -1},
        {"first child removed",
         [](auto* d) {
             // This leaves #two as the only child, both first and last, so the later :last-child
             // rule gives 7 rather than 5.
             Rml::Element* list = d->GetElementById("list");
             list->RemoveChild(list->GetChild(0));
         },
         "two", -1, 7},
        {"first child removed, the next is first",
         [](auto* d) {
             // A third child is added first so that #two is no longer the last. Removing #one then
             // makes it first only, and it gets 5.
             Rml::Element* list = d->GetElementById("list");
             list->AppendChild(std::make_unique<Rml::Element>("div"));
             d->GetContext()->Update();
             list->RemoveChild(list->GetChild(0));
         },
         "two", -1, 5},
        {"a child appended after the last",
         [](auto* d) { d->GetElementById("list")->AppendChild(std::make_unique<Rml::Element>("div")); },
         "two", -1, 0},
        {"a child moved to the end",
         [](auto* d) {
             // A null second argument moves the child to the end. #one goes from first to last and
             // so from 5 to 7, with no element added or removed.
             Rml::Element* list = d->GetElementById("list");
             list->MoveChild(d->GetElementById("one"), nullptr);
         },
         "one", -1, 7},
        {"type read as a class, id over class", [](auto*) {}, "field", 12, 9},
        {"type read as a class by tag", [](auto*) {}, "other", 11, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Rml::ElementDocument* doc = Load(std::string(kSheet) + kBody);
        // The case only changes the tree or its states; the update that follows has to find out by
        // itself which elements are affected.
        c.apply(doc);
        context->Update();
        Rml::Element* e = doc->GetElementById(c.id);
        ASSERT_NE(e, nullptr);
        if (c.width >= 0) {
            EXPECT_EQ(e->GetComputedValues().width.value, c.width);
        }
        if (c.height >= 0) {
            EXPECT_EQ(e->GetComputedValues().height.value, c.height);
        }
        doc->Close();
        context->Update();
    }
}

// Elements that read alike under parents that read alike take the matches found first, as a menu's
// repeated rows do. A sheet that names no id (ids would make every element its own): each case changes
// what some selector reads of an element or of its ancestors, and the element must get what its own
// place gives, not what an alike-looking element's did.
TEST_F(StyleTest, RepeatedPathsMatchWhatTheirAncestorsRead) {
    // "p span" is the weakest span rule with a width, so 5 shows only when .a no longer applies.
    // "span.hot" and ".a span" are equally specific, and the later 40 wins over 10. The same goes
    // for heights, where the attribute's 4 beats the 3 of :first-child.
    const char* kSheet = "<style>div, p, span { display: block; width: 1px; } .a span { width: 10px; }"
                         ".b > span { width: 20px; } p span { width: 5px; } .row:hover span { width: 30px; }"
                         "span:first-child { height: 3px; } span[data-k=v] { height: 4px; }"
                         "span.hot { width: 40px; }</style>";
    const char* kBody =
        "<div class='a' id='d1'><p id='p1'><span id='a1'></span><span id='a2'></span></p></div>"
        "<div class='a' id='d2'><p id='p2'><span id='a3'></span><span id='a4'></span></p></div>"
        "<div class='b' id='d3'><span id='b1'></span><span id='b2' data-k='v'></span></div>"
        "<div class='row' id='row'><div class='a'><span id='r1'></span></div></div>";
    // A case lists several elements: the ones that must change and alike ones elsewhere that must
    // not, since a wrongly shared match may show in either.
    struct Case {
        const char* change;
        std::function<void(Rml::ElementDocument*)> apply;
        std::vector<std::pair<const char*, float>> widths, heights;
    };
    const Case cases[] = {
        {"as built",
         [](auto*) {},
         {{"a1", 10}, {"a2", 10}, {"a3", 10}, {"b1", 20}, {"r1", 10}},
         {{"a1", 3}, {"a2", 0}, {"b2", 4}}},
        {"an ancestor's class taken away",
         [](auto* d) { d->GetElementById("d1")->SetClass("a", false); },
         {{"a1", 5}, {"a2", 5}, {"a3", 10}, {"a4", 10}},
         {}},
        {"an ancestor's state",
         [](auto* d) { d->GetElementById("row")->SetPseudoClass("hover", true); },
         {{"r1", 30}, {"a1", 10}},
         {}},
        {"a class of one of alike siblings",
         [](auto* d) { d->GetElementById("a2")->SetClass("hot", true); },
         {{"a1", 10}, {"a2", 40}, {"a4", 10}},
         {}},
        {"an attribute a selector reads",
         [](auto* d) {
             // #b1 is a first child and had 3, but now gets 4 from the attribute rule. #b2 keeps
             // the attribute with another value, so its height falls to auto, read as 0: the value
             // counts, not just the presence.
             d->GetElementById("b1")->SetAttribute("data-k", "v");
             d->GetElementById("b2")->SetAttribute("data-k", "w");
         },
         {},
         {{"b1", 4}, {"b2", 0}}},
        {"a new first child",
         [](auto* d) {
             // The new span takes the first place, so #a3 loses its 3px although nothing on #a3
             // itself changed. #a1 sits in the same place of the twin row and must keep its own 3.
             Rml::Element* p2 = d->GetElementById("p2");
             p2->InsertBefore(std::make_unique<Rml::Element>("span"), p2->GetChild(0));
         },
         {{"a3", 10}},
         {{"a1", 3}, {"a3", 0}}},
        {"moved under another parent",
         [](auto* d) {
             // RemoveChild hands the element back and AppendChild takes it over, so the same #a4
             // lives on under #d3. There ".b > span" gives 20, while its old 10 came from
             // ancestors it no longer has.
             Rml::Element* a4 = d->GetElementById("a4");
             d->GetElementById("d3")->AppendChild(a4->GetParentNode()->RemoveChild(a4));
         },
         {{"a4", 20}, {"a3", 10}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Rml::ElementDocument* doc = Load(std::string(kSheet) + kBody);
        // Matches must be found, and possibly shared, before the change; otherwise the case would
        // test a first match and could not catch a stale one.
        context->Update();
        c.apply(doc);
        context->Update();
        for (const auto& [id, width] : c.widths) {
            Rml::Element* e = doc->GetElementById(id);
            ASSERT_NE(e, nullptr) << id;
            EXPECT_EQ(e->GetComputedValues().width.value, width) << id;
        }
        for (const auto& [id, height] : c.heights) {
            Rml::Element* e = doc->GetElementById(id);
            ASSERT_NE(e, nullptr) << id;
            EXPECT_EQ(e->GetComputedValues().height.value, height) << id;
        }
        doc->Close();
        context->Update();
    }
}

// The first check also relies on Load leaving the layout clean, since a document still dirty from
// loading would fail it.
TEST_F(StyleTest, StateNoRuleReadsLeavesTheDocumentClean) {
    Rml::ElementDocument* doc = Load("<style>div { display: block; } .row:hover { width: 5px; }</style>"
                                     "<div id='a'></div>");
    Rml::Element* a = doc->GetElementById("a");
    a->SetPseudoClass("active", true);
    a->SetClass("unread", true);
    EXPECT_FALSE(doc->IsLayoutDirty()) << "nothing reads :active or .unread";
    // No rule matches yet, as .row:hover also needs the hover state. The class alone dirties the
    // layout because a selector names it, whatever the match turns out to be.
    a->SetClass("row", true);
    EXPECT_TRUE(doc->IsLayoutDirty());
    context->Update();
    a->SetPseudoClass("hover", true);
    context->Update();
    EXPECT_EQ(a->GetComputedValues().width.value, 5);
}

TEST_F(StyleTest, InheritanceAndDp) {
    // One dp is two pixels here, so the 50dp width must come out as 100.
    context->SetDensityIndependentPixelRatio(2);
    Rml::ElementDocument* doc =
        Load("<style>#p { color: #102030; font-size: 20px; width: 50dp; background-color: red; }</style><div "
             "id='p'><span id='c'>t</span></div>");
    // The span has no rule of its own: its colour and font size can come only from #p, and its
    // background has to stay at the transparent default.
    const auto& c = doc->GetElementById("c")->GetComputedValues();
    EXPECT_EQ(c.color, Rml::Colourb(0x10, 0x20, 0x30));
    EXPECT_EQ(c.font_size, 20);
    EXPECT_EQ(c.background_color.alpha, 0); // not inherited
    EXPECT_EQ(doc->GetElementById("p")->GetComputedValues().width.value, 100);
}

// One shorthand declaration and a single longhand it must fill in. The chosen longhand is one
// whose value depends on how the shorthand deals out its parts.
struct ShorthandCase {
    const char* name;
    const char* value;
    Rml::PropertyId id;
    float expected;
};

TEST_F(StyleTest, Shorthands) {
    using P = Rml::PropertyId;
    // Box sides run top, right, bottom, left, and missing ones copy the opposite side: "1px 2px
    // 3px" gives the left side 2, and "1px 2px" gives the bottom 1. Corners run clockwise from the
    // top left, so the fourth radius is the bottom left.
    const ShorthandCase cases[] = {
        {"margin", "1px 2px 3px 4px", P::MarginLeft, 4},
        {"margin", "1px 2px", P::MarginBottom, 1},
        {"padding", "5px", P::PaddingRight, 5},
        {"padding", "1px 2px 3px", P::PaddingLeft, 2},
        {"border", "3px solid red", P::BorderLeftWidth, 3},
        {"flex", "2", P::FlexGrow, 2},
        {"flex", "2 3 40px", P::FlexShrink, 3},
        {"flex", "2 3 40px", P::FlexBasis, 40},
        {"gap", "4px 6px", P::ColumnGap, 6},
        {"border-radius", "1px 2px 3px 4px", P::BorderBottomLeftRadius, 4},
    };
    for (const auto& c : cases) {
        // A new dictionary for each case keeps a value from an earlier row from standing in for
        // one that was not set.
        Rml::PropertyDictionary d;
        ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, c.name, c.value))
            << c.name << ": " << c.value;
        const Rml::Property* p = d.GetProperty(c.id);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_FLOAT_EQ(p->Get<float>(), c.expected) << c.name << ": " << c.value;
    }
    Rml::PropertyDictionary d;
    EXPECT_FALSE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "margin", "1px 2px 3px 4px 5px"));
    EXPECT_FALSE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "flex", "1 2 3px 4"));
    // Both declarations have one value too many, and neither may leave part of itself behind: a
    // parser that stored sides as it went would have some margins set here.
    EXPECT_EQ(d.GetNumProperties(), 0u);
}

// Ids below and above 64 (the presence mask has two words), set, replaced and removed in any order.
TEST(PropertyDictionaryTest, SetReplaceAndRemove) {
    using P = Rml::PropertyId;
    auto px = [](float v) { return Rml::Property(v, Rml::Property::PX); };
    Rml::PropertyDictionary d;
    d.SetProperty(P::JustifyContent, px(1)); // past the first word
    d.SetProperty(P::MarginTop, px(2));
    d.SetProperty(P::Width, px(3));
    d.SetProperty(P::MarginTop, px(4)); // replaced where it stands
    d.RemoveProperty(P::Height);        // never set: nothing happens
    d.RemoveProperty(P::JustifyContent);
    struct Case {
        P id;
        bool present;
        float value;
    } cases[] = {
        {P::MarginTop, true, 4}, {P::Width, true, 3}, {P::JustifyContent, false, 0}, {P::Height, false, 0}};
    // Looks each id up both ways, through GetProperty and Has, so the stored values and the
    // presence mask must agree.
    for (const Case& c : cases) {
        const Rml::Property* p = d.GetProperty(c.id);
        ASSERT_EQ(p != nullptr, c.present) << int(c.id);
        EXPECT_EQ(d.Has(c.id), c.present) << int(c.id);
        if (p) {
            EXPECT_FLOAT_EQ(p->Get<float>(), c.value) << int(c.id);
        }
    }
    // Three ids were set and one of them removed. The replacement must not count twice, nor the
    // removal of the unset height take one off.
    EXPECT_EQ(d.GetNumProperties(), 2u);
    // An id can return after its removal, and putting it back must leave its neighbour Width at 3.
    d.SetProperty(P::JustifyContent, px(5));
    ASSERT_NE(d.GetProperty(P::JustifyContent), nullptr);
    EXPECT_FLOAT_EQ(d.GetProperty(P::JustifyContent)->Get<float>(), 5);
    EXPECT_FLOAT_EQ(d.GetProperty(P::Width)->Get<float>(), 3);
}

// Elements alike in their rules and their own properties may share computed values, but only under
// parents whose values are alike too: each must still get what its own parent and properties give.
TEST_F(StyleTest, RepeatedElementsKeepTheirOwnValues) {
    // The rows are alike except for the colour set on #r2, and the spans except for the height set
    // on #b1. Sharing by rules alone would give #a2 red instead of blue, or #b1 5 instead of 9.
    Rml::ElementDocument* doc = Load(
        "<style>.row { color: #ff0000; } span { height: 5px; }</style>"
        "<div class='row' id='r1'><span id='a1'>x</span><span id='b1' style='height: 9px'>x</span></div>"
        "<div class='row' id='r2' style='color: #0000ff'><span id='a2'>x</span><span id='b2'>x</span></div>"
        "<div class='row' id='r3'><span id='a3'>x</span><span id='b3'>x</span></div>");
    struct Case {
        const char* id;
        Rml::Colourb color;
        float height;
    };
    const Rml::Colourb red(255, 0, 0), blue(0, 0, 255), green(0, 255, 0);
    // Reads the values without a context Update, so the changes made between the two calls must
    // reach the children through GetComputedValues.
    auto check = [&](const char* when, std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            const auto& v = doc->GetElementById(c.id)->GetComputedValues();
            EXPECT_EQ(v.color, c.color) << when << ": " << c.id;
            EXPECT_FLOAT_EQ(v.height.value, c.height) << when << ": " << c.id;
        }
    };
    check("built",
          {{"a1", red, 5}, {"b1", red, 9}, {"a2", blue, 5}, {"b2", blue, 5}, {"a3", red, 5}, {"b3", red, 5}});
    // One row changed alone: its children follow it, the rows alike before stay as they were.
    doc->GetElementById("r3")->SetProperty("color", "#00ff00");
    // Without its own height #b1 falls back to the sheet's 5 and becomes like #a1, whose values
    // must not be disturbed.
    doc->GetElementById("b1")->RemoveProperty("height");
    check("changed", {{"a1", red, 5}, {"b1", red, 5}, {"a2", blue, 5}, {"a3", green, 5}, {"b3", green, 5}});
}

TEST_F(StyleTest, ColourParser) {
    // Registered in lower case and looked up below as "Primary", so names must match without
    // regard to case.
    Rml::RegisterColourName("primary", Rml::Colourb(1, 2, 3, 4));
    // For rows that must fail, the colour is only a filler and is not compared.
    struct Case {
        const char* text;
        bool ok;
        Rml::Colourb colour;
    } cases[] = {
        {"#fff", true, {255, 255, 255, 255}},
        {"#11223344", true, {0x11, 0x22, 0x33, 0x44}},
        {"#1234", true, {0x11, 0x22, 0x33, 0x44}},
        {"rgb(1, 2, 3)", true, {1, 2, 3, 255}},
        {"rgba(1,2,3,128)", true, {1, 2, 3, 128}},
        {"rgba(0,0,0,0.5)", true, {0, 0, 0, 128}},
        {"red", true, {255, 0, 0, 255}},
        {"Primary", true, {1, 2, 3, 4}},
        {"transparent", true, {0, 0, 0, 0}},
        {"#12", false, {}},
        {"#ggg", false, {}},
        {"rgb(1,2)", false, {}},
        {"notacolour", false, {}},
        {"rgb(1,2,3", false, {}},
    };
    // Short forms double each digit, so #1234 equals #11223344. Alpha in rgba() is read as a byte
    // when given as 128, but 0.5 is a fraction: 0.5 * 255 = 127.5, rounded up to 128.
    for (const auto& c : cases) {
        Rml::Colourb got;
        EXPECT_EQ(Rml::ParseColour(c.text, got), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(got, c.colour) << c.text;
        }
    }
    // Registered names are not tied to this test's document, so they are cleared to keep "primary"
    // from being known to later tests.
    Rml::ClearRegisteredColourNames();
}

TEST_F(StyleTest, MalformedSheetKeepsGoodRules) {
    allow_messages = true;
    Rml::StyleSheet sheet;
    // False reports that something was wrong, not that nothing was loaded: the sheet still holds
    // the rules that could be read.
    EXPECT_FALSE(sheet.LoadFromString(
        "div { width: 10px; } ..bad { width: 1px; } p { width: nonsense; height: 4px; } span { width: 3px;"));
    // The good rule and the good declaration survive; the broken selector and value are dropped.
    ASSERT_EQ(sheet.GetNumRules(), 2u);
    // Index 1 is the p rule, since the broken selector between div and p takes up no place in the
    // list.
    EXPECT_NE(sheet.GetRules()[1].properties.GetProperty(Rml::PropertyId::Height), nullptr);
    EXPECT_EQ(sheet.GetRules()[1].properties.GetProperty(Rml::PropertyId::Width), nullptr);
    // One message for each fault: the ..bad selector, the nonsense width, and the span block that
    // is never closed, which is also why span is not among the rules.
    EXPECT_EQ(messages.size(), 3u);
}

TEST_F(StyleTest, MalformedMarkupIsSkipped) {
    allow_messages = true;
    // The stray end tag must not close the div or stop the parser, or #b would never be created.
    Rml::ElementDocument* doc =
        Load("<div id='a'>x</span><p id='b'>&quot;q&amp;&lt;&gt;&quot;<br/>y</p><div id='c'");
    EXPECT_NE(doc->GetElementById("a"), nullptr);
    Rml::Element* b = doc->GetElementById("b");
    ASSERT_NE(b, nullptr);
    // The entities decode to plain characters inside one text node. The text ends at the br, which
    // becomes the next child, so "y" is not part of it.
    EXPECT_EQ(static_cast<Rml::ElementText*>(b->GetChild(0))->GetText(), "\"q&<>\"");
    EXPECT_EQ(b->GetChild(1)->GetTagName(), "br");
    EXPECT_EQ(messages.size(), 2u); // stray end tag, unterminated tag
}

} // namespace
