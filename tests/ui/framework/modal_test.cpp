// Modals and tabbed modals: the prompt bar built from the input layer's bindings, closing by the
// Toggle action, tab selection with its veto, lazy body building, and the tab strip's own rules.
#include "ui/framework/framework_fixture.h"
#include "ui/widgets/modal.h"

namespace {

using namespace recompui;

// Profile 0 is a controller profile binding Toggle to button 6 and Accept to buttons 0 and 1;
// profile 1 a keyboard profile binding Toggle to Escape (41) and TabRight only to F17 (108).
InputBinding fake_binding(int profile, MenuAction action, int slot) {
    // An action is looked up slot by slot, so a binding counts only for the exact profile, action
    // and slot named here.
    if (profile == 0 && action == MenuAction::Toggle && slot == 0)
        return {kBindingControllerButton, 6};
    if (profile == 1 && action == MenuAction::Toggle && slot == 0)
        return {1, 41};
    // TabRight is bound in slot 1 while slot 0 stays empty, so code that stops at the first empty
    // slot would not see this key.
    if (profile == 1 && action == MenuAction::TabRight && slot == 1)
        return {1, 108};
    // Every other request gets an empty binding, TabLeft on both profiles included.
    return {};
}

class ModalTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        MenuServices s;
        // The lambda reads the member at each call, so a test can flip `single_player` after SetUp
        // and the next modal sees the new value.
        s.is_single_player = [this] { return single_player; };
        s.player_device_type = [](int) { return 2; };
        s.sp_controller_profile = [] { return 0; };
        s.sp_keyboard_profile = [] { return 1; };
        s.input_binding = fake_binding;
        // The angle brackets are there to be escaped: id 6 becomes "<6>", which the inner RML must
        // hold as "&lt;6&gt;". The expected prompts thus check the escaping as well as the key.
        s.binding_text = [](const InputBinding& b) { return "<" + std::to_string(b.id) + ">"; };
        set_menu_services(s);
    }
    void use_controller(bool on) {
        // No context is open here, so the lock guards the write to the shared UI state.
        std::lock_guard lock(ui_lock());
        ui_state()->last_input_controller = on;
    }
    // The texts of each prompt group, labels joined by spaces.
    std::vector<std::string> prompts(Modal* m) {
        // Pending updates run before the children are read, so a rebuild that is due shows up in
        // the result.
        m->get_context().open();
        m->get_context().process_updates();
        std::vector<std::string> groups;
        for (Element* group : m->get_prompt_bar()->get_children()) {
            std::string text;
            for (Element* label : group->get_children())
                text += (text.empty() ? "" : " ") + label->get_base()->GetInnerRML();
            groups.push_back(text);
        }
        m->get_context().close();
        return groups;
    }
    // Runs one update pass of the modal's context, as the pump does each frame.
    void update(Modal* m) {
        m->get_context().open();
        m->get_context().process_updates();
        m->get_context().close();
    }
    // Hands the action straight to the modal's handler, with no key press or focus involved. The
    // modal is used again after the event, so it must outlive its own closing.
    void action(Modal* m, MenuAction a) {
        m->get_context().open();
        m->handle_event(Event::menu_action(a));
        m->get_context().close();
    }
    bool single_player = true;
};

TEST_F(ModalTest, PromptBarFollowsTheInputDevice) {
    // The device has to be set before the modal is created, because the first bar is built for the
    // device in use at that moment.
    use_controller(true);
    Modal* m = Modal::create();
    EXPECT_EQ(prompts(m), (std::vector<std::string>{"Close: &lt;6&gt;"}));
    use_controller(false);
    // The device has changed, but the modal is not open yet, so its kind stays 0. It turns to 1
    // only after open() and an update pass.
    EXPECT_EQ(m->get_prompt_device_kind(), 0u);
    m->open();
    update(m);
    EXPECT_EQ(m->get_prompt_device_kind(), 1u) << "an open modal rebuilds its prompts for the keyboard";
    EXPECT_EQ(prompts(m), (std::vector<std::string>{"Close: &lt;41&gt;"}));

    TabbedModal* t = TabbedModal::create();
    EXPECT_EQ(prompts(t), (std::vector<std::string>{"Close: &lt;41&gt;"})) << "F17 is kept for injected keys";

    single_player = false;
    Modal* nobody = Modal::create();
    EXPECT_TRUE(prompts(nobody).empty()) << "no device for player 0: an empty bar";
}

TEST_F(ModalTest, ToggleClosesAndRunsTheCallback) {
    Modal* m = Modal::create();
    int closed = 0;
    // The counter must read exactly 1 after the Toggle, so a close that reported twice would fail
    // the test.
    m->set_on_close_callback([&] { ++closed; });
    m->open();
    EXPECT_TRUE(is_context_shown(m->get_context()));
    action(m, MenuAction::Toggle);
    EXPECT_FALSE(is_context_shown(m->get_context()));
    EXPECT_FALSE(m->is_modal_open());
    EXPECT_EQ(closed, 1);
    m->open();
    m->open();
    EXPECT_TRUE(is_context_shown(m->get_context())) << "opening twice shows the context once";
    EXPECT_TRUE(m->close());
}

// Gives the modal three tabs whose callbacks write to two logs: `built` takes the id of each body
// as it is built, `asked` the reason each time a tab is asked whether it may close. `allow` is the
// answer the tabs give.
class TabbedModalTest : public ModalTest {
protected:
    void SetUp() override {
        ModalTest::SetUp();
        modal = TabbedModal::create();
        modal->get_context().open();
        // `id` is captured by value, so each callback logs its own tab; the pointers refer to
        // string literals and stay valid after the loop.
        for (const char* id : {"general", "graphics", "sound"})
            modal->add_tab(
                id, id, [this, id](ContextId, Element*) { built.push_back(id); },
                [this](TabCloseContext why) {
                    // The reason is logged before the answer is given, so refused requests appear
                    // in `asked` too.
                    asked.push_back(why);
                    return allow;
                });
        modal->get_context().close();
    }
    TabbedModal* modal = nullptr;
    std::vector<std::string> built;
    std::vector<TabCloseContext> asked;
    bool allow = true;
};

TEST_F(TabbedModalTest, FirstTabBecomesCurrentOnOpenAndBuildsOnce) {
    // Two indices are kept: the tab set activates its first tab as soon as it is added, while the
    // modal has no current tab (-1) until open() takes over the set's choice.
    EXPECT_EQ(modal->get_current_tab(), -1);
    EXPECT_EQ(modal->get_tab_set()->active_tab, 0);
    modal->open();
    EXPECT_EQ(modal->get_current_tab(), 0);
    // The second pass would add another "general" to the log if the body were built on every
    // update.
    update(modal);
    update(modal);
    EXPECT_EQ(built, (std::vector<std::string>{"general"}));
    // Moving from tab 0 to tab 1 asks only the tab being left. The single entry in `asked` also
    // shows that opening the modal asked nobody.
    action(modal, MenuAction::TabRight);
    update(modal);
    EXPECT_EQ(built, (std::vector<std::string>{"general", "graphics"}));
    EXPECT_EQ(asked, (std::vector<TabCloseContext>{TabCloseContext::TabChange}));
}

TEST_F(TabbedModalTest, VetoKeepsTheTabAndTheModal) {
    modal->open();
    allow = false;
    // Left from tab 0 wraps to tab 2, so the set has a move to make; the refusal must bring both
    // indices back to 0.
    action(modal, MenuAction::TabLeft);
    EXPECT_EQ(modal->get_current_tab(), 0);
    EXPECT_EQ(modal->get_tab_set()->active_tab, 0) << "the tab set shows the current tab again";
    action(modal, MenuAction::Toggle);
    EXPECT_TRUE(modal->is_modal_open());
    EXPECT_EQ(asked.back(), TabCloseContext::ModalClose);
    // A refusal is not remembered: the same action succeeds once the tab agrees.
    allow = true;
    action(modal, MenuAction::Toggle);
    EXPECT_FALSE(modal->is_modal_open());
}

TEST_F(TabbedModalTest, SelectionByIdAndDisabledTabs) {
    modal->open();
    modal->get_context().open();
    modal->select_tab_by_id("nothing");
    EXPECT_EQ(modal->get_current_tab(), 0);
    modal->select_tab_by_id("sound");
    EXPECT_EQ(modal->get_current_tab(), 2);
    modal->get_context().close();
    action(modal, MenuAction::TabRight);
    EXPECT_EQ(modal->get_current_tab(), 0) << "TabRight on the last tab wraps";
    modal->get_context().open();
    // With tabs 1 and 2 disabled, a step right from 0 skips both and comes round to 0 again.
    modal->set_tab_enabled("graphics", false);
    modal->set_tab_enabled("sound", false);
    modal->get_context().close();
    action(modal, MenuAction::TabRight);
    EXPECT_EQ(modal->get_current_tab(), 0) << "every other tab disabled: the active tab stays";
    modal->get_context().open();
    modal->set_tab_enabled("general", false);
    modal->get_context().close();
    EXPECT_EQ(modal->get_tab_set()->active_tab, -1) << "no enabled tab: none active";
}

class TabSetTest : public framework_test::OpenContextTest {};

TEST_F(TabSetTest, ActiveTabRules) {
    auto* set = ctx.create_element<TabSet>(root);
    std::vector<int> changes;
    set->set_on_change([&](int i) { changes.push_back(i); });
    EXPECT_EQ(set->find_enabled_tab(0, 1), -1) << "empty set";
    EXPECT_EQ(set->add_tab("A"), 0);
    EXPECT_EQ(set->add_tab("B"), 1);
    EXPECT_EQ(set->add_tab("C"), 2);
    // Adding "A" made it active without a notification; the change callback is for later moves.
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(set->get_tabs()[0]->is_active());
    // Valid indices are 0 to 2, so 3 is the first one outside. Both calls ask for a notification,
    // yet none may come.
    set->set_active_tab(3, true);
    set->set_active_tab(0, true);
    EXPECT_TRUE(changes.empty()) << "past the end, or the active tab: nothing";
    set->get_tabs()[2]->handle_event(Event::click(0, 0));
    EXPECT_EQ(changes, (std::vector<int>{2}));
    EXPECT_TRUE(set->get_tabs()[2]->is_style_enabled(checked_state));
    EXPECT_FALSE(set->get_tabs()[0]->is_style_enabled(checked_state));
    // Steps wrap at both ends: from 2 a step of 1 gives 3, which becomes 0, and from 0 a step of
    // -1 gives 2. A start of -1, the value for no active tab, makes 0 the first tab tried.
    struct Case {
        int from, step, expected;
    } cases[] = {{2, 1, 0}, {0, -1, 2}, {-1, 1, 0}, {1, 1, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(set->find_enabled_tab(c.from, c.step), c.expected) << c.from << " step " << c.step;
    // Tab 2 is active since the click. The search to the right wraps to 0, and this forced move is
    // reported like a chosen one.
    set->set_tab_enabled(2, false);
    EXPECT_EQ(set->active_tab, 0) << "disabling the active tab moves on";
    EXPECT_EQ(changes.back(), 0);
    // From 1 the next tab is 2, now disabled, so the search goes on to 0.
    EXPECT_EQ(set->find_enabled_tab(1, 1), 0);
    // Indices outside the set must be accepted without effect; the calls only have to return.
    set->set_tab_enabled(7, false);
    set->set_tab_enabled(-1, false);
}

} // namespace
