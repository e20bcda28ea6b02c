/*
 * Prints a fatal error as one framed block on standard error and then, where dialogs are allowed,
 * repeats it in a message box. report_startup_error builds its own report, while
 * report_for_exception only builds one for the caller to pass on. Both kinds go out through
 * report_fatal_error, and only report_startup_error ends the process.
 */
#include "game/window/fatal_report.h"

#include <SDL2/SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/message_box.h"

namespace velto_window {

const char* error_class_name(uint32_t error_class) {
    static const char* const names[] = {"WINDOW_INIT_FAILED",        "NO_VULKAN",        "NO_COMPATIBLE_GPU",
                                        "VULKAN_DEVICE_INIT_FAILED", "RO64_INIT_FAILED", "AUDIO_INIT_FAILED"};
    // The table covers classes 0 to 5, so kRuntimeError (6) and anything above take the fallback
    // name. This bound must grow with the table.
    return error_class <= 5 ? names[error_class] : "UNKNOWN_GRAPHICS_ERROR";
}

std::string format_fatal_report(const FatalErrorReport& report) {
    const std::string rule(55, '=');
    std::string text = "\n" + rule + "\n";
    text += std::string("[velto-error] ERROR CLASS: ") + error_class_name(report.error_class) + "\n";
    text += "[velto-error] TITLE:       " + report.title + "\n";
    text += "[velto-error] MESSAGE:     " + report.message + "\n";
    if (!report.details.empty()) {
        text += "[velto-error] DETAILS:     " + report.details + "\n";
    }
    return text + rule + "\n\n";
}

std::string fatal_dialog_text(const FatalErrorReport& report) {
    return report.details.empty() ? report.message
                                  : report.message + "\n\nTechnical details: " + report.details;
}

void report_fatal_error(const FatalErrorReport& report, bool dialog_allowed) {
    const std::string block = format_fatal_report(report);
    std::fputs(block.c_str(), stderr);
    // The block goes out before the dialog, which blocks until the user closes it.
    std::fflush(stderr);
    if (!dialog_allowed || platform::gui_dialogs_suppressed()) {
        return;
    }
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, report.title.c_str(), fatal_dialog_text(report).c_str(),
                             nullptr);
}

void report_startup_error(const char* format, const char* text) {
    char formatted[1024];
    // The format reaches snprintf as it is, so it must hold exactly one %s conversion.
    std::snprintf(formatted, sizeof formatted, format, text);
    report_fatal_error({kWindowInitFailed, "Pomki-Velto: Startup Error",
                        "Failed to initialize the required window or graphics subsystem.", formatted},
                       true);
    std::exit(1);
}

FatalErrorReport report_for_exception(const std::string& what) {
    // The search is case-sensitive: "graphics device lost" gives class 4, while "Graphics device
    // lost" stays a runtime error, class 6.
    const bool graphics = what.find("renderer") != std::string::npos ||
                          what.find("RO64") != std::string::npos ||
                          what.find("graphics") != std::string::npos;
    if (graphics) {
        return {kRendererInitFailed, "Pomki-Velto: Graphics Error",
                "A fatal error occurred while initializing or running the graphics subsystem.", what};
    }
    return {kRuntimeError, "Pomki-Velto: Runtime Error",
            "A fatal runtime exception occurred during execution.", what};
}

} // namespace velto_window
