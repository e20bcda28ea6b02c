// The typed-path prompt: stands in for the file dialog when the system has none ("unavailable").
// A modal of its own with a title, a text input and "OK" / "Cancel", reachable by keyboard and
// controller; OK hands the typed text to the caller's action (several paths separated by ";").
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/widgets/modal.h"

namespace recompui {

// Opens the prompt (made on first use). Call with no context open or with any open: the caller's
// context is released for the time. Runs on the menus' thread.
void open_path_prompt(const std::string& title,
                      std::function<void(std::vector<std::filesystem::path>)> on_ok);
// The prompt's parts (tests).
Modal* get_path_prompt();
TextInput* get_path_prompt_input();
Button* get_path_prompt_ok();
Button* get_path_prompt_cancel();

} // namespace recompui
