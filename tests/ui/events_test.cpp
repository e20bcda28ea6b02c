// Input sequences through a context: clicks, hover chain, focus and Tab, navigation, Enter,
// disabled elements, drag, wheel scrolling, text editing and the select control.
#include "ui/engine/controls.h"
#include "ui_test_support.h"

namespace {

using Rml::EventId;
using Rml::Input::KeyIdentifier;

// Records "element-id:event:phase" for every event it hears.
struct Recorder : Rml::EventListener {
    // Entries stay in dispatch order, so comparing the whole vector checks the order and the count
    // of events at once.
    std::vector<std::string> log;
    // The element whose handler ends propagation. While it is null nothing is stopped, since the
    // current element is never null here.
    Rml::Element* stop_at = nullptr;
    void ProcessEvent(Rml::Event& e) override {
        // Indexed by the numeric value of the phase. The bubble phase is 4, not 3, so the empty
        // string fills the unused slot.
        static const char* phases[] = {"none", "capture", "target", "", "bubble"};
        log.push_back(e.GetCurrentElement()->GetId() + ":" + e.GetType() + ":" + phases[int(e.GetPhase())]);
        // The entry is logged before this check, so the stopping element still appears in the log.
        if (e.GetCurrentElement() == stop_at)
            e.StopPropagation();
    }
    // One capture flag covers every id in the call. Hearing an element in both the capture and the
    // bubble phase takes two calls.
    void Listen(Rml::Element* e, std::initializer_list<EventId> ids, bool capture = false) {
        for (EventId id : ids)
            e->AddEventListener(id, this, capture);
    }
};

class EventsTest : public velto_ui_test::EngineTest {
protected:
    // Put in front of each test's markup. It fixes the sizes that the pixel positions below rely
    // on, and tab-index: auto makes every .btn a stop for Tab unless something else rules it out.
    static constexpr const char* kSheet =
        "<style>div { display: block; } .btn { width: 100px; height: 30px; tab-index: auto; }"
        "#row { display: flex; } input { display: inline-block; width: 200px; height: 20px; }</style>";
    // The move has to come first: the button calls carry no position, so press and release act
    // wherever the pointer was last put. Coordinates are cut to whole pixels.
    void Click(float x, float y) {
        context->ProcessMouseMove(int(x), int(y), 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
    }
    // Adds half the border size to the element's offset, so a .btn at the origin is clicked at
    // (50, 15). The element must already be laid out, or its size and offset mean nothing.
    void ClickCentre(Rml::Element* e) {
        Rml::Vector2f p = e->GetAbsoluteOffset() + e->GetBox().GetSize(Rml::BoxArea::Border) * 0.5f;
        Click(p.x, p.y);
    }
    // Drops the result of ProcessKeyDown. A test that checks whether the key was consumed calls
    // the context itself.
    void Key(KeyIdentifier k, int mods = 0) { context->ProcessKeyDown(k, mods); }
    // Outlives the documents (they are destroyed in TearDown).
    Recorder r;
};

TEST_F(EventsTest, ClickRunsCaptureTargetBubbleAndStops) {
    Rml::ElementDocument* doc =
        Load(std::string(kSheet) + "<div id='outer'><div id='inner' class='btn'></div></div>");
    Rml::Element* outer = doc->GetElementById("outer");
    Rml::Element* inner = doc->GetElementById("inner");
    r.Listen(outer, {EventId::Click}, true);
    r.Listen(outer, {EventId::Click});
    r.Listen(inner, {EventId::Click});
    ClickCentre(inner);
    EXPECT_EQ(r.log,
              (std::vector<std::string>{"outer:click:capture", "inner:click:target", "outer:click:bubble"}));
    r.log.clear();
    // The capture entry of outer still comes, because that phase runs before the target. Only the
    // bubble entry is lost.
    r.stop_at = inner;
    ClickCentre(inner);
    EXPECT_EQ(r.log, (std::vector<std::string>{"outer:click:capture", "inner:click:target"}));
}

TEST_F(EventsTest, HoverChainKeepsParentHovered) {
    Rml::ElementDocument* doc =
        Load(std::string(kSheet) + "<div id='parent' style='width: 300px; height: 100px; padding: "
                                   "20px;'><div id='child' class='btn'></div></div>");
    Rml::Element* parent = doc->GetElementById("parent");
    Rml::Element* child = doc->GetElementById("child");
    r.Listen(parent, {EventId::Mouseover, EventId::Mouseout});
    r.Listen(child, {EventId::Mouseover, EventId::Mouseout});
    // The parent's box is 340 by 140 with its padding, and the child covers x 20 to 120 and y 20
    // to 50. So (5, 5) falls in the padding and (30, 30) on the child.
    context->ProcessMouseMove(5, 5, 0); // parent only
    EXPECT_TRUE(parent->IsPseudoClassSet("hover"));
    context->ProcessMouseMove(30, 30, 0); // onto the child
    EXPECT_TRUE(parent->IsPseudoClassSet("hover"));
    EXPECT_TRUE(child->IsPseudoClassSet("hover"));
    context->ProcessMouseMove(5, 5, 0); // back to the parent: only the child leaves
    EXPECT_FALSE(child->IsPseudoClassSet("hover"));
    context->ProcessMouseMove(700, 500, 0); // off both
    EXPECT_FALSE(parent->IsPseudoClassSet("hover"));
    // Mouseover and mouseout bubble, so the child's events reach the parent's listener too. The
    // parent is itself the target just twice, on entering and on leaving the whole chain; moving
    // between it and the child neither ends nor restarts its hover.
    std::vector<std::string> want = {"parent:mouseover:target", "child:mouseover:target",
                                     "parent:mouseover:bubble", "child:mouseout:target",
                                     "parent:mouseout:bubble",  "parent:mouseout:target"};
    EXPECT_EQ(r.log, want);
}

// Only a and b can be reached: the others are not displayed, disabled, without a tab-index, or set
// to focus: none.
TEST_F(EventsTest, TabCyclesThroughFocusableElements) {
    Rml::ElementDocument* doc =
        Load(std::string(kSheet) +
             "<div id='a' class='btn'></div><div id='hidden' class='btn' style='display: none'></div>"
             "<div id='off' class='btn' disabled></div><div id='plain'></div><div id='b' class='btn'></div>"
             "<div id='c' class='btn' style='focus: none'></div>");
    r.Listen(doc->GetElementById("a"), {EventId::Focus, EventId::Blur});
    r.Listen(doc->GetElementById("b"), {EventId::Focus, EventId::Blur});
    std::vector<std::string> order;
    // The first Tab lands on a, the second on b, and the third wraps round from the last stop to
    // the first.
    for (int i = 0; i < 3; ++i) {
        Key(Rml::Input::KI_TAB);
        order.push_back(context->GetFocusElement()->GetId());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a"}));
    // Going back from a wraps to b, passing over c, which comes later in the document but takes no
    // focus.
    Key(Rml::Input::KI_TAB, Rml::Input::KM_SHIFT);
    EXPECT_EQ(context->GetFocusElement()->GetId(), "b");
    EXPECT_TRUE(doc->GetElementById("b")->IsPseudoClassSet("focus"));
    EXPECT_FALSE(doc->GetElementById("a")->IsPseudoClassSet("focus"));
    // Four moves give four focus events. Each move but the first also blurs the element left
    // behind, and that blur comes before the new focus, which makes seven entries.
    EXPECT_EQ(r.log,
              (std::vector<std::string>{"a:focus:target", "a:blur:target", "b:focus:target", "b:blur:target",
                                        "a:focus:target", "a:blur:target", "b:focus:target"}));
    // A direct call is refused as well, so these elements are shut out of focus itself and not
    // just out of the Tab order.
    EXPECT_FALSE(doc->GetElementById("off")->Focus());
    EXPECT_FALSE(doc->GetElementById("c")->Focus());
}

TEST_F(EventsTest, ShowFocusesAutofocusElement) {
    Rml::ElementDocument* doc = context->LoadDocumentFromMemory(
        std::string(kSheet) + "<div id='a' class='btn'></div><div id='b' class='btn' autofocus></div>");
    doc->Show();
    // The autofocus element wins over a, which stands earlier in the document and could take focus
    // too.
    EXPECT_EQ(context->GetFocusElement(), doc->GetElementById("b"));
    Rml::ElementDocument* other =
        context->LoadDocumentFromMemory(std::string(kSheet) + "<div id='x' class='btn'></div>");
    other->Show();
    // With no autofocus element the document itself takes the focus, not its first focusable child
    // x.
    EXPECT_EQ(context->GetFocusElement(), other);
    EXPECT_EQ(context->GetDocument(1), other);
    doc->PullToFront();
    other->Hide();
    // Focus comes back to the document as a whole, not to b, which held it before the other
    // document was shown.
    EXPECT_EQ(context->GetFocusElement(), doc);
}

TEST_F(EventsTest, ArrowKeysFollowNavProperties) {
    Rml::ElementDocument* doc =
        Load(std::string(kSheet) +
             "<div id='row'><div id='a' class='btn' style='nav-right: auto; nav-down: #c'></div>"
             "<div id='b' class='btn' style='nav-left: auto'></div></div>"
             "<div id='c' class='btn' style='nav-up: none'></div>");
    // Every step starts from the focus the one before it left, so nothing below makes sense if
    // this first focus fails.
    ASSERT_TRUE(doc->GetElementById("a")->Focus());
    struct Step {
        KeyIdentifier key;
        const char* focus_after;
        bool consumed;
    } steps[] = {
        {Rml::Input::KI_RIGHT, "b", true},
        {Rml::Input::KI_LEFT, "a", true},
        {Rml::Input::KI_DOWN, "c", true},
        {Rml::Input::KI_UP, "c", false}, // nav-up: none leaves the key to the program
    };
    for (const auto& s : steps) {
        // ProcessKeyDown returns true when the key was not consumed, hence the negation in the
        // check below.
        bool not_consumed = context->ProcessKeyDown(s.key, 0);
        EXPECT_EQ(context->GetFocusElement()->GetId(), s.focus_after);
        EXPECT_EQ(!not_consumed, s.consumed);
    }
}

TEST_F(EventsTest, EnterClicksFocusedElementAndDisabledIgnoresInput) {
    Rml::ElementDocument* doc =
        Load(std::string(kSheet) + "<div id='a' class='btn'></div><div id='d' class='btn' disabled></div>");
    r.Listen(doc->GetElementById("a"), {EventId::Click});
    r.Listen(doc->GetElementById("d"), {EventId::Click, EventId::Mousedown});
    doc->GetElementById("a")->Focus();
    // Enter on the focused element yields the single click entry that the log holds at the end.
    Key(Rml::Input::KI_RETURN);
    // A disabled element hears neither the press nor the click, and the press does not take the
    // focus away from a.
    ClickCentre(doc->GetElementById("d"));
    // A click made by the program is ignored in the same way as one made with the mouse.
    doc->GetElementById("d")->Click();
    EXPECT_EQ(r.log, (std::vector<std::string>{"a:click:target"}));
    EXPECT_EQ(context->GetFocusElement()->GetId(), "a");
}

TEST_F(EventsTest, DragSequenceSuppressesClick) {
    Rml::ElementDocument* doc =
        Load(std::string(kSheet) + "<div id='h' class='btn' style='drag: drag'></div>");
    Rml::Element* h = doc->GetElementById("h");
    r.Listen(h, {EventId::Dragstart, EventId::Drag, EventId::Dragend, EventId::Click});
    context->ProcessMouseMove(10, 10, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseMove(11, 10, 0); // below the drag threshold
    // Now 20 px from the press: this one move raises both dragstart and the first drag. The next
    // move adds only a drag.
    context->ProcessMouseMove(30, 12, 0);
    context->ProcessMouseMove(60, 15, 0);
    // The pointer is still over the 100 by 30 element at (60, 15), so the release would count as a
    // click had no drag begun. It raises dragend instead.
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(r.log, (std::vector<std::string>{"h:dragstart:target", "h:drag:target", "h:drag:target",
                                               "h:dragend:target"}));
}

TEST_F(EventsTest, WheelScrollsNearestScrollContainer) {
    Rml::ElementDocument* doc =
        Load(std::string(kSheet) + "<style>scrollbarvertical { width: 10px; }</style>"
                                   "<div id='s' style='width: 200px; height: 100px; overflow-y: auto;'><div "
                                   "id='t' style='height: 300px'></div></div>");
    Rml::Element* s = doc->GetElementById("s");
    Rml::Element* t = doc->GetElementById("t");
    // The 300 px content overflows the 100 px box, so the automatic scrollbar appears and takes 10
    // of the 200 px.
    EXPECT_FLOAT_EQ(s->GetClientWidth(), 190);
    context->ProcessMouseMove(50, 50, 0);
    // As with keys, the result is true when the input was not consumed.
    EXPECT_FALSE(context->ProcessMouseWheel(1.f, 0)); // consumed by the scroll
    // One wheel step moves 40 px, and the content's absolute position shifts up by the same
    // amount.
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 40);
    EXPECT_FLOAT_EQ(t->GetAbsoluteTop(), -40);
    // Four of these steps go from 40 to 200, the end of the range (300 - 100). The other six must
    // leave the position there.
    for (int i = 0; i < 10; ++i)
        context->ProcessMouseWheel(1.f, 0);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 200);         // clamped at scroll height - client height
    EXPECT_TRUE(context->ProcessMouseWheel(1.f, 0)); // nothing left to scroll: not consumed
    // Back to the top, so that the next call has a distance to cover.
    s->SetScrollTop(0);
    Rml::Element* last = t;
    // False aligns the element's bottom edge with the view's: 300 - 100 = 200. Aligning the top
    // edge would leave the position at 0.
    last->ScrollIntoView(false);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 200);
}

// Ten 50 px rows in a 200 px list, each holding a control at its foot: focusing the control (as a
// widget's own focus call does, without the engine's navigation) brings the whole row into view with
// 16 dp to spare at the next update, however the focus got there.
TEST_F(EventsTest, FocusRevealsTheFocusedControlsRowWithAMargin) {
    // Each row is 20 px of padding plus 30 px of content, so control n spans 50n + 20 to 50n + 50.
    // Revealing the control alone would leave the row's upper 20 px out of account.
    std::string rows;
    for (int i = 0; i < 10; ++i)
        rows += "<div id='row" + std::to_string(i) + "' style='height: 30px; padding-top: 20px'><div id='c" +
                std::to_string(i) + "' class='btn'></div></div>";
    Rml::ElementDocument* doc = Load(
        std::string(kSheet) + "<div id='list' style='width: 300px; height: 200px; overflow-y: auto'>" + rows +
        "</div><div id='tall' style='height: 100px; overflow-y: auto'>"
        "<div style='height: 400px'><div style='height: 300px'></div><div id='deep' "
        "class='btn'></div></div></div>");
    Rml::Element* list = doc->GetElementById("list");
    // The cases share one list and build on each other: each starts from the scroll position the
    // last one left. The c5 case expects 216 because c7 scrolled there; its row, 250 to 300, lies
    // inside the view of 216 to 416.
    struct Case {
        const char* control;
        float dp_ratio;
        float scroll_top; // of the list after the update
    } cases[] = {
        {"c7", 1, 8 * 50 + 16 - 200}, // below: the row's foot 16 px above the list's
        {"c5", 1, 216},               // already in view with room: nothing moves
        {"c2", 1, 2 * 50 - 16},       // above: the row's head 16 px below the list's
        {"c0", 1, 0},                 // no room above the first row: as far as the list goes
        {"c8", 2, 9 * 50 + 32 - 200}, // 16 dp at 2 px a dp
        {"c9", 1, 300},               // the last row: as far as the list goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // The ratio scales the margin and not the rows, whose sizes are in px. For c8 the margin
        // is 32 px: 450 + 32 - 200 = 282.
        context->SetDensityIndependentPixelRatio(c.dp_ratio);
        ASSERT_TRUE(doc->GetElementById(c.control)->Focus());
        // Focus only sets the reveal in motion; the scroll position is checked after the update
        // that carries it out.
        context->Update();
        EXPECT_FLOAT_EQ(list->GetScrollTop(), c.scroll_top);
    }
    // An ancestor taller than the view is no row: the control itself comes into view.
    context->SetDensityIndependentPixelRatio(1);
    ASSERT_TRUE(doc->GetElementById("deep")->Focus());
    context->Update();
    // The button spans 300 to 330 in a 100 px view, so its foot plus the margin gives 246, short
    // of the 300 px limit.
    EXPECT_FLOAT_EQ(doc->GetElementById("tall")->GetScrollTop(), 300 + 30 + 16 - 100);
}

TEST_F(EventsTest, ScrollbarSliderDragScrolls) {
    Rml::ElementDocument* doc =
        Load(std::string(kSheet) + "<style>scrollbarvertical { width: 10px; }</style>"
                                   "<div id='s' style='width: 200px; height: 100px; overflow-y: "
                                   "scroll;'><div style='height: 400px'></div></div>");
    Rml::Element* s = doc->GetElementById("s");
    // Track 100 px, slider 25 px: 75 px of travel cover 300 px of scrolling.
    context->ProcessMouseMove(195, 10, 0);
    // The press at y 10 lies on the slider, which covers 0 to 25 while the box is unscrolled.
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseMove(195, 40, 0);
    // The pointer went 30 px down: 30 * 300 / 75 = 120.
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 120);
    // Far below the box the drag still follows the pointer, but the position stops at the end, 400
    // - 100 = 300.
    context->ProcessMouseMove(195, 400, 0);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 300);
    context->ProcessMouseButtonUp(0, 0);
    // Back at the height of the press, where a drag still running would return the position to 0.
    context->ProcessMouseMove(195, 10, 0);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 300);
}

TEST_F(EventsTest, TextInputEditingSelectionAndClipboard) {
    Rml::ElementDocument* doc =
        Load(std::string(kSheet) +
             "<input id='f' type='text' value=''/><input id='p' type='password' value='secret'/>");
    auto* f = static_cast<Rml::ElementFormControlInput*>(doc->GetElementById("f"));
    r.Listen(f, {EventId::Change});
    // The click gives the field the focus, and text and keys go to the focused element.
    ClickCentre(f);
    ASSERT_EQ(context->GetFocusElement(), f);
    context->ProcessTextInput("hello");
    EXPECT_EQ(f->GetValue(), "hello");
    // The caret goes from 5 to 4, then the two shifted steps extend the selection back to 2, which
    // covers the two letters l.
    Key(Rml::Input::KI_LEFT);
    Key(Rml::Input::KI_LEFT, Rml::Input::KM_SHIFT);
    Key(Rml::Input::KI_LEFT, Rml::Input::KM_SHIFT);
    EXPECT_EQ(f->GetSelectedText(), "ll");
    Key(Rml::Input::KI_C, Rml::Input::KM_CTRL);
    // Moving to the end drops the selection, so the paste appends. With the selection kept it
    // would replace the copied letters with themselves.
    Key(Rml::Input::KI_END);
    Key(Rml::Input::KI_V, Rml::Input::KM_CTRL);
    EXPECT_EQ(f->GetValue(), "helloll");
    // Backspace turns helloll into hellol, then Delete at the start removes the h.
    Key(Rml::Input::KI_BACK);
    Key(Rml::Input::KI_HOME);
    Key(Rml::Input::KI_DELETE);
    EXPECT_EQ(f->GetValue(), "ellol");
    // With everything selected the typed letter replaces the text in one edit, which raises one
    // change event and not two.
    Key(Rml::Input::KI_A, Rml::Input::KM_CTRL);
    context->ProcessTextInput("x");
    EXPECT_EQ(f->GetValue(), "x");
    EXPECT_EQ(r.log.size(), 5u); // one change per edit: typing, paste, backspace, delete, replace

    auto* p = static_cast<Rml::ElementFormControlInput*>(doc->GetElementById("p"));
    // The mask has one star for each of the six characters.
    EXPECT_EQ(p->GetDisplayText(), "******");
    p->Focus();
    Key(Rml::Input::KI_A, Rml::Input::KM_CTRL);
    Key(Rml::Input::KI_C, Rml::Input::KM_CTRL);
    std::string clip;
    // The clipboard still holds what was copied from the first field, so this check depends on
    // that earlier copy.
    Rml::GetSystemInterface()->GetClipboardText(clip);
    EXPECT_EQ(clip, "ll"); // a masked field does not copy
}

TEST_F(EventsTest, SelectOpensChoosesAndCloses) {
    Rml::ElementDocument* doc = Load(
        std::string(kSheet) + "<style>select { display: block; width: 200px; height: 30px; position: "
                              "relative; tab-index: auto; } option { display: block; height: 20px; }</style>"
                              "<select id='s' value='b'><option value='a'>Alpha</option><option "
                              "value='b'>Beta</option><option value='c'>Gamma</option></select>"
                              "<div id='other' class='btn'></div>");
    auto* s = static_cast<Rml::ElementFormControlSelect*>(doc->GetElementById("s"));
    r.Listen(s, {EventId::Change});
    ASSERT_EQ(s->GetNumOptions(), 3);
    // Indices start at 0, so the value b in the markup selects the second option.
    EXPECT_EQ(s->GetSelection(), 1);
    ClickCentre(s);
    EXPECT_TRUE(s->IsSelectBoxVisible());
    // The box has to be open for its options to be hit by the pointer. Index 2 is the option with
    // value c.
    ClickCentre(s->GetOption(2));
    EXPECT_FALSE(s->IsSelectBoxVisible());
    EXPECT_EQ(s->GetValue(), "c");
    // Keyboard: Enter opens, Up moves, Enter chooses.
    Key(Rml::Input::KI_RETURN);
    EXPECT_TRUE(s->IsSelectBoxVisible());
    // The highlight starts at the current choice c and two steps up reach a. The steps themselves
    // raise no change event; only Enter does.
    Key(Rml::Input::KI_UP);
    Key(Rml::Input::KI_UP);
    Key(Rml::Input::KI_RETURN);
    EXPECT_FALSE(s->IsSelectBoxVisible());
    EXPECT_EQ(s->GetValue(), "a");
    // Losing focus closes the box without a change.
    Key(Rml::Input::KI_RETURN);
    doc->GetElementById("other")->Focus();
    EXPECT_FALSE(s->IsSelectBoxVisible());
    // One change came from the click and one from Enter; opening the box and losing focus added
    // none.
    EXPECT_EQ(r.log, (std::vector<std::string>{"s:change:target", "s:change:target"}));
    s->SetValue("b"); // set by the program: silent
    EXPECT_EQ(r.log.size(), 2u);
}

} // namespace
