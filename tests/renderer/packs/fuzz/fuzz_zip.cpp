// Fuzz target: a zip pack made of arbitrary bytes is opened, listed and every entry loaded.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "renderer/packs/file_system_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/ro64-fuzz-zip-" + std::to_string(::getpid()) + ".rtz";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::unique_ptr<RO64::FileSystem> pack = RO64::FileSystemZip::create(path, "");
    if (pack) {
        for (RO64::FileSystemIterator it = pack->begin(); it != pack->end(); ++it) {
            size_t length = pack->fileSize(*it);
            if (length > (size_t(1) << 20)) {
                continue; // a declared size is no reason to allocate much here
            }
            std::vector<uint8_t> buffer(length);
            pack->load(*it, buffer.data(), buffer.size());
        }
    }
    ::unlink(path.c_str());
    return 0;
}
