// Decoding of image files into RGBA8: PNG (and the other formats stb_image reads) and DDS files
// with uncompressed 32-bit pixels. Used by the headless render interface and the program's own.
#pragma once

#include <vector>

#include "ui/engine/types.h"

namespace Rml::ImageLoader {
// Returns false (with a reason) for a missing or unreadable file.
bool LoadRGBA(const String& path, std::vector<uint8_t>& pixels, Vector2i& size, String& error);
bool DecodeRGBA(const uint8_t* data, size_t length, std::vector<uint8_t>& pixels, Vector2i& size,
                String& error);
} // namespace Rml::ImageLoader
