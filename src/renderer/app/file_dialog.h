// The renderer's file dialogs: pick a folder, choose a file to open, or name a file to save, each with
// the file-type filters the caller offers. They run zenity through the platform layer (a child process
// given its arguments directly, never a shell) and block the calling thread until the dialog closes.
//
// A cancelled or failed dialog answers an empty path. Where zenity cannot be started, the typed-path
// fallback, when one is set, is asked instead (the caller shows a text field); without one the answer is
// empty too.
//
// `isOpen` is raised for exactly as long as a dialog runs; the application's input filters read it on the
// event thread to keep input away from the windows behind the dialog.
#pragma once

#include "renderer/app/file_dialog_filter.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace RO64 {

class FileDialog {
public:
    enum class Kind { OpenFile, SaveFile, OpenFolder };
    // Asked for a typed path when no dialog can be shown: what is asked for and the filters offered.
    using TypedPathFallback =
        std::function<std::filesystem::path(Kind kind, const std::vector<FileDialogFilter>& filters)>;

    static std::atomic<bool> isOpen;

    // Nothing to set up or shut down here; kept so that the application's start and end read as they do
    // wherever a dialog library needs it. `initialize` answers true.
    static bool initialize();
    static void finish();

    static std::filesystem::path openFolder();
    static std::filesystem::path openFile(const std::vector<FileDialogFilter>& filters);
    static std::filesystem::path saveFile(const std::vector<FileDialogFilter>& filters);

    // Replaces the fallback (an empty function removes it).
    static void setTypedPathFallback(TypedPathFallback fallback);

private:
    static std::filesystem::path run(Kind kind, const std::vector<FileDialogFilter>& filters);
};

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

} // namespace RO64
