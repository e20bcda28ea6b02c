// Writing the interpolation's binary diagnostic files: little-endian fields into memory, then one file
// written under a temporary name and renamed over the final one. The temporary file is created
// exclusively and never through a link (a link or file left at its name is removed first, the link
// itself and not what it points to), so a diagnostic never writes through a planted link.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "renderer/display_list/vector_types.h"

namespace RO64 {

struct ByteWriter {
    std::vector<uint8_t> data;
    // Grown and copied rather than inserted: GCC 12 at -O3 reads the insert into an empty list as an
    // overflow (a false -Wstringop-overflow that stops the Release build).
    void bytes(const void* p, size_t n) {
        if (n == 0) {
            return;
        }
        const size_t at = data.size();
        data.resize(at + n);
        std::memcpy(data.data() + at, p, n);
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) {
            data.push_back(uint8_t(v >> (8 * i)));
        }
    }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void f32(float v);
    void matrix(const Matrix4& m);
};

// Writes `bytes` to `path` + ".tmp" (created exclusively, not through a link), flushes it and renames
// it to `path`. On failure the temporary file is gone and `reason` says why.
bool writeFileExclusively(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason);

// "[velto-interp] IO_FAILED: <what> not written: <reason>" on the standard error stream, once per `what` and
// process; also stored in `error` when given.
void reportDiagnosticFailure(const char* what, const std::string& reason, std::string* error);

// FNV-1a, 32 bits.
uint32_t fnv1a32(const uint8_t* data, size_t size);

} // namespace RO64
