// Room formats/ owns the readers of image files (DDS, PNG and the other ordinary formats).
// It includes no other room of src/renderer.
//
// Decoding of ordinary images (PNG, JPEG, TGA, BMP) to 8-bit RGBA through stb_image. The program's
// one copy of stb_image is compiled here; the menus' image loader uses it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RO64 {

inline bool isPngFile(const uint8_t* data, size_t size) {
    static constexpr uint8_t kSignature[4] = {0x89, 'P', 'N', 'G'};
    return size >= 4 && data[0] == kSignature[0] && data[1] == kSignature[1] && data[2] == kSignature[2] &&
           data[3] == kSignature[3];
}

// Rows of width × 4 bytes. A 16-bit sample is rounded to the nearest 8-bit value ((v + 128) / 257).
// False with the decoder's reason in `error`.
bool decodeImageRGBA8(const uint8_t* data, size_t size, std::vector<uint8_t>& pixels, uint32_t& width,
                      uint32_t& height, std::string& error);

} // namespace RO64
