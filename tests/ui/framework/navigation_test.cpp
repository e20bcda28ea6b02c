// Arrow-key navigation over navigation containers, and the focus and hover records of the root.
#include "ui/framework/framework_fixture.h"

namespace {

using namespace recompui;
using framework_test::FrameworkTest;
using Key = Rml::Input::KeyIdentifier;

// Sends keys through the RmlUi context instead of calling the search directly, so the tests cover
// event dispatch, layout and focus together. Tests build their elements with the context open, and
// press() leaves it open again.
class NavigationTest : public framework_test::OpenContextTest {
protected:
    // A focusable box of a fixed size.
    Element* item(Element* parent, float w = 40, float h = 20) {
        Element* e = ctx.create_element<Element>(parent);
        e->set_width(w, Unit::Px);
        e->set_height(h, Unit::Px);
        // Without this the element could neither take the starting focus nor be a target of the
        // search.
        e->enable_focus();
        return e;
    }
    Element* container(Element* parent, NavigationType type, bool row) {
        Element* e = ctx.create_element<Element>(parent);
        // The navigation type does not lay anything out. The flex row puts the children side by
        // side, so that their positions match a horizontal type.
        if (row) {
            e->set_display(Display::Flex);
            e->set_flex_direction(FlexDirection::Row);
        }
        e->set_as_navigation_container(type);
        return e;
    }
    // Shows the context, focuses the element and presses the key with no context open.
    void press(Element* start, Key key) {
        ctx.close();
        // A test may press several keys, and the context must be shown only the first time.
        if (!is_context_shown(ctx))
            show_context(ctx);
        // Lays the elements out before the key arrives; the search compares positions, which would
        // otherwise be missing or stale.
        ui_state()->context->Update();
        ctx.open();
        start->focus();
        ctx.close();
        ui_state()->context->ProcessKeyDown(key, 0);
        // Reopened because the caller reads the focus next, and the next press() starts by closing
        // the context.
        ctx.open();
    }
    Element* focused() { return ctx.get_focused_element(); }
};

TEST_F(NavigationTest, ListsWrapOrClimb) {
    Element* wrapping = container(root, NavigationType::Vertical, false);
    wrapping->set_nav_wrapping(true);
    // The unnamed item between `a` and `c` keeps the two ends apart, so a jump from one to the
    // other cannot be an ordinary single step.
    Element* a = item(wrapping);
    item(wrapping);
    Element* c = item(wrapping);
    press(a, Key::KI_UP);
    EXPECT_EQ(focused(), c) << "up from the first of a wrapping list: its last";
    press(c, Key::KI_DOWN);
    EXPECT_EQ(focused(), a);

    wrapping->set_nav_wrapping(false);
    press(a, Key::KI_UP);
    EXPECT_EQ(focused(), a) << "at the top the document consumes the key and the focus stays";
}

TEST_F(NavigationTest, GridsKeepTheColumn) {
    Element* grid = container(root, NavigationType::VerticalGrid, false);
    std::vector<std::vector<Element*>> lines;
    // The uneven lengths make the column matter: column 3 exists in the lines of 4 and 5 cells,
    // but the line of 2 ends at column 1, where the move from lines[1][3] must land.
    for (int cells : {4, 5, 2}) {
        Element* line = container(grid, NavigationType::HorizontalGrid, true);
        lines.emplace_back();
        for (int i = 0; i < cells; ++i)
            lines.back().push_back(item(line));
    }
    // Placed after the grid in the root, so reaching it means climbing out of both the line and
    // the grid.
    Element* below = item(root);

    struct Case {
        Element* start;
        Key key;
        Element* expected;
        const char* what;
    } cases[] = {
        {lines[0][3], Key::KI_DOWN, lines[1][3], "into a longer line: same column"},
        {lines[1][3], Key::KI_DOWN, lines[2][1], "into a shorter line: its last cell"},
        {lines[1][3], Key::KI_LEFT, lines[1][2], "along the line"},
        {lines[1][0], Key::KI_UP, lines[0][0], "up keeps column 0"},
        {lines[2][0], Key::KI_DOWN, below, "down from the last line leaves the grid"},
    };
    // Each case sets its own starting focus through press(), so none depends on where the one
    // before ended.
    for (const Case& c : cases) {
        press(c.start, c.key);
        EXPECT_EQ(focused(), c.expected) << c.what;
    }
}

TEST_F(NavigationTest, EnteringACrossAxisContainerPrefersPrimaryFocus) {
    Element* top = item(root);
    Element* row = container(root, NavigationType::Horizontal, true);
    item(row);
    // The middle child is neither the first nor the last of the row, so focus can land on it from
    // above only because of the primary flag.
    Element* primary = item(row);
    item(row);
    primary->set_as_primary_focus(true);
    press(top, Key::KI_DOWN);
    EXPECT_EQ(focused(), primary);

    primary->set_as_primary_focus(false);
    press(top, Key::KI_DOWN);
    EXPECT_EQ(focused(), row->get_nav_children().front()) << "no primary: the nearest child";
}

TEST_F(NavigationTest, SpatialPicksTheClosestWhollyBeyond) {
    Element* field = ctx.create_element<Element>(root);
    // Makes the field the reference for its absolutely placed children, so the left and top values
    // below count from its corner.
    field->set_position(Position::Relative);
    // Absolute children add no height to their parent, so the field needs one of its own.
    field->set_height(300, Unit::Px);
    field->set_as_navigation_container(NavigationType::Spatial);
    auto place = [&](float x, float y) {
        Element* e = item(field);
        e->set_position(Position::Absolute);
        e->set_left(x, Unit::Px);
        e->set_top(y, Unit::Px);
        return e;
    };
    Element* start = place(0, 100);
    Element* overlapping = place(20, 0); // overlaps horizontally: never a right candidate
    Element* far = place(200, 100);
    Element* near_high = place(100, 0);
    Element* near_level = place(100, 100);
    (void)overlapping, (void)far, (void)near_high;
    // Items are 40 by 20, so `start` spans x 0 to 40. `overlapping` begins at 20 and is out; `far`
    // leaves a gap of 160, the two near ones 60 each. `near_high` ends at y 20, 80 above `start`,
    // while `near_level` shares its height and wins.
    press(start, Key::KI_RIGHT);
    EXPECT_EQ(focused(), near_level) << "equal horizontal gaps: the smaller vertical gap wins";
}

TEST_F(NavigationTest, KeysOutsideTheArrowsAreNotHandled) {
    // The second item gives a wrongly handled key somewhere to move the focus.
    Element* a = item(root);
    item(root);
    press(a, Key::KI_A);
    EXPECT_EQ(focused(), a);
}

TEST_F(NavigationTest, FocusRecordKeepsTheLastFocusOfTheFrame) {
    // Only elements that listen for focus report it to the root.
    auto listening = [&] {
        auto* e = ctx.create_element<framework_test::Recorder>(root, event_bit(EventType::Focus));
        e->set_height(20, Unit::Px);
        e->enable_focus();
        return e;
    };
    Element* a = listening();
    Element* b = listening();
    auto* c = listening();
    ctx.close();
    show_context(ctx);
    ui_state()->context->Update();
    ctx.open();
    // All three take focus within one frame; only the last may end up in the record.
    a->focus();
    b->focus();
    c->focus();
    EXPECT_EQ(ctx.get_last_focused_element(), nullptr) << "recorded only at the next updates";
    ctx.process_updates();
    EXPECT_EQ(ctx.get_last_focused_element(), c);
    EXPECT_EQ(c->count(EventType::Focus), 1);
    // The record must not outlive its element, or it would point at a destroyed one.
    ctx.destroy_resource(c);
    EXPECT_EQ(ctx.get_last_focused_element(), nullptr);
}

// A focused element inside a container that was hidden after it took focus: the rebuild skips the
// hidden container, whose list then lacks the focused element. The search's internal error must leave
// the key unhandled instead of escaping event dispatch.
TEST_F(NavigationTest, InternalErrorLeavesTheKeyUnhandled) {
    Element* hidden = container(root, NavigationType::Vertical, false);
    Element* a = item(hidden);
    item(root);
    ctx.close();
    show_context(ctx);
    ui_state()->context->Update();
    ctx.open();
    // Focus comes before hiding: this order is what leaves a focused element inside a hidden
    // container.
    a->focus();
    hidden->hide();
    ctx.close();
    // Applies the hiding before the key is sent, so the search runs against the changed tree.
    ui_state()->context->Update();
    // ProcessKeyDown returns true when nothing consumed the key. Starting from true means an
    // exception fails only the first check.
    bool propagated = true;
    EXPECT_NO_THROW(propagated = ui_state()->context->ProcessKeyDown(Key::KI_DOWN, 0));
    EXPECT_TRUE(propagated) << "not consumed";
    ctx.open();
}

} // namespace
