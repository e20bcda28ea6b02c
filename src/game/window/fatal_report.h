// The last word of a process that cannot go on: a framed block on standard error naming the error
// class, title, message and details, then (unless dialogs are suppressed) an SDL message box.
#pragma once

#include <cstdint>
#include <string>

namespace velto_window {

enum : uint32_t {
    kWindowInitFailed = 0,
    kNoVulkan = 1,
    kNoCompatibleGpu = 2,
    kVulkanDeviceInitFailed = 3,
    kRendererInitFailed = 4,
    kAudioInitFailed = 5,
    kRuntimeError = 6, // printed as the unknown class
};

struct FatalErrorReport {
    uint32_t error_class = kRuntimeError;
    std::string title;
    std::string message;
    std::string details; // may be empty
};

const char* error_class_name(uint32_t error_class);
// The framed text block exactly as written to standard error.
std::string format_fatal_report(const FatalErrorReport& report);
// The dialog's text: the message, then the technical details when there are any.
std::string fatal_dialog_text(const FatalErrorReport& report);

// Writes the block, flushes, and shows the dialog when `dialog_allowed` and VELTO_NO_GUI_DIALOG does
// not suppress it.
void report_fatal_error(const FatalErrorReport& report, bool dialog_allowed);

// A start-up failure of SDL or the window: `format` with one text argument (cut to 1023 characters),
// reported as the start-up class, then the process ends with status 1 through the normal exit path.
[[noreturn]] void report_startup_error(const char* format, const char* text);

// The report for an exception that escaped the runtime: a graphics error when its text mentions
// "renderer", "RO64" or "graphics", else a runtime error.
FatalErrorReport report_for_exception(const std::string& what);

} // namespace velto_window
