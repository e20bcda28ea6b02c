// Image decoding: stb_image for common formats, our own reader for uncompressed DDS.
#include "ui/engine/image_loader.h"

#include <cstdio>
#include <cstring>
#include <fstream>

// The program's one stb_image is compiled with the renderer's image formats.
#include <stb/stb_image.h>

namespace Rml::ImageLoader {

namespace {

// Turns an encoded image, from a path or from memory, into tightly packed RGBA8. LoadRGBA reads
// the whole file and hands it to DecodeRGBA, which picks DecodeDDS when the data starts with the
// DDS magic and stb_image otherwise. Failure is reported by a false return with a reason in error,
// and on success pixels holds width * height * 4 bytes. Read32 assembles little-endian values byte
// by byte, so neither alignment nor the host's byte order matters.
uint32_t Read32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// DDS: "DDS " magic, a 124-byte header, pixel format at offset 76. Only 32-bit RGB(A) masks.
bool DecodeDDS(const uint8_t* d, size_t n, std::vector<uint8_t>& px, Vector2i& size, String& error) {
    if (n < 128 || Read32(d + 4) != 124) {
        error = "truncated DDS header";
        return false;
    }
    uint32_t height = Read32(d + 12), width = Read32(d + 16);
    const uint8_t* pf = d + 76;
    uint32_t flags = Read32(pf + 4), bits = Read32(pf + 12);
    uint32_t masks[4] = {Read32(pf + 16), Read32(pf + 20), Read32(pf + 24), Read32(pf + 28)};
    // Flag 0x4 marks a FourCC format, such as the block-compressed ones, whose data the masks
    // below cannot describe.
    if ((flags & 0x4) || bits != 32) {
        error = "only uncompressed 32-bit DDS images are supported";
        return false;
    }
    // The limit also bounds the size computation: 16384 * 16384 * 4 is 2^30 bytes, and both sides
    // fit an int.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        error = "bad DDS dimensions";
        return false;
    }
    size_t need = size_t(width) * height * 4;
    // The subtraction cannot wrap, since n was checked to be at least 128.
    if (n - 128 < need) {
        error = "DDS pixel data is truncated";
        return false;
    }
    bool has_alpha = (flags & 0x1) != 0;
    px.resize(need);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        uint32_t v = Read32(d + 128 + i * 4);
        for (int c = 0; c < 4; ++c) {
            uint32_t m = masks[c];
            // Without a usable alpha channel the pixel becomes opaque.
            if (c == 3 && (!has_alpha || m == 0)) {
                px[i * 4 + 3] = 255;
                continue;
            }
            if (m == 0) {
                px[i * 4 + size_t(c)] = 0;
                continue;
            }
            // Counting trailing zeros is undefined for 0, which is why empty masks were handled
            // first. Mask 0x00ff0000 gives shift 16, so v = 0xff112233 yields 0x11.
            int shift = __builtin_ctz(m);
            px[i * 4 + size_t(c)] = uint8_t((v & m) >> shift);
        }
    }
    size = {int(width), int(height)};
    return true;
}

} // namespace

bool DecodeRGBA(const uint8_t* data, size_t length, std::vector<uint8_t>& pixels, Vector2i& size,
                String& error) {
    if (length >= 4 && std::memcmp(data, "DDS ", 4) == 0)
        return DecodeDDS(data, length, pixels, size, error);
    int w = 0, h = 0, comp = 0;
    // stb_image takes the length as an int, so larger buffers must be turned away before the cast.
    if (length > size_t(INT32_MAX)) {
        error = "image too large";
        return false;
    }
    // The last argument asks for four channels whatever the file holds, which the copy below
    // depends on.
    stbi_uc* p = stbi_load_from_memory(data, int(length), &w, &h, &comp, 4);
    if (!p) {
        error = stbi_failure_reason() ? stbi_failure_reason() : "unknown image format";
        return false;
    }
    pixels.assign(p, p + size_t(w) * size_t(h) * 4);
    stbi_image_free(p);
    size = {w, h};
    return true;
}

bool LoadRGBA(const String& path, std::vector<uint8_t>& pixels, Vector2i& size, String& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "file not found";
        return false;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return DecodeRGBA(data.data(), data.size(), pixels, size, error);
}

} // namespace Rml::ImageLoader
