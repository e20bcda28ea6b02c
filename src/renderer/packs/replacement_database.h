// Room packs/ owns texture packs: their file systems, replacement database and low-mip cache.
// It may include formats/.
//
// The replacement database of a texture pack: the file "ro64.json" at the pack's root.
//
// It says which image of the pack replaces which game texture (known by its 64-bit hash), how each
// replacement reaches video memory (its operation) and whether it samples with a half-texel shift,
// plus wildcard rules that pick both for entries that leave them "auto". A database is a plain
// value with no lock of its own; its owner serialises access. Reading raises the JSON library's
// exception for malformed text or a value of the wrong JSON type; `readReplacementDatabase` wraps
// that into a result. The text written is the one `json.dumps(value, indent=4, sort_keys=True,
// ensure_ascii=False) + "\n"` gives, so packs edited here and by scripts diff cleanly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <unordered_map>
#include <vector>

namespace RO64 {

enum class ReplacementAutoPath : int32_t { RO64 = 0, Rice = 1 };
enum class ReplacementOperation : int32_t { Preload = 0, Stream = 1, Stall = 2, Auto = 3 };
enum class ReplacementShift : int32_t { None = 0, Half = 1, Auto = 2 };

struct ReplacementConfiguration {
    ReplacementAutoPath autoPath = ReplacementAutoPath::RO64;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = 3;
    uint32_t hashVersion = 5;
};

struct ReplacementHashes {
    std::string ro64; // 16 lower-case hexadecimal digits
    std::string rice;
};

struct ReplacementTexture {
    std::string path;
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;
};

struct ReplacementOperationFilter {
    std::string wildcard;
    ReplacementOperation operation = ReplacementOperation::Stream;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    ReplacementShift shift = ReplacementShift::Half;
};

struct ReplacementDatabase {
    static constexpr uint32_t kCurrentConfigurationVersion = 3;

    ReplacementConfiguration config;
    std::vector<ReplacementTexture> textures;
    std::vector<ReplacementOperationFilter> operationFilters;
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles;
    // ro64 hash -> index in `textures`; the last entry of a shared hash wins.
    std::unordered_map<uint64_t, uint32_t> textureHashMap;

    // Throws nlohmann::json::exception for a value of the wrong type anywhere.
    static ReplacementDatabase fromJson(const nlohmann::json& value);
    nlohmann::json toJson() const;
    // The file's text. Throws nlohmann::json::exception for a string that is not UTF-8.
    std::string toText() const;

    uint32_t addReplacement(const ReplacementTexture& texture);
    ReplacementTexture getReplacement(uint64_t hash) const;
    void buildHashMaps();
    ReplacementOperation resolveOperation(const std::string& relativePath,
                                          ReplacementOperation operation) const;
    ReplacementShift resolveShift(const std::string& relativePath, ReplacementShift shift) const;

    static std::string hashToString(uint64_t hash);
    static uint64_t stringToHash(const std::string& text);
    static std::string removeKnownExtension(const std::string& path);
};

// Whole-string match; '?' is any one byte, '*' any run of bytes; case matters.
bool matchesWildcard(const std::string& path, const std::string& pattern);

// Parses the text of a database. On failure `error` gets the JSON library's message.
bool readReplacementDatabase(const std::string& text, ReplacementDatabase& database, std::string& error);

// Writes `database` as `folder`/"ro64.json" so that the folder never lacks a complete database:
// the text goes to "ro64.json.new" (synced), the current file becomes "ro64.json.old" (a hard link,
// else a copy), then "ro64.json.new" is renamed over "ro64.json". False with a message on the
// standard error stream when any step fails; "ro64.json" is then the previous version.
bool saveReplacementDatabaseFile(const std::filesystem::path& folder, const ReplacementDatabase& database);

} // namespace RO64
