// Fuzz target: arbitrary bytes read as a DDS header; every accepted level lies in the file.
#include <cstdint>
#include <cstdlib>

#include "renderer/formats/dds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RO64::DdsImage image;
    std::string error;
    if (!RO64::readDdsHeader(data, size, image, error)) {
        return 0;
    }
    for (const RO64::DdsLevel& level : image.levels) {
        if (level.offset + level.size > size) {
            std::abort();
        }
    }
    image.alignedMipCount();
    return 0;
}
