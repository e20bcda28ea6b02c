/*
 * Applies the selected language at start and guards later changes of the language option.
 * apply_language_pack resets the glyph tables, picks a file and lets Application::run load it,
 * rebuild the image and put the new image and glyph tables in place; a failure is reported
 * instead. on_language_option_changed only checks the files and restores a usable choice if they
 * are bad, without touching the image. Both reach settings, folders and prompts through the host
 * callbacks, so set_language_host has to run first.
 */
#include "game/language/language_hook.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>

#include "game/language/asset_table.h"
#include "game/language/bundle_expansion.h"
#include "game/language/glyph_tables.h"
#include "game/language/ia_sprite.h"
#include "game/language/language_pack.h"
#include "runtime/cartridge.h"
#include "runtime/errors.h"

namespace velto::language {

namespace {

constexpr uint32_t kBrazilianPortuguese = 1;
constexpr uint32_t kJapanese = 6;

// The option value is the index: 2 is "fr" and 6 is "ja". English (0) and values past the end both
// give an empty string.
const char* code_of(uint32_t value) {
    static const char* const codes[] = {"", "pt-BR", "fr", "de", "es", "it", "ja"};
    return value < std::size(codes) ? codes[value] : "";
}

LanguageHost& host_storage() {
    static LanguageHost host;
    return host;
}

bool file_exists(const std::filesystem::path& path) {
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    // A missing file is a plain no. Any other error, such as denied access, throws, so it is not
    // mistaken for absence and does not send the caller on to another path.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        throw std::filesystem::filesystem_error("cannot check language file", path, error);
    }
    return exists;
}

// One application of a language, kept only for the duration of the hook.
struct Application {
    std::filesystem::path path;
    bool test_mode = false;
    uint32_t selected = 0;

    void report(const std::string& message) const {
        std::fprintf(stderr, "[velto-lang] %s: %s\n", message.c_str(), path.string().c_str());
        if (test_mode) {
            return;
        }
        std::string text = "Language pack missing or invalid: " + path.string() + " (" + message +
                           "). The game starts in English.";
        text += selected == kJapanese ? " Restore the Japanese language file (ja.vlpb)."
                                      : " Restore the assets/languages files supplied with the game.";
        if (language_host().report_error) {
            language_host().report_error(text);
        }
    }

    // Steps after the path is known; false (after a report) on failure.
    bool run(bool known_bundle, std::chrono::steady_clock::time_point start) {
        std::vector<uint8_t> bytes;
        if (!read_file_bytes(path, bytes)) {
            report("cannot read pack");
            return false;
        }
        std::span<const uint8_t> image = recomp::get_rom();
        LanguagePack pack;
        std::string error;
        const char* source = "pack";
        // A path already found as a bundle is parsed as one whatever its first bytes are. Other
        // paths, such as one set for a test, are told apart by those bytes.
        if (known_bundle || (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "VLPB"))) {
            LanguageBundle bundle;
            if (!parse_language_bundle(bytes, bundle, error)) {
                report(error);
                return false;
            }
            if (image.size() != kUsaImageSize) {
                report("invalid USA image size");
                return false;
            }
            // The bundle holds only differences, so it makes sense against exactly one image; the
            // size is compared first as the cheaper test.
            if (crc32_of(image) != language_host().usa_image_crc32) {
                report("invalid USA image CRC32");
                return false;
            }
            if (!expand_language_bundle(bundle, image, pack, error)) {
                report(error);
                return false;
            }
            source = "bundle";
        } else if (!parse_language_pack(bytes, image.size(), pack, error)) {
            report(error);
            return false;
        }
        if (!test_mode && pack.language_tag != code_of(selected)) {
            report("language tag mismatch");
            return false;
        }
        std::vector<uint8_t> rebuilt;
        if (!normalize_pack_fonts(pack, error) || !rebuild_image_with_pack(image, pack, rebuilt, error)) {
            report(error);
            return false;
        }
        // This step can still fail, so it comes before set_rom: a refusal leaves the old image in
        // place. The Latin install has no failure result and follows the swap.
        if (pack.language_tag == "ja" && !install_japanese_glyph_maps(pack.charset)) {
            report("invalid Japanese font maps");
            return false;
        }
        // image is a view of the cartridge data, so its size is read before set_rom replaces that
        // data.
        const size_t old_size = image.size(), new_size = rebuilt.size();
        recomp::set_rom(std::move(rebuilt));
        if (pack.language_tag != "ja" && !pack.charset.empty()) {
            install_latin_glyph_tables(pack.charset, pack.accent_map);
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::fprintf(stderr,
                     "[velto-lang] applied %zu assets (%s) from %s image %zu -> %zu bytes in %lld ms\n",
                     pack.entries.size(), pack.language_tag.c_str(), source, old_size, new_size,
                     static_cast<long long>(elapsed.count()));
        return true;
    }
};

// Re-entry guard of the option callback: set only around the restoring call, reset by a scope guard.
std::atomic<bool> g_restoring{false};

// The destructor clears the flag even when the restoring call throws; left set, it would make the
// callback ignore later option changes.
struct RestoringScope {
    RestoringScope() { g_restoring = true; }
    ~RestoringScope() { g_restoring = false; }
};

// Parses the files without looking at the image or its CRC, so files that pass here may still fail
// in run. Value 0 needs no files and passes; unknown values fail.
bool validate_language_files_or_throw(uint32_t value) {
    if (value == 0) {
        return true;
    }
    const std::string code = code_of(value);
    if (code.empty()) {
        return false;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    const std::filesystem::path bundle_path = language_bundle_path(code);
    // An existing bundle decides alone: if it is damaged or has the wrong tag, the .vlp pack is
    // not tried, which matches the choice in apply_language_pack.
    if (file_exists(bundle_path)) {
        LanguageBundle bundle;
        return read_file_bytes(bundle_path, bytes) && parse_language_bundle(bytes, bundle, error) &&
               bundle.language_tag == code;
    }
    if (value == kBrazilianPortuguese) {
        return false;
    }
    LanguagePack pack;
    return read_file_bytes(language_pack_path(code), bytes) &&
           parse_language_pack(bytes, kUsaImageSize, pack, error) && pack.language_tag == code;
}

} // namespace

void set_language_host(LanguageHost host) {
    host_storage() = std::move(host);
}

LanguageHost& language_host() {
    return host_storage();
}

std::filesystem::path language_pack_path(const std::string& code) {
    const std::filesystem::path folder = language_host().app_folder ? language_host().app_folder() : "";
    return folder / "languages" / (code + ".vlp");
}

// The bundled path is relative to the working directory. Japanese alone has a second place, the
// host's app folder, used when the first has no file; the path returned may still lead to no file.
std::filesystem::path language_bundle_path(const std::string& code) {
    std::filesystem::path bundled = std::filesystem::path("assets") / "languages" / (code + ".vlpb");
    if (code == "ja" && !file_exists(bundled)) {
        const std::filesystem::path folder = language_host().app_folder ? language_host().app_folder() : "";
        return folder / "languages" / "ja.vlpb";
    }
    return bundled;
}

bool read_file_bytes(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return false;
    }
    out = std::move(bytes);
    return true;
}

void apply_language_pack() {
    const auto start = std::chrono::steady_clock::now();
    // The reset comes before the option is read, so the early return for English leaves English
    // rules, not those of an earlier call.
    reset_glyph_tables();
    Application app;
    try {
        bool known_bundle = false;
        const char* test_path = std::getenv("VELTO_TEST_LANGUAGE_PACK");
        if (test_path != nullptr && test_path[0] != '\0') {
            app.path = test_path;
            app.test_mode = true;
        } else {
            app.selected = language_host().language_option ? language_host().language_option() : 0;
            if (app.selected == 0) {
                return;
            }
            const std::string code = code_of(app.selected);
            app.path = language_bundle_path(code);
            known_bundle = file_exists(app.path);
            // Brazilian Portuguese has no .vlp form and keeps the bundle path even when that file
            // is missing, so run reports that path as unreadable.
            if (!known_bundle && app.selected != kBrazilianPortuguese) {
                app.path = language_pack_path(code);
            }
        }
        app.run(known_bundle, start);
    } catch (const std::exception& e) {
        // bad_alloc and file-system errors end this attempt only: the game starts in English.
        app.report(std::string("unable to load pack: ") + e.what());
    }
}

// File-system errors pass through to the caller here, while the option callback below turns them
// into a plain false.
bool validate_language_files(uint32_t value) {
    return validate_language_files_or_throw(value);
}

void on_language_option_changed(recomp::config::ConfigValueVariant new_value,
                                recomp::config::ConfigValueVariant old_value,
                                recomp::config::OptionChangeContext context) {
    const LanguageHost& host = language_host();
    // Values being loaded, the restoring call itself and changes under an open prompt pass without
    // a check here; apply_language_pack still has to load the files at start.
    if (context == recomp::config::OptionChangeContext::Load || g_restoring ||
        (host.is_prompt_open && host.is_prompt_open()) || !std::holds_alternative<uint32_t>(new_value)) {
        return;
    }
    const uint32_t rejected = std::get<uint32_t>(new_value);
    // A check that cannot complete (a file-system error, no memory) counts as invalid files.
    auto valid = [](uint32_t value) {
        try {
            return validate_language_files_or_throw(value);
        } catch (const std::exception&) {
            return false;
        }
    };
    if (valid(rejected)) {
        return;
    }
    // Falls back to English unless the old language still validates: a change from 2 to 6 with no
    // Japanese files restores 2 if the French files parse, otherwise 0.
    uint32_t restore = 0;
    if (std::holds_alternative<uint32_t>(old_value) && valid(std::get<uint32_t>(old_value))) {
        restore = std::get<uint32_t>(old_value);
    }
    {
        // If the host calls this callback again for the restored value, the flag makes it return
        // at once. The scope ends before the prompt opens, so the flag covers the restoring call
        // only.
        RestoringScope scope;
        if (host.set_language_option) {
            try {
                host.set_language_option(restore);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[velto-lang] cannot restore the language option: %s\n", e.what());
            }
        }
    }
    std::fprintf(stderr, "[velto-lang] selected language files missing or invalid\n");
    if (host.open_info_prompt) {
        host.open_info_prompt(
            "Language files unavailable",
            rejected == kJapanese
                ? "Restore the Japanese language file (ja.vlpb) in the game's language folder, then select "
                  "Japanese "
                  "again. Only the USA ROM is required. The previous language has been restored."
                : "Restore the assets/languages files supplied with the game, then select the language "
                  "again. Only "
                  "the USA ROM is required. The previous language has been restored.");
    }
}

} // namespace velto::language
