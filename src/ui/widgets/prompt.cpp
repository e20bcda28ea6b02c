/*
 * Fills and shows one shared prompt window for questions, single-button notices and buttonless
 * notifications. init_prompts builds the window and must run before a prompt is opened; the public
 * openers then pack their arguments into a Fill, which open_prompt writes into the shared state
 * before showing the context. Button presses and close_prompt end in finish, which runs the stored
 * action and hides the window. Posted messages wait in a queue with a mutex of its own until
 * show_posted_notice turns the oldest into a prompt.
 */
#include "ui/widgets/prompt.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "ui/core/document.h"
#include "ui/core/services.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"

namespace recompui {
namespace {

// init_prompts sets the element pointers once and they are reused for each question, while the
// actions and the generation change with each opening.
struct PromptState {
    ContextId context = ContextId::null();
    Label* header = nullptr;
    Label* body = nullptr;
    Element* buttons = nullptr;
    Button* confirm = nullptr;
    Button* cancel = nullptr;
    std::function<void()> confirm_action;
    std::function<void()> cancel_action;
    // Grows by one per opening, so finish can tell whether the action it ran put up a new prompt.
    uint64_t generation = 0;
};

std::mutex prompt_mutex;
PromptState prompt;

// No function here takes another lock while holding this one, so a posting thread does not wait
// for UI work.
std::mutex notices_mutex;
std::deque<std::pair<std::string, std::string>> notices; // header, body

enum class Form { Choice, Notice, Notification };

struct Fill {
    Form form;
    std::string header, body, confirm_label, cancel_label;
    std::function<void()> confirm_action, cancel_action;
    ButtonStyle confirm_style = ButtonStyle::Success, cancel_style = ButtonStyle::Danger;
    // 1 puts the focus on cancel and any other value on confirm; only Form::Choice reads it.
    int focus = 0;
};

void open_prompt(Fill fill) {
    // Locals are destroyed in reverse order, so declaring this before the locks reopens the
    // caller's context last, after the replaced action has run too.
    ScopedContextRelease caller;
    std::function<void()> replaced;
    {
        std::lock_guard ui(ui_lock());
        std::lock_guard lock(prompt_mutex);
        ++prompt.generation;
        // Taken out before the switch below overwrites it, and then nulled because a moved-from
        // std::function is left in an unspecified state.
        replaced = std::move(prompt.cancel_action);
        prompt.cancel_action = nullptr;
        prompt.context.open();
        prompt.header->set_text(fill.header);
        prompt.body->set_text(fill.body);
        Element* autofocus = prompt.confirm;
        switch (fill.form) {
        case Form::Choice:
            prompt.buttons->set_display(Display::Flex);
            prompt.confirm->set_display(Display::Flex);
            prompt.cancel->set_display(Display::Flex);
            prompt.confirm->set_text(fill.confirm_label);
            prompt.cancel->set_text(fill.cancel_label);
            prompt.confirm_action = std::move(fill.confirm_action);
            prompt.cancel_action = std::move(fill.cancel_action);
            prompt.confirm->apply_button_style(fill.confirm_style);
            prompt.cancel->apply_button_style(fill.cancel_style);
            autofocus = fill.focus == 1 ? prompt.cancel : prompt.confirm;
            break;
        // The cancel button serves as the only one, so pressing it and calling close_prompt both
        // run the same action.
        case Form::Notice:
            prompt.buttons->set_display(Display::Flex);
            prompt.cancel->set_display(Display::Flex);
            prompt.confirm->set_display(Display::None);
            prompt.cancel->set_text(fill.cancel_label);
            prompt.confirm_action = nullptr;
            prompt.cancel_action = std::move(fill.cancel_action);
            prompt.cancel->apply_button_style(fill.cancel_style);
            autofocus = prompt.cancel;
            break;
        // With no buttons on show, this form relies on close_prompt or another opening to end it.
        case Form::Notification:
            prompt.buttons->set_display(Display::None);
            prompt.confirm->set_display(Display::None);
            prompt.cancel->set_display(Display::None);
            prompt.confirm_action = nullptr;
            prompt.cancel_action = nullptr;
            break;
        }
        prompt.context.close();
        prompt.context.set_autofocus_element(autofocus);
        // Shown already: replaced in place, and the old prompt counts as cancelled (its action runs
        // below, outside the locks). Otherwise the old action belongs to a prompt nobody saw.
        if (!is_context_shown(prompt.context)) {
            show_context(prompt.context);
            // finish clears just the action it runs, so after a confirm the cancel action is still
            // stored; dropping it here keeps it from running when the next question opens.
            replaced = nullptr;
        }
    }
    // The scope above has released its locks, so this action can open a prompt itself without
    // deadlocking on prompt_mutex.
    if (replaced)
        replaced();
}

// Runs one stored action outside the lock, then hides the prompt unless the action opened another.
void finish(std::function<void()> PromptState::*which) {
    ScopedContextRelease caller;
    // Held to the end, so no other thread can open a prompt between the action and the check
    // below. The action itself still can, as it runs on this thread and the holder may take the UI
    // lock again.
    std::lock_guard ui(ui_lock());
    uint64_t generation;
    std::function<void()> action;
    {
        std::lock_guard lock(prompt_mutex);
        generation = prompt.generation;
        // Moved out and cleared under the lock, so a second press finds nothing to run.
        action = std::move(prompt.*which);
        prompt.*which = nullptr;
    }
    if (action)
        action();
    // If the generation was 4 and the action opened another prompt, it is now 5 and the window
    // stays up with the new question. If it is still 4, the window is hidden.
    std::lock_guard lock(prompt_mutex);
    if (prompt.generation == generation && is_context_shown(prompt.context))
        hide_context(prompt.context);
}

} // namespace

void init_prompts() {
    // The UI lock first, as the openers take it: making the context takes it again.
    std::lock_guard ui(ui_lock());
    std::lock_guard lock(prompt_mutex);
    ContextId ctx = create_context();
    ctx.open();
    Document* root = ctx.get_root_element();
    Element* frame = ctx.create_element<Element>(root);
    frame->set_display(Display::Flex);
    frame->set_flex_direction(FlexDirection::Column);
    frame->set_background_color(ThemeColor::Transparent);
    Element* backdrop = ctx.create_element<Element>(frame);
    backdrop->set_background_color(ThemeColor::BGOverlay);
    backdrop->set_position(Position::Absolute);
    backdrop->set_inset(0);
    // Covers the same area as the backdrop and comes after it, so the window it centres is drawn
    // on top.
    Element* centre = ctx.create_element<Element>(frame);
    centre->set_display(Display::Flex);
    centre->set_position(Position::Absolute);
    centre->set_inset(0);
    centre->set_align_items(AlignItems::Center);
    centre->set_justify_content(JustifyContent::Center);
    Element* window = ctx.create_element<Element>(centre);
    window->set_display(Display::Flex);
    window->set_position(Position::Relative);
    window->set_flex(1, 1, 100, Unit::Percent);
    window->set_flex_direction(FlexDirection::Column);
    window->set_width(100, Unit::Percent);
    window->set_max_width(700);
    window->set_height_auto();
    window->set_margin_auto();
    window->set_border_width(theme_border_width);
    window->set_border_radius(theme_radius_large);
    window->set_border_color(ThemeColor::WhiteA20);
    window->set_background_color(ThemeColor::ModalOverlay);
    prompt.header = ctx.create_element<Label>(window, LabelStyle::Header);
    prompt.header->set_margin(24);
    prompt.body = ctx.create_element<Label>(window, LabelStyle::Normal);
    prompt.body->set_margin(24);
    // The header's bottom margin of 24 already separates the labels; margins of flex items do not
    // collapse, so keeping this one would make the gap 48.
    prompt.body->set_margin_top(0);
    prompt.buttons = ctx.create_element<Element>(window);
    prompt.buttons->set_display(Display::Flex);
    prompt.buttons->set_flex_direction(FlexDirection::Row);
    prompt.buttons->set_as_navigation_container(NavigationType::Horizontal);
    // Two buttons sit at opposite ends of the row; a notice's lone button sits at its start.
    prompt.buttons->set_justify_content(JustifyContent::SpaceBetween);
    prompt.buttons->set_align_items(AlignItems::Center);
    prompt.buttons->set_padding(24);
    prompt.buttons->set_border_top_width(theme_border_width);
    prompt.buttons->set_border_top_color(ThemeColor::BorderSoft);
    prompt.confirm = ctx.create_element<Button>(prompt.buttons, "", ButtonStyle::Success);
    prompt.confirm->set_min_width(185);
    // The handlers are wired once and look up the stored action when pressed, so refilling the
    // prompt needs no new callbacks.
    prompt.confirm->add_pressed_callback([] { finish(&PromptState::confirm_action); });
    prompt.cancel = ctx.create_element<Button>(prompt.buttons, "", ButtonStyle::Danger);
    prompt.cancel->set_min_width(185);
    prompt.cancel->add_pressed_callback([] { finish(&PromptState::cancel_action); });
    ctx.close();
    // Until this assignment the context is null, which is_prompt_open reports as closed and
    // show_posted_notice takes as a reason to leave the queue alone.
    prompt.context = ctx;
    prompt.generation = 0;
    prompt.confirm_action = prompt.cancel_action = nullptr;
}

void open_choice_prompt(const std::string& header, const std::string& body, const std::string& confirm_label,
                        const std::string& cancel_label, std::function<void()> confirm_action,
                        std::function<void()> cancel_action, ButtonStyle confirm_style,
                        ButtonStyle cancel_style, int focus) {
    open_prompt({Form::Choice, header, body, confirm_label, cancel_label, std::move(confirm_action),
                 std::move(cancel_action), confirm_style, cancel_style, focus});
}

void open_info_prompt(const std::string& header, const std::string& body, const std::string& button_label,
                      std::function<void()> action, ButtonStyle style) {
    open_prompt({Form::Notice, header, body, "", button_label, nullptr, std::move(action),
                 ButtonStyle::Success, style, 1});
}

void open_notification(const std::string& header, const std::string& body) {
    open_prompt({Form::Notification, header, body, "", "", nullptr, nullptr});
}

void post_notice(const std::string& header, const std::string& body) {
    std::fprintf(stderr, "[velto] %s: %s\n", header.c_str(), body.c_str());
    std::lock_guard lock(notices_mutex);
    notices.emplace_back(header, body);
}

void show_posted_notice() {
    {
        std::lock_guard lock(notices_mutex);
        if (notices.empty()) {
            return;
        }
    }
    {
        ScopedContextRelease caller;
        std::lock_guard ui(ui_lock());
        std::lock_guard lock(prompt_mutex);
        // The notice stays queued in both cases and is tried again at the next call.
        if (prompt.context == ContextId::null() || is_context_shown(prompt.context)) {
            return;
        }
    }
    std::pair<std::string, std::string> notice;
    {
        std::lock_guard lock(notices_mutex);
        // Posting only appends, so the entry found above is still in front as long as a single
        // thread drains the queue.
        notice = std::move(notices.front());
        notices.pop_front();
    }
    // Called after the scopes above have ended, because open_prompt locks prompt_mutex, which is
    // not recursive.
    open_info_prompt(notice.first, notice.second, "OK", {}, ButtonStyle::Tertiary);
}

size_t posted_notices_waiting() {
    std::lock_guard lock(notices_mutex);
    return notices.size();
}

void discard_posted_notices_for_tests() {
    std::lock_guard lock(notices_mutex);
    notices.clear();
}

void close_prompt() {
    // Without this check, closing a hidden prompt could run the cancel action left over from a
    // confirmed question.
    if (!is_prompt_open())
        return;
    finish(&PromptState::cancel_action);
}

bool is_prompt_open() {
    ScopedContextRelease caller;
    std::lock_guard ui(ui_lock());
    std::lock_guard lock(prompt_mutex);
    return prompt.context != ContextId::null() && is_context_shown(prompt.context);
}

void open_quit_game_prompt() {
    open_choice_prompt(
        "Are you sure you want to quit?", "Any progress since your last save will be lost.", "Quit", "Cancel",
        [] {
            // With no exit hook set, Quit simply closes the prompt.
            if (menu_services().request_exit)
                menu_services().request_exit();
        },
        [] {}, ButtonStyle::Danger, ButtonStyle::Tertiary, 1);
}

// Read without a lock: init_prompts alone assigns the context and the buttons, and refills keep
// them.
ContextId get_prompt_context() {
    return prompt.context;
}
Button* get_prompt_confirm_button() {
    return prompt.confirm;
}
Button* get_prompt_cancel_button() {
    return prompt.cancel;
}
std::pair<std::string, std::string> get_prompt_text() {
    ScopedContextRelease caller;
    std::lock_guard ui(ui_lock());
    std::lock_guard lock(prompt_mutex);
    prompt.context.open();
    // Applies queued text first; otherwise the markup read below could still be that of the
    // previous question.
    prompt.context.process_updates();
    std::pair<std::string, std::string> text{prompt.header->get_base()->GetInnerRML(),
                                             prompt.body->get_base()->GetInnerRML()};
    prompt.context.close();
    return text;
}

} // namespace recompui
