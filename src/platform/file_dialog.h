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

// What to ask for: one file to open (or several), a file name to save to, or a folder; and the file-type
// filters offered, in order. A filter's patterns are extensions without dots ("rtz"); characters other
// than letters, digits, '_', '+' and '-' are dropped from them, and '|' from its name, since zenity reads
// "NAME | *.EXT ..." from one argument.
struct FileDialogRequest {
    enum class Kind { Open, OpenMultiple, Save, Folder };
    struct Filter {
        std::string name;
        std::vector<std::string> extensions;
    };
    Kind kind = Kind::Open;
    std::vector<Filter> filters;
};

// The argument vector zenity gets for a request (without the program name).
std::vector<std::string> file_dialog_arguments(const FileDialogRequest& request);

// Block until the dialog closes.
FileDialogResult run_file_dialog(const FileDialogRequest& request);
FileDialogResult run_file_dialog(bool multiple);

// The callback gets success and the chosen path (single) or paths (multiple); on failure the path list
// is empty and the error says why ("unavailable", "cancelled", or the exit status).
void open_file_dialog(
    const std::function<void(bool, const std::filesystem::path&, const std::string&)>& done);
void open_file_dialog_multiple(
    const std::function<void(bool, const std::vector<std::filesystem::path>&, const std::string&)>& done);

} // namespace platform
