// Open-file dialogs through zenity, started directly with an argument vector (never a shell), its
// answer read from a pipe. Exit status 1 is a cancel; without zenity the dialog is "unavailable" and
// the caller falls back to asking for a typed path.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct FileDialogResult {
    enum class Outcome { Chosen, Cancelled, Unavailable, Failed };
    Outcome outcome = Outcome::Failed;
    std::vector<std::filesystem::path> paths;
    std::string error; // "unavailable" when zenity cannot be started
};

// Blocks until the dialog closes.
FileDialogResult run_file_dialog(bool multiple);

// The callback gets success and the chosen path (single) or paths (multiple); on failure the path list
// is empty and the error says why ("unavailable", "cancelled", or the exit status).
void open_file_dialog(
    const std::function<void(bool, const std::filesystem::path&, const std::string&)>& done);
void open_file_dialog_multiple(
    const std::function<void(bool, const std::vector<std::filesystem::path>&, const std::string&)>& done);

} // namespace platform
