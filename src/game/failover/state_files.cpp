/*
 * Keeps the graphics choice and the results of earlier attempts in JSON files in the application
 * folder, and appends events to an optional log. The settings file is only read here, while the
 * startup file is read, changed in memory and replaced as a whole. Reading falls back to an empty
 * object and unusable values are skipped or become "auto", so a damaged file does not stop a
 * start.
 */
#include "game/failover/state_files.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/app_data.h"
#include "platform/process.h"

namespace velto_failover {

namespace {

std::mutex log_mutex;

// Whether `text` names "auto" or a tryable API without regard to ASCII case; answers the stored form.
std::string canonical_api_choice(const std::string& text) {
    // Folds only A to Z, by adding 32 ('V' 86 becomes 'v' 118), so the locale has no influence. An
    // empty answer means the text is no valid choice.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower == "auto" || is_known_graphics_api(lower) ? lower : std::string();
}

} // namespace

std::filesystem::path app_folder() {
    return platform::application_data_folder(kProgramId);
}

std::filesystem::path startup_state_path() {
    return app_folder() / "startup.json";
}

std::filesystem::path graphics_settings_path() {
    return app_folder() / "graphics.json";
}

// A file that is missing, malformed or holds something other than an object gives an empty object,
// so callers can use find() straight away. Parsing is told not to throw, and comments in the JSON
// count as errors.
nlohmann::json read_json_object_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return nlohmann::json::object();
    }
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false, false);
    return document.is_object() ? document : nlohmann::json::object();
}

bool write_json_file_atomically(const std::filesystem::path& path, const nlohmann::json& document) {
    std::string text;
    try {
        // The strict handler throws on text that is not valid UTF-8. That happens before the file
        // is touched, so the previous contents stay.
        text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::strict) + "\n";
    } catch (const std::exception&) {
        return false;
    }
    return platform::replace_file_atomically(path, text);
}

// The sources are tried in order: "graphics_backend" in the settings, "preference" in the startup
// state, then "api_option" in the settings. A "graphics_backend" that is present but invalid ends
// the search with "auto". Only that key ignores case, so "VULKAN" is accepted there but not as a
// "preference".
std::string read_graphics_preference() {
    const nlohmann::json settings = read_json_object_file(graphics_settings_path());
    if (const auto it = settings.find("graphics_backend"); it != settings.end()) {
        const std::string choice = it->is_string() ? canonical_api_choice(it->get<std::string>()) : "";
        return choice.empty() ? "auto" : choice;
    }
    const nlohmann::json state = read_json_object_file(startup_state_path());
    if (const auto it = state.find("preference"); it != state.end() && it->is_string()) {
        const std::string value = it->get<std::string>();
        return value == "auto" || is_known_graphics_api(value) ? value : "auto";
    }
    if (const auto it = settings.find("api_option"); it != settings.end() && it->is_string()) {
        if (*it == "Vulkan") {
            return "vulkan";
        }
        if (*it == "D3D12") {
            return "d3d12";
        }
    }
    return "auto";
}

NameList failed_list_of(const nlohmann::json& document) {
    NameList list;
    const auto it = document.find("failed_apis");
    if (it == document.end() || !it->is_array()) {
        return list;
    }
    for (const nlohmann::json& entry : *it) {
        if (!entry.is_string()) {
            continue;
        }
        const std::string key = entry.get<std::string>();
        // The part before the first "|" must be a tryable API: "vulkan|GPU A" is checked as
        // "vulkan", and a key without "|" is checked whole. Unknown APIs and repeats are dropped.
        if (is_known_graphics_api(key.substr(0, key.find('|'))) &&
            std::find(list.begin(), list.end(), key) == list.end()) {
            list.push_back(key);
        }
    }
    return list;
}

NameList read_failed_graphics_apis() {
    return failed_list_of(read_json_object_file(startup_state_path()));
}

void record_graphics_attempt(std::string_view api, std::string_view device, bool failed) {
    const std::filesystem::path path = startup_state_path();
    nlohmann::json document = read_json_object_file(path);
    const nlohmann::json before = document;
    NameList list = failed_list_of(document);
    const std::string key = graphics_attempt_key(api, device);
    // Removing the key first keeps it unique. A new failure then goes to the end of the list,
    // while a success simply clears the old entry.
    list.erase(std::remove(list.begin(), list.end(), key), list.end());
    if (failed) {
        list.push_back(key);
        // The last successful API is stored without a device, so a failure on any one adapter
        // clears it.
        if (const auto it = document.find("last_successful_api"); it != document.end() && *it == api) {
            document.erase(it);
        }
    }
    if (list.empty()) {
        document.erase("failed_apis");
    } else {
        document["failed_apis"] = list;
    }
    // Skips the write when nothing changed, such as a success for a key that was not listed. The
    // version is set after the comparison so that it cannot cause a write by itself.
    if (document != before) {
        document["version"] = 1;
        write_json_file_atomically(path, document);
    }
}

void record_ready_api(std::string_view api) {
    const std::filesystem::path path = startup_state_path();
    nlohmann::json document = read_json_object_file(path);
    document["version"] = 1;
    // Copies the current preference into the startup state, where read_graphics_preference finds
    // it if the settings have no "graphics_backend". Other entries, including the failed list, are
    // kept.
    document["preference"] = read_graphics_preference();
    document["last_successful_api"] = std::string(api);
    write_json_file_atomically(path, document);
}

void append_graphics_log_event(std::string_view name, nlohmann::json fields) {
    const char* path = std::getenv("VELTO_GRAPHICS_LOG");
    if (path == nullptr || path[0] == '\0') {
        return;
    }
    std::lock_guard lock(log_mutex);
    std::string line;
    try {
        if (!fields.is_object()) {
            // Anything but an object is replaced, because the named entries below need one. They
            // overwrite fields of the same name passed by the caller.
            fields = nlohmann::json::object();
        }
        fields["event"] = std::string(name);
        fields["time_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        fields["pid"] = static_cast<uint64_t>(::getpid());
        // Compact output escapes line breaks inside strings, so each event stays on one line.
        // Invalid UTF-8 is replaced here instead of throwing, so such an event is still logged.
        line = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    } catch (const std::exception&) {
        return; // the event is dropped; the run goes on
    }
    if (FILE* file = std::fopen(path, "ae")) {
        // One write call per line on an append-mode file: lines of several processes never interleave.
        (void)!::write(fileno(file), line.data(), line.size());
        std::fclose(file);
    }
}

} // namespace velto_failover
