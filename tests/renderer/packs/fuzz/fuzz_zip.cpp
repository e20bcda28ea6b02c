// Fuzz target: a zip pack made of arbitrary bytes is opened, listed and every entry loaded whole, as
// the texture cache loads it: a load sizes its buffer only from bytes that exist (a declared size
// that the entry cannot give is refused), and a failed one keeps no buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "renderer/packs/file_system_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("ro64-fuzz-zip-" + std::to_string(::getpid()) + ".rtz"))
            .string();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::unique_ptr<RO64::FileSystem> pack = RO64::FileSystemZip::create(path, "");
    if (pack) {
        std::vector<uint8_t> bytes;
        for (RO64::FileSystemIterator it = pack->begin(); it != pack->end(); ++it) {
            if (pack->loadWhole(*it, bytes)) {
                if (bytes.size() != pack->fileSize(*it)) {
                    std::abort();
                }
            } else if (bytes.capacity() != 0) {
                std::abort();
            }
        }
    }
    ::unlink(path.c_str());
    return 0;
}
