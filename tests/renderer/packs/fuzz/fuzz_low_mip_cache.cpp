// Fuzz target: arbitrary bytes parsed as a low mip cache; every accepted level lies in the file.
#include <cstdint>
#include <cstdlib>

#include "renderer/packs/low_mip_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<RO64::LowMipCacheRecord> records;
    std::string error;
    if (!RO64::parseLowMipCache(data, size, {}, records, error)) {
        return 0;
    }
    for (const RO64::LowMipCacheRecord& record : records) {
        for (const RO64::LowMipCacheLevel& level : record.levels) {
            if (level.offset + level.size > size) {
                std::abort();
            }
        }
    }
    return 0;
}
