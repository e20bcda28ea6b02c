// The program's one question box: a dimmed backdrop with a window holding a header, a body and up to
// two buttons, in its own context built once at start-up and refilled for each question.
//
// Locks: every opener and handler first closes the caller's open context, then takes the UI lock and
// then the prompt lock, and reopens the caller's context only after releasing both; actions never run
// under the prompt lock, so an action may open the next prompt.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "ui/widgets/basic.h"

namespace recompui {

void init_prompts();
void open_choice_prompt(const std::string& header, const std::string& body, const std::string& confirm_label,
                        const std::string& cancel_label, std::function<void()> confirm_action,
                        std::function<void()> cancel_action, ButtonStyle confirm_style = ButtonStyle::Success,
                        ButtonStyle cancel_style = ButtonStyle::Danger, int focus = 0);
void open_info_prompt(const std::string& header, const std::string& body, const std::string& button_label,
                      std::function<void()> action, ButtonStyle style = ButtonStyle::Danger);
void open_notification(const std::string& header, const std::string& body);
// A message for the player from any thread: a damaged file kept aside, a write the system refused.
// Printed on the standard error stream at once; the notices wait in order, and the menus show the
// oldest with an "OK" button whenever they are on screen and no other question is open.
void post_notice(const std::string& header, const std::string& body);
// Opens the oldest waiting notice when no prompt is open (the event pump, every frame it draws).
void show_posted_notice();
// The notices not yet shown (tests).
size_t posted_notices_waiting();
// Forgets the notices not yet shown, as at the start of a process (tests).
void discard_posted_notices_for_tests();
void close_prompt();
bool is_prompt_open();
void open_quit_game_prompt();
ContextId get_prompt_context();
// The prompt's buttons (tests and the drop flow's checks).
Button* get_prompt_confirm_button();
Button* get_prompt_cancel_button();
// The header and body as shown (after the prompt context's queued text updates).
std::pair<std::string, std::string> get_prompt_text();

} // namespace recompui
