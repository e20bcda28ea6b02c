/*
 * Shows a message through SDL and falls back to standard error when dialogs are suppressed or SDL
 * reports failure, telling the caller which way was taken.
 */
#include "platform/message_box.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

bool gui_dialogs_suppressed() {
    const char* value = std::getenv("VELTO_NO_GUI_DIALOG");
    // Other text suppresses dialogs, so "false" does too; unset, empty and "0" do not.
    return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
}

static const char* stderr_tag(MessageBoxKind kind) {
    switch (kind) {
    case MessageBoxKind::Error:
        return "[ERROR]";
    case MessageBoxKind::Warning:
        return "[WARN]";
    case MessageBoxKind::Information:
        return "[INFO]";
    }
    return "[INFO]";
}

MessageBoxOutcome show_message_box(MessageBoxKind kind, std::string_view title, std::string_view text) {
    if (!gui_dialogs_suppressed()) {
        Uint32 flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                       : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                         : SDL_MESSAGEBOX_INFORMATION;
        // SDL needs null-terminated text, which a string_view does not promise, hence the copies;
        // the fprintf below passes lengths instead.
        std::string title_z(title);
        std::string text_z(text);
        if (SDL_ShowSimpleMessageBox(flags, title_z.c_str(), text_z.c_str(), nullptr) == 0) {
            return MessageBoxOutcome::Shown;
        }
    }
    std::fprintf(stderr, "%s %.*s: %.*s\n", stderr_tag(kind), static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
    return MessageBoxOutcome::WrittenToStderr;
}

} // namespace platform
