/*
 * Reads, parses, serialises and writes small JSON files, handing failures back as error text.
 * report_broken and write_file meet in a mutex-guarded set of paths: a path put there makes the
 * next write keep the old bytes under another name before it replaces the file. The set lives in
 * memory only, so a reader has to report a broken file again in each run, before the first write.
 */
#include "game/dev_mode/dev_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

#include "platform/process.h"

namespace velto_dev_files {

namespace {

std::mutex broken_mutex;
// Paths are compared as written, without asking the disk: "a.json" and "./a.json" are two entries,
// so reporting and writing must use the same spelling.
std::set<std::filesystem::path> broken_files;

// Builds the value like the library's own DOM parser, but keeps the text of the first error instead
// of throwing it.
class RecordingParser {
public:
    using json = nlohmann::json;
    // The false stops the DOM builder from throwing, so a syntax error ends the parse through a
    // false return. Values are built straight into `result`, which must outlive the parser.
    RecordingParser(json& result) : dom_(result, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const json::string_t& text) {
        return dom_.number_float(value, text);
    }
    bool string(json::string_t& value) { return dom_.string(value); }
    bool binary(json::binary_t& value) { return dom_.binary(value); }
    bool start_object(std::size_t elements) { return dom_.start_object(elements); }
    bool key(json::string_t& value) { return dom_.key(value); }
    bool end_object() { return dom_.end_object(); }
    bool start_array(std::size_t elements) { return dom_.start_array(elements); }
    bool end_array() { return dom_.end_array(); }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) {
        if (message.empty()) {
            std::string_view what = ex.what();
            // "[json.exception.parse_error.101] parse error at ..." reads better without its prefix.
            if (const size_t close = what.find("] ");
                what.starts_with("[json.exception") && close != what.npos) {
                // In "[json.exception.parse_error.101] parse error" the bracket is at index 31, so
                // 33 characters go and "parse error" stays.
                what.remove_prefix(close + 2);
            }
            message = what;
        }
        return dom_.parse_error(position, token, ex);
    }

    std::string message;

private:
    nlohmann::detail::json_sax_dom_parser<json> dom_;
};

std::filesystem::path free_broken_name(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path candidate = path;
    candidate += ".broken";
    // exists() follows links and calls a dangling symlink absent, so is_symlink() is asked too.
    // The names tried are "x.broken", "x.broken.1", "x.broken.2" and so on.
    for (int n = 1; std::filesystem::exists(candidate, ec) || std::filesystem::is_symlink(candidate, ec);
         n++) {
        candidate = path;
        candidate += ".broken." + std::to_string(n);
    }
    return candidate;
}

} // namespace

std::string file_label(const std::filesystem::path& path) {
    return path.filename().string();
}

FileText read_file(const std::filesystem::path& path) {
    FileText result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // A missing file returns with `exists` false and no error, which lets the reader tell it
        // from a broken one.
        result.exists = std::filesystem::exists(path, ec);
        if (result.exists) {
            result.error = std::string("cannot be read (") + std::strerror(errno) + ")";
        }
        return result;
    }
    result.exists = true;
    std::string text;
    char buffer[65536];
    // The last short chunk makes read() fail although it delivered bytes; gcount() catches those.
    // A file of 70,000 bytes arrives as 65,536 and then 4,464.
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Exactly 1,048,576 bytes still pass. Checking after each chunk keeps a huge file from
        // being loaded whole, and `result.text` stays empty on this return.
        if (text.size() > kMaxFileBytes) {
            result.error = "larger than 1 MiB";
            return result;
        }
    }
    if (in.bad()) {
        result.error = "cannot be read";
        return result;
    }
    result.text = std::move(text);
    return result;
}

std::optional<nlohmann::json> parse_json(std::string_view text, std::string& error) {
    nlohmann::json result;
    RecordingParser parser(result);
    // The true demands that the whole text is one JSON value, so anything but whitespace after it
    // is an error.
    const bool ok =
        nlohmann::json::sax_parse(text, &parser, nlohmann::json::input_format_t::json, true, false);
    if (!ok || result.is_discarded()) {
        error = parser.message.empty() ? "not valid JSON" : parser.message;
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> serialise(const nlohmann::json& value, std::string& error) {
    // The library's objects keep their keys in ascending byte order at every level.
    try {
        // The strict handler makes dump() throw on invalid UTF-8 instead of replacing the bytes;
        // the first catch turns that into `error`.
        return value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict) + "\n";
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return std::nullopt;
    }
}

void report_broken(const std::filesystem::path& path, std::string_view tag, const std::string& message) {
    {
        std::lock_guard lock(broken_mutex);
        broken_files.insert(path);
    }
    // A string_view need not end in a null byte, hence the explicit length for the tag.
    std::fprintf(stderr, "%.*s %s\n", static_cast<int>(tag.size()), tag.data(), message.c_str());
    std::fflush(stderr);
}

bool is_broken(const std::filesystem::path& path) {
    std::lock_guard lock(broken_mutex);
    return broken_files.contains(path);
}

bool write_file(const std::filesystem::path& path, std::string_view text, std::string& error) {
    if (is_broken(path)) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            // A second name for the old bytes: the replace below then leaves them in place.
            const std::filesystem::path aside = free_broken_name(path);
            std::filesystem::create_hard_link(path, aside, ec);
            if (ec) {
                // Some file systems refuse hard links, so a plain copy is the second try.
                ec.clear();
                std::filesystem::copy_file(path, aside, ec);
            }
            if (ec) {
                error = "cannot keep the unreadable file as " + aside.string() + " (" + ec.message() + ")";
                // Returning before the replace leaves the old bytes at `path`, and the path stays
                // marked so that the next write tries again.
                return false;
            }
        }
        std::lock_guard lock(broken_mutex);
        // The mark goes once the old bytes are kept, or when the file is gone. Later writes then
        // make no further copy, even if the replace below fails.
        broken_files.erase(path);
    }
    // Cleared so that a value left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    if (!platform::replace_file_atomically(path, text)) {
        error = errno != 0 ? std::strerror(errno) : "cannot replace the file";
        return false;
    }
    return true;
}

} // namespace velto_dev_files
