#include "ui/core/program.h"

#include <cstdio>

#include "platform/app_data.h"
#include "platform/message_box.h"

namespace recompui {
namespace {
std::string program_name = "Velto";
std::string program_id = "velto";
std::filesystem::path asset_root;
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
    return root / "assets" / std::filesystem::path(name);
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
