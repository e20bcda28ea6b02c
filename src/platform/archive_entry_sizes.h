// What an archive entry's declared size may be, given the bytes that hold it.
//
// A zip directory states each entry's size; a damaged or hostile archive can state anything, and a
// reader that allocates what it is told can be made to take gigabytes for a kilobyte of file. The
// rule here refuses a size that the entry's stored bytes cannot produce: a stored entry's two sizes
// are equal, and deflate gives at most 1032 bytes per byte (one 258-byte match per two bits). A
// Zstandard frame states its own content size, which the reader compares once the frames are in.
#pragma once

#include <cstdint>
#include <string>
#include <zstd.h>

namespace velto::archive {

inline constexpr uint16_t kZipMethodStored = 0;
inline constexpr uint16_t kZipMethodDeflate = 8;
inline constexpr uint16_t kZipMethodZstandard = 93;
inline constexpr uint64_t kDeflateMostBytesPerByte = 1032;

// Empty when `declaredSize` can come from `compressedSize` bytes of `method`; otherwise why not, as
// the end of a sentence ("declares 2147483632 bytes from 612 deflated bytes, more than deflate
// gives"). Methods other than stored and deflate are not judged here.
inline std::string implausibleEntrySize(uint16_t method, uint64_t compressedSize, uint64_t declaredSize) {
    if (method == kZipMethodStored && compressedSize != declaredSize) {
        return "declares " + std::to_string(declaredSize) + " bytes but stores " +
               std::to_string(compressedSize);
    }
    const bool beyondDeflate = compressedSize <= UINT64_MAX / kDeflateMostBytesPerByte &&
                               declaredSize > compressedSize * kDeflateMostBytesPerByte;
    if (method == kZipMethodDeflate && beyondDeflate) {
        return "declares " + std::to_string(declaredSize) + " bytes from " + std::to_string(compressedSize) +
               " deflated bytes, more than deflate gives";
    }
    return {};
}

// The same for a Zstandard entry once its raw bytes are read: the frames must state their content
// size and it must be the declared one.
inline std::string zstandardSizeMismatch(const void* frames, size_t size, uint64_t declaredSize) {
    const std::string declares = "declares " + std::to_string(declaredSize) + " bytes but ";
    const auto* at = static_cast<const uint8_t*>(frames);
    uint64_t stated = 0;
    while (size > 0) {
        const unsigned long long content = ZSTD_getFrameContentSize(at, size);
        const size_t frameSize = ZSTD_findFrameCompressedSize(at, size);
        if (content == ZSTD_CONTENTSIZE_ERROR || ZSTD_isError(frameSize)) {
            return declares + "holds no valid Zstandard frame";
        }
        if (content == ZSTD_CONTENTSIZE_UNKNOWN) {
            return declares + "its Zstandard frames do not state theirs";
        }
        stated += content;
        if (stated > declaredSize) {
            break;
        }
        at += frameSize;
        size -= frameSize;
    }
    if (stated != declaredSize) {
        return declares + "its Zstandard frames hold " + std::to_string(stated) +
               (size > 0 ? " or more" : "");
    }
    return {};
}

} // namespace velto::archive
