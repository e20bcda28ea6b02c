// Prompts: the three forms, replacement in place, actions that open the next prompt, and openers
// called from a thread that has another context open (which must not deadlock with the pump).
#include <atomic>
#include <chrono>
#include <thread>

#include "ui/framework/framework_fixture.h"
#include "ui/widgets/prompt.h"

namespace {

using namespace recompui;
using framework_test::FrameworkTest;

class PromptTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        init_prompts();
        MenuServices s;
        s.request_exit = [this] { ++exits; };
        set_menu_services(s);
    }
    // Presses a prompt button the way the pump would deliver the click: inside the prompt's context.
    void press(Button* b) {
        ContextId ctx = get_prompt_context();
        ctx.open();
        b->handle_event(Event::click(0, 0));
        try_close_current_context();
    }
    int exits = 0;
};

TEST_F(PromptTest, QuitPromptCancelAndQuit) {
    open_quit_game_prompt();
    EXPECT_TRUE(is_prompt_open());
    press(get_prompt_cancel_button());
    EXPECT_FALSE(is_prompt_open());
    EXPECT_EQ(exits, 0);
    open_quit_game_prompt();
    press(get_prompt_confirm_button());
    EXPECT_FALSE(is_prompt_open());
    EXPECT_EQ(exits, 1);
}

TEST_F(PromptTest, ReplacingAShownPromptCancelsIt) {
    int cancelled = 0, noticed = 0;
    open_choice_prompt(
        "Q", "?", "Yes", "No", [] {}, [&] { ++cancelled; });
    open_info_prompt("Note", "!", "OK", [&] { ++noticed; });
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(is_prompt_open());
    EXPECT_EQ(get_prompt_context().get_autofocus_element(), get_prompt_cancel_button());
    EXPECT_EQ(get_prompt_confirm_button()->get_display(), Display::None) << "a notice has one button";
    press(get_prompt_cancel_button());
    EXPECT_EQ(noticed, 1);
    EXPECT_FALSE(is_prompt_open());
}

TEST_F(PromptTest, ActionThatOpensAPromptKeepsItShown) {
    open_choice_prompt(
        "First", "", "Next", "No", [] { open_notification("Second", "working"); }, nullptr);
    press(get_prompt_confirm_button());
    EXPECT_TRUE(is_prompt_open());
    close_prompt();
    EXPECT_FALSE(is_prompt_open());
    close_prompt(); // hidden: nothing happens
}

// A game thread that has its own context open opens a prompt while the pump runs frames: the opener
// must let go of its context before it waits for the UI lock, or the two wait on each other.
TEST_F(PromptTest, OpenerWithAContextOpenDoesNotDeadlockWithThePump) {
    ContextId mine = create_context();
    show_context(mine);
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop)
            frame_pass();
    });
    mine.open();
    for (int i = 0; i < 20; ++i)
        open_notification("Busy", std::to_string(i));
    EXPECT_EQ(get_current_context(), mine) << "the caller's context is open again afterwards";
    mine.close();
    stop = true;
    pump.join();
    EXPECT_TRUE(is_prompt_open());
}

} // namespace
