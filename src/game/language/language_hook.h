// Applying the chosen language at game start, and checking the language files when the option changes.
//
// The hook runs once at every game start, before any byte of the image reaches console memory: it finds
// the language files, turns them into a pack, rebuilds the in-memory image, hands it to the runtime and
// installs the glyph tables. The stored image never changes. Any failure leaves the loaded image and the
// English glyph rules in place and says why; nothing escapes.
//
// What the hook needs of the program (option values, folders, prompts, error reports) comes through
// `LanguageHost`, so tests run it against folders and recording stand-ins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/config_value.h"

namespace velto::language {

inline constexpr uint64_t kUsaImageSize = 35098224;

struct LanguageHost {
    std::function<uint32_t()> language_option;
    std::function<std::filesystem::path()> app_folder;
    // Shows a player message (the runtime's error report).
    std::function<void(const std::string&)> report_error;
    std::function<bool()> is_prompt_open;
    // Header, text: an info prompt with one "OK" button of style 5.
    std::function<void(const std::string&, const std::string&)> open_info_prompt;
    // Sets the general page's "language" option and notifies its callbacks.
    std::function<void(uint32_t)> set_language_option;
    // The CRC-32 of the converted USA image the bundles were made for.
    uint32_t usa_image_crc32 = 0;
};

// Installs a host; `install_program_language_host` installs the program's own (options, application
// folder, the runtime's error report; prompts through the option services).
void set_language_host(LanguageHost host);
void install_program_language_host(uint32_t usa_image_crc32);
LanguageHost& language_host();

std::filesystem::path language_pack_path(const std::string& code);
// The bundle under the working folder's "assets/languages", or for "ja" the application folder's copy
// when that one is absent. File-system errors other than "not found" propagate.
std::filesystem::path language_bundle_path(const std::string& code);
bool read_file_bytes(const std::filesystem::path& path, std::vector<uint8_t>& out);

void apply_language_pack();
bool validate_language_files(uint32_t value);
void on_language_option_changed(recomp::config::ConfigValueVariant new_value,
                                recomp::config::ConfigValueVariant old_value,
                                recomp::config::OptionChangeContext context);

} // namespace velto::language
