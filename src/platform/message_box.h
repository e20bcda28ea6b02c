// Blocking message boxes for errors and warnings.
//
// Shown through SDL; when no dialog can be shown (no display, SDL refuses, or the environment
// variable VELTO_NO_GUI_DIALOG is set to anything but empty or "0") the text goes to standard error
// instead, so a headless run never blocks on a dialog.
#pragma once

#include <string_view>

namespace platform {

enum class MessageBoxKind { Error, Warning, Information };

enum class MessageBoxOutcome { Shown, WrittenToStderr };

// True when VELTO_NO_GUI_DIALOG asks that no dialog be shown.
bool gui_dialogs_suppressed();

MessageBoxOutcome show_message_box(MessageBoxKind kind, std::string_view title, std::string_view text);

} // namespace platform
