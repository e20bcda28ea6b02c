#include "ui/core/program.h"

#include <cstdio>

#include "platform/app_data.h"
#include "platform/message_box.h"

namespace recompui {
namespace {
std::string program_name = "Velto";
std::string program_id = "velto";
std::filesystem::path asset_root;

struct SystemFont {
    std::string_view asset;
    const char* system_file;
};
constexpr SystemFont kSystemFonts[] = {
    {"InterVariable.ttf", "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf"},
    {"NotoEmoji-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"},
    {"Suplexmentary Comic NC.ttf", "/usr/share/fonts/truetype/comic-neue/ComicNeue-Regular.ttf"},
};
} // namespace

void set_program_identity(std::string name, std::string id) {
    program_name = std::move(name);
    program_id = std::move(id);
}
const std::string& get_program_name() {
    return program_name;
}
const std::string& get_program_id() {
    return program_id;
}

std::filesystem::path get_app_folder() {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec && std::filesystem::exists(cwd / "portable.txt", ec))
        return cwd;
    return platform::application_data_folder(program_id);
}

std::filesystem::path get_asset_path(std::string_view name) {
    std::error_code ec;
    std::filesystem::path root = asset_root.empty() ? std::filesystem::current_path(ec) : asset_root;
    std::filesystem::path path = root / "assets" / std::filesystem::path(name);
    if (std::filesystem::exists(path, ec))
        return path;
    // Fonts the program does not ship come from the system's font packages (see assets/LICENSES).
    for (const auto& [asset, system_file] : kSystemFonts) {
        if (name == asset && std::filesystem::exists(system_file, ec))
            return system_file;
    }
    return path;
}

void set_asset_root(std::filesystem::path root) {
    asset_root = std::move(root);
}

void message_box(const std::string& text) {
    platform::show_message_box(platform::MessageBoxKind::Error, program_name, text);
    std::printf("[ERROR] %s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace recompui
