// A texture pack that is a plain folder.
//
// Paths are confined to the folder: an absolute path, one that climbs above the root, or one whose
// resolved target (symbolic links followed) lies outside the folder counts as absent, in the walk
// too. '\' separates components like '/', and a component that misses by letter case alone falls
// back to the entry of the folder that matches it ignoring ASCII case (packs made on Windows). The
// disk is read on every call, so files added later are seen; no state besides the base path.
#pragma once

#include <filesystem>
#include <optional>

#include "renderer/packs/file_system.h"

namespace RO64 {

class FileSystemDirectory final : public FileSystem {
public:
    explicit FileSystemDirectory(std::filesystem::path basePath);

    FileSystemIterator begin() override;
    FileSystemIterator end() override;
    bool load(const std::string& path, void* buffer, size_t capacity) override;
    size_t fileSize(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::string canonicalPath(const std::string& path) override;

    const std::filesystem::path& basePath() const { return basePath_; }

private:
    // The file or folder `path` names inside the pack, after case fallback; nothing when it is
    // missing or outside.
    std::optional<std::filesystem::path> resolve(const std::string& path) const;

    std::filesystem::path basePath_;
    std::filesystem::path canonicalBase_;
    std::shared_ptr<FileSystemIteratorImplementation> endIterator_;
};

// True when `target` (an existing path) resolves to `canonicalBase` or below it.
bool isInsideFolder(const std::filesystem::path& target, const std::filesystem::path& canonicalBase);

} // namespace RO64
