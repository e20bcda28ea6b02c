// PNG encoding of burst images through libpng: 8-bit RGB, compression level 6, rows as given.
#include <png.h>

#include <csetjmp>

#include "renderer/present/burst_capture.h"

namespace RO64 {

bool encodeBurstPng(const uint8_t* rgba, uint32_t width, uint32_t height, std::vector<uint8_t>& png) {
    png.clear();
    if (rgba == nullptr || width == 0 || height == 0) {
        return false;
    }
    // Built before setjmp, so it is still alive when an error jumps back and is released by the
    // normal return. The casts keep the size from overflowing 32 bits.
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (size_t i = 0, n = size_t(width) * height; i < n; i++) {
        rgb[3 * i] = rgba[4 * i];
        rgb[3 * i + 1] = rgba[4 * i + 1];
        rgb[3 * i + 2] = rgba[4 * i + 2];
    }
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (writer == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(writer);
    // libpng reports an error in the calls below by jumping back here, where setjmp then returns
    // nonzero. Both structures are freed and the partial output is dropped, so a failure leaves
    // the vector empty.
    if (info == nullptr || setjmp(png_jmpbuf(writer))) {
        png_destroy_write_struct(&writer, &info);
        png.clear();
        return false;
    }
    // libpng delivers the file in pieces, which are appended in order; the empty flush function is
    // enough for a memory target.
    png_set_write_fn(
        writer, &png,
        [](png_structp p, png_bytep data, png_size_t size) {
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + size);
        },
        [](png_structp) {});
    png_set_compression_level(writer, 6);
    png_set_IHDR(writer, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    for (uint32_t y = 0; y < height; y++) {
        png_write_row(writer, rgb.data() + size_t(y) * width * 3);
    }
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return !png.empty();
}

} // namespace RO64
