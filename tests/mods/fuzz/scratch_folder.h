// A folder of the fuzzing process's own, made on first use and removed when the process exits: the
// fuzzers run once per input for the whole process, so it has to outlive every input.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace mods_fuzz {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace mods_fuzz
