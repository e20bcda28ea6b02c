/*
 * Keeps the program's name, id and asset root in process-wide variables and derives folders, file
 * paths and the error box from them. The application folder depends on the id unless the working
 * directory is marked portable, and the error box depends on the name; a missing value throws from
 * its getter. Asset lookups go from a file name to the asset folder, which is the root set by hand
 * or else a place found from the running executable. Nothing here takes a lock, so the setters
 * belong at start, before other threads read.
 */
#include "ui/core/program.h"

#include <cstdio>
#include <stdexcept>

#include "platform/app_data.h"
#include "platform/message_box.h"

namespace recompui {
namespace {
// Built on first use: a program may name itself from a static initialiser of its own.
std::string& program_name() {
    static std::string name;
    return name;
}
std::string& program_id() {
    static std::string id;
    return id;
}
std::filesystem::path asset_root;

struct SystemFont {
    std::string_view asset;
    const char* system_file;
};
constexpr SystemFont kSystemFonts[] = {
    {"InterVariable.ttf", "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf"},
    {"NotoEmoji-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"},
    {"Suplexmentary Comic NC.ttf", "/usr/share/fonts/opentype/comic-neue/ComicNeue-Regular.otf"},
};

// The folder of the running executable, or empty when the system does not say.
std::filesystem::path executable_folder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe.parent_path();
}

} // namespace

namespace programconfig {
void set_program_name(std::string name) {
    program_name() = std::move(name);
}
void set_program_id(std::string id) {
    program_id() = std::move(id);
}
const std::string& get_program_name() {
    if (program_name().empty())
        throw std::runtime_error(
            "Program name has not been set. Run recompui::programconfig::set_program_name(...) first.");
    // The reference is to the stored string itself, so a later set_program_name changes what an
    // earlier caller sees through it.
    return program_name();
}
const std::string& get_program_id() {
    if (program_id().empty())
        throw std::runtime_error(
            "Program ID has not been set. Run recompui::programconfig::set_program_id(...) first.");
    return program_id();
}
} // namespace programconfig

std::filesystem::path get_app_folder() {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    // When the working directory cannot be read, the path is empty and must not be tested. A
    // portable run returns before the id is asked for, so it works even without one.
    if (!ec && std::filesystem::exists(cwd / "portable.txt", ec))
        return cwd;
    return platform::application_data_folder(programconfig::get_program_id());
}

std::filesystem::path asset_folder_for_executable(const std::filesystem::path& executable_folder) {
    // For /usr/bin the candidates are /usr/bin/assets and /usr/share/velto/assets. The folder must
    // come without a trailing slash, because parent_path() of "/usr/bin/" is "/usr/bin" and the
    // second candidate would then lie under bin.
    const std::filesystem::path candidates[] = {
        executable_folder / "assets", executable_folder.parent_path() / "share" / "velto" / "assets"};
    std::error_code ec;
    for (const std::filesystem::path& candidate : candidates) {
        if (std::filesystem::is_directory(candidate, ec))
            return candidate;
    }
    return candidates[0];
}

std::filesystem::path get_asset_folder() {
    if (!asset_root.empty())
        return asset_root / "assets";
    // Searched once and kept for the life of the process, so a folder created later is not
    // noticed. The root is tested before this on each call, so setting or clearing it takes effect
    // at once.
    static const std::filesystem::path beside_executable = asset_folder_for_executable(executable_folder());
    return beside_executable;
}

std::filesystem::path get_asset_path(std::string_view name) {
    std::error_code ec;
    std::filesystem::path path = get_asset_folder() / std::filesystem::path(name);
    if (std::filesystem::exists(path, ec))
        return path;
    // Fonts the program does not ship come from the system's font packages (see assets/LICENSES).
    for (const auto& [asset, system_file] : kSystemFonts) {
        // The whole name must match: "InterVariable.ttf" can fall back to the system's font, a
        // name with a folder in front cannot. If that file is absent too, the path in the asset
        // folder is returned, so the caller's error names it.
        if (name == asset && std::filesystem::exists(system_file, ec))
            return system_file;
    }
    return path;
}

void set_asset_root(std::filesystem::path root) {
    asset_root = std::move(root);
}

void message_box(const std::string& text) {
    // With no program name set, this throws before the text reaches the box or stdout.
    platform::show_message_box(platform::MessageBoxKind::Error, programconfig::get_program_name(), text);
    std::printf("[ERROR] %s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace recompui
