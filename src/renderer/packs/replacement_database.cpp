/*
 * Turns the JSON text of a texture pack's database into a ReplacementDatabase and back, answers
 * look-ups and rule questions on it, and saves it to disk. Reading runs from
 * readReplacementDatabase through json::parse to fromJson, which fills the lists in file order and
 * then calls buildHashMaps. textureHashMap holds indices into `textures`, so code that reorders or
 * removes entries directly has to call buildHashMaps again before the next look-up. Saving builds
 * the whole text first, then writes a new file, backs up the current one and renames the new one
 * into place.
 */
#include "renderer/packs/replacement_database.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "renderer/packs/file_system.h"

namespace RO64 {

using nlohmann::json;

namespace {

// A text's position is its enumerator's numeric value, so these tables must keep the order of the
// enums in the header: "stall" at index 2 is ReplacementOperation::Stall = 2.
constexpr std::array<const char*, 2> kAutoPathTexts = {"ro64", "rice"};
constexpr std::array<const char*, 4> kOperationTexts = {"preload", "stream", "stall", "auto"};
constexpr std::array<const char*, 3> kShiftTexts = {"none", "half", "auto"};

// Unknown texts and values of any other type read as the table's first member.
template <typename Enum, size_t N>
Enum enumFromJson(const json& value, const std::array<const char*, N>& texts) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        for (size_t i = 0; i < N; i++) {
            if (text == texts[i]) {
                return Enum(i);
            }
        }
    }
    // The comparison is case-sensitive: an operation written "Stream" matches nothing and becomes
    // Preload here. A missing key never reaches this function, because callers choose their own
    // default for it.
    return Enum(0);
}

template <typename Enum, size_t N> const char* enumText(Enum value, const std::array<const char*, N>& texts) {
    // A negative enum value wraps to a huge size_t, so the single bound test below catches it too.
    auto index = size_t(value);
    return index < N ? texts[index] : texts[0];
}

// Any number (a fraction is cut towards zero) or a boolean; other types raise the library's error.
uint32_t versionFromJson(const json& value) {
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    // is_number_integer() is also true for unsigned values, so this test has to come first. Both
    // branches keep the low 32 bits: 4294967299 becomes 3.
    if (value.is_number_unsigned()) {
        return uint32_t(value.get<uint64_t>());
    }
    if (value.is_number_integer()) {
        return uint32_t(value.get<int64_t>());
    }
    double number = value.get<double>(); // throws for a non-number
    if (!std::isfinite(number)) {
        return 0;
    }
    number = std::trunc(number);
    // Converting a double outside int64_t's range is undefined behaviour, so the limits sit just
    // inside 2^63, about 9.22e18. Within them 3.9 becomes 3.
    if (number <= -9.2e18 || number >= 9.2e18) {
        return 0;
    }
    return uint32_t(int64_t(number));
}

// find() reports "not found" for any non-object, so callers run requireObject first; otherwise a
// value of the wrong type would pass for an empty object. The pointer refers into `object` and
// lives no longer than it.
const json* member(const json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::string stringMember(const json& object, const char* key) {
    const json* value = member(object, key);
    // Only a missing key gives an empty string; a key that is present with null or a number
    // throws.
    return value ? value->get<std::string>() : std::string();
}

// Returns a reference to avoid copying the list; the static array gives a missing key something
// lasting to refer to.
const json::array_t& arrayMember(const json& object, const char* key) {
    static const json::array_t empty;
    const json* value = member(object, key);
    return value ? value->get_ref<const json::array_t&>() : empty;
}

// Used for its type check alone: get_ref throws when the value is not an object.
void requireObject(const json& value) {
    (void)value.get_ref<const json::object_t&>();
}

std::string withForwardSlashes(std::string text) {
    for (char& c : text) {
        if (c == '\\') {
            c = '/';
        }
    }
    return text;
}

} // namespace

ReplacementDatabase ReplacementDatabase::fromJson(const json& value) {
    requireObject(value);
    ReplacementDatabase database;
    // An absent "configuration" keeps the struct's initial values (version 3, hash version 5,
    // shift Half). One that is present but empty gets the fallbacks below instead: version 1, hash
    // version 1, shift None.
    if (const json* configuration = member(value, "configuration")) {
        requireObject(*configuration);
        ReplacementConfiguration& config = database.config;
        const json* version = member(*configuration, "configurationVersion");
        // Read before defaultShift, whose fallback depends on it: version 2 without a
        // "defaultShift" gives None, version 3 gives Half.
        config.configurationVersion = version ? versionFromJson(*version) : 1;
        const json* autoPath = member(*configuration, "autoPath");
        config.autoPath = autoPath ? enumFromJson<ReplacementAutoPath>(*autoPath, kAutoPathTexts)
                                   : ReplacementAutoPath::RO64;
        const json* operation = member(*configuration, "defaultOperation");
        config.defaultOperation = operation ? enumFromJson<ReplacementOperation>(*operation, kOperationTexts)
                                            : ReplacementOperation::Stream;
        const json* shift = member(*configuration, "defaultShift");
        config.defaultShift = shift ? enumFromJson<ReplacementShift>(*shift, kShiftTexts)
                              : config.configurationVersion >= 3 ? ReplacementShift::Half
                                                                 : ReplacementShift::None;
        const json* hashVersion = member(*configuration, "hashVersion");
        config.hashVersion = hashVersion ? versionFromJson(*hashVersion) : 1;
    }
    for (const json& element : arrayMember(value, "textures")) {
        requireObject(element);
        ReplacementTexture texture;
        texture.path = stringMember(element, "path");
        if (const json* hashes = member(element, "hashes")) {
            requireObject(*hashes);
            texture.hashes.ro64 = stringMember(*hashes, "ro64v1");
            // When both keys exist "ro64" replaces "ro64v1", but both must still be strings, since
            // each is read through stringMember.
            if (member(*hashes, "ro64")) {
                texture.hashes.ro64 = stringMember(*hashes, "ro64");
            }
            texture.hashes.rice = stringMember(*hashes, "rice");
        }
        const json* operation = member(element, "operation");
        // An absent operation stays Auto, which leaves the choice to resolveOperation; an unknown
        // text becomes Preload and so bypasses the filters.
        texture.operation = operation ? enumFromJson<ReplacementOperation>(*operation, kOperationTexts)
                                      : ReplacementOperation::Auto;
        const json* shift = member(element, "shift");
        texture.shift = shift ? enumFromJson<ReplacementShift>(*shift, kShiftTexts) : ReplacementShift::Auto;
        database.textures.push_back(std::move(texture));
    }
    for (const json& element : arrayMember(value, "operationFilters")) {
        requireObject(element);
        const json* operation = member(element, "operation");
        // File order must be kept, because a later matching filter overrides an earlier one.
        database.operationFilters.push_back(
            {withForwardSlashes(stringMember(element, "wildcard")),
             operation ? enumFromJson<ReplacementOperation>(*operation, kOperationTexts)
                       : ReplacementOperation::Stream});
    }
    for (const json& element : arrayMember(value, "shiftFilters")) {
        requireObject(element);
        const json* shift = member(element, "shift");
        database.shiftFilters.push_back(
            {withForwardSlashes(stringMember(element, "wildcard")),
             shift ? enumFromJson<ReplacementShift>(*shift, kShiftTexts) : ReplacementShift::Half});
    }
    for (const json& element : arrayMember(value, "extraFiles")) {
        database.extraFiles.push_back(element.get<std::string>());
    }
    // Runs once `textures` is complete, so that the stored indices match the final list.
    database.buildHashMaps();
    // Set last, since the version that was read decides defaultShift above. That shift is now
    // stored explicitly, so raising the version does not change its meaning.
    database.config.configurationVersion = kCurrentConfigurationVersion;
    return database;
}

json ReplacementDatabase::toJson() const {
    json value = json::object();
    value["configuration"] = {
        {"autoPath", enumText(config.autoPath, kAutoPathTexts)},
        {"configurationVersion", kCurrentConfigurationVersion},
        {"defaultOperation", enumText(config.defaultOperation, kOperationTexts)},
        {"defaultShift", enumText(config.defaultShift, kShiftTexts)},
        {"hashVersion", config.hashVersion},
    };
    value["extraFiles"] = extraFiles;
    // Starting from json::array() writes an empty list as [] and not null, which arrayMember would
    // reject on the next read.
    json& operations = value["operationFilters"] = json::array();
    for (const ReplacementOperationFilter& filter : operationFilters) {
        operations.push_back(
            {{"operation", enumText(filter.operation, kOperationTexts)}, {"wildcard", filter.wildcard}});
    }
    json& shifts = value["shiftFilters"] = json::array();
    for (const ReplacementShiftFilter& filter : shiftFilters) {
        shifts.push_back({{"shift", enumText(filter.shift, kShiftTexts)}, {"wildcard", filter.wildcard}});
    }
    json& entries = value["textures"] = json::array();
    for (const ReplacementTexture& texture : textures) {
        json entry = {{"hashes", {{"rice", texture.hashes.rice}, {"ro64", texture.hashes.ro64}}},
                      {"path", texture.path}};
        // Auto is expressed by leaving the key out, and fromJson turns the absence back into Auto.
        // The same holds for the shift below.
        if (texture.operation != ReplacementOperation::Auto) {
            entry["operation"] = enumText(texture.operation, kOperationTexts);
        }
        if (texture.shift != ReplacementShift::Auto) {
            entry["shift"] = enumText(texture.shift, kShiftTexts);
        }
        entries.push_back(std::move(entry));
    }
    return value;
}

std::string ReplacementDatabase::toText() const {
    // The strict handler throws on invalid UTF-8 instead of altering the string; `false` leaves
    // non-ASCII characters unescaped.
    return toJson().dump(4, ' ', false, json::error_handler_t::strict) + "\n";
}

void ReplacementDatabase::buildHashMaps() {
    textureHashMap.clear();
    for (size_t i = 0; i < textures.size(); i++) {
        // Entries without this hash are skipped, as they would all collide under key 0. They stay
        // in `textures` but getReplacement cannot find them.
        if (!textures[i].hashes.ro64.empty()) {
            textureHashMap[stringToHash(textures[i].hashes.ro64)] = uint32_t(i);
        }
    }
}

uint32_t ReplacementDatabase::addReplacement(const ReplacementTexture& texture) {
    uint64_t key = stringToHash(texture.hashes.ro64);
    auto found = textureHashMap.find(key);
    if (found != textureHashMap.end()) {
        // Overwrites the whole entry in place, path and rules included, so the indices held in the
        // map stay valid.
        textures[found->second] = texture;
        return found->second;
    }
    // Taken before push_back, so it is the new entry's position: with 5 textures present, the new
    // one gets index 5.
    auto index = uint32_t(textures.size());
    textures.push_back(texture);
    textureHashMap[key] = index;
    return index;
}

ReplacementTexture ReplacementDatabase::getReplacement(uint64_t hash) const {
    auto found = textureHashMap.find(hash);
    // Returns a copy. An unknown hash gives a default entry with an empty path and Auto for both
    // rules.
    return found == textureHashMap.end() ? ReplacementTexture{} : textures[found->second];
}

namespace {

// Auto becomes the default, then the value of each filter whose wildcard matches: the last one wins.
template <typename Value, typename Filter>
Value resolveByFilters(const std::string& path, Value value, Value fallback,
                       const std::vector<Filter>& filters, Value Filter::*field) {
    if (value != Value::Auto) {
        return value;
    }
    Value result = fallback;
    for (const Filter& filter : filters) {
        if (matchesWildcard(path, filter.wildcard)) {
            result = filter.*field;
        }
    }
    return result;
}

} // namespace

ReplacementOperation ReplacementDatabase::resolveOperation(const std::string& relativePath,
                                                           ReplacementOperation operation) const {
    return resolveByFilters(relativePath, operation, config.defaultOperation, operationFilters,
                            &ReplacementOperationFilter::operation);
}

ReplacementShift ReplacementDatabase::resolveShift(const std::string& relativePath,
                                                   ReplacementShift shift) const {
    return resolveByFilters(relativePath, shift, config.defaultShift, shiftFilters,
                            &ReplacementShiftFilter::shift);
}

std::string ReplacementDatabase::hashToString(uint64_t hash) {
    // Sixteen digits plus the terminator. Zero padding keeps the width fixed: 0x1a becomes
    // "000000000000001a".
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", (unsigned long long)hash);
    return text;
}

uint64_t ReplacementDatabase::stringToHash(const std::string& text) {
    // Accepts either letter case and stops at the first character that is not a hexadecimal digit,
    // so "1A" and "000000000000001a" give the same key. Text with no leading digits gives 0.
    return std::strtoull(text.c_str(), nullptr, 16);
}

std::string ReplacementDatabase::removeKnownExtension(const std::string& path) {
    // Without this test the size minus 4 would wrap around and substr would throw.
    if (path.size() < 4) {
        return path;
    }
    std::string suffix = path.substr(path.size() - 4);
    for (char& c : suffix) {
        // The cast matters for bytes above 127, because tolower is undefined for negative values
        // other than EOF.
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return (suffix == kDdsExtension || suffix == kPngExtension) ? path.substr(0, path.size() - 4) : path;
}

// Greedy matching that remembers only the latest '*'. For `a*c` on "abcc" the star first takes
// nothing, then "b" after a mismatch, then "bc" because path is left over once the pattern ends,
// and the final "c" matches. Retrying earlier stars is unnecessary, since the latest one can
// absorb whatever they would.
bool matchesWildcard(const std::string& path, const std::string& pattern) {
    size_t p = 0, s = 0;
    size_t star = std::string::npos, starPath = 0;
    while (s < path.size()) {
        // Tested before the literal comparison, so that a '*' in the path cannot use up the
        // pattern's star as an ordinary byte.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starPath = s;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == path[s])) {
            p++;
            s++;
        } else if (star != std::string::npos) {
            // Lets the latest star take one more byte of the path and retries the pattern just
            // after it.
            p = star + 1;
            s = ++starPath;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        p++;
    }
    return p == pattern.size();
}

bool readReplacementDatabase(const std::string& text, ReplacementDatabase& database, std::string& error) {
    try {
        // The assignment happens only after parsing and conversion have both succeeded, so a
        // failure leaves `database` as it was.
        database = ReplacementDatabase::fromJson(json::parse(text));
        return true;
    } catch (const json::exception& exception) {
        error = exception.what();
        return false;
    }
}

namespace {

// Returns false so that callers can report and return in one statement. The code is a parameter
// because a close in between may change errno.
bool reportFailure(const char* call, const std::filesystem::path& path, int code) {
    std::fprintf(stderr, "%s of %s failed: errno %d (%s)\n", call, path.c_str(), code, std::strerror(code));
    return false;
}

bool writeWholeFile(const std::filesystem::path& path, const std::string& text) {
    // O_TRUNC discards what an earlier unfinished save may have left under this name.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        return reportFailure("open", path, errno);
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0) {
            int code = errno;
            ::close(descriptor);
            return reportFailure("write", path, code);
        }
        // write may accept only part of the data, so the loop continues from the first unwritten
        // byte.
        done += size_t(wrote);
    }
    // The data must reach the disk before the caller renames the file; otherwise a power cut could
    // leave the final name on incomplete content.
    if (::fsync(descriptor) != 0) {
        int code = errno;
        ::close(descriptor);
        return reportFailure("fsync", path, code);
    }
    // Some file systems report a delayed write error only at close, so this also counts as a
    // failed save.
    if (::close(descriptor) != 0) {
        return reportFailure("close", path, errno);
    }
    return true;
}

} // namespace

bool saveReplacementDatabaseFile(const std::filesystem::path& folder, const ReplacementDatabase& database) {
    std::string text;
    try {
        // Done before any file is touched, so text that cannot be encoded leaves the folder
        // unchanged.
        text = database.toText();
    } catch (const json::exception& exception) {
        std::fprintf(stderr, "JSON writing error: %s\n", exception.what());
        return false;
    }
    const std::filesystem::path current = folder / kReplacementDatabaseFilename;
    std::filesystem::path fresh = current, previous = current;
    // += extends the file name itself, where /= would add a path component.
    fresh += ".new";
    previous += ".old";
    if (!writeWholeFile(fresh, text)) {
        return false;
    }
    if (::access(current.c_str(), F_OK) == 0) {
        // link() refuses an existing target, so the older backup goes first; ENOENT merely means
        // there was none.
        if (::unlink(previous.c_str()) != 0 && errno != ENOENT) {
            return reportFailure("unlink", previous, errno);
        }
        // A second name for the same file keeps the current database in place throughout, which
        // renaming it to the backup name would not.
        if (::link(current.c_str(), previous.c_str()) != 0) {
            // No hard links on this file system: keep a copy instead.
            std::error_code error;
            std::filesystem::copy_file(current, previous, std::filesystem::copy_options::overwrite_existing,
                                       error);
            if (error) {
                return reportFailure("copy", previous, error.value());
            }
        }
    }
    // Both names are in one folder, so rename swaps the new file in as one step; the backup name
    // still refers to the old content.
    if (::rename(fresh.c_str(), current.c_str()) != 0) {
        return reportFailure("rename", fresh, errno);
    }
    return true;
}

} // namespace RO64
