// Tab order: the element Tab (forward) or Shift+Tab (back) reaches from a given one, over a document
// with hidden and unfocusable groups whose children would take the focus on their own.
#include "menus/tab_order.h"

#include "menus/launcher_hooks.h"
#include "ui/core/event_pump.h"
#include "ui/core/services.h"
#include "ui/engine/element_document.h"
#include "ui/ui_test_support.h"

namespace {

constexpr const char* kSheet =
    "<style>div { display: block; height: 10px; } .f { tab-index: auto; focus: auto; }"
    ".nofocus { focus: none; } .hidden { visibility: hidden; } .shown { visibility: visible; }</style>";

// a, then a group holding b, a hidden subtree, an unfocusable subtree and c (with a child), then d.
constexpr const char* kDocument =
    "<div id='a' class='f'></div>"
    "<div id='group'>"
    "  <div id='b' class='f'></div>"
    "  <div id='hidden' class='f hidden'><div id='under_hidden' class='f shown'></div></div>"
    "  <div id='blocked' class='nofocus'><div id='under_blocked' class='f'></div></div>"
    "  <div id='c' class='f'><div id='inside_c' class='f'></div></div>"
    "</div>"
    "<div id='d' class='f'></div>";

using TabOrder = velto_ui_test::EngineTest;

TEST_F(TabOrder, WalksTheTreeSkippingHiddenAndUnfocusableSubtrees) {
    struct Case {
        const char* from;
        bool forward;
        const char* expected; // "" for the document itself
        bool document_takes_focus = false;
    };
    const Case cases[] = {
        {"a", true, "b"},        {"b", true, "c"}, // past the hidden and the unfocusable group
        {"c", true, "inside_c"},                   // children first
        {"inside_c", true, "d"},                   // then up and on
        {"d", true, "a"},                          // wraps to the first
        {"d", false, "c"},                         // back: the group's last focusable, not its child
        {"c", false, "b"},       {"b", false, "a"}, {"a", false, "d"}, // wraps to the last
        {"group", true, "b"},  // from an element that cannot take the focus
        {"d", true, "", true}, // a focusable document comes before wrapping
        {"a", false, "", true},
    };
    for (const Case& c : cases) {
        Rml::ElementDocument* doc = Load(std::string(kSheet) + kDocument);
        if (c.document_takes_focus) {
            doc->SetProperty("tab-index", "auto");
            context->Update();
        }
        Rml::Element* from = doc->GetElementById(c.from);
        ASSERT_NE(from, nullptr) << c.from;
        Rml::Element* next = recompui::find_next_tab_element(from, c.forward);
        ASSERT_NE(next, nullptr) << c.from;
        if (*c.expected == '\0')
            EXPECT_EQ(next, doc) << c.from << (c.forward ? " forward" : " back");
        else
            EXPECT_EQ(next->GetId(), c.expected) << c.from << (c.forward ? " forward" : " back");
        doc->Close();
    }
}

TEST_F(TabOrder, FindsNothingWhenNothingTakesTheFocus) {
    Rml::ElementDocument* doc =
        Load(std::string(kSheet) + "<div id='x'></div><div class='nofocus'><div class='f'></div></div>");
    EXPECT_EQ(recompui::find_next_tab_element(doc->GetElementById("x"), true), nullptr);
    EXPECT_EQ(recompui::find_next_tab_element(doc, false), nullptr);
    EXPECT_EQ(recompui::find_next_tab_element(nullptr, true), nullptr);
}

// The framework's search for an "autofocus" element walks the menus' order once their services are in:
// an element under an unfocusable group is not reached, though it could take the focus on its own.
TEST_F(TabOrder, AutofocusSearchWalksTheMenusOrder) {
    Rml::ElementDocument* doc =
        Load(std::string(kSheet) + "<div class='nofocus'><div id='x' class='f' autofocus></div></div>"
                                   "<div id='y' class='f'></div><div id='z' class='f' autofocus></div>");
    EXPECT_EQ(recompui::find_autofocus_element(doc), doc->GetElementById("x")) << "the engine's own order";
    recompui::MenuServices services;
    recompui::add_menu_services(services);
    recompui::set_menu_services(services);
    EXPECT_EQ(recompui::find_autofocus_element(doc), doc->GetElementById("z"));
    EXPECT_EQ(recompui::find_autofocus_element(doc->GetElementById("z")), doc->GetElementById("z"));
    doc->GetElementById("z")->RemoveAttribute("autofocus");
    EXPECT_EQ(recompui::find_autofocus_element(doc), doc->GetElementById("y"))
        << "none marked: the first reached";
    recompui::set_menu_services({});
}

} // namespace
