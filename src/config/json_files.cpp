#include "config/json_files.h"

#include "config/backup_files.h"

namespace recomp {

std::string json_text(const nlohmann::json& document) {
    // Invalid UTF-8 in a string (a mod may store any bytes) is replaced rather than thrown out of a writer.
    return document.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool read_json_stream(std::ifstream stream, nlohmann::json& document) {
    if (!stream.good()) {
        return false;
    }
    try {
        // operator>> reads one value and leaves whatever follows it unread; comments are refused.
        stream >> document;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}

bool read_json_with_backup(const std::filesystem::path& path, nlohmann::json& document) {
    if (read_json_stream(std::ifstream{path}, document)) {
        return true;
    }
    return read_json_stream(open_backup_input(path), document);
}

bool save_json_with_backup(const std::filesystem::path& path, const nlohmann::json& document) {
    return write_file_with_backup(path, json_text(document), std::ios_base::openmode{});
}

} // namespace recomp
