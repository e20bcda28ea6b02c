/*
 * Decodes an image held in memory to four 8-bit channels, narrowing 16-bit sources itself, and
 * copies the result out of stb_image's buffer before freeing it. The outputs are written only once
 * decoding has succeeded.
 */
#include "renderer/formats/image_decoder.h"

#include <climits>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace RO64 {

bool decodeImageRGBA8(const uint8_t* data, size_t size, std::vector<uint8_t>& pixels, uint32_t& width,
                      uint32_t& height, std::string& error) {
    // stb_image takes the length as an int, so a larger size would not survive the cast below.
    if (size > size_t(INT_MAX)) {
        error = "image file too large";
        return false;
    }
    int w = 0, h = 0, channels = 0;
    auto length = int(size);
    // stb_image's own 8-bit load would keep just the high byte of a 16-bit sample, so these files
    // are loaded wide and rounded here.
    if (stbi_is_16_bit_from_memory(data, length)) {
        stbi_us* wide = stbi_load_16_from_memory(data, length, &w, &h, &channels, 4);
        if (wide == nullptr) {
            error = stbi_failure_reason();
            return false;
        }
        pixels.resize(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < pixels.size(); i++) {
            // 257 is 65535 / 255: 65535 gives 255, 128 gives 0 and 129 gives 1.
            pixels[i] = uint8_t((uint32_t(wide[i]) + 128) / 257);
        }
        stbi_image_free(wide);
    } else {
        stbi_uc* narrow = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
        if (narrow == nullptr) {
            error = stbi_failure_reason();
            return false;
        }
        pixels.assign(narrow, narrow + size_t(w) * size_t(h) * 4);
        stbi_image_free(narrow);
    }
    width = uint32_t(w);
    height = uint32_t(h);
    return true;
}

} // namespace RO64
